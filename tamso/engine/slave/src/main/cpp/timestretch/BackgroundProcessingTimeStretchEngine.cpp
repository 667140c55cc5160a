#include "tmo/timestretch/BackgroundProcessingTimeStretchEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <xmmintrin.h>

#include "base/core/BlockPool.h"
#include "base/core/DeadlineThreadPool.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"

namespace tmo::core {

namespace {

constexpr double FRACTION = 1.0 / 4294967296.0;
constexpr int64_t ONE = int64_t(1) << 32;
constexpr int64_t MAX_ONSET = (int64_t(1) << 31) - 1;

std::atomic<const StretchTaskRunner*> installedRunner{nullptr};

// The beats of frames [from, to) of the block (32.32): while the transport
// plays, the block's advance for the whole block, else the span's; while it
// stands, the span at the fixed beats per frame.
int64_t beatsBetween(const engine::Context* context, uint32_t from, uint32_t to) noexcept
{
    if (context == nullptr) {
        return 0;
    }
    if (context->advancing) {
        if (from == 0 && to == context->chunkLength) {
            return context->chunkAdvance;
        }
        // The frame after the block lies past the per-frame table: the rest
        // of the block's advance.
        const int64_t start = context->getBeatTimeAt(int32_t(from)) - context->getBeatTimeAt(0);
        if (to >= context->chunkLength) {
            return context->chunkAdvance - start;
        }
        return context->getBeatTimeAt(int32_t(to)) - context->getBeatTimeAt(0) - start;
    }
    return int64_t(to - from) * context->advancePerSample;
}

int64_t beatsPerFrameAt(const engine::Context* context, uint32_t frame) noexcept
{
    if (context == nullptr) {
        return 0;
    }
    if (context->advances != nullptr && frame < context->chunkLength) {
        return context->advances[frame];
    }
    return context->advancePerSample;
}

// Frames (or 32.32 values) from the peer's seconds and rates: truncated, a
// value past the range saturates and NaN is 0.
int64_t saturatingFrames(double value) noexcept
{
    if (!(value == value)) {
        return 0;
    }
    return int64_t(std::clamp(std::trunc(value), -9.2e18, 9.2e18));
}

void advance(StretchRamp& ramp, int64_t beats) noexcept
{
    ramp.value = float(double(ramp.value) + double(ramp.slopePerBeat) * double(beats) * FRACTION);
}

void dropSample(engine::MedaItem*& sample) noexcept
{
    if (sample != nullptr) {
        std::exchange(sample, nullptr)->releaseReference();
    }
}

engine::MedaItem* takeSample(engine::MedaItem* sample) noexcept
{
    if (sample != nullptr) {
        sample->addReference();
    }
    return sample;
}

} // namespace

StretchTaskRunner StretchTaskRunner::current() noexcept
{
    if (const StretchTaskRunner* runner = installedRunner.load(std::memory_order_acquire)) {
        return *runner;
    }
    StretchTaskRunner runner;
    if (engine::Engine* engine = engine::Engine::instance) {
        runner.pool = engine->audioTaskPool.get();
        runner.offline = engine->offline || (engine->_context != nullptr && !engine->_context->realtime);
        runner.blockSize = engine->_internalBlockSize;
    }
    return runner;
}

void StretchTaskRunner::install(const StretchTaskRunner* runner) noexcept
{
    installedRunner.store(runner, std::memory_order_release);
}

// What one task runs, captured by value when it was queued.
struct BackgroundProcessingTimeStretchEngine::Capture {
    enum Kind : uint8_t { restart, process, stop } kind = process;
    int64_t deadline = 0;
    engine::MedaItem* sample = nullptr; // one reference, dropped by the task
    bool reverse = false;
    int32_t warpMode = 0;
    int64_t pendingEnd = -1;
    int64_t fadeOutFrames = 0;
    int64_t readStart = 0;
    int32_t transientsMode = 0;
    int32_t transientRate = 0;
    bool onsetSegmentsOnly = false;
    int32_t grainSize = 1;
    int32_t elastiqueOption = 128;
    uint32_t writeIndex = 0;
    uint32_t frames = 0;
    int64_t speed = 0;
    float pitchRatio = 1;
    float formant = 0;
    StretchRamp volume, gain1, gain2, pan;
    int64_t blockBeatTime = 0;
    int64_t beatsPerFrame = 0;
    OnsetChunk* onsets = nullptr; // a restart's, owned by the task
};

// A restart's onset frames. The audio thread converts a timeline into these
// and the restart task copies them into its reader, so the conversion takes
// its memory from a lock-free pool, not the heap.
struct BackgroundProcessingTimeStretchEngine::OnsetChunk {
    static constexpr uint32_t CAPACITY = 254;

