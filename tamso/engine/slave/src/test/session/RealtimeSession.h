#pragma once

// Test support: the real engine program in its normal real-time mode on a
// JACK server, as a user runs it. A JACK client of ours (the recorder) opens
// two input ports; the stand-in session serves the engine an engine
// configuration with the JACK host API selected, whose device sends the
// engine's two outputs to the recorder, then the small project of
// RenderQueueSession.h (the metronome on at 0 dB into the master, the master
// to those outputs), starts its transport and records `seconds` of what the
// engine plays into a float stereo WAV file. Then the transport stops, the
// connections close and the engine ends.
//
// The server is the one the environment names (JACK_DEFAULT_SERVER); the
// engine child inherits it. Used by the stand-in session program
// (scripts/run.sh realtime) and by its test. Leaves no process behind.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"

namespace tmo::test {

// The recorder's JACK client name: "quonta-recorder" and the process's id,
// so that sessions run at once on other servers never share it (see
// JackServer::clientName).
std::string realtimeRecorderName();

struct RealtimeSessionResult {
    bool jackServer = false;       // the recorder reached a server
    int recorderStatus = 0;        // jack_client_open's status when the recorder did not open
    int sampleRate = 0;            // the server's
    bool configured = false;       // the engine configuration logged in
    bool projectConnected = false; // "engine_connected" arrived
    bool transportStarted = false; // "transport_started" arrived
    bool recorded = false;         // the recording filled
    // Where the clicks start in the recording (frames of the server since
    // it began), and whether they are one per beat (120 BPM), at least two of
    // them (see clicksOnTheBeat).
    std::vector<int64_t> clicks;
    bool clicksOnTheBeat = false;
    int xruns = 0;
    int period = 0;
    // Frames of the recording no cycle of the recorder wrote (a busy machine).
    int64_t missedFrames = 0;
    int exitStatus = -1;
    bool crashDump = false;
    std::vector<std::string> semaphoresLeft; // see RenderSessionResult
    std::string engineOut;
    std::string engineErr;
};

// The engine configuration of a user with the dummy host API selected, its
// device paced in real time at 48000 Hz and 512 frames; the active project is
// the session's (RENDER_SESSION_PROJECT_ID).
base::core::SmartPtr<modrix::core::ModelObject> realtimeDummyConfiguration();

RealtimeSessionResult runRealtimeSession(const std::string& program, const std::string& wavePath, double seconds,
                                         const std::function<void(const std::string&)>& log);

// The beat of each click in `clicks` (onsets in a recording whose frames
// `written` marks), counted from the first one judged, when the clicks are
// one per `beat` of the engine's frames; empty when they are not. Where the
// recorder missed cycles of a busy server, either it alone was late (what
// the engine played meanwhile is lost, a click with it, and nothing moves)
// or the engine was, and the recorder, which follows it in the graph, missed
// the same cycles (what the engine plays next comes that much later). So
// between two clicks lie whole beats plus a delay of no more than the frames
// missed between them, and every click left out between them lies among
// missed frames; without missed frames, exactly one beat. A click found
// right after missed frames, whose start may be among them, is not judged
// (-1).
std::vector<int64_t> beatsOfClicks(const std::vector<int64_t>& clicks, const std::vector<uint8_t>& written, int64_t beat);

// Whether the clicks are one per beat (see beatsOfClicks), at least two of
// them judged.
bool clicksOnTheBeat(const std::vector<int64_t>& clicks, const std::vector<uint8_t>& written, int64_t beat);

// The onsets of the metronome's clicks in `samples` (one channel): the first
// frame above a tenth of full scale after at least 2,000 quiet frames.
std::vector<int64_t> clickOnsets(const std::vector<float>& samples);

} // namespace tmo::test
