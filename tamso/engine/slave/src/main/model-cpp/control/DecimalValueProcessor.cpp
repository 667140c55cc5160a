/*
 * Adds one voice's modulation to the value that a decimal value atom node computes for all voices.
 * A block goes from the node's output buffer through the active per-voice mappings into the
 * voice's own buffer, then through the range clamp and the domain conversion. Readers hold a proxy
 * outport, which forwards to the node's output after connecting and to the own buffer once a block
 * has been processed.
 */
#include "tmo/control/DecimalValueProcessor.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/core/ValueDomain.h"

namespace tmo::core {

namespace {

// Frames one internal block has at the layout's oversampled rate: at 48000 Hz, oversampled to
// 96000, a block of 64 gives 96000 * 64 / 48000 = 128. Without an engine, a context or a positive
// rate it is 0.
uint32_t voiceFrames(const engine::PortLayout* layout)
{
    engine::Engine* engine = engine::Engine::instance;
    if (engine == nullptr || engine->_context == nullptr || !(engine->_context->sampleRate > 0)) {
        return 0;
    }
    const uint32_t rate = uint32_t(std::llround(engine->_context->sampleRate));
    const engine::Oversampling* oversampling =
        layout != nullptr && layout->oversampling != nullptr ? layout->oversampling : engine::getOversamplingOneX();
    const uint64_t internal = engine::getOversampledSampleRate(rate, oversampling);
    return uint32_t(internal * engine->_internalBlockSize / rate);
}

} // namespace

DecimalValueProcessor::DecimalValueProcessor(const engine::PortLayout* layout,
                                             const engine::ProcessorCreationArgument* argument)
    : own(voiceFrames(layout), 1), voiceIndex(argument != nullptr ? uint32_t(std::max(argument->voiceIndex, 0)) : 0)
{
    setPorts({}, {&proxy});
    proxy.setForward(&own);
}

engine::ProcessableAndProcessFunc DecimalValueProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &DecimalValueProcessor::process);
}

void DecimalValueProcessor::connectToNode(DecimalValueAtomNode* owner) noexcept
{
    node = owner;
    readNodeOutput();
}

void DecimalValueProcessor::readNodeOutput() noexcept
{
    proxy.setForward(node != nullptr ? node->getOutport(0) : &own);
}

void DecimalValueProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* buffer = own.getBuffer();
    if (node == nullptr || buffer == nullptr) {
        readoutValue = 0;
        readNodeOutput();
        return;
    }
    const engine::AudioBuffer& source = node->getOutputBuffer();
    const uint32_t frames = std::min({context->chunkLength, buffer->capacity, source.capacity});
    bool applied = false;
    for (std::size_t i = 0; i < node->getMappings().size(); ++i) {
        DeviceModulationMappingNode* mapping = node->getMappings().get(i);
        if (!mapping->active || !mapping->perVoice) {
            continue;
        }
        // The first mapping writes source plus modulation in one pass, which saves a copy; later
        // ones add to that result.
        if (!applied) {
            mapping->applyVoiceModulationTo(context, voiceIndex, source, *buffer);
            applied = true;
        } else {
            mapping->applyVoiceModulation(context, voiceIndex, *buffer);
        }
    }
    if (!applied) {
        buffer->copyFrom(source, frames);
    }
    // The bounds are in the node's own domain, so the clamp has to come before the conversion, and
    // after the last mapping because the sum is what must stay in range.
    buffer->clamp(float(node->min), float(node->max), frames);
    readoutValue = applied ? buffer->samples()[0] : 0.0f;
    if (node->domain != node->engineDomain) {
        convertValueDomain(uint32_t(node->domain), uint32_t(node->engineDomain), *buffer, *buffer, frames,
                           float(context->sampleRate));
    }
    proxy.setForward(&own);
}

} // namespace tmo::core