    OnsetChunk* next = nullptr;
    uint32_t count = 0;
    int64_t frames[CAPACITY];

    static void* operator new(std::size_t) { return pool().allocate(); }
    static void operator delete(void* pointer) noexcept { pool().free(pointer); }
    static base::core::BlockPool& pool()
    {
        static base::core::BlockPool chunks(base::core::String("StretchOnsets"), sizeof(OnsetChunk), 512);
        return chunks;
    }
    static void freeChain(OnsetChunk* chunk) noexcept
    {
        while (chunk != nullptr) {
            delete std::exchange(chunk, chunk->next);
        }
    }
};
static_assert(sizeof(BackgroundProcessingTimeStretchEngine::OnsetChunk) == 2048);

// One step of an engine on the deadline pool. Tasks are queued from the audio
// thread, so they come from a lock-free pool of their own.
class BackgroundProcessingTimeStretchEngine::StretchTask final : public base::core::DeadlineThreadPoolTask {
public:
    StretchTask(const Capture& capture, StretchTask* predecessor, BackgroundProcessingTimeStretchEngine* engine)
        : DeadlineThreadPoolTask(uint64_t(capture.deadline), predecessor), capture(capture), engine(engine)
    {
    }
    ~StretchTask() override
    {
        dropSample(capture.sample);
        OnsetChunk::freeChain(capture.onsets);
    }

    // The task's step with the engine's floating-point mode (flush and treat
    // denormals as zero, exceptions masked, round to nearest), so that a
    // render in real time and one offline compute the same frames.
    void execute()
    {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(0x1F80u | 0x8040u);
        switch (capture.kind) {
        case Capture::restart: engine->runRestart(capture); break;
        case Capture::process: engine->runProcess(capture); break;
        case Capture::stop: engine->runStop(); break;
        }
        _mm_setcsr(saved);
        dropSample(capture.sample);
        OnsetChunk::freeChain(std::exchange(capture.onsets, nullptr));
        engine->tasksRun.fetch_add(1, std::memory_order_release);
    }

