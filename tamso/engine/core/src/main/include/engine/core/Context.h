#pragma once
// engine::Context — what every process function receives, as a const pointer, for the chunk being processed.
//
// Plain data: the engine fills its own context at its base rate (rate fields at init, block fields per device
// block, chunk fields per chunk); the root derives one context per oversampling value from its own, and
// processors running at a higher rate are called with the derived one. Written and read on the processing
// thread; workers inside a chunk only read it. Beat times are 32.32 fixed point (2^32 = one quarter note).

#include "engine/core/Oversampling.h"

#include <climits>
#include <cstdint>

namespace engine {

class AudioBuffer;
class EventBufferBase;
struct TimeSignatureValue;

// One tick of the musical grid crossed in a chunk, as the transport lists them in ascending order.
struct BeatEvent {
    std::int64_t position;     // beat time of the tick
    std::int32_t bar;
    std::int16_t beatInBar;
    std::int16_t tickInBeat;
    std::uint64_t sampleTime;  // frames into the chunk, 32.32; the tick sounds at the frame above (ceiling)
    float accent;              // groove accent at that frame
};

using highres_time_ns_t = std::int64_t;

struct Context {
    // Derived contexts by oversampling type - 1 (types 1..8).
    Context* oversampledContexts[8] = {};
    std::int64_t blockBeatTime = 0;          // beat time at the chunk start
    std::int64_t blockTimelineTime = 0;      // time of the second timeline at the chunk start
    const double* tempo = nullptr;           // beats per minute
    const double* tempoMap = nullptr;        // segments of eight doubles, sorted by start beat
    bool tempoMapActive = false;
    std::int32_t tempoMapSize = 0;           // doubles in tempoMap
    double secondsPerBeat = 0;               // used while no tempo map is active
    bool uiUpdateDue = false;                // raised for one chunk about every 15 ms of audio
    bool advancing = false;                  // the transport moves through time in this chunk
    const std::int64_t* beatTimeTable = nullptr;     // beat time per base-rate frame of the chunk, or null
    const std::int64_t* timelineTimeTable = nullptr; // the same for the second timeline
    std::int64_t transportState = -1;        // owned by the transport; -1 when the engine creates the context
    std::uint64_t chunkCount = 0;
    highres_time_ns_t chunkStartTime = 0;
    highres_time_ns_t blockTime = 0;         // smoothed start of the device block
    highres_time_ns_t deadline = 0;          // the device block's output must be ready by then
    bool deadlineFromDevice = false;
    bool realtime = false;
    std::uint64_t sampleFrame = 0;           // frame counter at this context's rate
    std::uint64_t processedFrames = 0;
    double sampleRate = 0;
    double inverseSampleRate = 0;
    std::uint32_t chunkLength = 0;
    std::uint32_t deviceBlockLength = 0;
    std::uint32_t chunkOffset = 0;
    float inverseChunkLength = 0;
    std::uint32_t outputLatency = 0;
    double oversamplingFactor = 0;           // this rate / the base rate
    const Oversampling* oversampling = nullptr;
    std::int32_t latencyFrames = 0;
    const AudioBuffer* crossfader = nullptr; // mono crossfader positions of the chunk
    std::int32_t totalProcessingDelay = 0;   // the document's delay from input to output, in frames
    bool recording = false;                  // the transport records in this chunk
    std::int32_t recordingStartedAt = -1;    // frame where recording switched on in this chunk, -1 none
    std::int32_t recordingStoppedAt = -1;    // frame where it switched off, -1 none
    bool overdubWhenRecording = false;       // the transport's setting, copied per chunk

    // The transport's flags per frame, one byte each, written before the other nodes run: 1 the transport
    // plays in that frame, 2 on the first frame of a block in which it started, 4 on the first frame of a
    // block in which it stopped. `newest` is the index of the chunk's last frame; the entry a frame f sees
    // with a delay of D frames lies max(D + chunkLength - 1 - f, 0) entries before it, wrapping at `count`.
    struct FlagHistory {
        std::int32_t newest = 0;
        std::int32_t count = 0;              // 0: no history
        const std::uint8_t* entries = nullptr;
    } transportFlagHistory;
    bool transportPositionSet = false;       // the play position was set (located) in this chunk

