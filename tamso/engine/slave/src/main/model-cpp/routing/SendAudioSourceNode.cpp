/*
 * Supplies the audio of a send, or silence while a mixer in its list is muted. The list is built
 * from the model by refreshSettingsNode and then edited through the child-node calls;
 * getAudioBuffer checks it each time it is asked for audio. Taking a mixer off the list does not
 * delete it.
 */
#include "tmo/routing/SendAudioSourceNode.h"

#include <algorithm>

#include "base/core/Assertions.h"
#include "engine/event/EventBuffer.h"
#include "tmo/routing/AudioBusChannels.h"
#include "tmo/routing/SendAudioSource.h"
#include "tmo/core/TrackMixerModuleBase.h"

namespace tmo::core {

SendAudioSourceNode::SendAudioSourceNode(EngineObject* source) : AudioSourceNode(source)
{
    muteList.reserve(MUTE_LIST_RESERVE);
    if (auto* model = dynamic_cast<SendAudioSource*>(source)) {
        channels = audioBusChannels(model->getAudioBusType());
    }
}

void SendAudioSourceNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != MUTE_LIST_KIND) {
        BASE_ILLEGAL_STATE("Unknown child type");
    }
    // Only mixers can mute; anything else the model could list is ignored.
    if (auto* mixer = dynamic_cast<MutingNode*>(child)) {
        // The index is clamped because children that cannot mute are left out, so this list can be
        // shorter than the model's. With two entries, an index of 5 inserts at the end.
        muteList.insert(muteList.begin() + std::ptrdiff_t(std::min(index, muteList.size())), mixer);
    }
}

void SendAudioSourceNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != MUTE_LIST_KIND) {
        BASE_ILLEGAL_STATE("Unknown child type");
    }
    auto* mixer = dynamic_cast<MutingNode*>(child);
    // Tries the given position first; a null child is removed by index alone. If another mixer
    // sits there, the search below finds the entry by pointer.
    if (index < muteList.size() && (child == nullptr || muteList[index] == mixer)) {
        muteList.erase(muteList.begin() + std::ptrdiff_t(index));
        return;
    }
    const auto found = std::find(muteList.begin(), muteList.end(), mixer);
    if (found != muteList.end()) {
        muteList.erase(found);
    }
}

void SendAudioSourceNode::clearChildNodes(uint32_t kind)
{
    if (kind != MUTE_LIST_KIND) {
        BASE_ILLEGAL_STATE("Unknown child type");
    }
    muteList.clear();
}

void SendAudioSourceNode::refreshSettingsNode()
{
    auto* model = dynamic_cast<SendAudioSource*>(getEngineObject());
    if (model == nullptr) {
        return;
    }
    muteList.clear();
    for (uint64_t i = 0; i < model->getTrackMixersToMuteFromCount(); ++i) {
        TrackMixerModuleBase* mixer = model->getTrackMixersToMuteFromBaseAt(i);
        // A mixer is listed only if its node already exists; none is created here.
        if (auto* node = mixer != nullptr ? dynamic_cast<MutingNode*>(mixer->getNode()) : nullptr) {
            muteList.push_back(node);
        }
    }
}

bool SendAudioSourceNode::isMutedByList() const noexcept
{
    for (MutingNode* mixer : muteList) {
        EngineObjectNode* mute = mixer->getMuteSourceNode();
        engine::Outport* outport = mute != nullptr ? mute->getOutport(0) : nullptr;
        const auto* values = outport != nullptr ? static_cast<const engine::EventBufferBase*>(outport->resolveBuffer())
                                                : nullptr;
        // The first event's value decides for the whole buffer; an absent outport or an empty
        // buffer counts as not muted.
        if (values != nullptr && values->count > 0 && values->event<engine::BoolEvent>(0).value) {
            return true;
        }
    }
    return false;
}

const engine::AudioBuffer* SendAudioSourceNode::getAudioBuffer() const
{
    if (isMutedByList()) {
        // A single channel picks the one-channel silence, any other count the two-channel one.
        return engine::AudioOutport::getZeroOutport(channels == 1 ? 1 : 2)->getBuffer();
    }
    return pulled != nullptr ? pulled->resolveAudio() : nullptr;
}

} // namespace tmo::core
