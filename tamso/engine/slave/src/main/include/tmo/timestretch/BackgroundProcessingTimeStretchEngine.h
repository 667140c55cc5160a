#pragma once

// BackgroundProcessingTimeStretchEngine: plays one sample, time-stretched and
// pitch-shifted by a worker, without stretching anything on the audio thread.
//
// Aims: per block the audio thread queues the stretching of the block's span
// as a task on the engine's "Audio Task" deadline pool, due a fixed look-ahead
// later, and answers with what an earlier task already wrote into the output
// ring; output is therefore late by exactly the look-ahead, which the owner
// compensates. Reverse playback is handled below the worker: the reader
// delivers the mirrored frames in playback order.
// Invariants: the tasks of one engine run one at a time in submission order
// (each names the previous as predecessor); they alone touch the worker, the
// reader and the loader, and publish progress only through completedDeadline,
// tasksRun and discardPending. The audio thread touches the deadline list, the
// write index, the drain count, the ramps and the ring's read side. The
// look-ahead stays below the ring less one block (and, in real time, at least
// one block), so the two sides never meet in the ring; after an underrun the
// audio thread reads nothing of the ring until the tasks it dropped have run.
// Life cycle: construct -> setters, setSample -> process per block (restart
// task, then process tasks) -> stop (stop task; the ring's tail drains) ->
// the owner's stop without context and its last reference; the engine dies
// with its last task. While the engine renders offline every task runs at
// once inside process / stop.
//
// Threads: the setters, process and stop run on the owner's (audio) thread and
// allocate only from the task pool; the tasks on "Audio Task" workers.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"
#include "engine/media/MediaManager.h"
#include "tmo/timestretch/AudioPlayerProcessor.h"
#include "tmo/timestretch/OnsetList.h"
#include "tmo/timestretch/TimeStretchWorker.h"

namespace base::core {
class DeadlineThreadPool;
}

namespace tmo::core {

// Where an engine's tasks go: a deadline pool, or at once on the caller's
// thread while rendering offline. The running engine's unless a test installs
// its own.
struct StretchTaskRunner {
    base::core::DeadlineThreadPool* pool = nullptr;
    bool offline = false;
    uint32_t blockSize = 0; // the engine's internal block size

