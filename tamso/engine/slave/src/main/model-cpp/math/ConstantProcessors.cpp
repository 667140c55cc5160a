/*
 * Turns a fixed number into an audio signal or an event stream, or adds it to or multiplies it
 * with an incoming one. The number is read from the layout's atom at construction and replaced
 * later by a value message. Constructors build the output and register the ports,
 * chooseProcessFunc hands out the process method or an empty result, and process fills the output
 * for a block. The processors without an input suspend themselves once their output stands, and a
 * new value wakes them; those with an input do not rest, since it can change from block to block.
 */
#include "tmo/math/ConstantProcessors.h"

#include <algorithm>
#include <type_traits>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/port/PortType.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/ConstantAtomBase.h"
#include "tmo/common_atoms/ConstantBooleanValueAtomBase.h"
#include "tmo/common_atoms/ConstantIntegerValueAtomBase.h"

namespace tmo::common_atoms {

namespace {

// Message id, shared by the processors below, that replaces the constant with argument 0.
constexpr engine::uint VALUE_MESSAGE = 0;
constexpr std::uint16_t EVENT_CAPACITY = 32;
// Port types for the event outports: the discrete processor picks one of the two by T, the integer
// adder takes INT_VALUES.
constexpr engine::PortType INT_VALUES = 25;
constexpr engine::PortType BOOL_VALUES = 26;

// The audio channels of port `index` of `types`; 0 for none or no audio.
std::uint32_t channelsOf(const engine::PortTypeList& types, std::size_t index) noexcept
{
    return index < types.size() ? engine::port_type::audioChannels(types[index]) : 0;
}

std::uint32_t outputChannels(const engine::PortLayout* layout) noexcept
{
    return channelsOf(layout->outportTypes, 0);
}

// An own audio outport of the layout's first outport: none (0 frames, so no
// buffer) when that type carries no audio.
engine::uint outputFrames(const engine::PortLayout* layout)
{
    return outputChannels(layout) != 0 ? engine::defaultOutportCapacity(layout->oversampling) : 0;
}

// The outport member is constructed even when the layout has no audio output, so a channel count
// of 0 is raised to 1.
std::uint32_t outputChannelsOrOne(const engine::PortLayout* layout) noexcept
{
    const std::uint32_t channels = outputChannels(layout);
    return channels != 0 ? channels : 1;
}

// The layout must not be null, but its atom may be null or of another class: the cast then gives
// null and the constant is 0.0. A multiplier starting from that yields silence until a value
// message arrives.
double constantOf(const engine::PortLayout* layout)
{
    auto* atom = dynamic_cast<const ConstantAtomBase*>(layout->atom);
    return atom != nullptr ? atom->getConstantValue() : 0.0;
}

template <class T>
T discreteConstantOf(const engine::PortLayout* layout)
{
    // Without a matching atom the result is false or 0.
    if constexpr (std::is_same_v<T, bool>) {
        auto* atom = dynamic_cast<const ConstantBooleanValueAtomBase*>(layout->atom);
        return atom != nullptr && atom->getConstantValue();
    } else {
        auto* atom = dynamic_cast<const ConstantIntegerValueAtomBase*>(layout->atom);
        return atom != nullptr ? atom->getConstantValue() : 0;
    }
}

// Callers read argument 0 right after this check, so it also has to reject a null or empty
// argument list.
bool isValueMessage(engine::uint id, const engine::Arguments* arguments) noexcept
{
    return id == VALUE_MESSAGE && arguments != nullptr && arguments->count > 0;
}

// Takes a suspended processor back into its parent's block.
void wake(engine::Processable& processor)
{
    // A running processor is left alone, so several messages between two blocks cause at most one
    // update.
    if (processor.suspended) {
        processor.suspended = false;
        processor.updateProcessFunc();
    }
}

// Suspends a processor whose output stands.
void rest(engine::Processable& processor)
{
    processor.suspended = true;
    processor.updateProcessFunc();
}

} // namespace

// ---- ConstantValueProcessor ----

ConstantValueProcessor::ConstantValueProcessor(const engine::PortLayout* layout,
                                               const engine::ProcessorCreationArgument*)
    : value(float(constantOf(layout)))
    , output(outputFrames(layout), outputChannelsOrOne(layout))
    , hasOutput(output.getBuffer() != nullptr)
{
    // hasOutput was initialised from output, so output has to be declared before it in the class:
    // members are initialised in declaration order.
    if (hasOutput) {
        setPorts({}, {&output});
    }
}

engine::ProcessableAndProcessFunc ConstantValueProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return hasOutput ? engine::ProcessableAndProcessFunc::of(this, &ConstantValueProcessor::process)
                     : engine::ProcessableAndProcessFunc{};
}

void ConstantValueProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (isValueMessage(id, arguments)) {
        // The double is rounded to float, the sample type. Without the wake, a resting processor
        // would leave the old value in its buffer.
        value = float(arguments->getDouble(0));
        wake(*this);
    }
}

void ConstantValueProcessor::process(const engine::Context*)
{
    engine::AudioBuffer* buffer = output.getBuffer();
    // Layout 0 marks a buffer whose single frame stands for the whole block, which is why no chunk
    // length is needed here.
    buffer->layout = 0;
    float* samples = buffer->samples();
    // The one frame repeated over the first 32 bytes, whatever the channel count.
    for (int i = 0; i < 8; ++i) {
        samples[i] = value;
    }
    rest(*this);
}

// ---- ConstantArithmeticProcessor ----

template <bool Multiply>
ConstantArithmeticProcessor<Multiply>::ConstantArithmeticProcessor(const engine::PortLayout* layout,
                                                                   const engine::ProcessorCreationArgument*)
    : value(float(constantOf(layout)))
    , output(outputFrames(layout), outputChannelsOrOne(layout))
    , shapesMatch(output.getBuffer() != nullptr && channelsOf(layout->inportTypes, 0) == outputChannels(layout))
{
    if (output.getBuffer() != nullptr) {
        this->setPorts({&input}, {&output});
    } else {
        // Without an output buffer shapesMatch is false too, so process is not handed out and can
        // rely on the buffer being there.
        this->setPorts({&input}, {});
    }
}

template <bool Multiply>
engine::ProcessableAndProcessFunc ConstantArithmeticProcessor<Multiply>::chooseProcessFunc(
    engine::ProcessableOptions*)
{
    return shapesMatch ? engine::ProcessableAndProcessFunc::of(this, &ConstantArithmeticProcessor::process)
                       : engine::ProcessableAndProcessFunc{};
}

template <bool Multiply>
void ConstantArithmeticProcessor<Multiply>::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (isValueMessage(id, arguments)) {
        // No wake is needed: this processor does not rest, and process reads value afresh in each
        // block.
        value = float(arguments->getDouble(0));
    }
}

template <bool Multiply>
void ConstantArithmeticProcessor<Multiply>::process(const engine::Context* context)
{
    engine::AudioBuffer* out = output.getBuffer();
    const engine::AudioBuffer* in = input.isConnected() ? input.getBuffer() : nullptr;
    // An unconnected input, or one whose buffer is of another shape than the
    // output (the graph may connect what the layout did not declare), counts
    // as silence.
    const engine::uint frames = std::min(context->chunkLength, out->frameCapacity());
    // A layout 0 input is exempt from the length test because its one frame serves any block
    // length. Otherwise, with 128 frames to fill, an input holding 64 is replaced by silence.
    if (in == nullptr || in->channelCount() != out->channelCount() || in->sampleSize != out->sampleSize ||
        (in->layout != 0 && in->frameCapacity() < frames)) {
        in = engine::AudioOutport::getZeroOutport(out->channelCount())->getBuffer();
    }
    // With silence as input, multiplying gives 0 and adding gives the constant itself.
    if constexpr (Multiply) {
        out->multiplyTo(*in, value, frames);
    } else {
        out->addTo(*in, value, frames);
    }
}

