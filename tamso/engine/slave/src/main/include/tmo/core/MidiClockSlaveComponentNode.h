#pragma once

// MidiClockSlaveComponentNode: the node of the component that follows an
// external MIDI clock. The root runs its record once per chunk and copies its
// published value into the status block. Built on the "Object Manager"
// thread, run on the audio thread.

#include <array>
#include <cstdint>

#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class MidiClockSlaveComponentNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;

    // Written by the node on the audio thread, read by the root there.
    double publishedValue = 0;

    // What the transport reads of the clock each chunk, after running the
    // node's process function; audio thread.
    // The selected source is active and has a device.
    bool sourceActive = false;
    std::array<double, 1024> tempos{};
    // 0 stopped, 2 running.
    int32_t clockState = 0;
    bool songPositionPending = false;
    double songPosition = 0; // beats
    // Whether the transport follows the clock (a switch drops the queued
    // clock messages).
    virtual void setFollowed(bool value) { followed = value; }
    bool followed = false;
};

} // namespace tmo::core
