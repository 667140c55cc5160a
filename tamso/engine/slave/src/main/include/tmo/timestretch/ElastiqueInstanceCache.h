#pragma once

// ElastiqueInstanceCache: the engine's pools of time-stretch instances, one
// per quality type. Each pool keeps its instances in pairs (one mono and one
// stereo instance). The document sizes the pools from its track counts; the
// engine that owns the pools provides the implementation.

#include <cstdint>

namespace tmo::core {

class ElastiqueInstanceCache {
public:
    class InstancePool {
    public:
        virtual ~InstancePool() = default;
        // The pairs the pool holds.
        virtual int32_t getPairCount() const = 0;
        // Makes `count` more pairs.
        virtual void createInstances(int32_t count) = 0;
        // Takes `count` pairs off: free instances go at once, one in use when
        // it is given back.
        virtual void destroyInstances(int32_t count) = 0;
    };

    virtual ~ElastiqueInstanceCache() = default;
    // The pool of quality type 0, 1, 2 or 3.
    virtual InstancePool& getPool(int32_t qualityType) = 0;
};

} // namespace tmo::core
