/*
 * Writes 16-bit values into a ring in shared memory that the helper's record points to: a 4-byte
 * index of the slot written last, then the slots. Without a helper or a large enough record,
 * writing does nothing.
 */
#include "tmo/core/CyclicBufferAnalysisComponentNode.h"

#include <cstring>

#include "tmo/core/EngineAnalysisHelperNode.h"

namespace tmo::core {

CyclicBufferAnalysisComponentNode::CyclicBufferAnalysisComponentNode(EngineObject* component,
                                                                     EngineSharedMemoryHelperNode* helper)
    : ComponentNode(component), helper(helper)
{
    if (helper != nullptr) {
        helper->setParent(this);
    }
}

CyclicBufferAnalysisComponentNode::~CyclicBufferAnalysisComponentNode()
{
    // The helper's object goes with the atom (before this node is deleted),
    // never through a deletion of its own node.
    delete helper;
}

int32_t CyclicBufferAnalysisComponentNode::getState() const noexcept
{
    return helper != nullptr && helper->shouldUpdate ? 1 : 0;
}

// Four bytes go to the index and two to each value: a record of 104 bytes holds 50 values, and one
// below 6 bytes holds none.
uint32_t CyclicBufferAnalysisComponentNode::getCapacity() const noexcept
{
    if (helper == nullptr || !helper->record || helper->record.size < 6) {
        return 0;
    }
    return (helper->record.size - 4) / 2;
}

void CyclicBufferAnalysisComponentNode::write(int16_t value) noexcept
{
    const uint32_t capacity = getCapacity();
    if (capacity == 0) {
        return;
    }
    // The capacity is read anew for each write, so a slot left over from a larger record starts
    // again at 0.
    if (writeSlot >= capacity) {
        writeSlot = 0;
    }
    uint8_t* data = helper->record.data;
    const int32_t index = int32_t(writeSlot);
    std::memcpy(data, &index, sizeof index);
    std::memcpy(data + 4 + 2 * writeSlot, &value, sizeof value);
    writeSlot = writeSlot + 1 == capacity ? 0 : writeSlot + 1;
}

} // namespace tmo::core
