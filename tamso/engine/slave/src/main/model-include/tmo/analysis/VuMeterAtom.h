#pragma once

// VuMeterAtom: a channel count arrival sends the meter's channel number
// (message 3); "tell_engine_to_reset_peak_hold_value" sends message 2.

#include <cstdint>

#include "tmo/core/VuMeterAtomBase.h"

namespace tmo::core {

class VuMeterAtom : public VuMeterAtomBase {
public:
    static constexpr uint32_t RESET_PEAK_HOLD_MESSAGE = 2;
    static constexpr uint32_t CHANNEL_COUNT_MESSAGE = 3;

    VuMeterAtom() { setClassTraits(0); }

    // A level meter node with the channels of the atom's channel count.
    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;

    void setChannelCount(ChannelCount* value) override;
    void tellEngineToResetPeakHoldValue() override;

    // The channels the meter shows for a channel count: parent 2, scalar 1,
    // mono 1, stereo 2, quad 4, 5.1 surround 0, octa 8; 0 for none.
    static int32_t meterChannels(const ChannelCount* value);
};

} // namespace tmo::core
