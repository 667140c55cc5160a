/*
 * Holds an array of floats on the model side and exchanges whole copies of it with its node. Each
 * message carries a length and a separately allocated block, which the receiving side frees.
 */
#include "tmo/analysis/DataArrayComponent.h"

#include <cstring>
#include <new>

#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "tmo/analysis/DataArrayComponentNode.h"

namespace tmo::common_atoms {

core::EngineObjectNode* DataArrayComponent::instantiateNode()
{
    const std::vector<float>& values = getData();
    return new DataArrayComponentNode(this, getDataSize(), values.empty() ? nullptr : values.data(),
                                      uint32_t(values.size()));
}

void DataArrayComponent::setData(const std::vector<float>& value)
{
    DataArrayComponentBase::setData(value);
    // Without a node the copy would have no owner: nothing is sent.
    if (getNode() == nullptr) {
        return;
    }
    float* copy = nullptr;
    if (!value.empty()) {
        // The node frees this block with alignedFree(), so it has to come from the matching
        // allocator.
        copy = static_cast<float*>(engine::alignedAllocate(value.size() * sizeof(float), 32));
        if (copy == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(copy, value.data(), value.size() * sizeof(float));
    }
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(int32_t(value.size()));
    arguments->addPointer(copy);
    sendMessageToNode(DATA_MESSAGE, arguments);
}

void DataArrayComponent::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (messageId != DATA_MESSAGE || arguments == nullptr || arguments->count < 2) {
        return;
    }
    // This direction counts bytes, while setData() sends the number of floats: 16 here means four
    // values.
    const int32_t bytes = arguments->getInt(0);
    auto* values = static_cast<const float*>(arguments->getPointer(1));
    std::vector<float> list;
    if (bytes >= 4 && values != nullptr) {
        list.assign(values, values + bytes / 4);
    }
    engine::alignedFree(const_cast<float*>(values));
    // The values are in the list by now, so the block can be freed. setData() then sends them back
    // to the node, which is how they reach its output.
    publishData(list);
    setData(list);
}

} // namespace tmo::common_atoms
