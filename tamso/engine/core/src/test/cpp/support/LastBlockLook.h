#pragma once
// What a JACK client of a test reads of the engine's last block from its own
// cycle, beside the engine's client: the device's smoothed block time, the
// frames the engine has run and the block's length.

#include <cstdint>
#include <optional>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/IoDevice.h"

namespace engine::test {

struct LastBlock {
    int64_t time;       // the device's smoothed time of the block
    uint64_t processed; // frames the engine has run, the block's included
    uint64_t length;    // the block's frames
};

// Real-time: the device's lock is only tried, so a look while the engine
// runs a block gives nothing. `alsoUnderLock` reads more of the block's state
// while the lock is held.
template <typename AlsoUnderLock>
std::optional<LastBlock> lookAtLastBlock(IoDevice* device, AlsoUnderLock&& alsoUnderLock)
{
    if (device == nullptr || !device->deviceMutex.tryLock()) {
        return std::nullopt;
    }
    const LastBlock block{device->smoothedBlockTime,
                          device->_engine != nullptr ? device->_engine->_context->processedFrames : 0,
                          uint64_t(device->getUsedBlockSize())};
    alsoUnderLock();
    device->deviceMutex.unlock();
    return block;
}

} // namespace engine::test
