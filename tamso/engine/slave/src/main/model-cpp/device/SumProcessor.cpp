/*
 * Mixes the connected audio inports into the first outport's buffer, one chunk per call. The
 * constructor lays out the ports, and chooseProcessFunc gives the engine processSum whatever the
 * options are. Without an audio outport or a buffer behind it, a call does nothing.
 */
#include "tmo/device/SumProcessor.h"

#include "engine/core/Context.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::core {

SumProcessor::SumProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc SumProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &SumProcessor::processSum);
}

void SumProcessor::processSum(const engine::Context* context)
{
    auto* out = outports.empty() ? nullptr : dynamic_cast<engine::AudioOutport*>(outports[0]);
    engine::AudioBuffer* sum = out != nullptr ? out->getBuffer() : nullptr;
    if (sum == nullptr) {
        return;
    }
    // Clearing comes first because add accumulates: it drops the previous chunk's mix and leaves
    // silence when no inport is connected.
    sum->setSilent();
    const uint32_t frames = context != nullptr ? context->chunkLength : 0;
    for (engine::Inport* inport : inports) {
        auto* audio = dynamic_cast<engine::AudioInport*>(inport);
        if (audio == nullptr || !audio->isConnected()) {
            continue;
        }
        if (const engine::AudioBuffer* source = audio->getBuffer()) {
            sum->add(*source, frames);
        }
    }
}

} // namespace tmo::core
