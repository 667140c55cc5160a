#pragma once

// IndexedValueAtomNode: the node of a choice parameter (an indexed value
// atom, such as a track's crossfade assignment). Outport 0 carries the
// position of the chosen item as int32 events; the first event always holds
// the position in force.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/core/ValueAtomNode.h"

namespace tmo::core {

class IndexedValueAtomNode : public ValueAtomNode {
public:
    static constexpr engine::PortType INT_VALUES = 25;

    // Throws engine::BadAllocation.
    IndexedValueAtomNode(EngineObject* atom, int32_t position)
        : ValueAtomNode(atom), output(INT_VALUES, 8), position(position)
    {
        flags |= noDelegation;
        output.getBuffer()->append(engine::IntEvent{0, position});
    }

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    int32_t getPosition() const noexcept { return position; }

protected:
    engine::DiscreteParameterOutport output;
    int32_t position;
};

} // namespace tmo::core
