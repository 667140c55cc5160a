#pragma once

// VuMeterNode: a level meter. Inport 0 takes the signal; while enabled it
// publishes the levels of the block (peak, mean square, clip, peak hold per
// channel) into its atom's shared record. Zeroing its levels (`resetLevels`)
// publishes zero levels, which resets the display.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "tmo/core/AnalysisAtomNode.h"

namespace engine {
class Outport;
}

namespace tmo::core {

class VuMeterNode : public SharedMemoryAnalysisAtomNode {
public:
    VuMeterNode(EngineObject* atom, uint32_t channels) : SharedMemoryAnalysisAtomNode(atom), channels(channels) {}

    // The channels shown for the meter atom's channel setting v: 2, 1, 1, 2,
    // 4, 0, 8 for v = 0 to 6, else 0.
    static uint32_t channelsForSetting(int32_t v) noexcept
    {
        constexpr uint32_t table[] = {2, 1, 1, 2, 4, 0, 8};
        return v >= 0 && v < 7 ? table[v] : 0;
    }

    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        if (port == 0) {
            input = outport;
        }
    }
    const engine::Outport* getInput() const noexcept { return input; }

    void setEnabled(bool value) noexcept { enabled = value; }
    bool isEnabled() const noexcept { return enabled; }
    uint32_t getMeterChannelCount() const noexcept { return channels; }

    // Zero level state, published.
    virtual void resetLevels() {}

protected:
    const engine::Outport* input = nullptr;
    uint32_t channels;
    bool enabled = false;
};

} // namespace tmo::core
