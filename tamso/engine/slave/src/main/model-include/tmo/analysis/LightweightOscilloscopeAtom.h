#pragma once

// LightweightOscilloscopeAtom: "signals_count" goes to the node as message 2
// on every arrival.

#include <cstdint>

#include "tmo/core/LightweightOscilloscopeAtomBase.h"

namespace tmo::core {

class LightweightOscilloscopeAtom : public LightweightOscilloscopeAtomBase {
public:
    static constexpr uint32_t SIGNALS_COUNT_MESSAGE = 2;

    LightweightOscilloscopeAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;

    void setSignalsCount(int32_t value) override;
};

} // namespace tmo::core
