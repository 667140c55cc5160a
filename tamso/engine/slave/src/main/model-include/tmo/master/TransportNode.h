#pragma once

// TransportNode: the audio side of the project's transport and the clock of
// the whole engine.
//
// Aims: once per chunk it decides where the song is. It advances the play
// position frame by frame at the current tempo in exact integer arithmetic
// (the remainder of every division carries, so 120 BPM at 48 kHz is exactly
// 2.0 beats after 48,000 frames whatever the chunk sizes), follows MIDI clock
// or a network tempo session when told to, and applies loop wraps, queued
// jumps, pre-roll, punch-in and punch-out, recording starts and stops at
// exact frames and the stop after a set duration. It publishes the result to
// every processor through the chunk's context: positions, tempos, time
// signatures, groove accents, beat and tick events, the chunk's flags and
// two seconds of per-frame history.
//
// Chunk steps, in the order the project root calls them (a preview's own
// transport runs 1, 2 and 7 only):
//  1. processTransport        the positions of the chunk (pass 0 of the beat events)
//  2. resetPlayState          the document's context; the chunk's flags cleared
//  3. runAutomationLane, then the time signature node's chunk step
//  4. updateTimeSignatureRecords
//  5. generateBeatEvents(1)   the beat events of the chunk, from its signatures
//  6. (the rest of the graph, reading the context)
//  7. processChildren         tempo, crossfade and fill values for the next
//                             chunk; the play-position readout; seconds
//
// Invariants: positions are beats (quarter notes) x 2^32 in int64; -2^32
// means none where a position is optional. Position arithmetic saturates, so
// no value from the user interface makes a step undefined. A time signature
// whose tick is longer than its beat never reaches a division.
//
// Threads: built on the "Object Manager" thread by the transport's
// `instantiateNode`; messages, chunk steps and device hooks run on the audio
// (or rendering) thread and never allocate, lock or wait. Reports to the
// model leave through the node manager's node-to-model queue.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Context.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/hardware/DeviceTransport.h"

