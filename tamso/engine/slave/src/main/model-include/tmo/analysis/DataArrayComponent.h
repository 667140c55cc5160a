#pragma once

// DataArrayComponent: an array of numbers in the document that its node
// outputs into the graph; arrays arriving at the node's inport come back
// through here, are published to the user interface and go out again.
//
// Every call of the "data" setter (changed or not) sends the node message 0:
// (int32 number of values, pointer to a 32-byte aligned copy of them, null
// for none); the copy passes to the node. Node message 0 back holds (int32
// payload bytes, pointer to a buffer this object now owns and frees).
// Object-manager thread.

#include <cstdint>
#include <vector>

#include "tmo/common_atoms/DataArrayComponentBase.h"

namespace tmo::common_atoms {

class DataArrayComponent : public DataArrayComponentBase {
public:
    static constexpr uint32_t DATA_MESSAGE = 0;

    DataArrayComponent() { setClassTraits(0); }

    core::EngineObjectNode* instantiateNode() override;
    void setData(const std::vector<float>& value) override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
};

} // namespace tmo::common_atoms