    static void* operator new(std::size_t size)
    {
        return size <= pool().getBlockSize() ? pool().allocate() : ::operator new(size);
    }
    static void operator delete(void* pointer, std::size_t size) noexcept
    {
        if (size <= pool().getBlockSize()) {
            pool().free(pointer);
        } else {
            ::operator delete(pointer);
        }
    }
    static base::core::BlockPool& pool()
    {
        static base::core::BlockPool tasks(base::core::String("StretchTask"), 512, 16384);
        return tasks;
    }

protected:
    void run() override { execute(); }

private:
    Capture capture;
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine;
};
// Every task fits a block of the pool (none comes from the heap).
static_assert(sizeof(BackgroundProcessingTimeStretchEngine::StretchTask) <= 512);

uint32_t BackgroundProcessingTimeStretchEngine::ringSizeFor(float engineSampleRate) noexcept
{
    // Rates of 3, 5, 6 or 7 times 44.1 kHz would give a ring the index mask
    // cannot wrap: the multiple is rounded up to a power of two.
    const auto multiple = uint32_t(std::max(1.0f, engineSampleRate * (1.0f / 44100.0f)));
    uint32_t multiplier = 1;
    while (multiplier < multiple && multiplier < (1u << 12)) {
        multiplier *= 2;
    }
    return multiplier * 16384;
}

int64_t BackgroundProcessingTimeStretchEngine::speedFor(double secondsPerBeat, int64_t beats, double rate,
                                                         uint32_t frames) noexcept
{
    if (secondsPerBeat == 0 || frames == 0) {
        return 0;
    }
    // At most 2^40 (256 source frames per output frame): positions advanced
    // by it stay in range.
    const double e = std::abs(secondsPerBeat) * double(beats) * rate / double(frames);
    const int64_t speed = std::clamp<int64_t>(saturatingFrames(e), -(int64_t(1) << 40), int64_t(1) << 40);
    return std::abs(double(speed) * FRACTION - 1.0) < 1e-5 ? ONE : speed;
}

BackgroundProcessingTimeStretchEngine::BackgroundProcessingTimeStretchEngine(float engineSampleRate)
    : engineSampleRate(engineSampleRate), ringSize(ringSizeFor(engineSampleRate))
{
    ring = static_cast<float*>(std::aligned_alloc(32, ringSize * sizeof(float)));
    if (ring == nullptr) {
        throw std::bad_alloc();
    }
    std::memset(ring, 0, ringSize * sizeof(float));
    volume = gain1 = gain2 = {1, 0};
    StretchTask::pool();
    OnsetChunk::pool();
}

BackgroundProcessingTimeStretchEngine::~BackgroundProcessingTimeStretchEngine()
{
    delete worker;
    reader.reset(nullptr, false, 0, 0);
    std::free(ring);
    dropSample(sample);
}

void BackgroundProcessingTimeStretchEngine::setAlgorithm(int32_t mode, int32_t grain) noexcept
{
    warpMode = mode;
    grainSize = grain;
}

void BackgroundProcessingTimeStretchEngine::setSample(engine::MedaItem* item, bool reversed, float endSeconds,
                                                      float fadeOutSeconds) noexcept
{
    engine::MedaItem* taken = takeSample(item);
    dropSample(sample);
    sample = taken;
    reverse = reversed;
    const engine::SampleBlocks* blocks = sample != nullptr ? sample->blocks() : nullptr;
    sampleRate = blocks != nullptr ? blocks->sampleRate : 0.0f;
    playing = true;
    const float frames = blocks != nullptr ? float(blocks->frameCount.load()) : 0.0f;
    endFrame = saturatingFrames(reverse ? frames - sampleRate * endSeconds : sampleRate * endSeconds);
    fadeOutFrames = saturatingFrames(sampleRate * fadeOutSeconds);
    secondsPerBeat = 0;
    playFrame = 0;
    processingStarted = false;
    sampleRateRatio = engineSampleRate > 0 ? sampleRate / engineSampleRate : 0.0f;
    drainFrames = 0;
    pitch = formant = {0, 0};
    restartPending = true;
}

void BackgroundProcessingTimeStretchEngine::setTransientSettings(const OnsetList* onsets, int32_t mode,
                                                                 int32_t rate, bool segmentsOnly) noexcept
{
    onsetTimeline = onsets;
    transientsMode = mode;
    transientRate = rate;
    onsetSegmentsOnly = segmentsOnly;
}

void BackgroundProcessingTimeStretchEngine::setPlayPosition(double seconds, double perBeat) noexcept
{
    secondsPerBeat = perBeat;
    if (processingStarted) {
        return;
    }
    const engine::SampleBlocks* blocks = sample != nullptr ? sample->blocks() : nullptr;
    const double frames = blocks != nullptr ? double(blocks->frameCount.load()) : 0.0;
    const int64_t start =
        saturatingFrames(reverse ? (frames - 1) - double(sampleRate) * seconds : double(sampleRate) * seconds);
    playFrame = start;
    setReadStart(start);
}

void BackgroundProcessingTimeStretchEngine::setEndTime(float seconds) noexcept
{
    const engine::SampleBlocks* blocks = sample != nullptr ? sample->blocks() : nullptr;
    const float frames = blocks != nullptr ? float(blocks->frameCount.load()) : 0.0f;
    endFrame = saturatingFrames(reverse ? frames - sampleRate * seconds : sampleRate * seconds);
    endChanged = true;
}

void BackgroundProcessingTimeStretchEngine::setLookahead(int32_t frames) noexcept
{
    const StretchTaskRunner runner = StretchTaskRunner::current();
    const uint32_t block = runner.blockSize != 0 ? runner.blockSize : engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE;
    // At or above the ring less a block the audio side would read what tasks
    // are writing; in real time, under one block it would read a block no
    // task has written yet.
    const int64_t most = int64_t(ringSize / 2) - int64_t(block);
    int64_t value = std::clamp<int64_t>(frames, 0, std::max<int64_t>(most, 0));
    if (!runner.offline && value < int64_t(block)) {
        value = std::min<int64_t>(block, std::max<int64_t>(most, 0));
    }
    lookaheadFrames = uint32_t(value);
    lookaheadBlocks = lookaheadFrames / block;
}

void BackgroundProcessingTimeStretchEngine::setExpression(int32_t kind, float value, float slope) noexcept
{
    switch (kind) {
    case 2: setPitch(value, slope); break;
    case 3: setVolume(value, slope); break;
    case 4: setPan(value, slope); break;
    case 10: setFormant(value, slope); break;
    case 12: setGain1(value, slope); break;
    case 13: setGain2(value, slope); break;
    default: break;
    }
}

BackgroundProcessingTimeStretchEngine::Capture BackgroundProcessingTimeStretchEngine::capture(uint8_t kind,
                                                                                             int64_t deadline) noexcept
{
    Capture c;
    c.kind = Capture::Kind(kind);
    c.deadline = deadline;
    c.sample = takeSample(sample);
    c.reverse = reverse;
    return c;
}

BackgroundProcessingTimeStretchEngine::OnsetChunk* BackgroundProcessingTimeStretchEngine::captureOnsets() const noexcept
{
    const std::size_t count = onsetTimeline != nullptr ? onsetTimeline->getOnsetCount() : 0;
    const engine::SampleBlocks* blocks = sample != nullptr ? sample->blocks() : nullptr;
    const double last = blocks != nullptr ? double(blocks->frameCount.load()) - 1 : 0.0;
    OnsetChunk* head = nullptr;
    OnsetChunk* tail = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (tail == nullptr || tail->count == OnsetChunk::CAPACITY) {
            OnsetChunk* chunk = nullptr;
            try {
                chunk = new OnsetChunk;
            } catch (...) {
                break; // the onsets so far: the rest plays without slices
            }
            (tail != nullptr ? tail->next : head) = chunk;
            tail = chunk;
        }
        // Played backwards, the reader counts from the sample's end: the
        // onsets are mirrored and taken last to first, so that they stay in
        // playback order.
        const int64_t time = onsetTimeline->getOnsetTime(reverse ? count - 1 - i : i);
        const double frame = double(time) * FRACTION * double(sampleRate);
        // Within 2^31 frames of the read start (half a day at 48 kHz), so
        // that the reader's 32.32 boundaries cannot overflow.
        tail->frames[tail->count++] = std::clamp<int64_t>(
            saturatingFrames((reverse ? last - frame : frame) - double(readStart)), -MAX_ONSET, MAX_ONSET);
    }
    return head;
}