// The member templates are defined in this source file, so both variants are instantiated here for
// other files to link against: false adds, true multiplies.
template class ConstantArithmeticProcessor<false>;
template class ConstantArithmeticProcessor<true>;

// ---- ConstantDiscreteValueProcessor ----

template <class T>
ConstantDiscreteValueProcessor<T>::ConstantDiscreteValueProcessor(const engine::PortLayout* layout,
                                                                  const engine::ProcessorCreationArgument*)
    : value(discreteConstantOf<T>(layout))
    , output(std::is_same_v<T, bool> ? BOOL_VALUES : INT_VALUES, EVENT_CAPACITY)
{
    this->setPorts({}, {&output});
}

template <class T>
engine::ProcessableAndProcessFunc ConstantDiscreteValueProcessor<T>::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &ConstantDiscreteValueProcessor::process);
}

template <class T>
void ConstantDiscreteValueProcessor<T>::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (isValueMessage(id, arguments)) {
        if constexpr (std::is_same_v<T, bool>) {
            value = arguments->getBool(0);
        } else {
            value = arguments->getInt(0);
        }
        // Set along with the wake, because process sends the new value as an event just when this
        // flag is on.
        pending = true;
        wake(*this);
    }
}

template <class T>
void ConstantDiscreteValueProcessor<T>::process(const engine::Context*)
{
    // A change takes two blocks. The first carries the old event over and appends the new one at
    // time 0; the second leaves the new one as carried over and then rests. Resting a block
    // earlier would leave the time 0 event standing in the buffer, to be read as new again.
    output.carryOverLastEvent();
    if (pending) {
        using Event = std::conditional_t<std::is_same_v<T, bool>, engine::BoolEvent, engine::IntEvent>;
        Event event{};
        event.time = 0;
        event.value = value;
        output.getBuffer()->append(event);
        pending = false;
    } else {
        rest(*this);
    }
}

template class ConstantDiscreteValueProcessor<bool>;
template class ConstantDiscreteValueProcessor<int32_t>;

// ---- ConstantIntegerAddAtomProcessor ----

ConstantIntegerAddAtomProcessor::ConstantIntegerAddAtomProcessor(const engine::PortLayout* layout,
                                                                 const engine::ProcessorCreationArgument*)
    : value(discreteConstantOf<int32_t>(layout))
    , output(INT_VALUES, EVENT_CAPACITY)
{
    setPorts({&input}, {&output});
}

engine::ProcessableAndProcessFunc ConstantIntegerAddAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &ConstantIntegerAddAtomProcessor::process);
}

void ConstantIntegerAddAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (isValueMessage(id, arguments)) {
        value = arguments->getInt(0);
        wake(*this);
    }
}

void ConstantIntegerAddAtomProcessor::process(const engine::Context*)
{
    output.carryOverLastEvent();
    engine::EventBufferBase* out = output.getBuffer();
    const engine::EventBufferBase* in = input.isConnected() ? input.getEvents() : nullptr;
    // Events of another size than integer events are not read as integers.
    if (in == nullptr || in->elementSize != sizeof(engine::IntEvent)) {
        // Without readable input the sum is the constant alone, sent at time 0 in each such block.
        out->append(engine::IntEvent{0, value});
        return;
    }
    for (std::uint32_t i = 0; i < in->count; ++i) {
        const auto& event = in->event<engine::IntEvent>(i);
        // Adding as unsigned makes an overflow wrap instead of being undefined: 2147483647 plus 1
        // gives -2147483648.
        const engine::IntEvent sum{event.time, int32_t(uint32_t(event.value) + uint32_t(value))};
        // The carried-over input is summed again in each block and replaces the carried-over
        // output, so a changed constant shows without a new input event: input 5 with value 3
        // stands as 8, and as 9 once value is 4. Appending would leave the stale sum in front.
        if (out->count == 1 && event.time == engine::kCarriedOver) {
            out->event<engine::IntEvent>(0) = sum;
        } else {
            out->append(sum);
        }
    }
}

} // namespace tmo::common_atoms
