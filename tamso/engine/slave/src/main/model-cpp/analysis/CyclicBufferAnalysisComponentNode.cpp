/*
 * Writes 16-bit values one after another into a cyclic buffer in shared memory, converted to the
 * chosen entry type. The record starts with a 4-byte index of the slot written last, and the
 * entries follow it.
 */
#include "tmo/analysis/CyclicBufferAnalysisComponentNode.h"

#include <atomic>

#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {

namespace {

// The numbers must match those of the model's buffer type, which arrives here as a plain integer.
enum BufferType : int32_t { byteType = 0, shortType = 1, intType = 2, floatType = 3, doubleType = 4 };

} // namespace

CyclicBufferAnalysisComponentNode::CyclicBufferAnalysisComponentNode(EngineObject* component,
                                                                     EngineSharedMemoryHelperNode* helper,
                                                                     int32_t bufferSize, int32_t bufferType)
    : ComponentNode(component), helper(helper), bufferSize(bufferSize),
      bufferType(bufferType >= byteType && bufferType <= doubleType ? bufferType : shortType)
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

uint32_t CyclicBufferAnalysisComponentNode::entryBytes() const noexcept
{
    switch (bufferType) {
    case byteType:
        return 1;
    case intType:
    case floatType:
        return 4;
    case doubleType:
        return 8;
    default:
        return 2;
    }
}

// Entries that fit behind the index, limited by bufferSize if that is positive. A record of 1028
// bytes with shortType holds (1028 - 4) / 2 = 512; a bufferSize of 100 gives 100, and 0 gives 512.
uint32_t CyclicBufferAnalysisComponentNode::getCapacity() const noexcept
{
    if (helper == nullptr || !helper->record || helper->record.size < 4) {
        return 0;
    }
    const uint32_t fits = (helper->record.size - 4) / entryBytes();
    return bufferSize > 0 && uint32_t(bufferSize) < fits ? uint32_t(bufferSize) : fits;
}

void CyclicBufferAnalysisComponentNode::write(int16_t value) noexcept
{
    const uint32_t capacity = getCapacity();
    if (capacity == 0) {
        return;
    }
    // The helper may have received a smaller record since the last write, leaving the slot beyond
    // its end.
    if (writeSlot >= capacity) {
        writeSlot = 0;
    }
    const SharedMemoryRecordWriter writer(helper->record, 4);
    const uint32_t at = 4 + writeSlot * entryBytes();
    switch (bufferType) {
    case byteType:
        // Limited rather than cut to the low byte: 300 is stored as 127, not 44.
        writer.store(at, int8_t(value < -128 ? -128 : value > 127 ? 127 : value));
        break;
    case intType:
        writer.store(at, int32_t(value));
        break;
    case floatType:
        writer.store(at, float(value));
        break;
    case doubleType:
        writer.store(at, double(value));
        break;
    default:
        writer.store(at, value);
        break;
    }
    // Keeps the entry's store ahead of the index's, so that the index does not announce a slot
    // before its value is there.
    std::atomic_thread_fence(std::memory_order_release);
    writer.store(0, int32_t(writeSlot));
    writeSlot = writeSlot + 1 == capacity ? 0 : writeSlot + 1;
}

} // namespace tmo::core