void BackgroundProcessingTimeStretchEngine::submit(const Capture& capture) noexcept
{
    const StretchTaskRunner runner = StretchTaskRunner::current();
    StretchTask* task = nullptr;
    try {
        task = new StretchTask(capture, lastTask.get(), this);
    } catch (...) {
        engine::MedaItem* held = capture.sample;
        dropSample(held);
        OnsetChunk::freeChain(capture.onsets);
        return;
    }
    base::core::SmartPtr<StretchTask> keep(task);
    ++tasksSubmitted;
    if (runner.offline || runner.pool == nullptr) {
        // Offline the task runs here, after any queued one of this engine.
        while (lastTask && !lastTask->isFinished() && lastTask->isQueued()) {
            std::this_thread::yield();
        }
        lastTask = nullptr;
        task->execute();
        return;
    }
    lastTask = capture.deadline != 0 ? keep : base::core::SmartPtr<StretchTask>();
    runner.pool->addTask(task);
}

bool BackgroundProcessingTimeStretchEngine::process(const engine::Context* context, float* output,
                                                    uint32_t startFrame, uint32_t endFrame, bool add) noexcept
{
    processingStarted = true;
    const uint32_t m = endFrame > startFrame ? endFrame - startFrame : 0;
    const auto now = int64_t(context != nullptr ? context->chunkCount : 0);
    const int64_t completed = completedDeadline.load(std::memory_order_acquire);
    while (pendingCount > 0 && pendingDeadlines[pendingFirst] <= completed) {
        pendingFirst = (pendingFirst + 1) % DEADLINES;
        --pendingCount;
    }
    if (pendingCount > 0 && completed != 0 && pendingDeadlines[pendingFirst] <= now) {
        // A task missed its deadline: what the ring holds is not this block.
        // Every task still to run writes silence in place of its block, and
        // the ring is not read until they all have: a task may be writing
        // into it even now.
        engine::reportReadUnderrun();
        discardPending.store(true, std::memory_order_release);
        stop(context);
        pendingCount = 0;
        quietUntil = tasksSubmitted;
        return false;
    }
    const int64_t beats = beatsBetween(context, startFrame, endFrame);
    if (playing) {
        const int64_t deadline = now + int64_t(lookaheadBlocks);
        const bool restart = std::exchange(restartPending, false);
        int64_t pendingEnd = restart || endChanged ? this->endFrame : -1;
        endChanged = false;
        if (pendingCount == DEADLINES) {
            pendingFirst = (pendingFirst + 1) % DEADLINES;
            --pendingCount;
        }
        pendingDeadlines[(pendingFirst + pendingCount) % DEADLINES] = deadline;
        ++pendingCount;
        if (restart) {
            Capture c = capture(Capture::restart, deadline);
            c.warpMode = warpMode;
            c.pendingEnd = pendingEnd;
            c.fadeOutFrames = fadeOutFrames;
            c.readStart = readStart;
            c.transientsMode = transientsMode;
            c.transientRate = transientRate;
            c.onsetSegmentsOnly = onsetSegmentsOnly;
            c.grainSize = grainSize;
            c.elastiqueOption = elastiqueOption;
            c.onsets = captureOnsets();
            submit(c);
        }
        StretchRamp blockFormant = formant;
        if (formantRelativeToPitch) {
            blockFormant = {formant.value - pitch.value, formant.slopePerBeat - pitch.slopePerBeat};
        }
        Capture c = capture(Capture::process, deadline);
        c.writeIndex = writeIndex;
        c.frames = m;
        c.speed = speedFor(secondsPerBeat, beats, sampleRate, m);
        c.pitchRatio = std::exp2(pitch.value / 12.0f) * sampleRateRatio;
        c.formant = blockFormant.value;
        c.volume = volume;
        c.gain1 = gain1;
        c.gain2 = gain2;
        c.pan = pan;
        c.blockBeatTime = context != nullptr ? context->getBeatTimeAt(int32_t(startFrame)) : 0;
        c.beatsPerFrame = beatsPerFrameAt(context, startFrame);
        // The restart builds the worker with the end; a process task moves
        // it only when it changed since.
        c.pendingEnd = restart ? -1 : pendingEnd;
        submit(c);
    } else {
        writeSilence(writeIndex, m);
        drainFrames = std::max<int64_t>(drainFrames - m, 0);
    }
    const uint32_t mask = ringSize - 1;
    uint32_t readIndex = (writeIndex - 2 * lookaheadFrames) & mask;
    writeIndex = (writeIndex + 2 * m) & mask;
    const bool ringWritten = tasksRun.load(std::memory_order_acquire) >= quietUntil;
    for (uint32_t i = startFrame; i < endFrame; ++i) {
        const float l = ringWritten ? ring[readIndex] : 0.0f;
        const float r = ringWritten ? ring[readIndex + 1] : 0.0f;
        readIndex = (readIndex + 2) & mask;
        if (add) {
            output[2 * i] += l;
            output[2 * i + 1] += r;
        } else {
            output[2 * i] = l;
            output[2 * i + 1] = r;
        }
    }
    if (context != nullptr && context->advancing) {
        for (StretchRamp* ramp : {&pitch, &formant, &gain1, &gain2, &volume, &pan}) {
            advance(*ramp, beats);
        }
    }
    playFrame += m;
    return true;
}

