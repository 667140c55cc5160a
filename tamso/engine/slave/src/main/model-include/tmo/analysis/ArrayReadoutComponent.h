#pragma once

// ArrayReadoutComponent: "array_size" is stored, then sent to the node as
// message 2 (a node built later reads the stored size).

#include <cstdint>

#include "tmo/core/ArrayReadoutComponentBase.h"

namespace tmo::core {

class ArrayReadoutComponent : public ArrayReadoutComponentBase {
public:
    static constexpr uint32_t ARRAY_SIZE_MESSAGE = 2;

    ArrayReadoutComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;

    void setArraySize(int32_t value) override;
};

} // namespace tmo::core
