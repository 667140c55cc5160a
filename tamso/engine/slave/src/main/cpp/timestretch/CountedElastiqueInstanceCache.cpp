/*
 * Registers the newest cache object in a shared atomic pointer and hands out a pool by quality
 * type, where a type outside 0 to 3 falls back to pool 0.
 */
#include "tmo/timestretch/CountedElastiqueInstanceCache.h"

namespace tmo::core {

std::atomic<ElastiqueInstanceCache*> CountedElastiqueInstanceCache::current{nullptr};

CountedElastiqueInstanceCache::CountedElastiqueInstanceCache()
{
    current.store(this, std::memory_order_release);
}

CountedElastiqueInstanceCache::~CountedElastiqueInstanceCache()
{
    // The exchange succeeds only while the pointer still names this object, so a cache built later
    // stays registered.
    ElastiqueInstanceCache* self = this;
    current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

ElastiqueInstanceCache::InstancePool& CountedElastiqueInstanceCache::getPool(int32_t qualityType)
{
    return pools[qualityType >= 0 && qualityType < 4 ? std::size_t(qualityType) : 0];
}

} // namespace tmo::core
