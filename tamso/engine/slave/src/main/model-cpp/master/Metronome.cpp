#include "tmo/master/Metronome.h"

#include <memory>

#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "engine/core/Engine.h"
#include "tmo/core/AudioSource.h"
#include "tmo/master/MetronomeNode.h"
#include "tmo/master/MetronomeProcessor.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/routing/SendAudioSource.h"
#include "tmo/routing/SendAudioSourceNode.h"

namespace tmo::core {

namespace {

constexpr uint32_t OUTPUT_CHANNELS = 2;
constexpr uint32_t MAX_CHUNK_FRAMES = 1024;

} // namespace

EngineObjectNode* Metronome::instantiateNode()
{
    auto processor = std::make_unique<MetronomeProcessor>(engineSampleRate(), OUTPUT_CHANNELS, MAX_CHUNK_FRAMES);
    processor->enabled = getMetronomeEnabled();
    processor->playTicks = getPlayTicks();
    processor->level = MetronomeProcessor::levelOf(getLevel());
    processor->timeAlignmentDelay = getTimeAlignmentDelay();
    auto node = std::make_unique<MetronomeNode>(this, processor.release());
    // The clicks reach the mixer through the output's send source; an output
    // of another kind carries nothing of them, and gets no node from us: no
    // one would own it.
    auto* output = dynamic_cast<SendAudioSource*>(getOutput());
    node->setOutputSource(output != nullptr ? dynamic_cast<SendAudioSourceNode*>(output->createNode<EngineObjectNode>())
                                            : nullptr);
    return node.release();
}

void Metronome::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (messageId == MetronomeNode::QUEUE_FULL_REPORT) {
        base::core::System::out()->println("Metronome: more clicks wait than the click queue holds; new clicks are dropped");
        return;
    }
    MetronomeBase::handleNodeMessage(messageId, arguments);
}

} // namespace tmo::core
