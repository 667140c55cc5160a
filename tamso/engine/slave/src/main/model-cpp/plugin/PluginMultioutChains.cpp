/*
 * Feeds the outputs of a plugin with many output channels into nested device chains and mixes the
 * results. The chain object reduces its list of output indices to a left and right channel, which
 * its node gets at construction and later by message. For each block the container node copies
 * those channels from the plugin's audio context into the chains' input buffers, runs the chains
 * and adds their audio to its output. A chain whose pair does not fit the plugin's current channel
 * count is left out for that block.
 */
#include "tmo/plugin/PluginMultioutChains.h"

#include "tmo/plugin/PluginMultioutDeviceChainContainer.h"
#include "tmo/plugin/PluginOutputNestedDeviceChain.h"
#include "tmo/plugin/PluginRootGenericModule.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/engine/NodeReactions.h"

namespace tmo::core {

namespace {

// 2 to the power of -23, about -138 dB; an input block whose peak stays below it is treated as
// silence.
constexpr float SILENCE = 1.0f / 8388608.0f;

// Only a compressed buffer, which holds one value per channel, is looked at closely; an
// uncompressed one counts as sounding without a scan, so the answer errs towards sound.
bool sounds(const engine::AudioBuffer* buffer, uint32_t frames) noexcept
{
    if (buffer == nullptr || buffer->channels == 0) {
        return false;
    }
    if (buffer->isCompressed()) {
        for (uint32_t c = 0; c < buffer->channels; ++c) {
            if (buffer->samples()[c] != 0.0f) {
                return true;
            }
        }
        return false;
    }
    return true;
}

} // namespace

EngineObjectNode* PluginMultioutDeviceChainContainer::instantiateNode()
{
    return new PluginMultioutDeviceChainContainerNode(this);
}

// An empty list gives -1 and -1, meaning no input; {3} gives 3 and 3, so one channel feeds both
// sides; {4, 5, 6} gives 4 and 5.
void PluginOutputNestedDeviceChain::channelsOf(const std::vector<int>& indices, int32_t& left, int32_t& right)
{
    if (indices.empty()) {
        left = right = -1;
    } else if (indices.size() == 1) {
        left = right = indices[0];
    } else {
        // More than two: the chain takes the first pair.
        left = indices[0];
        right = indices[1];
    }
}

void PluginOutputNestedDeviceChain::setOutputIndices(const std::vector<int>& value)
{
    PluginOutputNestedDeviceChainBase::setOutputIndices(value);
    int32_t left = -1;
    int32_t right = -1;
    channelsOf(value, left, right);
    // The node keeps its own copy of the pair, so a change must reach it as a message, with left
    // first and right second as processMessage reads them.
    reactions::Message message(*this, OUTPUT_INDICES_MESSAGE);
    message.addInt32(left);
    message.addInt32(right);
    message.send();
}

EngineObjectNode* PluginOutputNestedDeviceChain::instantiateNode()
{
    int32_t left = -1;
    int32_t right = -1;
    // Same reduction as in the setter, so a node made later starts with the pair an older node
    // would have got by message.
    channelsOf(getOutputIndices(), left, right);
    return new PluginOutputNestedDeviceChainNode(this, nodeSetup(), embeddedChainNode(), left, right);
}

EngineObjectNode* PluginRootGenericModule::instantiateNode()
{
    return new PluginRootGenericModuleNode(this);
}

PluginOutputNestedDeviceChainNode::PluginOutputNestedDeviceChainNode(EngineObject* chain, const Setup& setup,
                                                                     DeviceChainNode* embedded, int32_t left,
                                                                     int32_t right)
    : NestedDeviceChainNode(chain, setup, embedded), left(left), right(right)
{
}

void PluginOutputNestedDeviceChainNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == PluginOutputNestedDeviceChain::OUTPUT_INDICES_MESSAGE) {
        // A message with fewer than two values leaves the current pair in place.
        if (arguments != nullptr && arguments->count >= 2) {
            left = arguments->getInt(0);
            right = arguments->getInt(1);
        }
        // runChains passes over a chain at -1 and no longer refills its input, so the last block's
        // audio is cleared here and audio activity switched off; note activity keeps its state.
        if (left == -1) {
            input.getBuffer()->setSilent();
            setInputActivity(false, isNotesInputActive());
        }
        return;
    }
    NestedDeviceChainNode::processMessage(messageId, arguments);
}

