/*
 * Emits a float array of fixed size as an event whenever the array changes, and reports arrays
 * arriving at its input to the component. An arriving array does not go straight to the output:
 * the component stores it and sends it back as DATA_MESSAGE, which sets the changed flag for the
 * next process call. Shorter arrays are padded with zeros and longer ones cut.
 */
#include "tmo/analysis/DataArrayComponentNode.h"

#include <cstring>
#include <new>

#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/NodeManager.h"

namespace tmo::common_atoms {

namespace {

float* allocateArray(uint32_t bytes)
{
    void* block = engine::alignedAllocate(bytes != 0 ? bytes : 32, 32);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<float*>(block);
}

} // namespace

DataArrayComponentNode::DataArrayComponentNode(core::EngineObject* component, int32_t dataSize, const float* values,
                                               uint32_t count)
    : ComponentNode(component), builtUnder(core::activeNodeManager())
{
    channelCount = 1;
    // A size outside the limits leaves the node without an outport. It then never processes, and a
    // data message just has its block freed.
    if (dataSize < 1 || uint32_t(dataSize) * 4 > MAX_PAYLOAD_BYTES) {
        return;
    }
    dataBytes = uint32_t(dataSize) * 4;
    outport = std::make_unique<engine::DiscreteParameterOutport>(engine::PortType(portType()), EVENT_CAPACITY);
    if (values != nullptr && count > 0) {
        data = allocateArray(dataBytes);
        take(values, count * 4);
        changed = true;
    }
}

DataArrayComponentNode::~DataArrayComponentNode()
{
    engine::alignedFree(data);
}

engine::Outport* DataArrayComponentNode::getOutport(engine::uint port)
{
    return port == 0 ? outport.get() : nullptr;
}

void DataArrayComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        input = outport;
    }
}

// Needs data to be allocated with dataBytes bytes. With dataBytes 16, a source of 8 bytes fills
// the first half and the rest becomes zero, so no old values remain. A null source must come with
// 0 bytes, or the old content is kept.
void DataArrayComponentNode::take(const void* from, uint32_t bytes) noexcept
{
    const uint32_t copied = bytes < dataBytes ? bytes : dataBytes;
    if (from != nullptr && copied != 0) {
        std::memcpy(data, from, copied);
    }
    std::memset(reinterpret_cast<uint8_t*>(data) + copied, 0, dataBytes - copied);
}

void DataArrayComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId != DATA_MESSAGE) {
        ComponentNode::processMessage(messageId, arguments);
        return;
    }
    if (arguments == nullptr || arguments->count < 2) {
        return;
    }
    const int32_t count = arguments->getInt(0);
    void* values = arguments->getPointer(1);
    // Without an outport there is no array to fill, but the block still belongs to this node and
    // is freed below.
    if (outport != nullptr) {
        if (data == nullptr) {
            data = allocateArray(dataBytes);
        }
        take(values, count > 0 ? uint32_t(count) * 4 : 0);
        changed = true;
    }
    engine::alignedFree(values);
    // The first array allocates data, and until then chooseProcessFunc() gives no function.
    updateProcessFunc();
}

engine::ProcessableAndProcessFunc DataArrayComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (outport == nullptr || data == nullptr) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &DataArrayComponentNode::process);
}

void DataArrayComponentNode::process(const engine::Context*)
{
    outport->carryOverLastEvent();
    engine::EventBufferBase* events = outport->getBuffer();
    if (changed) {
        changed = false;
        if (std::byte* slot = events->append()) {
            const engine::time_fx1616 time = 0;
            // An event is a 4-byte time followed by the payload; time 0 puts it at the start of
            // the chunk.
            std::memcpy(slot, &time, sizeof time);
            std::memcpy(slot + 4, data, dataBytes);
        }
    }
    const engine::EventBufferBase* arriving =
        input != nullptr ? static_cast<const engine::EventOutport*>(input)->resolveEvents() : nullptr;
    if (arriving == nullptr) {
        return;
    }
    core::EngineObject* component = getEngineObject();
    core::NodeManager* manager = core::NodeManager::applyingOnThisThread();
    // Prefers the manager at work on this thread; otherwise the one that was active when the node
    // was built.
    manager = manager != nullptr ? manager : builtUnder;
    // A peer's events may carry another payload size: as far as both reach.
    const uint32_t peerBytes = arriving->elementSize > 4 ? arriving->elementSize - 4u : 0u;
    for (uint32_t i = 0; i < arriving->count; ++i) {
        // Each event gets its own block, since the component frees it after reading the message.
        float* copy = allocateArray(dataBytes);
        const uint32_t copied = peerBytes < dataBytes ? peerBytes : dataBytes;
        std::memcpy(copy, arriving->at(i) + 4, copied);
        std::memset(reinterpret_cast<uint8_t*>(copy) + copied, 0, dataBytes - copied);
        auto* arguments = new engine::ArgumentsToObject();
        arguments->addInt(int32_t(dataBytes));
        arguments->addPointer(copy);
        if (manager != nullptr && component != nullptr) {
            manager->sendMessageToComponent(component, DATA_MESSAGE, arguments);
        } else {
            // Nobody will receive the message, so both the block and the arguments are freed here.
            engine::alignedFree(copy);
            delete arguments;
        }
    }
}

} // namespace tmo::common_atoms
