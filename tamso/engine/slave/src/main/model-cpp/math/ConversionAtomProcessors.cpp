/*
 * Converts signals block by block: beats to seconds, integers to smoothed audio, integers to
 * booleans, and linear levels to a logarithmic scale from 0 to 1. Constructors call configurePorts
 * first and look up their ports afterwards, because the lookups depend on what was configured;
 * process then works on the ports kept from there. The integer conversions carry state from block
 * to block: both remember whether a first event has been seen, and the audio one also keeps its
 * smoother running.
 */
#include "tmo/math/ConversionAtomProcessors.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/IntToAudioAtomBase.h"
#include "tmo/common_atoms/LinearToRangedLogAtomBase.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

bool hasArgument(const engine::Arguments* arguments) noexcept
{
    return arguments != nullptr && arguments->count > 0;
}

// The audio outport at `index` with a buffer; null otherwise.
engine::AudioOutport* audioOutportAt(engine::DynamicPortsProcessor& processor, std::uint32_t index)
{
    auto* port = outportAt<engine::AudioOutport>(processor, index);
    return port != nullptr && port->getBuffer() != nullptr ? port : nullptr;
}

} // namespace

// ---- BeattimeToTimeAtomProcessor ----

BeattimeToTimeAtomProcessor::BeattimeToTimeAtomProcessor(const engine::PortLayout* layout,
                                                         const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    input = inportAt<engine::AudioInport>(*this, 0);
    // Stays null when there is no audio outport with a buffer at index 0; process then returns at
    // once.
    output = audioOutportAt(*this, 0);
}

engine::ProcessableAndProcessFunc BeattimeToTimeAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &BeattimeToTimeAtomProcessor::process);
}

void BeattimeToTimeAtomProcessor::process(const engine::Context* context)
{
    if (output == nullptr) {
        return;
    }
    engine::AudioBuffer& out = *output->getBuffer();
    const engine::uint frames = std::min(context->chunkLength, out.frameCapacity());
    // A null tempo becomes 0.0, which the test below turns into constant zero. Written as !(tempo
    // > 0.0), that test catches NaN as well as zero and negative tempos.
    const double tempo = context->tempo != nullptr ? *context->tempo : 0.0;
    const engine::AudioBuffer* in = audioOf(input);
    // Without a tempo a duration has no length in seconds.
    if (!readableFor(in, out, frames) || !(tempo > 0.0) || !std::isfinite(tempo)) {
        setConstant(&out, 0.0f);
        return;
    }
    // One beat lasts 60 / tempo seconds: at a tempo of 120 the factor is 0.5, so 4 beats become 2
    // seconds.
    out.multiplyTo(*in, float(60.0 / tempo), frames);
}

// ---- IntToAudioAtomProcessor ----

IntToAudioAtomProcessor::IntToAudioAtomProcessor(const engine::PortLayout* layout,
                                                 const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    // With an atom of another class the three members keep the values the class gives them.
    if (auto* atom = dynamic_cast<const IntToAudioAtomBase*>(layout->atom)) {
        multiplier = float(atom->getMultiplier());
        offset = float(atom->getOffset());
        smoothing = atom->getSmoothing();
    }
    const double rate = double(processingRateOf(layout));
    smoother.follow = true;
    // Equals e^7 / rate: about 0.0228 at a rate of 48000 and half that at 96000. minimumStep
    // shrinks with the rate in the same way.
    smoother.followRate = std::exp(7.0 - std::log(rate));
    smoother.minimumStep = double(0.1f) / rate;
    configurePorts(layout, argument);
    input = EventsIn(inports.empty() ? nullptr : inports[0]);
    output = audioOutportAt(*this, 0);
}

engine::ProcessableAndProcessFunc IntToAudioAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &IntToAudioAtomProcessor::process);
}

void IntToAudioAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (!hasArgument(arguments)) {
        return;
    }
    // New settings are stored without touching the smoother; process applies them when the next
    // integer arrives.
    if (id == OFFSET_MESSAGE) {
        offset = float(arguments->getDouble(0));
    } else if (id == MULTIPLIER_MESSAGE) {
        multiplier = float(arguments->getDouble(0));
    } else if (id == SMOOTHING_MESSAGE) {
        smoothing = arguments->getBool(0);
    }
}

void IntToAudioAtomProcessor::process(const engine::Context* context)
{
    const engine::EventBufferBase* events = input.get();
    // A lone carried-over event repeats a value already handled, so it counts just while first is
    // set. Two or more events mean that something new came in this block.
    const bool arrives = events != nullptr &&
                         (events->count >= 2 || (events->count == 1 && (events->timeAt(0) != engine::kCarriedOver || first)));
    if (arrives) {
        // The last event of the block wins, and its time within the block is not used.
        lastValue = events->event<engine::IntEvent>(events->count - 1u).value;
        // With value 3, multiplier 0.5 and offset 1 the target is 2.5; fma rounds once, after the
        // addition.
        const double y = double(std::fma(float(lastValue), multiplier, offset));
        smoother.setTarget(y, 0);
        // The first value has nothing to glide from, so the output jumps to it, as it does for
        // later ones while smoothing is off.
        if (first || !smoothing) {
            smoother.output = y;
        }
        first = false;
    }
    if (output == nullptr) {
        return;
    }
    engine::AudioBuffer* out = output->getBuffer();
    // A settled smoother would give the same sample throughout, so the block is stored as a
    // constant instead of being rendered.
    if (smoother.isSettled()) {
        setConstant(out, float(smoother.output));
        return;
    }
    // The buffer may still be in the constant form of a settled block, so it is expanded before
    // separate frames are written.
    const std::uint32_t frames = expand(out, context->chunkLength);
    const std::uint32_t channels = out->channels;
    float* samples = out->samples();
    if (channels == 1) {
        smoother.renderTo(samples, 0, frames);
        return;
    }
    // The smoother advances one step per frame and the result is copied to the channels. Rendering
    // per channel would advance it several times per frame and make the channels differ.
    for (std::uint32_t i = 0; i < frames; ++i) {
        float value = 0.0f;
        smoother.renderTo(&value, 0, 1);
        std::fill_n(samples + std::size_t(i) * channels, channels, value);
    }
}