void BackgroundProcessingTimeStretchEngine::stop(const engine::Context* context) noexcept
{
    for (StretchRamp* ramp : {&pitch, &formant, &gain1, &gain2, &volume, &pan}) {
        ramp->slopePerBeat = 0;
    }
    if (!playing) {
        if (context == nullptr) {
            // The owner lets go: the last task must not keep the engine.
            lastTask = nullptr;
        }
        return;
    }
    playing = false;
    dropSample(sample);
    drainFrames = lookaheadFrames;
    Capture c;
    c.kind = Capture::stop;
    c.deadline = context != nullptr ? int64_t(context->chunkCount) + int64_t(lookaheadBlocks) : 0;
    submit(c);
    if (context == nullptr) {
        lastTask = nullptr;
    }
}

void BackgroundProcessingTimeStretchEngine::writeSilence(uint32_t writeAt, uint32_t frames) noexcept
{
    const uint32_t mask = ringSize - 1;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t at = (writeAt + 2 * i) & mask;
        ring[at] = 0;
        ring[at + 1] = 0;
    }
}

void BackgroundProcessingTimeStretchEngine::applyPrefetchWindow(int64_t position)
{
    const int64_t first = std::max<int64_t>(position, 4096) - 4096;
    const int64_t last = position + 65536;
    int64_t start = first;
    int64_t end = last;
    if (reader.reverse) {
        const engine::SampleBlocks* blocks = loader.sample != nullptr ? loader.sample->blocks() : nullptr;
        const auto length = blocks != nullptr ? int64_t(blocks->frameCount.load()) : 0;
        if (blocks != nullptr && length > first) {
            start = std::max<int64_t>(length - last, 0);
            end = length - first;
        } else {
            start = end = 0;
        }
    }
    int32_t firstBlock = -1;
    int32_t lastBlock = -1;
    if (end > start) {
        firstBlock = int32_t(start >> 16);
        lastBlock = int32_t((end + 65535) >> 16);
        loader.firstFrame = uint64_t(start);
        loader.endFrame = uint64_t(end);
    } else {
        loader.firstFrame = loader.endFrame = 0;
    }
    if (firstBlock != loader.firstBlock || lastBlock != loader.lastBlock) {
        loader.setBlockRange(firstBlock, lastBlock);
    }
}