namespace tmo::core {

class AbletonLinkComponentNode;
class AutomationLaneNode;
class BooleanValueAtomNode;
class CueMarkerTimelineNode;
class DecimalValueAtomNode;
class EngineSharedMemoryHelperNode;
class GrooveNode;
class MidiClockSlaveComponentNode;
class NodeManager;
class TimeSignatureValueAtomNode;
class TransportAutomationLanesProcessor;

// Audio thread. `destination` takes the timing state of `incoming` (rates,
// chunk and block fields, times, counters); its own positions, tempo and
// derived-context table stay.
void copyChunkTiming(const engine::Context& incoming, engine::Context& destination) noexcept;

class TransportNode : public ComponentNode,
                      public preferences::TransportNodeHooks,
                      public preferences::TimebaseNodeHooks {
private:
    // The manager current when the node was built (reports go through the
    // one applying a batch, else this one, else the engine's).
    NodeManager* builtUnder;

public:
    static constexpr int64_t NONE = -(int64_t(1) << 32);
    static constexpr int32_t MAX_FRAMES = 1024;
    static constexpr int32_t MAX_BEAT_EVENTS = 1024;
    static constexpr engine::PortType CLIP_EVENTS = 22;

    // Model to node.
    enum Message : uint32_t {
        startPositionMessage = 0,
        startSecondsMessage = 1,
        stopAfterMessage = 2,
        loopStartSecondsMessage = 3,
        loopEndSecondsMessage = 4,
        stopMessage = 5,
        readyToStartMessage = 9,
        tempoMapMessage = 10,
        isPlayingMessage = 11,
        recordMessage = 14,
        overdubMessage = 15,
        overdubLauncherClipsMessage = 16,
        punchInMessage = 17,
        punchOutMessage = 18,
        renderModeMessage = 19,
        automationWriteModeMessage = 20,
        preRollMessage = 21,
        writeArrangerAutomationMessage = 22,
        writeClipLauncherAutomationMessage = 23,
        queuedPositionMessage = 24,
        syncToHostMessage = 26,
        syncToMidiClockMessage = 27,
        syncToLinkMessage = 28,
        // The clock sources' nodes (pointer, null for none), as the
        // transport's members are set after the node exists.
        linkNodeMessage = 29,
        midiClockSlaveNodeMessage = 30,
    };
    // Node to model.
    enum Report : uint32_t {
        positionReport = 0,
        startingReport = 6,
        startedReport = 7,
        stoppedReport = 8,
        recordReport = 12,
        writeArrangerAutomationReport = 13,
        jumpedToQueuedPositionReport = 25,
    };
    enum SyncSource : int32_t { host = 0, midiClock = 1, link = 2 };
    enum PlayState : int32_t { stoppedState = 0, waitingForLink = 1, playingState = 2 };
    // The states of the network session's start that the transport reads.
    enum LinkSyncState : int32_t { linkIdle = 0, linkStartRequested = 1, linkWaitingForBeat = 2, linkRunning = 3 };

    // Model thread. A stopped transport at 0 with rings of two seconds at
    // `sampleRate` (48 kHz when it is not positive). Throws the standard
    // bad-allocation exception.
    TransportNode(EngineObject* transport, double sampleRate);
    // Deletes the owned child nodes.
    ~TransportNode() override;

    // Model thread. The owned children, each taken over (null: none). The
    // old child of the same role is deleted.
    void setTempoNode(DecimalValueAtomNode* node);
    void setTimeSignatureNode(TimeSignatureValueAtomNode* node);
    void setCrossfadeNode(DecimalValueAtomNode* node);
    void setFillModeNode(BooleanValueAtomNode* node);
    void setGrooveNode(GrooveNode* node);
    void setReadoutNode(EngineSharedMemoryHelperNode* node);
    // Links not owned (null: none).
    void setLinkNode(AbletonLinkComponentNode* node) noexcept { linkNode = node; }
    void setMidiClockSlaveNode(MidiClockSlaveComponentNode* node) noexcept { clockSlaveNode = node; }
    // The arrangement's cue-marker timeline, which holds the arranger loop
    // (null: none, as for a preview). Not owned.
    void setCueMarkerTimeline(const CueMarkerTimelineNode* timeline) noexcept { cueMarkerTimeline = timeline; }
    // Model thread, before the first chunk: the state the model holds.
    void fillRingsFromState(double tempo) noexcept;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    void forgetPart(EngineObjectNode* part) override;

    // ---- chunk steps; audio thread, never allocate ----
    void processTransport(const engine::Context* engineContext, int32_t processingDelay);
    void resetPlayState(const engine::Context* engineContext, engine::Context* context, int32_t processingDelay);
    void updateTimeSignatureRecords() noexcept;
    void generateBeatEvents(int32_t pass) noexcept;
    void processChildren(const engine::Context* context);
    // The lane of the time signature (the project master's lane whose
    // parameter is the transport's time signature), or none; not owned. The
    // project root hands it over every chunk before step 3.
    void setAutomationLane(AutomationLaneNode* lane) noexcept;
    // Step 3, before the time signature's own step: the arrangement's start,
    // stop, jump and relocate of this chunk, taken from the context as the
    // track sequencer takes them, go to the lanes processor, which then plays
    // the lane, so that the signature changes in the chunk that reaches them.
    // The master's own sequencers cannot feed it: they run after the
    // signature's step and need its beat events.
    void runAutomationLane(const engine::Context* context);
    TransportAutomationLanesProcessor* getAutomationLanes() const noexcept { return automationLanes.get(); }

    // ---- entry points; audio thread ----
    // Start now, or wait for the network session when it leads.
    void readyToStart();
    // Start playback from startPosition.
    void resyncPositions() override;
    // The stop sequence; reports 8 unless this is a preview's transport.
    void stopSequence();
    // Offline and real-time renders: play from `position` at once; the
    // position is reported to the model unless told otherwise.
    enum class ReportPosition { no, yes };
    void setPlayPosition(int64_t position, ReportPosition reportIt = ReportPosition::yes);
    // Before a render's warm-up: at `position`, playing or not as before,
    // nothing reported; the next chunk counts as a jump so that the tables
    // follow. The warm-up lets the graph settle without the project playing.
    void placeForRender(int64_t position);
    // The end of a render: stopped at `position`, render mode off, nothing
    // reported (the user interface did not start this playback).
    void endRender(int64_t position);

    // ---- TransportNodeHooks: what an audio device touches ----
    int32_t getSyncMode() const override { return syncSource; }
    bool hasSyncSource() const override { return linkNode != nullptr; }
    int32_t getSyncSourceState() const override;
    void setSyncSourceState(int32_t state) override;
    void setStartPending() override { playState = waitingForLink; }
    void immediateStart() override { resyncPositions(); }
    void immediateStop() override { stopSequence(false); }
    bool isNotReporting() const override { return isPreview; }
    void sendToModel(int32_t message) override { report(uint32_t(message)); }

    // ---- TimebaseNodeHooks ----
    int64_t getPlayPosition() const override { return playPosition; }
    double getTempo() const override { return tempos[0]; }
    bool getTimeSignature(int64_t& start, uint32_t& packed, int32_t& barOffset) const override;

    // The launch quantum in beats x 2^32 of `record` for `quantization`.
    static int64_t launchQuantum(const engine::TimeSignatureValue& record, int32_t quantization) noexcept;

    // ---- state (public for the document node, the devices and tests) ----
    double sampleRate;
    int32_t historyCapacity;
    int32_t syncSource = host;
    int32_t playState = stoppedState;
    int64_t startPosition = 0;
    int64_t playedLength = 0;
    double startSeconds = 0;
    int64_t stopAfter = NONE;
    int64_t playPosition = 0;
    int64_t previousPosition = 0;
    int64_t continuousPosition = 0;
    int64_t unwrappedPosition = 0;
    double secondsPosition = 0;
    double loopStartSeconds = 0;
    double loopEndSeconds = 0;
    int64_t advanceRemainder = 0;
    int64_t queuedPosition = NONE;
    bool queuedIsQuantized = true;
    int64_t jumpFrom = NONE;
    int64_t jumpTo = NONE;
    bool playing = false;
    bool recording = false;
    bool overdub = false;
    bool overdubLauncherClips = false;
    bool recordArmed = false;
    bool jumped = true;
    bool looped = false;
    bool started = false;
    bool stopped = false;
    bool firstChunk = true;
    bool renderMode = false;
    bool punchIn = false;
    bool punchOut = false;
    bool renderModeChanged = false;
    int32_t preRollBars = 0;
    int64_t preRollEnd = NONE;
    int32_t preRollEndIndex = INT32_MIN;
    int32_t jumpIndex = -1;
    int32_t recordStartIndex = -1;
    int32_t recordStopIndex = -1;
    int32_t automationWriteStopIndex = -1;
    int32_t automationWriteMode = 0;
    bool writeArrangerAutomation = false;
    bool writeClipLauncherAutomation = false;
    bool isPreview = false;
    int64_t quantumOrigin = 0;
    bool linkRealignPending = false;
    double* tempoMap = nullptr;
    int32_t tempoMapCount = 0;
    int32_t lastTick[2] = {-1, -1};
    int64_t chunkAdvance = 0;
    int32_t beatEventCount = 0;

    // Per-frame tables of the chunk.
    std::array<engine::TimeSignatureValue, MAX_FRAMES> timeSignatures;
    std::array<double, MAX_FRAMES> tempos;
    std::array<float, MAX_FRAMES> accents;
    std::array<int64_t, MAX_FRAMES> positions;
    std::array<int64_t, MAX_FRAMES + 1> unwrappedPositions;
    std::array<int64_t, MAX_FRAMES> continuousPositions;
    std::array<int64_t, MAX_FRAMES> advances;
    std::array<engine::BeatEvent, MAX_BEAT_EVENTS> beatEvents;

    // History rings of historyCapacity entries; `ringIndex` is the entry of
    // the newest frame.
    int32_t ringIndex = -1;
    std::vector<int64_t> positionRing, advanceRing, continuousRing;
    std::vector<uint8_t> flagsRing;
    std::vector<double> tempoRing, secondsRing;

    // Children (owned) and links.
    DecimalValueAtomNode* tempoNode = nullptr;
    TimeSignatureValueAtomNode* timeSignatureNode = nullptr;
    DecimalValueAtomNode* crossfadeNode = nullptr;
    BooleanValueAtomNode* fillModeNode = nullptr;
    GrooveNode* grooveNode = nullptr;
    EngineSharedMemoryHelperNode* readoutNode = nullptr;
    AbletonLinkComponentNode* linkNode = nullptr;
    MidiClockSlaveComponentNode* clockSlaveNode = nullptr;
    const CueMarkerTimelineNode* cueMarkerTimeline = nullptr;

private:
    std::unique_ptr<TransportAutomationLanesProcessor> automationLanes;
    // The arrangement commands of the chunk (ClipEvents), the lanes
    // processor's second inport; whether the arrangement plays for them.
    engine::EventOutport arrangementEvents{CLIP_EVENTS, 16};
    bool arrangementSounding = false;

    void stopSequence(bool reportStop);
    void stopThroughDevice();
    void startThroughDevice();
    NodeManager* reportManager() const noexcept;
    void report(uint32_t id);
    void reportBool(uint32_t id, bool value);
    void reportPosition(int64_t position);
    void readTempos(const engine::Context* context, uint32_t frames, bool following);
    void advanceFrames(uint32_t frames, bool withLink, bool followingClock);
    void finishPlayingChunk(uint32_t frames);
    void fillIdleTables(uint32_t frames);
    void pushRings(uint32_t frames);
    void realignToLink();
    bool jumpIsDue(int64_t from, int64_t to, const engine::TimeSignatureValue& record) const noexcept;
    const engine::TimeSignatureValue& currentSignatureRecord() const noexcept;
    int64_t quantumOrigin0(int64_t position) const noexcept;
    void fillSignatures(uint32_t frames) noexcept;
    void computeAccents(uint32_t frames) noexcept;
    template <class T>
    static void deleteChild(T*& node) noexcept;

    // The values at the chunk start of what reports 12 and 13 compare.
    bool recordingAtStart = false;
    bool writeArrangerAutomationAtStart = false;
    uint32_t chunkFrames = 0;
    int64_t playedLengthAtStart = 0;
    int32_t lastProcessingDelay = 0;
    // Frame of this chunk at which a queued jump was taken, -1 none.
    int32_t queuedJumpIndex = -1;
    // Frame, relative to the next chunk's start, at which the last queued
    // jump was taken; INT32_MIN none or older than the history.
    int32_t lastQueuedJumpIndex = INT32_MIN;
};

} // namespace tmo::core
