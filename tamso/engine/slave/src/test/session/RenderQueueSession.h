#pragma once

// Test support: the render queue against the stand-in session. Reading what
// the engine reports of a render, one line per call, and the small project
// the whole render path is proven on:
//
//   120 BPM 4/4; the metronome on at 0 dB, its output a send source summed
//   into the master track; an empty audio track; an instrument track (empty
//   chain) with a note clip on beats 0-4 (key 60 velocity 0.8 on at beat 0,
//   off at 1; key 64 on at 2, off at 3) whose notes feed a direct MIDI
//   destination; one queued task rendering the master's beats 0-4 offline as
//   float into one WAV file, with its progress cell in the session's chunk.
//
// Used by the end-to-end test and by the stand-in session program.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RenderSession.h"

namespace modrix::core {
class ModelObject;
}
namespace modrix::testserver {
class TestServerConnection;
}
namespace tmo::core {
class Track;
}

namespace tmo::test {

// "ask_engine_to_process_render_queue" on the document.
base::core::SmartPtr<modrix::core::ModelObject> renderQueueRequest(int32_t documentId);

// The lines of `received` (a request or a composite of them), as
// receiveRenderReports writes them, appended to `lines`; a bool change of a
// named object is "<name> <member id> true" or "... false".
void appendReportLines(modrix::core::ModelObject* received, const std::map<int32_t, std::string>& names,
                       std::vector<std::string>& lines);

// What the engine reports of the queue, one line per call of an object
// `names` knows ("T started_rendering", "T add_warp_marker 0.25 0.125",
// "B error_writing_audio_file \"...\"", "T finished_rendering true \"\"")
// and "queue true" / "queue false" for "is_processing_rendering_queue",
// until the queue is no longer processed ("timed out" after 30 s of quiet).
// Each line goes to `heard` as it arrives, while the render may still run.
std::vector<std::string> receiveRenderReports(modrix::testserver::TestServerConnection& connection,
                                              const std::map<int32_t, std::string>& names,
                                              const std::function<void(const std::string&)>& heard = {});

// Until the engine's first chunk has passed (the status record in `chunk`
// is written after a chunk): that chunk plays at the engine's own starting
// tempo, not the project's. False after 20 s.
bool awaitFirstChunk(const uint8_t* chunk);

struct MilestoneProject {
    static constexpr int32_t PROGRESS_CELL = 1024; // offset of the task's record in the chunk
    int32_t documentId = 0;
    int32_t transportId = 0;
    std::map<int32_t, std::string> names; // the task "T"
    // For tests that vary the project: the instrument track and its note
    // clip's content timeline (its "engine_playback_events"); the clip and
    // the queued task, for their lengths.
    core::Track* instrument = nullptr;
    modrix::core::ModelObject* noteContent = nullptr;
    modrix::core::ModelObject* noteClip = nullptr;
    modrix::core::ModelObject* task = nullptr;
    // The empty audio track and the task's one output.
    core::Track* audio = nullptr;
    modrix::core::ModelObject* output = nullptr;
};

// An engine audio file reference to the audio file at `path` (the first
// decoder), listed by the document's audio file manager under `lookupId`;
// the manager holds it.
modrix::core::ModelObject* addAudioFileReference(modrix::core::ModelObject& document, const std::string& path,
                                                 int32_t lookupId, uint32_t& nextId);

// An audio clip of `beats` beats from beat 1 of the small project's audio
// track, playing the WAV file `path` from its start through player 0 in
// `warpMode` (0 raw, 2 repitch) at `secondsPerBeat` of the file per beat
// (raw: its end is at `beats` x `secondsPerBeat` s, 1 s by default, no
// fade), through an audio file reference primed with blocks [0, 0]. The
// audio track at unity in the centre with a sequencer delay of 1024 frames,
// the output's latency 1024, the metronome off.
//
// With `onsets` (seconds of the file) the clip's record names an onset event
// timeline holding them, in the document state's shared onset timelines;
// `transients` goes into the record's preserve-transients bits, its transient
// rate is "onsets".
struct AudioClipSettings {
    std::string path;
    int32_t warpMode = 0;
    double secondsPerBeat = 0.5;
    std::vector<double> onsets = {};
    int32_t transients = 0;
    double beats = 2.0;
};
void addAudioClip(modrix::core::ModelObject& document, MilestoneProject& project, const AudioClipSettings& clip);

// A second output of the small project's task: the master streamed to the
// user interface under `receiverId`, with the first output's latency.
void addStreamedOutput(MilestoneProject& project, int32_t receiverId);

// The track's mixer at unity gain (of 0 to 2) in the centre (of -1 to 1).
void setUnityInTheCentre(core::Track* track);

// The task renders up to `beats` (beat 4 as prepared).
void setRenderEnd(const MilestoneProject& project, double beats);

// A clip content timeline's stop marker at `beats`: the content ends there
// (at 0, the default, a clip stops as soon as it starts).
void setContentStop(modrix::core::ModelObject* content, double beats);

// One 56-byte audio record of an audio clip's playback events, appended:
// type 3 (note on: `a` and `b` the start values, `flags` the audio flags,
// `file` the lookup id), 4 (off) or 6 (position: `a` the value, `b` the
// rate); player 0.
void appendAudioRecord(std::vector<unsigned char>& events, double beats, uint8_t type, double a, double b,
                       uint32_t flags = 0, int32_t file = 0, int32_t onsets = 0);

// One 56-byte note record of a note clip's playback events, appended:
// `type` 1 on, 2 off; channel 0.
void appendNote(std::vector<unsigned char>& events, double beats, uint8_t type, int key, float velocity);

// Shapes the stand-in's `document` as the note at the top says; the task
// renders into `path`, in real time when asked.
MilestoneProject prepareMilestoneProject(modrix::core::ModelObject& document, uint8_t* chunk, const std::string& path,
                                         bool realTime = false);

// Starts the transport through its handshake and, once it is starting, asks
// for the render in the same batch as the transport's readiness, so that the
// render begins with the transport playing. False when the transport never
// answered (30 s).
bool startTransportAndRender(modrix::testserver::TestServerConnection& connection, const MilestoneProject& project);

// The same handshake alone: the transport plays, nothing is rendered.
bool startTransport(modrix::testserver::TestServerConnection& connection, const MilestoneProject& project);

} // namespace tmo::test
