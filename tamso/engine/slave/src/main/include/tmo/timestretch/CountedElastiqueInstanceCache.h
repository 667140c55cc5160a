#pragma once

// CountedElastiqueInstanceCache: the engine's time-stretch pools as counts of
// pairs. Time-stretching is not built yet, so a pool holds no instances: it
// keeps how many pairs the project asked for, which is what the document
// sizes. Creating the cache registers it process-wide; deleting it clears the
// registration. "Object Manager" thread.

#include <array>
#include <atomic>
#include <cstdint>

#include "tmo/timestretch/ElastiqueInstanceCache.h"

namespace tmo::core {

class CountedElastiqueInstanceCache : public ElastiqueInstanceCache {
public:
    class CountedPool : public InstancePool {
    public:
        int32_t getPairCount() const override { return pairs; }
        void createInstances(int32_t count) override { pairs += count; }
        void destroyInstances(int32_t count) override { pairs = count > pairs ? 0 : pairs - count; }

    private:
        int32_t pairs = 0;
    };

    CountedElastiqueInstanceCache();
    ~CountedElastiqueInstanceCache() override;

    // Quality types 0-3; any other type answers pool 0's.
    InstancePool& getPool(int32_t qualityType) override;

    // The registered cache, or null.
    static ElastiqueInstanceCache* registered() noexcept { return current.load(std::memory_order_acquire); }

private:
    static std::atomic<ElastiqueInstanceCache*> current;
    std::array<CountedPool, 4> pools;
};

} // namespace tmo::core
