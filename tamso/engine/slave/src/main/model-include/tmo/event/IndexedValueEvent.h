#pragma once

// IndexedValueEvent: an automation point that chooses an item of an indexed
// value type by the item's "id". The node plays positions, not ids: node
// message 4 and the node made from the event carry the position of the first
// item with that id in the item list of the automated atom (the atom of the
// automation lane whose event timeline holds this event), -1 when no item
// matches or there is no such list. Object-manager thread.

#include "tmo/core/IndexedValueEventBase.h"

namespace tmo::core {

class IndexedValueEvent : public IndexedValueEventBase {
public:
    static constexpr uint32_t VALUE_MESSAGE = 4;

    IndexedValueEvent() { setClassTraits(0); }

    void setValue(int32_t value) override;
    EngineObjectNode* instantiateNode() override;

    // The stored value's position in the automated atom's items, or -1.
    int32_t getValuePosition() const;
};

} // namespace tmo::core
