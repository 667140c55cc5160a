#pragma once

// EngineDeviceMidiNoteDestinationNode: the note input of a plug-in device.
// Besides merging its sources (NoteDestinationNode) it keeps a channel dirty
// mask (bit c for MIDI channel c): the channels whose routing changed since
// the device's note-to-MIDI converter last looked, which reads and clears it
// channel by channel. Its sources are selectable note sources: connecting
// one marks the source's MIDI channel (all 16 for -1) and makes this node the
// source's connected destination, so a later channel change of the source
// marks the old and the new channel here; disconnecting marks the channel
// again and drops the back link. Any other note source counts as channel -1
// and gets no back link.
//
// Made on the "Object Manager" thread; audio thread afterwards.

#include <cstdint>

#include "tmo/routing/NoteDestinationNode.h"

namespace tmo::core {

class EngineDeviceMidiNoteDestinationNode : public NoteDestinationNode {
public:
    using NoteDestinationNode::NoteDestinationNode;

    void connectSource(uint32_t index) override;
    void disconnectSource(uint32_t index) override;

    // Marks a channel: all 16 for -1, bit c for 0..15, nothing otherwise.
    void markChannel(int32_t channel) noexcept;
    // A connected source moved from `before` to `after`: all 16 channels
    // when either is -1, else both channels.
    void markChannelChange(int32_t before, int32_t after) noexcept;

    // Audio thread: held keys still owed their release, or channels whose
    // held notes the converter has yet to release. The device stays awake.
    bool hasPendingEvents() const noexcept { return isFlushPending() || (channelDirtyMask & 0xFFFFu) != 0; }

    uint32_t channelDirtyMask = 0;
};

} // namespace tmo::core
