/*
 * Holds the parameter changes of a processing block as a doubly linked list of queues, one per
 * parameter id, each with a fixed number of points. Queues are appended at the tail, so an index
 * stays valid until clear(). A cursor remembers the last queue read, which makes reading in
 * ascending order one step per call.
 */
#include "plugin/vst3/Vst3ParameterChanges.h"

namespace plugin::vst3 {

namespace {

// Only the createPool() call matters: it runs during static initialization, and nothing here reads
// the pointer.
[[maybe_unused]] const auto* queuePool =
    Vst3ParamValueQueue::createPool(base::core::String("Vst3ParamValueQueue allocator"), 4096);

} // namespace

tresult Vst3ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= pointCount) {
        return kInvalidArgument;
    }
    sampleOffset = points[index].offset;
    value = points[index].value;
    return kResultOk;
}

tresult Vst3ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // Tested before the merge below, so a full queue also refuses a new value for its last offset.
    if (pointCount == CAPACITY) {
        return kOutOfMemory;
    }
    // A second value at the last point's offset replaces it: after points at 0 and 64, adding 64
    // again changes the second and returns index 1. Only the last point is compared, and points
    // keep the order of the calls.
    if (pointCount > 0 && points[pointCount - 1].offset == sampleOffset) {
        points[pointCount - 1].value = value;
        index = pointCount - 1;
        return kResultOk;
    }
    points[pointCount] = {sampleOffset, value};
    index = pointCount++;
    return kResultOk;
}

IParamValueQueue* Vst3ParameterChanges::getParameterData(int32 index)
{
    if (index < 0) {
        return nullptr;
    }
    if (cursor != nullptr && cursorIndex == index) {
        return cursor;
    }
    Vst3ParamValueQueue* queue = head;
    int32 position = 0;
    // Walks on from the cursor when it lies before the wanted index: from 3 to 5 takes two steps.
    // A smaller index starts again at the head, as this walk only goes forward.
    if (cursor != nullptr && cursorIndex < index) {
        queue = cursor;
        position = cursorIndex;
    }
    while (queue != nullptr && position < index) {
        queue = queue->next;
        ++position;
    }
    if (queue == nullptr) {
        return nullptr;
    }
    cursor = queue;
    cursorIndex = index;
    return queue;
}

// Returns the existing queue when the id is already present, so one parameter never has two.
IParamValueQueue* Vst3ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    int32 position = 0;
    for (Vst3ParamValueQueue* queue = head; queue != nullptr; queue = queue->next, ++position) {
        if (queue->parameterId == id) {
            index = position;
            return queue;
        }
    }
    auto* queue = new Vst3ParamValueQueue(id);
    queue->previous = tail;
    if (tail != nullptr) {
        tail->next = queue;
    } else {
        head = queue;
    }
    tail = queue;
    index = queueCount++;
    return queue;
}

void Vst3ParameterChanges::clear()
{
    while (tail != nullptr) {
        Vst3ParamValueQueue* queue = tail;
        tail = queue->previous;
        // Whatever references the plug-in kept, the queue ends with the block.
        delete queue;
    }
    head = nullptr;
    queueCount = 0;
    // The cursor would otherwise point at a deleted queue.
    cursor = nullptr;
    cursorIndex = -1;
}

} // namespace plugin::vst3
