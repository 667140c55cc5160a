#pragma once

// SpectrumAnalyserComponent: a spectrum readout whose window function
// (message 3, the value's ordinal), overlap (4) and fall speed (5) reach its
// node on every arrival.

#include <cstdint>

#include "tmo/core/SpectrumAnalyserComponentBase.h"

namespace tmo::core {

class SpectrumAnalyserComponent : public SpectrumAnalyserComponentBase {
public:
    static constexpr uint32_t WINDOW_FUNCTION_MESSAGE = 3;
    static constexpr uint32_t OVERLAP_MESSAGE = 4;
    static constexpr uint32_t FALL_SPEED_MESSAGE = 5;

    SpectrumAnalyserComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;
    Oversampling* nodeInportOversampling() const override { return getOversampling(); }

    void setOverlap(double value) override;
    void setWindowFunction(WindowFunction* value) override;
    void setEffectiveFftFallSpeed(float value) override;
};

} // namespace tmo::core