// ---- IntToBoolAtomProcessor ----

IntToBoolAtomProcessor::IntToBoolAtomProcessor(const engine::PortLayout* layout,
                                               const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    input = EventsIn(inports.empty() ? nullptr : inports[0]);
    output = outportAt<engine::EventOutport>(*this, 0);
    // Dropping the port here leaves process a single pointer to test, with no check of the element
    // size in each block.
    if (output != nullptr && (output->getBuffer() == nullptr || output->getBuffer()->elementSize < 8)) {
        output = nullptr;
    }
}

engine::ProcessableAndProcessFunc IntToBoolAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &IntToBoolAtomProcessor::process);
}

void IntToBoolAtomProcessor::process(const engine::Context*)
{
    if (output == nullptr) {
        return;
    }
    output->carryOverLastEvent();
    engine::EventBufferBase* out = output->getBuffer();
    const engine::EventBufferBase* in = input.get();
    if (in == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < in->count; ++i) {
        const auto& event = in->event<engine::IntEvent>(i);
        // Once a first event has been converted, the result of a carried-over one already stands
        // in out through carryOverLastEvent. Until then it is let through, so a value that stood
        // before the first block is not lost. Later, with 3 carried over and 0 at time 10, the
        // standing true is kept and false is appended at 10.
        if (event.time < 0 && !first) {
            continue;
        }
        engine::BoolEvent converted{};
        converted.time = event.time;
        converted.value = event.value != 0;
        // Overwrites the carried-over output, so that two of them do not stand side by side.
        if (event.time == engine::kCarriedOver && out->count == 1) {
            out->event<engine::BoolEvent>(0) = converted;
        } else {
            out->append(converted);
        }
        first = false;
    }
}

// ---- LinearToRangedLogAtomProcessor ----

LinearToRangedLogAtomProcessor::LinearToRangedLogAtomProcessor(const engine::PortLayout* layout,
                                                               const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    if (auto* atom = dynamic_cast<const LinearToRangedLogAtomBase*>(layout->atom)) {
        range = float(atom->getRangeInDecibels());
    }
    configurePorts(layout, argument);
    // Ports are paired by index up to the shorter list. A pair whose declared channel counts
    // differ or are 0 is left out, and process does not write to its outport.
    for (std::uint32_t i = 0; i < inports.size() && i < outports.size(); ++i) {
        const std::uint32_t channels = audioChannelsOf(layout->inportTypes, i);
        engine::AudioOutport* out = audioOutportAt(*this, i);
        if (channels != 0 && channels == audioChannelsOf(layout->outportTypes, i) && out != nullptr) {
            pairs.push_back({inportAt<engine::AudioInport>(*this, i), out});
        }
    }
}

engine::ProcessableAndProcessFunc LinearToRangedLogAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &LinearToRangedLogAtomProcessor::process);
}

void LinearToRangedLogAtomProcessor::process(const engine::Context* context)
{
    // floor = 10^(-range / 20); the result is 1 - ln(x) / ln(floor).
    const auto floor = float(std::exp2(double(range) * -0.16609640474436813));
    // For a range of 60 floor is 0.001 and scale about 0.1448, so an input of 1 gives 1, 0.0316
    // about 0.5 and 0.001 gives 0.
    const float scale = -1.0f / std::log(floor);
    for (const Pair& pair : pairs) {
        engine::AudioBuffer& out = *pair.output->getBuffer();
        const engine::uint frames = std::min(context->chunkLength, out.frameCapacity());
        const engine::AudioBuffer* in = audioOf(pair.input);
        // A missing input is read as silence, which the clamp below raises to floor, so with a
        // positive range the output is 0.
        if (in == nullptr) {
            in = engine::AudioOutport::getZeroOutport(out.channelCount())->getBuffer();
        }
        // A buffer of another shape than the layout said is skipped: the
        // copy would read past it.
        if (!readableFor(in, out, frames)) {
            continue;
        }
        // The steps work in place and depend on their order: the clamp has to precede the
        // logarithm, since ln(0) is minus infinity. Its upper limit keeps the result from
        // exceeding 1, so an input of 2 is treated as 1.
        out.copyFrom(*in, frames);
        out.clamp(floor, 1.0f, frames);
        out.log(0, frames);
        out.multiplyAdd(scale, 1.0f, frames);
    }
}

} // namespace tmo::common_atoms
