/*
 * Turns incoming MIDI pitch bend messages into an audio-rate control signal scaled by the atom's
 * range. The constructor binds the ports and derives the smoother's settings from that range and
 * the processing rate. A process call first applies the chunk's events to the smoother, then
 * writes either one constant or a rendered run of frames. chooseProcessFunc offers process only
 * when an output buffer exists, so process uses output without a null check.
 */
#include "tmo/midi/PitchBendInputProcessor.h"

#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/PitchBendInputAtomBase.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

std::uint32_t processingRate(const engine::PortLayout* layout)
{
    engine::Engine* engine = engine::Engine::instance;
    const double rate = engine != nullptr && engine->_context != nullptr ? engine->_context->sampleRate : 0.0;
    const auto whole = rate > 0.0 ? std::uint32_t(rate) : 48000u;
    return layout != nullptr && layout->oversampling != nullptr ? engine::getOversampledSampleRate(whole, layout->oversampling)
                                                                : whole;
}

} // namespace

PitchBendInputProcessor::PitchBendInputProcessor(const engine::PortLayout* layout,
                                                 const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    input = inportAt<engine::EventInport>(*this, 0);
    output = outportAt<engine::AudioOutport>(*this, 0);
    // A missing layout or an atom of another type makes the cast yield null, and range keeps its
    // initial value.
    if (auto* atom = dynamic_cast<const PitchBendInputAtomBase*>(layout != nullptr ? layout->atom : nullptr)) {
        range = atom->getRange();
    }
    const double rate = double(processingRate(layout));
    const double span = 2.0 * double(range);
    smoothed.follow = true;
    // e^7 is about 1097, so at 48000 Hz and a range of 2 (span 4) this gives 1097 / 48000 / 4,
    // about 0.0057. A zero range would divide by zero, so it takes 1 instead.
    smoothed.followRate = span != 0.0 ? std::exp(7.0 - std::log(rate)) / span : 1.0;
    smoothed.minimumStep = span * double(0.1f) / rate;
}

engine::ProcessableAndProcessFunc PitchBendInputProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return output != nullptr && output->getBuffer() != nullptr
               ? engine::ProcessableAndProcessFunc::of(this, &PitchBendInputProcessor::process)
               : engine::ProcessableAndProcessFunc{};
}

void PitchBendInputProcessor::process(const engine::Context* context)
{
    const engine::EventBufferBase* events = eventsOf(input);
    if (events != nullptr && events->elementSize >= sizeof(engine::MidiEvent)) {
        for (std::uint32_t i = 0; i < events->count; ++i) {
            const auto& message = events->event<engine::MidiEvent>(i);
            const std::uint8_t status = message.status();
            const std::int32_t channel = (status & 0xF0) == 0xF0 ? 0 : status & 0x0F;
            // A status of 0xF0 or above was given channel 0 just before, but this second test
            // still drops it.
            if (channel != midiChannel || (status & 0xF0) != 0xE0) {
                continue;
            }
            // Two 7-bit halves, low one first: 0 and 64 give 8192, the centre, hence a bend of 0.
            // The largest pair, 127 and 127, gives 16383 and so 8191 / 8192 of the range. Event
            // times are not read here, so the last matching message in the buffer decides the
            // value.
            const std::int32_t v = std::int32_t(message.data1()) + 128 * std::int32_t(message.data2());
            smoothed.current = double(float(v - 8192) * 0x1p-13f * range);
            smoothed.remaining = 0;
        }
    }
    engine::AudioBuffer* out = output->getBuffer();
    if (smoothed.isSettled()) {
        setConstant(out, float(smoothed.current));
        return;
    }
    const std::uint32_t frames = expand(out, context->chunkLength);
    if (out->channels == 1) {
        smoothed.renderTo(out->samples(), 0, frames);
        return;
    }
    // A wider outport: the first channel rendered, then copied across.
    float* samples = out->samples();
    // The smoother steps once per frame, not once per sample, so its speed does not depend on the
    // channel count.
    for (std::uint32_t i = 0; i < frames; ++i) {
        float value;
        smoothed.renderTo(&value, 0, 1);
        for (std::uint32_t c = 0; c < out->channels; ++c) {
            samples[std::size_t(i) * out->channels + c] = value;
        }
    }
}

} // namespace tmo::common_atoms
