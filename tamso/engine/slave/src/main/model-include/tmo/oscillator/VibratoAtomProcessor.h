#pragma once

// The vibrato delay-time atom's processor: a triangle in seconds for a
// modulated delay line. Its slope k = 2^(s/24) - 2^(-s/24) seconds per second
// shifts the pitch by about s semitones either way; its amplitude k / 2f
// gives the rate f, limited to the time range, beyond which the slope stays
// and the vibrato runs faster. A step past either end folds back from it, so
// the period is exactly 2a / k. Depth 0 (or an amplitude that is no finite
// number) returns the delay to 0 at 0.01 s per second, then the output is
// compressed silence. A negative depth or rate counts by its magnitude, so
// the triangle always turns.
//
// Inport 0 the rate in hertz, inport 1 the depth in semitones, each read
// once a block; outport 0 the delay offset. Built on the model thread (the
// time range from the atom); run on the audio thread without allocating.

#include <cstdint>

#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
class Arguments;
class AudioInport;
class AudioOutport;
struct Context;
}

namespace tmo::common_atoms {

class VibratoDelaytimeModulationAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    // The time range's forwarded change (member 858).
    static constexpr std::uint32_t TIME_RANGE_MESSAGE = 0x40000000u + 858u;

    VibratoDelaytimeModulationAtomProcessor(const engine::PortLayout* layout,
                                            const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    double value = 0.0; // the delay offset in seconds
    double direction = 1.0;
    double timeRange = 0.05;

private:
    engine::AudioInport* rate = nullptr;
    engine::AudioInport* depth = nullptr;
    engine::AudioOutport* output = nullptr;
};

} // namespace tmo::common_atoms
