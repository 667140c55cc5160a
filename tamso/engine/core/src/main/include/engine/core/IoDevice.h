#pragma once
// engine::IoDevice — the audio device an engine is attached to (the part the block loop uses).
//
// The device owns the mutex held across every engine call and every change of the engine-device link, so a
// block never runs while the link changes. Its used rate and block size are known once it is open.

#include "base/core/Mutex.h"
#include "base/core/Object.h"

#include <cstdint>

namespace engine {

class Engine;

class IoDevice : public base::core::Object {
public:
    // Real-time drivers run a callback thread; the dummy device answers its own setting.
    virtual bool isRealtime() = 0;
    // Frames of output latency.
    virtual std::int32_t getOutputLatency() = 0;
    // Under deviceMutex: an engine was linked to this device, or unlinked from it.
    virtual void onEngineAttached(Engine* engine) {}
    virtual void onEngineDetached(Engine* engine) {}

    double getUsedSampleRate() const noexcept { return usedSampleRate; }
    std::int32_t getUsedBlockSize() const noexcept { return usedBlockSize; }

    Engine* _engine = nullptr; // the attached engine; changed only under deviceMutex
    double usedSampleRate = 0;
    std::int32_t usedBlockSize = 0;
    base::core::Mutex deviceMutex;
};

} // namespace engine
