/*
 * Keeps stretchkit instances in queues, sorted by quality type and by mono or stereo, and
 * stretches samples through them. An engine takes one instance in its constructor and gives it
 * back in its destructor; with no cache registered, instances are made and destroyed on the spot.
 * A pool can shrink while its instances are in use: it notes the missing ones in a pending
 * counter, and release settles that debt. process works in chunks of at most STEP frames and
 * steers the stretch of each by how far the kit's real input use has strayed from the wanted one.
 */
#include "tmo/timestretch/ElastiqueTimeStretchEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"

namespace tmo::core {

namespace {

constexpr uint32_t QUEUE_CAPACITY = 4096;
constexpr uint32_t LONGEST_READ = 32768;

// Gives 48000 when there is no engine, no context, or a rate that is zero, negative or not a
// number, so an instance can be made before the engine runs.
int32_t engineRateNow() noexcept
{
    const engine::Engine* e = engine::Engine::instance;
    const double rate = e != nullptr && e->_context != nullptr ? e->_context->sampleRate : 0.0;
    return rate > 0 ? int32_t(std::lround(rate)) : 48000;
}

ElastiqueInstance* makeWithRate(int32_t channels, int32_t qualityType, int32_t rate)
{
    stretchkit::Instance* kit = nullptr;
    const float factor = qualityType == 3 ? 0.03f : 0.115f;
    stretchkit::Instance::create(kit, stretchkit::Instance::MAX_OUTPUT, channels, float(rate), qualityType, factor);
    if (kit == nullptr) {
        return nullptr;
    }
    kit->setOption(0);
    return new ElastiqueInstance{kit, channels, qualityType};
}

} // namespace

std::atomic<PooledElastiqueInstanceCache*> PooledElastiqueInstanceCache::current{nullptr};

ElastiqueInstance* PooledElastiqueInstanceCache::makeInstance(int32_t channels, int32_t qualityType)
{
    return makeWithRate(channels, qualityType, engineRateNow());
}

// Accepts null. The kit goes first, while the wrapper that holds its pointer still exists.
void PooledElastiqueInstanceCache::destroyInstance(ElastiqueInstance* instance) noexcept
{
    if (instance != nullptr) {
        stretchkit::Instance::destroy(instance->kit);
        delete instance;
    }
}

PooledElastiqueInstanceCache::Pool::Pool(int32_t qualityType)
    : monoInstances(base::core::String("ElastiqueInstanceMono"), QUEUE_CAPACITY),
      stereoInstances(base::core::String("ElastiqueInstanceStereo"), QUEUE_CAPACITY),
      qualityType(qualityType)
{
}

PooledElastiqueInstanceCache::Pool::~Pool()
{
    destroyInstances(instanceCount);
    // Instances returned while a retirement waited are not counted: drain.
    ElastiqueInstance* instance = nullptr;
    while (monoInstances.tryPop(instance) || stereoInstances.tryPop(instance)) {
        destroyInstance(instance);
    }
}

void PooledElastiqueInstanceCache::Pool::createInstances(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // A failed make returns null and is not pushed, so the queues hold real instances only.
        if (ElastiqueInstance* mono = makeInstance(1, qualityType)) {
            monoInstances.push(mono);
        }
        if (ElastiqueInstance* stereo = makeInstance(2, qualityType)) {
            stereoInstances.push(stereo);
        }
        ++instanceCount;
    }
}

// Retires count mono and stereo pairs. An instance that an engine still holds cannot be popped, so
// the pending counter rises instead and a later release destroys it.
void PooledElastiqueInstanceCache::Pool::destroyInstances(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        ElastiqueInstance* instance = nullptr;
        if (monoInstances.tryPop(instance)) {
            destroyInstance(instance);
        } else {
            pendingMonoDestroys.fetch_add(1, std::memory_order_acq_rel);
        }
        if (stereoInstances.tryPop(instance)) {
            destroyInstance(instance);
        } else {
            pendingStereoDestroys.fetch_add(1, std::memory_order_acq_rel);
        }
        --instanceCount;
    }
}

ElastiqueInstance* PooledElastiqueInstanceCache::Pool::take(int32_t channels)
{
    base::core::ConcurrentQueue& queue = channels == 2 ? stereoInstances : monoInstances;
    ElastiqueInstance* instance = nullptr;
    if (queue.tryPop(instance)) {
        return instance;
    }
    // An empty queue does not fail the caller: a new instance is made here, outside instanceCount,
    // and joins the queue when it is released.
    return makeInstance(channels == 2 ? 2 : 1, qualityType);
}

