/*
 * Generates a delay time in seconds that swings around zero as a triangle, with its slope set by
 * the depth input and its width by depth and rate. When the width is zero, the delay glides back
 * to zero and the output then turns silent. The current value and direction are members, so the
 * curve continues from block to block and through changes of the inputs.
 */
#include "tmo/oscillator/VibratoAtomProcessor.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/VibratoDelaytimeModulationAtomBase.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

// The single-precision value of 0.01, as the return speed in seconds per second.
constexpr double RETURN_SPEED = double(0.01f);

// NaN, infinity and negative ranges become 0. That makes the swing's width zero, and the delay
// returns to rest.
double usableTimeRange(double value) noexcept
{
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

} // namespace

VibratoDelaytimeModulationAtomProcessor::VibratoDelaytimeModulationAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    rate = inportAt<engine::AudioInport>(*this, 0);
    depth = inportAt<engine::AudioInport>(*this, 1);
    output = outportAt<engine::AudioOutport>(*this, 0);
    if (auto* atom = dynamic_cast<const VibratoDelaytimeModulationAtomBase*>(getAtom())) {
        timeRange = usableTimeRange(atom->getTimeRangeInSeconds());
    }
}

engine::ProcessableAndProcessFunc VibratoDelaytimeModulationAtomProcessor::chooseProcessFunc(
    engine::ProcessableOptions*)
{
    return output != nullptr && output->getBuffer() != nullptr
               ? engine::ProcessableAndProcessFunc::of(this, &VibratoDelaytimeModulationAtomProcessor::process)
               : engine::ProcessableAndProcessFunc{};
}

void VibratoDelaytimeModulationAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id == TIME_RANGE_MESSAGE && arguments != nullptr && arguments->count > 0) {
        timeRange = usableTimeRange(arguments->getDouble(0));
    }
}

void VibratoDelaytimeModulationAtomProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = output->getBuffer();
    // Rate and depth are read at the first frame and hold for the whole block; their signs do not
    // matter.
    const double f = std::fabs(double(at(audioOf(rate), 0)));
    const double s = std::fabs(double(at(audioOf(depth), 0)));
    const double T = context->inverseSampleRate;
    // The slope in seconds of delay per second, from a depth in semitones: a depth of 1 gives
    // 1.0293 - 0.9715, about 0.0578.
    const float k = std::pow(2.0f, float(s / 24.0)) - std::pow(2.0f, float(-s / 24.0));
    double a = 0.0;
    if (std::isfinite(k) && k != 0.0f) {
        // The full width from end to end is what the slope covers in half a period: 0.0578 * 0.5 /
        // 5 Hz is about 0.0058 s.
        a = double(k) * 0.5 / f;
        // Written as a negation so that NaN is caught as well. The cap narrows the swing but not
        // the slope, so the pitch depth stays and the period gets shorter.
        if (!(a <= timeRange)) {
            a = timeRange; // also for a rate of 0 (an infinite amplitude)
        }
    }
    if (a != 0.0) {
        const std::uint32_t frames = expand(out, context->chunkLength);
        // The delay accumulates in double precision and a step past either
        // end folds back from it: a triangle that only turned after passing
        // its end would gain up to two frames per period and its sums drift,
        // slowing the vibrato.
        const double step = double(k) * T;
        const double half = a / 2.0;
        float* samples = out->samples();
        for (std::uint32_t i = 0; i < frames; ++i) {
            value = std::fma(step, direction, value);
            if (value >= half) {
                // With half = 0.003, a value of 0.0031 folds back to 0.0029. The limit matters
                // when the width has just shrunk: 0.010 would fold to -0.004 and is held at
                // -0.003.
                value = std::max(2.0 * half - value, -half);
                direction = -1.0;
            } else if (value <= -half) {
                value = std::min(-2.0 * half - value, half);
                direction = 1.0;
            }
            for (std::uint32_t c = 0; c < out->channels; ++c) {
                samples[std::size_t(i) * out->channels + c] = float(value);
            }
        }
        return;
    }
    // The glide below ends on exactly zero, which makes this comparison dependable.
    if (value == 0.0) {
        out->setSilent();
        return;
    }
    const std::uint32_t frames = expand(out, context->chunkLength);
    // At 0.01 s per second, a delay of 0.002 s needs 0.2 s to return, which avoids a jump in the
    // delay.
    const double step = T * RETURN_SPEED;
    float* samples = out->samples();
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (value > 0.0) {
            // The last step lands on zero instead of passing it; otherwise the value would swing
            // around zero and the output would not turn silent.
            value = value <= step ? 0.0 : value - step;
        } else if (value < 0.0) {
            value = -value <= step ? 0.0 : value + step;
        }
        for (std::uint32_t c = 0; c < out->channels; ++c) {
            samples[std::size_t(i) * out->channels + c] = float(value);
        }
    }
}

} // namespace tmo::common_atoms
