#pragma once
// engine::BiquadCoeffProcessor — reads a filter type, a frequency (Hz), a linear gain and a Q and sends biquad
// coefficient events for the IIR processor: a new event whenever a parameter changed, checked once every
// `updateInterval` frames. The first event jumps (ramp 0); later ones ramp over `updateInterval` frames.
// Constant inputs equal to the last ones end the block at once. No set is sent for a Q that is not above 0, for a
// gain that is not above 0 where the type uses one (peaking, shelves), nor when a coefficient is not finite or a
// pole lies on or outside the unit circle: the filter goes on with its last set.
//
// Ports (from the layout): inport 0 filter type (int32 discrete-parameter events, mapped by the subclass's
// mapEventTypeToInternalType), inports 1..3 frequency, gain and Q (audio), outport 0 biquad events.
// Internal types: 0 low-pass, 1 high-pass, 2 band-pass, 3 all-pass, 4 and 5 peaking, 6 notch, 7 low shelf,
// 8 high shelf; a larger one stops the engine ("Illegal state: Unknown FilterType: " and the number).
// Threads: audio thread.

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/dsp/BiquadDesign.h"

#include <cstdint>

namespace engine {

class BiquadCoeffProcessor : public DynamicPortsProcessor {
public:
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    // The internal type of a filter-type event value.
    virtual int mapEventTypeToInternalType(int value) = 0;

    // The coefficients of internal type `type` at ω = 2π frequency / rate. Peaking and shelves with gain 1
    // are the identity. Audio thread; never allocates.
    static BiquadCoefficients computeCoefficients(std::uint32_t type, double frequency, double q, double gain,
                                                  double rate) noexcept;

    // Audio thread; never allocates once the outport's event buffer is large enough.
    void processBlock(const Context* context);

    std::uint32_t updateInterval = 512;
    std::uint32_t countdown = 0;
    float frequency = -1.0f;
    float q = -1.0f;
    float gain = -1.0f;
    std::uint32_t filterType = 0;
    bool firstEvent = true;

protected:
    // The subclass builds the ports (configurePorts) as its constructor's last step.
    BiquadCoeffProcessor() = default;
};

} // namespace engine