void PooledElastiqueInstanceCache::Pool::release(ElastiqueInstance* instance)
{
    std::atomic<int32_t>* pending;
    base::core::ConcurrentQueue* queue;
    if (instance->channels == 1) {
        pending = &pendingMonoDestroys;
        queue = &monoInstances;
    } else if (instance->channels == 2) {
        pending = &pendingStereoDestroys;
        queue = &stereoInstances;
    } else {
        // Every instance made here has one or two channels.
        destroyInstance(instance);
        return;
    }
    // Claims one pending destroy if there is one. With the counter at 1 the result is 0 and the
    // instance is destroyed; with the counter at 0 the result is -1, so the instance is pushed and
    // the addition below brings the counter back to 0.
    if (pending->fetch_sub(1, std::memory_order_acq_rel) - 1 >= 0) {
        destroyInstance(instance);
        return;
    }
    queue->push(instance);
    pending->fetch_add(1, std::memory_order_acq_rel);
}

PooledElastiqueInstanceCache::PooledElastiqueInstanceCache()
{
    for (const int32_t type : {1, 0, 2, 3}) {
        pools[std::size_t(type)] = std::make_unique<Pool>(type);
    }
    // Published last, with release order, so that the pools are built before another thread can
    // find the cache.
    current.store(this, std::memory_order_release);
}

