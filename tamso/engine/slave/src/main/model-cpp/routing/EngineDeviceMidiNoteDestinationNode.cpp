#include "tmo/routing/EngineDeviceMidiNoteDestinationNode.h"

#include "tmo/routing/SelectableNoteSourceNode.h"

namespace tmo::core {

void EngineDeviceMidiNoteDestinationNode::connectSource(uint32_t index)
{
    NoteDestinationNode::connectSource(index);
    if (index >= sources.size()) {
        return;
    }
    if (auto* source = dynamic_cast<SelectableNoteSourceNode*>(sources[index])) {
        markChannel(source->midiChannel);
        source->connectedDestination = this;
    } else {
        markChannel(-1);
    }
}

void EngineDeviceMidiNoteDestinationNode::disconnectSource(uint32_t index)
{
    NoteDestinationNode::disconnectSource(index);
    if (index >= sources.size()) {
        return;
    }
    if (auto* source = dynamic_cast<SelectableNoteSourceNode*>(sources[index])) {
        markChannel(source->midiChannel);
        if (source->connectedDestination == this) {
            source->connectedDestination = nullptr;
        }
    } else {
        markChannel(-1);
    }
}

void EngineDeviceMidiNoteDestinationNode::markChannel(int32_t channel) noexcept
{
    if (channel == -1) {
        channelDirtyMask |= 0xffffu;
    } else if (channel >= 0 && channel <= 15) {
        channelDirtyMask |= 1u << channel;
    }
}

void EngineDeviceMidiNoteDestinationNode::markChannelChange(int32_t before, int32_t after) noexcept
{
    if (before == -1 || after == -1) {
        channelDirtyMask |= 0xffffu;
        return;
    }
    markChannel(before);
    markChannel(after);
}

} // namespace tmo::core
