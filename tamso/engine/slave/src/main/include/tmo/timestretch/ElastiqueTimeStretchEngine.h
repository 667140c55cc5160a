#pragma once

// The four elastique warp modes: ElastiqueTimeStretchEngine drives one kit
// instance (tmo/timestretch/stretchkit), and PooledElastiqueInstanceCache
// keeps ready-made instances in lock-free queues, one pool per quality type,
// so that starting a clip normally costs a queue pop. The document sizes the
// pools (three pairs per track of the kind); the cache built last is the
// process-wide one the workers take from and give back to.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/core/ConcurrentQueue.h"
#include "tmo/timestretch/ElastiqueInstanceCache.h"
#include "tmo/timestretch/TimeStretchWorker.h"
#include "tmo/timestretch/stretchkit/StretchKit.h"

namespace tmo::core {

// A kit instance with the channel count and quality type it was made for.
struct ElastiqueInstance {
    stretchkit::Instance* kit = nullptr;
    int32_t channels = 0;
    int32_t qualityType = 0;
};

class PooledElastiqueInstanceCache final : public ElastiqueInstanceCache {
public:
    class Pool final : public InstancePool {
    public:
        explicit Pool(int32_t qualityType);
        // Settles to no pairs.
        ~Pool() override;
        int32_t getPairCount() const override { return instanceCount; }
        void createInstances(int32_t count) override;
        void destroyInstances(int32_t count) override;

        // A free instance of `channels` (2: stereo, else mono), made here when
        // the queue is empty (null when the kit refuses).
        ElastiqueInstance* take(int32_t channels);
        // Back into its queue, or destroyed when a retirement waits for it.
        void release(ElastiqueInstance* instance);
        // Free instances of `channels` (a snapshot).
        uint32_t freeInstances(int32_t channels) const noexcept
        {
            return channels == 2 ? stereoInstances.size() : monoInstances.size();
        }

    private:
        base::core::ConcurrentQueue monoInstances;
        base::core::ConcurrentQueue stereoInstances;
        int32_t instanceCount = 0;
        const int32_t qualityType;
        std::atomic<int32_t> pendingMonoDestroys{0};
        std::atomic<int32_t> pendingStereoDestroys{0};
    };

    PooledElastiqueInstanceCache();
    ~PooledElastiqueInstanceCache() override;

    // Quality types 0-3; any other answers pool 0's.
    InstancePool& getPool(int32_t qualityType) override;

    // The process-wide cache, or null.
    static PooledElastiqueInstanceCache* registered() noexcept { return current.load(std::memory_order_acquire); }

    // From the process-wide cache; without one a fresh instance. Null for a
    // quality type above 3. Lock-free but for the kit's creation.
    static ElastiqueInstance* takeInstance(int32_t channels, int32_t qualityType);
    // To the pool of its quality type; without a cache the instance goes.
    static void releaseInstance(ElastiqueInstance* instance);

    // A new instance (null when the kit refuses) and its end.
    static ElastiqueInstance* makeInstance(int32_t channels, int32_t qualityType);
    static void destroyInstance(ElastiqueInstance* instance) noexcept;

private:
    static std::atomic<PooledElastiqueInstanceCache*> current;
    // Built in the order of quality types 1, 0, 2, 3.
    std::array<std::unique_ptr<Pool>, 4> pools;
};

class ElastiqueTimeStretchEngine final : public TimeStretchWorker {
public:
    static constexpr int32_t STEP = 512;

    // Takes an instance of `qualityType` from the cache (stereo for a sample
    // of two or more channels), resets it and sets its option. Throws
    // std::bad_alloc.
    ElastiqueTimeStretchEngine(int32_t channels, int32_t sampleRate, int32_t engineRate, int32_t qualityType,
                               int32_t elastiqueOption);
    // Gives the instance back.
    ~ElastiqueTimeStretchEngine() override;

    void setup() override {}
    void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed, float pitchRatio,
                 float formantSemitones, int64_t beatsPerFrame) override;

    const ElastiqueInstance* getInstance() const noexcept { return instance; }
    int64_t getConsumedTotal() const noexcept { return consumedTotal; }
    // What the last step set: stretch, pitch and the extreme switch.
    float getLastStretch() const noexcept { return lastStretch; }
    float getLastPitch() const noexcept { return lastPitch; }

private:
    ElastiqueInstance* instance = nullptr;
    stretchkit::Instance* kit = nullptr;
    int64_t consumedTotal = 0;
    float lastStretch = 0;
    float lastPitch = 0;
    // Reads of more than 32768 frames are gathered here.
    std::unique_ptr<float[]> gather[2];
    int32_t gatherFrames = 0;
};

} // namespace tmo::core
