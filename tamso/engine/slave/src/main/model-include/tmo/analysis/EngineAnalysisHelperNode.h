#pragma once

// The nodes of the analysis helpers. A helper node keeps what its measuring
// node needs from the user interface: whether anybody looks (message 0) and,
// for the shared-memory helper, the record to write (message 1: its data
// pointer and its size). With a forwarding id other than NO_FORWARDING, a
// message 0 also reaches the parent node under that id. Audio thread, except
// construction.

#include <cstdint>

#include "tmo/engine/EngineObjectNode.h"
#include "tmo/resource/SharedMemoryRecord.h"

namespace tmo::core {

class EngineAnalysisHelperNode : public EngineObjectNode {
public:
    static constexpr uint32_t SHOULD_UPDATE_MESSAGE = 0;
    static constexpr uint32_t NO_FORWARDING = 0xFFFFFFFF;

    EngineAnalysisHelperNode(EngineObject* helper, bool shouldUpdate)
        : EngineObjectNode(helper), shouldUpdate(shouldUpdate)
    {
    }

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    bool shouldUpdate;
    uint32_t forwardingId = NO_FORWARDING;
};

class EngineSharedMemoryHelperNode : public EngineAnalysisHelperNode {
public:
    static constexpr uint32_t RECORD_MESSAGE = 1;

    EngineSharedMemoryHelperNode(EngineObject* helper, bool shouldUpdate, SharedMemoryRecord record)
        : EngineAnalysisHelperNode(helper, shouldUpdate), record(record)
    {
    }

    // Message 1 replaces the record; the previous one is released.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    SharedMemoryRecord record;
};

} // namespace tmo::core