PooledElastiqueInstanceCache::~PooledElastiqueInstanceCache()
{
    PooledElastiqueInstanceCache* self = this;
    // This runs before the member pools are destroyed, so a later take or release finds no cache
    // and makes or destroys its instance directly. A newer registered cache is left in place.
    current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

ElastiqueInstanceCache::InstancePool& PooledElastiqueInstanceCache::getPool(int32_t qualityType)
{
    return *pools[qualityType >= 0 && qualityType < 4 ? std::size_t(qualityType) : 0];
}

ElastiqueInstance* PooledElastiqueInstanceCache::takeInstance(int32_t channels, int32_t qualityType)
{
    // Unlike getPool, an unknown quality type does not fall back to pool 0. The caller gets null,
    // and process writes silence for as long as kit is null.
    if (qualityType < 0 || qualityType > 3) {
        return nullptr;
    }
    if (PooledElastiqueInstanceCache* cache = registered()) {
        return cache->pools[std::size_t(qualityType)]->take(channels);
    }
    return makeInstance(channels == 2 ? 2 : 1, qualityType);
}

void PooledElastiqueInstanceCache::releaseInstance(ElastiqueInstance* instance)
{
    if (instance == nullptr) {
        return;
    }
    PooledElastiqueInstanceCache* cache = registered();
    if (cache != nullptr && instance->qualityType >= 0 && instance->qualityType < 4) {
        cache->pools[std::size_t(instance->qualityType)]->release(instance);
    } else {
        destroyInstance(instance);
    }
}

ElastiqueTimeStretchEngine::ElastiqueTimeStretchEngine(int32_t channels, int32_t sampleRate, int32_t engineRate,
                                                       int32_t qualityType, int32_t elastiqueOption)
    : TimeStretchWorker(channels, sampleRate, engineRate)
{
    // A sample of three or more channels plays its first two: its instance
    // is a stereo one, which the pools know how to take back.
    instance = PooledElastiqueInstanceCache::takeInstance(channels >= 2 ? 2 : 1, qualityType);
    if (instance != nullptr) {
        kit = instance->kit;
        // A pooled instance may carry the state of the sample that used it before.
        kit->reset();
        kit->setIntegerOption(elastiqueOption);
    }
    // The buffers hold the most input the kit takes in one call; process limits its request to the
    // same number.
    gatherFrames = int32_t(stretchkit::Instance::maxInputPerCall());
    gather[0].reset(new float[std::size_t(gatherFrames)]);
    gather[1].reset(new float[std::size_t(gatherFrames)]);
}

ElastiqueTimeStretchEngine::~ElastiqueTimeStretchEngine()
{
    PooledElastiqueInstanceCache::releaseInstance(instance);
}

// speed is a 32.32 fixed-point count of source frames per output frame, so 1 << 32 is normal
// tempo. Exactly frames output frames are written, also when the kit is absent or fails.
void ElastiqueTimeStretchEngine::process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames,
                                         int64_t speed, float pitchRatio, float formantSemitones, int64_t)
{
    static constexpr float SILENCE[STEP] = {};
    if (kit == nullptr) {
        for (uint32_t done = 0; done < frames; done += STEP) {
            const int32_t n = int32_t(std::min<uint32_t>(STEP, frames - done));
            StretchOutput::write(out, n, SILENCE, SILENCE);
        }
        return;
    }
    // A shift of +12 semitones gives 0.5 and -12 gives 2. The comparison with itself is false for
    // a value that is not a number, which then counts as 1.
    const float formant = std::exp2(-formantSemitones / 12.0f);
    const float formantFactor = formant == formant ? std::clamp(formant, 0.25f, 4.0f) : 1.0f;
    // Stretch is output length over input length, the inverse of speed: double tempo gives 0.5.
    const double nominalStretch = 4294967296.0 / double(speed);
    const int64_t halfSpeed = (speed < 0 ? -speed : speed) >> 1;
    const double ratio = engineRate > 0 ? double(sampleRate) / double(engineRate) : 0.0;
    const double ratioPitch = double(pitchRatio) == double(pitchRatio) ? double(pitchRatio) : 1.0;
    uint32_t remaining = frames;
    while (remaining > 0) {
        const int32_t n = int32_t(std::min<uint32_t>(remaining, STEP));
        double stretch = nominalStretch;
        // Before the first chunk there is no consumption to compare, so the nominal stretch is
        // used.
        if (consumedTotal > 0) {
            // The difference is how many frames, in 32.32, the kit is ahead of the time line; 128
            // bits keep the shifted count from overflowing. A 32768th of it is taken off the
            // speed, by at most half the speed. At normal tempo, 1000 frames ahead lowers the
            // speed to about 0.9695 and raises the stretch to about 1.0315, so the kit reads more
            // slowly until it is back in step.
            const __int128 difference = __int128(kit->consumedInput()) * (__int128(1) << 32) - consumedTotal;
            const int64_t correction = int64_t(std::clamp<__int128>(difference >> 15, -halfSpeed, halfSpeed));
            stretch = std::max(0.0, 4294967296.0 / double(speed - correction));
        }
        // The limits scale with the rate ratio: 44100 into 48000 gives 0.91875, so the pitch may
        // run from about 0.23 to 3.675.
        double pitch = std::clamp(ratioPitch, 0.25 * ratio, 4 * ratio);
        // The product of pitch and stretch is kept at 0.125 or more. Pitch 0.5 with stretch 0.1
        // gives 0.05, so the stretch becomes 0.25.
        if (pitch * stretch < 0.125) {
            // The stretch gives way, not the pitch: a fast tempo must not
            // shift the clip's pitch. Only a pitch at its lower limit that
            // cannot carry the stretch is raised.
            stretch = std::max(0.125 / pitch, stretch);
            if (!(pitch * stretch >= 0.125)) {
                pitch = std::clamp(0.125 / stretch, 0.25 * ratio, 4 * ratio);
            }
        }
        float kitPitch = float(pitch);
        // Written as a negation so that a stretch that is not a number joins those above 100, such
        // as the infinite one of speed 0.
        if (!(stretch <= 100)) {
            kit->setStretchAndPitch(6.0f, &kitPitch, 0);
            kit->setExtremeStretch(true, 0);
            lastStretch = 6.0f;
        } else {
            kit->setStretchAndPitch(float(stretch), &kitPitch, 0);
            lastStretch = float(stretch);
        }
        lastPitch = float(pitch);
        kit->setFormantFactor(formantFactor);

        // Asked after the stretch and pitch are set, since the input for n output frames depends
        // on them. The limit keeps the copies below inside the gather buffers.
        const int32_t needed = std::min(kit->inputNeeded(n), gatherFrames);
        const float* in[2] = {gather[0].get(), gather[1].get()};
        // A short request goes to the kit straight from the pointers the reader sets, with no
        // copy. A longer one is read in parts of at most LONGEST_READ frames and joined in gather;
        // a request of zero reads nothing.
        if (needed > 0 && uint32_t(needed) <= LONGEST_READ) {
            if (!reader->read(uint32_t(needed), &in[0], &in[1])) {
                reader->skip(needed);
            }
        } else {
            for (int32_t at = 0; at < needed;) {
                const uint32_t part = std::min<uint32_t>(LONGEST_READ, uint32_t(needed - at));
                const float* left = nullptr;
                const float* right = nullptr;
                if (!reader->read(part, &left, &right)) {
                    reader->skip(part);
                }
                std::memcpy(gather[0].get() + at, left, part * sizeof(float));
                std::memcpy(gather[1].get() + at, right, part * sizeof(float));
                at += int32_t(part);
            }
        }

        float left[STEP];
        float right[STEP];
        float* outputs[2] = {left, right};
        // The kit runs with denormals flushed, all exceptions masked and
        // rounding to nearest; the caller's mode comes back afterwards.
        const unsigned int saved = _mm_getcsr();
        // 0x8040 sets flush-to-zero and denormals-are-zero, 0x1F80 masks the exceptions, and
        // clearing 0x6000 selects rounding to nearest.
        _mm_setcsr((saved | 0x8040u | 0x1F80u) & ~0x6000u);
        const int32_t result = kit->process(in, needed, outputs);
        _mm_setcsr(saved);
        if (result == 0) {
            StretchOutput::write(out, n, left, instance->channels >= 2 ? right : left);
        } else {
            // A failed call still writes n silent stereo frames, so the output keeps its length.
            // The mask needs ringSize to be a power of two, and the write to at + 1 needs an even
            // writeIndex.
            const uint32_t mask = uint32_t(out->ringSize) - 1;
            for (int32_t k = 0; k < n; ++k) {
                const uint32_t at = uint32_t(out->writeIndex) & mask;
                out->ring[at] = 0.0f;
                out->ring[at + 1] = 0.0f;
                out->writeIndex += 2;
            }
        }
        // Counts what the tempo asked for, not what the kit took; the next chunk corrects the gap
        // between the two.
        consumedTotal += int64_t(n) * speed;
        remaining -= uint32_t(n);
    }
}

} // namespace tmo::core
