#pragma once

// IndexedValueAtom: a choice among the items of its value type. The model
// holds the chosen item's "id"; the node knows positions in the item list.
//
// Model to node: "value" sends message 2 with the position of the first item
// whose id equals the value (-1 when none does, the list is empty or the atom
// has no value type) and the preset-assignment flag, changed or not;
// "invalidate_value_type" sends message 22: the item count (int32), the ids
// in item order (an owned block of int32, null for none), the position of the
// current value (int32).
//
// Node to model: reports 0 and 1 carry a position, turned into the id of the
// item there. The node's copy of the items may be older than the model's (the
// peer edits the items; the report comes a tick later): a position outside
// the current items sends and stores nothing.
//
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/IndexedValueAtomBase.h"

namespace tmo::core {

class IndexedValueType;

class IndexedValueAtom : public IndexedValueAtomBase {
public:
    static constexpr uint32_t ITEMS_MESSAGE = 22;

    IndexedValueAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // An IndexedValueAtomNode; its build takes the items and the value's position.
    EngineObjectNode* instantiateNode() override;
    // The creator of the per-voice AbstractIntegerValueAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    void setValue(int32_t value) override;
    void invalidateValueType() override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    // The position of the first item with this id, or -1.
    int32_t positionOf(int32_t itemId) const;

private:
    // The value type's items, or null without one.
    IndexedValueType* getIndexedValueType() const;
    // The id of the item at `position`; false when there is none.
    bool itemIdAt(int32_t position, int32_t& itemId) const;
};

} // namespace tmo::core
