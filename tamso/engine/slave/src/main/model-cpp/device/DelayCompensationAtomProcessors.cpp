/*
 * Runs the delay compensation atoms for audio, notes, booleans and integers. The first three read
 * their delay from the model atom found in the port layout when they are constructed, and the
 * audio processor also accepts a new delay by message. It checks the format of each block before
 * the inherited delay touches it. The integer processor delays nothing: its output 0 forwards to
 * whatever its input 0 is connected to.
 */
#include "tmo/device/DelayCompensationAtomProcessors.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/BoolDelayCompensationAtomBase.h"
#include "tmo/common_atoms/DelayCompensationAtomBase.h"
#include "tmo/common_atoms/NoteDelayCompensationAtomBase.h"

namespace tmo::common_atoms {

namespace {

// An atom that is null or not of type Base gives a delay of 0, because dynamic_cast then yields
// null. The layout itself is dereferenced and must not be null.
template <class Base>
int32_t delayOf(const engine::PortLayout* layout)
{
    auto* atom = dynamic_cast<const Base*>(layout->atom);
    return atom != nullptr ? atom->getCompensationDelay() : 0;
}

} // namespace

// ---- DelayCompensationProcessor ----

DelayCompensationProcessor::DelayCompensationProcessor(const engine::PortLayout* layout,
                                                       const engine::ProcessorCreationArgument* argument)
    : FixedDelayProcessor(layout, argument)
{
    enabled = true;
    updateProcessFunc();
    setDelayTime(delayOf<DelayCompensationAtomBase>(layout));
}

// Decides between three outcomes. Without an own buffer but with a connected input, the output
// forwards to the input and nothing runs. If the base class finds nothing to run, its empty answer
// is passed on. Otherwise this class's process() replaces the base's function, so the format check
// comes ahead of processBlock().
engine::ProcessableAndProcessFunc DelayCompensationProcessor::chooseProcessFunc(engine::ProcessableOptions* options)
{
    if (own.getBuffer() == nullptr && input.isConnected()) {
        // No engine sized the own output: nothing can be delayed into it.
        proxy.setForward(const_cast<engine::Outport*>(input.outport));
        return {};
    }
    const engine::ProcessableAndProcessFunc chosen = FixedDelayProcessor::chooseProcessFunc(options);
    if (chosen == engine::ProcessableAndProcessFunc{}) {
        return chosen;
    }
    return engine::ProcessableAndProcessFunc::of(this, &DelayCompensationProcessor::process);
}

void DelayCompensationProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id == kSetDelayMessage && arguments != nullptr && arguments->count > 0) {
        setDelayTime(arguments->getInt(0));
    }
}

void DelayCompensationProcessor::process(const engine::Context* context)
{
    const engine::AudioBuffer* in = input.getBuffer();
    engine::AudioBuffer* out = own.getBuffer();
    const engine::uint frames = context->chunkLength;
    // A block that does not fit gives silence and never reaches the delay. The input's capacity
    // matters only when it is uncompressed: for a chunk of 512 frames, an uncompressed input of
    // 256 frames is refused, while a compressed one is accepted.
    if (in == nullptr || in->channelCount() != channels || in->sampleSize != 4 || out->frameCapacity() < frames ||
        (!in->isCompressed() && in->frameCapacity() < frames)) {
        out->setSilent();
        return;
    }
    processBlock(context);
}

// ---- event delays ----

NoteDelayCompensationAtomProcessor::NoteDelayCompensationAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : GenericPdcDelayProcessor(layout, argument)
{
    setEnabled(true);
    setDelayTime(delayOf<NoteDelayCompensationAtomBase>(layout));
}

BoolDelayCompensationAtomProcessor::BoolDelayCompensationAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : GenericPdcDelayProcessor(layout, argument)
{
    setEnabled(true);
    setDelayTime(delayOf<BoolDelayCompensationAtomBase>(layout));
}

// ---- IntDelayCompensationAtomProcessor ----

IntDelayCompensationAtomProcessor::IntDelayCompensationAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    // Decided once, after the ports are configured. route() and getOutport() rely on it: when it
    // is true, both port lists have an element 0, so indexing them needs no further test.
    passes = !inports.empty() && !outports.empty() && dynamic_cast<engine::EventOutport*>(outports[0]) != nullptr &&
             (dynamic_cast<engine::EventInport*>(inports[0]) != nullptr ||
              dynamic_cast<engine::DiscreteParameterInport*>(inports[0]) != nullptr);
    route();
}

engine::Outport* IntDelayCompensationAtomProcessor::getOutport(engine::uint index)
{
    if (index == 0 && passes) {
        return &passThrough;
    }
    return DynamicPortsAtomProcessor::getOutport(index);
}

void IntDelayCompensationAtomProcessor::route() noexcept
{
    if (!passes) {
        return;
    }
    // While nothing is connected the own (empty) outport stands in.
    const engine::Outport* source = inports[0]->outport;
    // A null source would leave readers of the forward with no outport, hence the fallback.
    passThrough.setForward(const_cast<engine::Outport*>(source != nullptr ? source : outports[0]));
}

void IntDelayCompensationAtomProcessor::inportConnected(engine::uint index)
{
    // Every port change routes again, since the forward holds a plain pointer to the source
    // outport of input 0.
    DynamicPortsAtomProcessor::inportConnected(index);
    route();
}

void IntDelayCompensationAtomProcessor::inportDisconnected(engine::uint index)
{
    DynamicPortsAtomProcessor::inportDisconnected(index);
    route();
}

} // namespace tmo::common_atoms
