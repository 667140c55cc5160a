#pragma once

// The processors of the constant atoms: a constant as an audio signal or as a
// discrete parameter, and a constant added to or multiplied with an input.
//
// Each takes its constant from the atom when it is built (model thread) and a
// new one from node message 0 (audio thread, between blocks). The value
// processors write their output once and then suspend themselves; the buffer
// keeps standing until a new value wakes them for the blocks that publish it.
// The add and multiply processors run every block.
//
// Port shapes come from the peer's data: a processor whose ports are not the
// shape it computes (an audio outport of no channels, an input of another
// channel count than the output) publishes the empty record and stays silent,
// and no routine reads or writes past a port buffer.
//
// Audio thread for `process` and `processMessage`: no allocation, except an
// event buffer that doubles when full.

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

// An audio signal equal to the constant: a compressed buffer.
class ConstantValueProcessor final : public engine::FixedPortsProcessor<ConstantValueProcessor, 0, 1> {
public:
    // Model thread. The output has the channel count of outport type 0; none
    // for a type of no audio channels. Throws BadAllocation.
    ConstantValueProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // `process`, or the empty record without an output.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: the new constant (a double); wakes the processor. Others are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // The constant into the output's one frame, then suspended.
    void process(const engine::Context* context);

    float value = 0.0f;

private:
    engine::AudioOutport output;
    bool hasOutput = false;
};

// The audio input plus (Add) or times (Multiply) the constant.
template <bool Multiply>
class ConstantArithmeticProcessor final
    : public engine::FixedPortsProcessor<ConstantArithmeticProcessor<Multiply>, 1, 1> {
public:
    // Model thread. Throws BadAllocation.
    ConstantArithmeticProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // `process` while inport and outport are audio of one channel count, else the empty record.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: the new constant (a double). Others are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);

    float value = 0.0f;

private:
    engine::AudioInport input;
    engine::AudioOutport output;
    bool shapesMatch = false;
};

using ConstantAddProcessor = ConstantArithmeticProcessor<false>;
using ConstantMultiplyProcessor = ConstantArithmeticProcessor<true>;
extern template class ConstantArithmeticProcessor<false>;
extern template class ConstantArithmeticProcessor<true>;

// A discrete parameter (bool or int32) equal to the constant: the value at
// time 0 of the first block after it was built or set, then carried over.
template <class T>
class ConstantDiscreteValueProcessor final
    : public engine::FixedPortsProcessor<ConstantDiscreteValueProcessor<T>, 0, 1> {
public:
    ConstantDiscreteValueProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: the new constant, published at time 0 of the next block (also when
    // it is the same); wakes the processor. Others are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);

    const engine::DiscreteParameterOutport& getOutput() const noexcept { return output; }

    T value{};
    bool pending = true;

private:
    engine::DiscreteParameterOutport output;
};

using ConstantBooleanValueAtomProcessor = ConstantDiscreteValueProcessor<bool>;
using ConstantIntegerValueAtomProcessor = ConstantDiscreteValueProcessor<int32_t>;
extern template class ConstantDiscreteValueProcessor<bool>;
extern template class ConstantDiscreteValueProcessor<int32_t>;

// The integer input's events with the constant added (wrapping at 32 bits);
// the constant alone at time 0 while nothing is connected.
class ConstantIntegerAddAtomProcessor final
    : public engine::FixedPortsProcessor<ConstantIntegerAddAtomProcessor, 1, 1> {
public:
    ConstantIntegerAddAtomProcessor(const engine::PortLayout* layout,
                                    const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: the new constant; wakes the processor. Others are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);

    const engine::DiscreteParameterOutport& getOutput() const noexcept { return output; }

    int32_t value = 0;

private:
    engine::DiscreteParameterInport input;
    engine::DiscreteParameterOutport output;
};

} // namespace tmo::common_atoms