void BackgroundProcessingTimeStretchEngine::runRestart(const Capture& c)
{
    completedDeadline.exchange(c.deadline, std::memory_order_acq_rel);
    const engine::SampleBlocks* blocks = c.sample != nullptr ? c.sample->blocks() : nullptr;
    // A raw worker's fade window counts from its read start, so a raw
    // playback always gets a worker of its own.
    if (worker == nullptr || workerWarpMode != c.warpMode || c.warpMode == int32_t(WarpMode::raw)) {
        workerWarpMode = c.warpMode;
        const int32_t channels = blocks != nullptr ? int32_t(blocks->channelCount) : 0;
        const int32_t rate = blocks != nullptr ? int32_t(blocks->sampleRate) : 0;
        TimeStretchWorker* built =
            createTimeStretchWorker(c.warpMode, channels, rate, int32_t(std::lround(engineSampleRate)),
                                    c.pendingEnd, c.readStart, c.fadeOutFrames, c.transientsMode,
                                    c.onsetSegmentsOnly, c.grainSize, c.elastiqueOption);
        delete std::exchange(worker, built);
    }
    loader.setSample(c.sample);
    reader.reset(c.sample, c.reverse, c.readStart, c.transientRate);
    for (const OnsetChunk* chunk = c.onsets; chunk != nullptr; chunk = chunk->next) {
        reader.onsetFrames.insert(reader.onsetFrames.end(), chunk->frames, chunk->frames + chunk->count);
    }
    applyPrefetchWindow(c.readStart);
    discardPending.store(false, std::memory_order_release);
    worker->setup();
}

void BackgroundProcessingTimeStretchEngine::runProcess(const Capture& c)
{
    if (!discardPending.load(std::memory_order_acquire) && worker != nullptr) {
        applyPrefetchWindow(reader.readPosition);
        reader.blockBeatTime = c.blockBeatTime;
        reader.beatsPerFrame = c.beatsPerFrame;
        reader.speed = c.speed;
        StretchOutput out;
        out.ringSize = int32_t(ringSize);
        out.writeIndex = int32_t(c.writeIndex);
        out.ring = ring;
        out.volume = c.volume;
        out.gain1 = c.gain1;
        out.gain2 = c.gain2;
        out.pan = c.pan;
        out.beatsPerFrame = c.beatsPerFrame;
        if (c.pendingEnd >= 0) {
            worker->setEndPosition(c.pendingEnd);
        }
        worker->process(&reader, &out, c.frames, c.speed, c.pitchRatio, c.formant, c.beatsPerFrame);
        reader.releaseBlocks();
        if (discardPending.load(std::memory_order_acquire)) {
            // Past its deadline while it ran: the block is dropped like the
            // ones queued after it.
            writeSilence(c.writeIndex, c.frames);
        }
    } else {
        writeSilence(c.writeIndex, c.frames);
    }
    completedDeadline.exchange(c.deadline, std::memory_order_acq_rel);
}

void BackgroundProcessingTimeStretchEngine::runStop()
{
    delete std::exchange(worker, nullptr);
    workerWarpMode = -1;
    reader.reset(nullptr, false, 0, 0);
    loader.setSample(nullptr);
    discardPending.store(false, std::memory_order_release);
}

