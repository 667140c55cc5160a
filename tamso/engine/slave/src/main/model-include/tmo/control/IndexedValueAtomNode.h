#pragma once

// IndexedValueAtomNode: the node of a choice parameter (an indexed value
// atom, such as a track's crossfade assignment). It works with the position
// of the chosen item in the value type's list, 0 to count - 1, and writes the
// item's id as int events on outport 0 (the first event always holds the id
// in force).
//
// Positions that name no item: the user value keeps -1 (an atom value that no
// item carries) until a valid position arrives; the output clamps the
// position into the list; a list without items writes no event, and readers
// take an empty buffer as no value. An id the list does not hold has
// position 0.
//
// Message 22 replaces the item ids (count, owned block of ids, position of
// the current value; the old block leaves with the message): the user value becomes the position and the next block
// writes the id in force even when the position did not move, so that no
// stale id stays on the outport.
//
// Without an atom (a holder's own node) the items are the positions
// themselves, 0 to the given position.
//
// Made by the atom's instantiateNode on the model thread, built there; run
// on the audio thread.

#include <cstdint>

#include "tmo/control/AbstractIntegerValueAtomNode.h"

namespace tmo::core {

class IndexedValueAtomNode final : public AbstractIntegerValueAtomNode {
public:
    static constexpr uint32_t ITEMS_MESSAGE = 22;

    // Model thread. `position` is the value's position (an atom's is found at build).
    IndexedValueAtomNode(EngineObject* atom, int32_t position);
    ~IndexedValueAtomNode() override;

    // The voice processors, then the items from the atom's value type and the first value.
    void build() override;
    // 2 (a position), 19, 22 here; the rest to the base.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // The item id at the position clamped into the list; 0 without items.
    int32_t getItemId(int32_t index) const noexcept override;
    // The position of the first item with this id; 0 when none has it.
    int32_t getIndexOfItemId(int32_t id) const noexcept override;

    // The position of the user value (-1: no item).
    int32_t getPosition() const noexcept { return userValue; }
    int32_t getItemCount() const noexcept { return itemCount; }
    const int32_t* getItemIds() const noexcept { return itemIds; }

protected:
    bool canWriteOutput() const noexcept override { return itemCount > 0; }

private:
    // Takes `ids` (an aligned block of `count` ids, or null) as the table and
    // answers the old one for its sender to free.
    int32_t* adoptItems(int32_t count, int32_t* ids) noexcept;

    // An aligned block: message 22 hands the old one back in the message's
    // own slot, so that the audio thread allocates nothing.
    int32_t* itemIds = nullptr;
    int32_t itemCount = 0;
};

} // namespace tmo::core