    // The installed runner, else the running engine's; none without either.
    static StretchTaskRunner current() noexcept;
    // Tests: installs `runner` (null restores the running engine's).
    static void install(const StretchTaskRunner* runner) noexcept;
};

class BackgroundProcessingTimeStretchEngine final : public AbstractTimeStretchEngine,
                                                   public base::core::RefCountable {
public:
    // The playback-direction reader of the current sample (task threads).
    class Reader final : public TimeStretchReader {
    public:
        bool read(uint32_t frames, const float** left, const float** right) override;
        int64_t nextBoundary(int64_t sourcePosition, int64_t after, int32_t outputFrame) override;
        void skip(int64_t frames) override { readPosition += frames; }
        // A fresh reader for a playback (sample null: an empty one).
        void reset(engine::MedaItem* sample, bool reverse, int64_t readPosition, int32_t transientRate);
        // Gives up the blocks the buffers hold.
        void releaseBlocks() noexcept;

        // The clip's onsets in playback-direction frames from the read start,
        // in playback order.
        std::vector<int64_t> onsetFrames;
        engine::MedaItem* sample = nullptr; // one reference while set
        int64_t blockBeatTime = 0;
        int64_t beatsPerFrame = 0;
        bool reverse = false;
        int64_t readPosition = 0;
        int32_t transientRate = 0;
        int64_t speed = 0;

    private:
        engine::SampleReadBuffer buffers[2];
    };

    // The ring is sized for `engineSampleRate`; throws std::bad_alloc.
    explicit BackgroundProcessingTimeStretchEngine(float engineSampleRate);
    ~BackgroundProcessingTimeStretchEngine() override;

    // ---- setters: the owner's thread ----
    void setAlgorithm(int32_t warpMode, int32_t grainSize) noexcept;
    // Takes a reference to `sample` (dropping the previous one); the next
    // process restarts.
    void setSample(engine::MedaItem* sample, bool reverse, float endSeconds, float fadeOutSeconds) noexcept;
    // `onsets` (the clip's onset timeline, or null; not owned) is read by the
    // next restart, on the audio thread: its onsets, in seconds of the sample,
    // become the reader's frames from the read start.
    void setTransientSettings(const OnsetList* onsets, int32_t transientsMode, int32_t transientRate,
                              bool onsetSegmentsOnly) noexcept;
    void setPitch(float semitones, float slopePerBeat) noexcept { pitch = {semitones, slopePerBeat}; }
    void setFormant(float semitones, float slopePerBeat) noexcept { formant = {semitones, slopePerBeat}; }
    // Stores the seconds of the sample per beat; before the first process
    // also the start (seconds into the sample, from its end when reversed).
    void setPlayPosition(double seconds, double secondsPerBeat) noexcept;
    void setEndTime(float seconds) noexcept;
    void setFormantRelativeToPitch(bool value) noexcept { formantRelativeToPitch = value; }
    void setElastiqueOption(int32_t value) noexcept { elastiqueOption = value; }
    void setVolume(float value, float slope) noexcept { volume = {value, slope}; }
    void setGain1(float value, float slope) noexcept { gain1 = {value, slope}; }
    void setGain2(float value, float slope) noexcept { gain2 = {value, slope}; }
    void setPan(float value, float slope) noexcept { pan = {value, slope}; }
    void setReadStart(int64_t frame) noexcept { readStart = frame; }

    // ---- the player's seam ----
    // Frames of look-ahead, kept below the ring less one block and, in real
    // time, at least one block.
    void setLookahead(int32_t frames) noexcept override;
    void setReadPosition(double frames) noexcept override { setReadStart(int64_t(frames)); }
    // Kinds 2 pitch, 3 volume, 4 pan, 10 formant, 12 gain 1, 13 gain 2.
    void setExpression(int32_t kind, float value, float slope) noexcept override;
    bool isPlaying() const noexcept override { return playing || drainFrames > 0; }
    void stop(const engine::Context* context) noexcept override;

    // Audio thread. Writes (or adds) frames [startFrame, endFrame) of the
    // interleaved stereo `output` from the ring and queues the span's tasks.
    // False after an underrun: the output is left untouched and the engine
    // has stopped.
    bool process(const engine::Context* context, float* output, uint32_t startFrame, uint32_t endFrame,
                 bool add) noexcept;

    // ---- for the owner and tests ----
    uint32_t getRingSize() const noexcept { return ringSize; }
    uint32_t getLookaheadFrames() const noexcept { return lookaheadFrames; }
    float getSampleRate() const noexcept { return sampleRate; }
    bool isReverse() const noexcept { return reverse; }
    int64_t getReadStart() const noexcept { return readStart; }
    int64_t getPlayFrame() const noexcept { return playFrame; }
    bool hasLastTask() const noexcept { return lastTask.get() != nullptr; }
    // The deadline of the task that finished last (acquire: what it wrote
    // into the ring is visible after).
    int64_t getCompletedDeadline() const noexcept { return completedDeadline.load(std::memory_order_acquire); }
    // Task side; tests read them once the tasks have run.
    const TimeStretchWorker* getWorker() const noexcept { return worker; }
    const Reader& getReader() const noexcept { return reader; }
    const engine::SampleDataRangeLoader& getLoader() const noexcept { return loader; }

    // The ring's float count for an engine rate: 16384 times the power of two
    // at or above the rate's multiple of 44.1 kHz.
    static uint32_t ringSizeFor(float engineSampleRate) noexcept;
    // The 32.32 speed for `secondsPerBeat` over a span of `beats` (32.32) and
    // `frames` frames: exactly 2^32 within 1e-5 of it.
    static int64_t speedFor(double secondsPerBeat, int64_t beats, double sampleRate, uint32_t frames) noexcept;

    class StretchTask;
    struct OnsetChunk;

private:
    friend class StretchTask;
    struct Capture;

    // A task's values of `kind` due at `deadline`, with the sample (one
    // reference) and the direction.
    Capture capture(uint8_t kind, int64_t deadline) noexcept;
    void submit(const Capture& capture) noexcept;
    // Audio thread: the onset timeline's onsets as reader frames, in chunks
    // of a lock-free pool (none without a timeline or onsets).
    OnsetChunk* captureOnsets() const noexcept;
    void runRestart(const Capture& capture);
    void runProcess(const Capture& capture);
    void runStop();
    void applyPrefetchWindow(int64_t position);
    void writeSilence(uint32_t writeAt, uint32_t frames) noexcept;

    // Playback parameters.
    engine::MedaItem* sample = nullptr;
    bool formantRelativeToPitch = false;
    int32_t elastiqueOption = 128;
    bool reverse = false;
    float engineSampleRate;
    float sampleRate = 0;
    int64_t endFrame = 0;
    int64_t fadeOutFrames = 0;
    bool endChanged = false;
    double secondsPerBeat = 0;
    bool playing = false;
    int64_t playFrame = 0;
    bool processingStarted = false;
    int32_t transientsMode = 0;
    int32_t transientRate = 0;
    const OnsetList* onsetTimeline = nullptr;
    bool onsetSegmentsOnly = false;
    int32_t grainSize = 1;

    // Background state.
    base::core::SmartPtr<StretchTask> lastTask;
    int32_t warpMode = 0;
    bool restartPending = true;
    int64_t readStart = 0;
    uint32_t lookaheadFrames = 0;
    uint32_t lookaheadBlocks = 0;
    uint32_t writeIndex = 0;
    float* ring = nullptr;
    uint32_t ringSize = 0;
    float sampleRateRatio = 0;
    int64_t drainFrames = 0;
    StretchRamp volume, gain1, gain2, pan, pitch, formant;
    // The deadlines of the blocks submitted while playing, oldest first.
    static constexpr uint32_t DEADLINES = 4096;
    int64_t pendingDeadlines[DEADLINES] = {};
    uint32_t pendingFirst = 0;
    uint32_t pendingCount = 0;
    std::atomic<int64_t> completedDeadline{0};
    // Tasks queued (audio thread) and run (tasks; release: what a task
    // wrote into the ring is visible after). After an underrun the ring is
    // read again once the tasks queued until then have run.
    uint64_t tasksSubmitted = 0;
    uint64_t quietUntil = 0;
    std::atomic<uint64_t> tasksRun{0};
    TimeStretchWorker* worker = nullptr;
    Reader reader;
    engine::SampleDataRangeLoader loader;
    int32_t workerWarpMode = -1;
    std::atomic<bool> discardPending{false};
};

} // namespace tmo::core
