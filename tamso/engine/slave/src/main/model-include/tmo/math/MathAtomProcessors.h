#pragma once

// The processors of the math atoms: one function per sample of an audio
// signal (e^x, ln x, sin x, 1 / x), a signal limited to a range that two
// more signals give, and a conversion between value domains (decibels,
// pitch, ratios, decay coefficients and others, through the linear value).
//
// Each runs every block on the engine's vector kernels and keeps a
// constant input's result constant. The output takes the channel count of
// the layout's first outport type; the input must have it (the limits may
// also be mono: one value per frame for every channel). Layouts of another
// shape publish the empty record, and an input buffer of another shape, or
// an unconnected one, reads as silence, so no routine reads or writes past
// a buffer.
//
// Threads: built on the model thread (throws BadAllocation); messages and
// blocks on the audio thread, without allocating.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {
class Arguments;
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

enum class MathFunction { exponential, logarithm, sine, reciprocal };

template <MathFunction F>
class MathFunctionProcessor final : public engine::FixedPortsProcessor<MathFunctionProcessor<F>, 1, 1> {
public:
    MathFunctionProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    engine::AudioInport input;
    engine::AudioOutport output;

private:
    bool shapesMatch = false;
};

using ExponentialProcessor = MathFunctionProcessor<MathFunction::exponential>;
using LogarithmProcessor = MathFunctionProcessor<MathFunction::logarithm>;
using SineProcessor = MathFunctionProcessor<MathFunction::sine>;
using ReciprocalProcessor = MathFunctionProcessor<MathFunction::reciprocal>;
extern template class MathFunctionProcessor<MathFunction::exponential>;
extern template class MathFunctionProcessor<MathFunction::logarithm>;
extern template class MathFunctionProcessor<MathFunction::sine>;
extern template class MathFunctionProcessor<MathFunction::reciprocal>;

// min(max(x, lower), upper): where the limits cross, the upper one wins.
class LimitRangeProcessor final : public engine::FixedPortsProcessor<LimitRangeProcessor, 3, 1> {
public:
    LimitRangeProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    engine::AudioInport input;
    engine::AudioInport lowerLimit;
    engine::AudioInport upperLimit;
    engine::AudioOutport output;

private:
    bool shapesMatch = false;
};

// The input converted from `sourceDomain` to `destinationDomain` (the
// ordinals of "numeric_domain"); equal domains copy it.
class DomainConverterAtomProcessor final : public engine::FixedPortsProcessor<DomainConverterAtomProcessor, 1, 1> {
public:
    static constexpr engine::uint SOURCE_DOMAIN_MESSAGE = 0;
    static constexpr engine::uint DESTINATION_DOMAIN_MESSAGE = 1;

    // Model thread: both domains from the atom.
    DomainConverterAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: the source domain, 1: the destination domain (an int32 each), from
    // the next block on. Others are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);

    engine::AudioInport input;
    engine::AudioOutport output;
    int32_t sourceDomain = 0;
    int32_t destinationDomain = 0;

private:
    bool shapesMatch = false;
};

} // namespace tmo::common_atoms
