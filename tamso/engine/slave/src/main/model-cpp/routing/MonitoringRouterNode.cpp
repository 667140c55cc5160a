/*
 * Pulls one destination's mix per block, brings it to stereo in its own output and, if asked,
 * folds it to mono. The constructor reads the flags from the model and creates two held nodes, the
 * destination that supplies the mix and a source that is pointed at the output. Activation is
 * passed on to both, and messages only change flags that later blocks read. Either held node may
 * be absent, and without a destination the output is silent.
 */
#include "tmo/engine/HeldParts.h"
#include "tmo/routing/MonitoringRouterNode.h"

#include <algorithm>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/routing/AudioDestinationNode.h"
#include "tmo/routing/MonitoringRouter.h"
#include "tmo/routing/MonitoringRouterAudioDestination.h"
#include "tmo/routing/SendAudioSource.h"
#include "tmo/routing/SendAudioSourceNode.h"

namespace tmo::core {

namespace {

// Creates the object's node and records the holder in it. The result is null when there is no
// object or when its node is not a T, so callers check before use.
template <class T>
T* takePart(EngineObjectNode* holder, EngineObject* object)
{
    T* node = object != nullptr ? dynamic_cast<T*>(object->createNode<EngineObjectNode>()) : nullptr;
    if (node != nullptr) {
        node->partHolder = holder;
    }
    return node;
}

} // namespace

MonitoringRouterNode::MonitoringRouterNode(EngineObject* router)
    : EngineObjectNode(router), output(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, 2)
{
    // A model of another type leaves the node without parts, and process then gives silence.
    auto* model = dynamic_cast<MonitoringRouter*>(router);
    if (model == nullptr) {
        return;
    }
    monoPreview = model->getMonoPreview();
    soloAsCue = model->getSoloAsCue();
    outputSource = takePart<SendAudioSourceNode>(this, model->getSourceToPull());
    if (outputSource != nullptr) {
        outputSource->setPulledOutport(&output);
        outputSource->updateProcessFunc();
    }
    destination = takePart<AudioDestinationNode>(this, model->getDestination());
    if (destination != nullptr) {
        destination->updateProcessFunc();
        destination->setParent(this);
    }
}

MonitoringRouterNode::~MonitoringRouterNode()
{
    // Both parts go while output still exists, since members are destroyed only after this body
    // and outputSource was given a pointer to output.
    deleteHeldPart(destination);
    deleteHeldPart(outputSource);
}

// Clears the matching pointer so that neither process nor the destructor touches that part again.
// A part that is not held here is ignored.
void MonitoringRouterNode::forgetPart(EngineObjectNode* part)
{
    if (part == destination) {
        destination = nullptr;
    } else if (part == outputSource) {
        outputSource = nullptr;
    }
}

void MonitoringRouterNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // Both messages carry their value in argument 0, so one without arguments leaves the flags as
    // they were.
    if (arguments == nullptr || arguments->count < 1) {
        return;
    }
    if (messageId == MONO_PREVIEW_MESSAGE) {
        monoPreview = arguments->getBool(0);
    } else if (messageId == SOLO_AS_CUE_MESSAGE) {
        soloAsCue = arguments->getBool(0);
    }
}

void MonitoringRouterNode::activate()
{
    active = true;
    if (destination != nullptr) {
        destination->activate();
    }
    // The source only gets its flag set, whereas the destination has its own activate called.
    if (outputSource != nullptr) {
        outputSource->active = true;
    }
}

void MonitoringRouterNode::deactivate()
{
    active = false;
    if (destination != nullptr) {
        destination->deactivate();
    }
    if (outputSource != nullptr) {
        outputSource->active = false;
    }
    // Otherwise a reader of the outport would still find the last block played.
    output.getBuffer()->setSilent();
}

engine::ProcessableAndProcessFunc MonitoringRouterNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return engine::ProcessableAndProcessFunc::of(this, &MonitoringRouterNode::process);
}

void MonitoringRouterNode::process(const engine::Context* context)
{
    engine::AudioBuffer& out = *output.getBuffer();
    // Limits the work to what the buffer holds: a chunk of 512 frames with a capacity of 256
    // handles 256.
    const uint32_t frames = std::min(context->chunkLength, out.frameCapacity());
    engine::AudioOutport* mixOutport = destination != nullptr ? destination->getAudioOutport() : nullptr;
    if (mixOutport == nullptr) {
        out.setSilent();
        return;
    }
    // Has to run before the mix is read, because this call fills the destination's buffer for the
    // block.
    destination->processFunc.call(context);
    const engine::AudioBuffer& mix = *mixOutport->getBuffer();
    if (mix.channelCount() == 2) {
        out.copyFrom(mix, frames);
    } else if (mix.channelCount() == 1) {
        // A mono bus is heard on both sides.
        out.monoToStereoTo(mix, frames);
    } else {
        out.setSilent();
    }
    if (monoPreview) {
        float* s = out.samples();
        // A compressed buffer is folded over 4 frames only, whatever the chunk length.
        const uint32_t count = out.isCompressed() ? 4 : frames;
        for (uint32_t f = 0; f < count; ++f) {
            // Samples are interleaved left and right. A pair of 0.8 and 0.2 becomes 0.5 on both
            // sides, and a pair that is already equal keeps its level.
            const float m = 0.5f * (s[2 * f] + s[2 * f + 1]);
            s[2 * f] = m;
            s[2 * f + 1] = m;
        }
    }
}

} // namespace tmo::core