    // Musical time the transport publishes per chunk (the sequencers read it). Frame indices are -1 for
    // none.
    std::int64_t chunkAdvance = 0;                    // beats the transport moves over the whole chunk
    const std::int64_t* advances = nullptr;           // beats from each frame to the next, or null
    const TimeSignatureValue* timeSignatures = nullptr; // signature in force per frame; null: 4/4, grid 16
    const BeatEvent* beatEvents = nullptr;            // the grid ticks crossed in the chunk
    std::int32_t beatEventCount = 0;
    bool started = false;                   // playback started in this chunk
    bool stopped = false;                   // playback stopped in this chunk
    std::int32_t jumpIndex = -1;            // frame of a loop wrap or relocation in this chunk
    std::int64_t jumpFrom = 0, jumpTo = 0;  // positions before and after it
    bool loopEnabled = false;               // the arranger loop
    std::int64_t loopStart = 0, loopEnd = 0;
    bool queuedLaunchPending = false;       // a queued arranger launch position waits
    std::int32_t queuedLaunchReachedAt = -1; // frame where the queued position was reached; negative: earlier
    // Frame, relative to the chunk start, where the last queued position was reached: negative for an earlier
    // chunk within the history's depth; INT32_MIN for none.
    std::int32_t lastQueuedLaunchReachedAt = INT32_MIN;

    // The rest of what the transport publishes per chunk. Positions after the chunk: the first frame after it.
    std::int64_t startPosition = 0;          // where playback starts
    double startSeconds = 0;
    std::int64_t playPosition = 0;           // position of the first frame after the chunk
    std::int64_t continuousPosition = 0;     // continuous position after the chunk (never wraps or jumps)
    double secondsPosition = 0;              // seconds at the chunk start
    std::uint64_t transportSamplePosition = 0; // floor(sample rate x secondsPosition)
    std::int64_t advancePerSample = 0;       // beats per frame at the first frame's tempo
    const std::int64_t* unwrappedPositions = nullptr; // positions without jumps; chunkLength + 1 entries
    const float* accents = nullptr;          // groove accent per frame
    bool fillMode = false;                   // the fill switch
    const EventBufferBase* fillModeEvents = nullptr; // the fill switch's bool events, or null
    bool overdubbingLauncherClips = false;
    bool jumped = false;                     // the position jumped (or wrapped) in this chunk
    bool looped = false;                     // the arranger loop wrapped in this chunk
    bool renderModeChanged = false;
    bool preRollPending = false;             // a pre-roll is counting in
    std::int32_t preRollEndIndex = INT32_MIN; // frame where the pre-roll ended, relative to this chunk
    bool writingArrangerAutomation = false;
    bool writingClipLauncherAutomation = false;
    std::int32_t automationWriteMode = 0;    // 0 latch, 1 touch, 2 write
    double loopStartSeconds = 0, loopEndSeconds = 0;
    float shuffleFactor = 0;                 // pairs of eighths (1) or sixteenths (2) per beat; 0 none
    float shuffleAmount = 0;

    // A per-frame history ring of the transport, `count` entries (about two seconds); `newest` is the
    // entry of the chunk's last frame; older entries lie before it, wrapping at `count`.
    template <class T>
    struct History {
        std::int32_t newest = -1;
        std::int32_t count = 0;              // 0: no history
        const T* entries = nullptr;
        // The entry `back` frames before the newest (0: the newest); T{} without history.
        T at(std::int32_t back) const noexcept {
            if (count <= 0 || entries == nullptr) {
                return T{};
            }
            std::int32_t index = (newest - back % count) % count;
            return entries[index < 0 ? index + count : index];
        }
    };
    History<std::int64_t> positionHistory, advanceHistory, continuousHistory;
    History<double> tempoHistory, secondsHistory;

    // ---- timing operations; processing thread, real-time ----

    // Beat time at frame `offset` of the chunk: from the per-frame table when there is one, else from the
    // tempo (blockBeatTime while not advancing).
    std::int64_t getBeatTimeAt(std::int32_t offset) const noexcept;
    // A sequencer event's time (32.32) moved onto the block's timeline, for an event at `framePosition`
    // (32.32 frames within the chunk): time + timeline time - beat time at that frame rounded up.
    std::int64_t mapSequencerTimeToBlock(std::int64_t time, std::int64_t framePosition) const noexcept;
    // Seconds from beat time a to b (32.32): through the tempo map when one is active and holds at least
    // one whole segment, else with secondsPerBeat.
    double getSecondsBetween(std::int64_t a, std::int64_t b) const noexcept;
    // Fills `target` as this context at `rate`'s processing rate and registers it in oversampledContexts
    // (types 1..8). Throws std::runtime_error "wrong sample rate" for a base-family rate of another family.
    void createOversampledContext(Context& target, const Oversampling* rate);

private:
    // The tempo-derived beat offset of frame `offset` (0 while not advancing).
    std::int64_t beatOffsetAt(std::int32_t offset) const noexcept;
};

} // namespace engine