PluginMultioutDeviceChainContainerNode::PluginMultioutDeviceChainContainerNode(EngineObject* container)
    : MultiNestedDeviceChainContainerNode(container, false, Traits{true, false, false})
{
}

engine::ProcessableAndProcessFunc PluginMultioutDeviceChainContainerNode::chooseProcessFunc(
    engine::ProcessableOptions*)
{
    // With no chains there is nothing to run, and an empty function is returned.
    if (getChainCount() == 0) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &PluginMultioutDeviceChainContainerNode::process);
}

void PluginMultioutDeviceChainContainerNode::process(const engine::Context* context)
{
    if (audioContext != nullptr && outputBuffer != nullptr) {
        allSilent = runChains(context, *audioContext, *outputBuffer);
    }
}

// Works in two passes: the inputs of the valid chains are filled first, then the chains run and
// are summed. The result is true when no mixed chain sounded, which includes the case where none
// ran.
bool PluginMultioutDeviceChainContainerNode::runChains(const engine::Context* context,
                                                       plugin::PluginAudioContext& audio, engine::AudioBuffer& output)
{
    const uint32_t frames = context->chunkLength;
    output.setSilent();
    const int32_t channels = audio.getOutputChannelCount();
    float* const* outputs = audio.getOutputChannels();
    // Guards the indexing of outputs below. With 4 plugin channels the pair 2 and 3 passes, while
    // 4 and 5 or -1 and -1 fail.
    const auto valid = [channels](const PluginOutputNestedDeviceChainNode* chain) {
        return chain->left >= 0 && chain->left < channels && chain->right >= 0 && chain->right < channels;
    };
    for (std::size_t i = 0; i < getChainCount(); ++i) {
        auto* chain = dynamic_cast<PluginOutputNestedDeviceChainNode*>(getChain(i));
        if (chain == nullptr || !valid(chain)) {
            continue;
        }
        engine::AudioBuffer* in = chain->input.getBuffer();
        const float* pair[2] = {outputs[chain->left], outputs[chain->right]};
        const float peak = in->fromChannelArraysStereo(pair, frames);
        // Too loud a block is limited to PEAK_LIMIT on both sides; one below SILENCE is replaced
        // by true silence, so the activity test below can see it.
        if (peak > PEAK_LIMIT) {
            in->clamp(-PEAK_LIMIT, PEAK_LIMIT, frames);
        } else if (peak < SILENCE) {
            in->setSilent();
        }
        const bool silentInput = in->isCompressed() && in->samples()[0] == 0.0f && in->samples()[1] == 0.0f;
        chain->setInputActivity(!silentInput, chain->isNotesInputActive());
        // The inport is connected once, on the first block in which the chain has a valid pair;
        // the flag stops it being connected again.
        if (!chain->wired) {
            chain->wired = true;
            chain->connectInport(0, &chain->input);
        }
    }
    bool silent = true;
    for (std::size_t i = 0; i < getChainCount(); ++i) {
        auto* chain = dynamic_cast<PluginOutputNestedDeviceChainNode*>(getChain(i));
        if (chain == nullptr || !valid(chain) || chain->processFunc.isEmpty()) {
            continue;
        }
        chain->processFunc.call(context);
        const engine::AudioBuffer* out = chain->outputAudio();
        // Only 32-bit samples with the output's channel count can be added; a chain with another
        // layout is not mixed and does not affect the silence result.
        if (out != nullptr && out->channels == output.channels && out->sampleSize == 4) {
            output.add(*out, frames);
            silent = silent && !sounds(out, frames);
        }
    }
    allSilent = silent;
    return silent;
}

} // namespace tmo::core
