#pragma once

// SpectrumReadoutComponent: "effective_fft_order" is stored, then sent to the
// node as message 2 (a node built later reads the stored order).

#include <cstdint>

#include "tmo/core/SpectrumReadoutComponentBase.h"

namespace tmo::core {

class SpectrumReadoutComponent : public SpectrumReadoutComponentBase {
public:
    static constexpr uint32_t FFT_ORDER_MESSAGE = 2;

    SpectrumReadoutComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;

    void setEffectiveFftOrder(int32_t value) override;
};

} // namespace tmo::core