void BackgroundProcessingTimeStretchEngine::Reader::reset(engine::MedaItem* item, bool reversed, int64_t position,
                                                          int32_t rate)
{
    releaseBlocks();
    engine::MedaItem* taken = takeSample(item);
    dropSample(sample);
    sample = taken;
    onsetFrames.clear();
    blockBeatTime = 0;
    beatsPerFrame = 0;
    reverse = reversed;
    readPosition = position;
    transientRate = rate;
    speed = 0;
}

void BackgroundProcessingTimeStretchEngine::Reader::releaseBlocks() noexcept
{
    for (engine::SampleReadBuffer& buffer : buffers) {
        buffer.releaseHeldBlock();
        buffer.frames = buffer.array;
    }
}

bool BackgroundProcessingTimeStretchEngine::Reader::read(uint32_t frames, const float** left, const float** right)
{
    frames = std::min(frames, engine::SampleReadBuffer::kCapacity);
    const engine::SampleBlocks* blocks = sample != nullptr ? sample->blocks() : nullptr;
    bool underrun = false;
    if (blocks != nullptr) {
        blocks->readChannelInDirection(reverse, 0, readPosition, int32_t(frames), buffers[0], underrun);
    } else {
        std::fill(buffers[0].array, buffers[0].array + frames, 0.0f);
        buffers[0].releaseHeldBlock();
        buffers[0].frames = buffers[0].array;
        underrun = true;
    }
    *left = buffers[0].frames;
    if (blocks != nullptr && blocks->channelCount >= 2) {
        blocks->readChannelInDirection(reverse, 1, readPosition, int32_t(frames), buffers[1], underrun);
        *right = buffers[1].frames;
    } else {
        *right = *left;
    }
    if (underrun) {
        engine::reportReadUnderrun();
        return false;
    }
    readPosition += frames;
    return true;
}

int64_t BackgroundProcessingTimeStretchEngine::Reader::nextBoundary(int64_t sourcePosition, int64_t after,
                                                                   int32_t outputFrame)
{
    if (transientRate == 0) {
        for (const int64_t frame : onsetFrames) {
            if (frame > (after >> 32)) {
                return frame * ONE;
            }
        }
        return NO_BOUNDARY;
    }
    static constexpr int64_t LINES_PER_BEAT[] = {8, 4, 2, 1};
    // Without tempo (or with a tempo running backwards) no grid line lies
    // ahead.
    if (transientRate < 1 || transientRate > 4 || beatsPerFrame <= 0) {
        return NO_BOUNDARY;
    }
    const int64_t x = LINES_PER_BEAT[transientRate - 1];
    const int64_t t = blockBeatTime + int64_t(outputFrame) * beatsPerFrame;
    const auto phi = double(uint64_t(t * x) & 0xFFFFFFFFu);
    const double s = double(speed) * FRACTION;
    const double inverse = 1.0 / (double(beatsPerFrame) * FRACTION * double(x));
    if (s <= 0) {
        // Every grid line then lies on the position itself: the answer when
        // it is not beyond `after` is that there is none (the search would
        // never end).
        const int64_t candidate = sourcePosition & ~int64_t(0xFFFFFFFF);
        return candidate > after ? candidate : NO_BOUNDARY;
    }
    // The grid line just before `after`, so that the search takes a few
    // steps however far ahead `after` lies.
    const double perLine = s * inverse; // 32.32 frames per 2^-32 cell
    const double lines = (double(after) - double(sourcePosition)) / perLine + phi;
    int64_t k = 1;
    if (lines / 4294967296.0 > 2.0) {
        k = int64_t(std::min(lines / 4294967296.0, 9.0e15)) - 1;
    }
    for (int32_t step = 0; step < 1024; ++step, ++k) {
        const double offset = std::trunc(s * (double(k) * 4294967296.0 - phi) * inverse);
        if (double(sourcePosition) + offset >= 9.2e18) {
            return NO_BOUNDARY; // past the last position there is
        }
        const int64_t candidate = (sourcePosition + int64_t(offset)) & ~int64_t(0xFFFFFFFF);
        if (candidate > after) {
            return candidate;
        }
    }
    return NO_BOUNDARY;
}

} // namespace tmo::core
