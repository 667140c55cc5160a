// The value-atom kinds: what their "value" sends to the node, and how their
// nodes' reports 0 and 1 return to the user interface.

#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "engine/core/ProcessorCreator.h"
#include "tmo/control/AbstractIntegerValueAtomNode.h"
#include "tmo/control/BooleanValueAtom.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/IndexedValueAtom.h"
#include "tmo/control/IndexedValueAtomNode.h"
#include "tmo/core/IndexedValueItem.h"
#include "tmo/core/IndexedValueType.h"
#include "tmo/control/IntegerValueAtom.h"
#include "tmo/control/IntegerValueAtomNode.h"
#include "tmo/control/MidiParameterAtom.h"
#include "tmo/control/MidiParameterAtomNode.h"
#include "tmo/core/MidiParameterType.h"

namespace tmo::core {

namespace {

// A null record counts as holding no arguments, so a report that arrives without any is dropped by
// the caller and not read. The count is a minimum: a record of three passes a check for two.
bool hasArguments(const engine::ArgumentsToObject* arguments, uint32_t count)
{
    return arguments != nullptr && arguments->count >= count;
}

// Serves the integer messages that have their own message id. Value changes of the other kinds go
// through sendValueToNode instead.
void sendInt(EngineObject& object, uint32_t messageId, int32_t value)
{
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(value);
    object.sendMessageToNode(messageId, arguments);
}

} // namespace

// ------------------------------------------------------------------ decimal

void DecimalValueAtom::setValue(double value)
{
    // The qualified call stores the value in the object first; the node is told afterwards, in a
    // record made for this one message.
    DecimalValueAtomBase::setValue(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addDouble(value);
    sendValueToNode(arguments);
}

// The playback report carries the value at index 0. The document report carries an input source id
// at 0, the value at 1 and the mappings at 2. Any other id is left to the base class.
void DecimalValueAtom::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (messageId == AUTOMATION_PLAYBACK_REPORT) {
        if (hasArguments(arguments, 1)) {
            setValueFromAutomationPlayback(arguments->getDouble(0));
        }
    } else if (messageId == DOCUMENT_VALUE_REPORT) {
        // Two arguments are enough. The mappings at index 2 are not part of this check;
        // mappingsArgument gets the whole record and looks them up.
        if (hasArguments(arguments, 2)) {
            const double value = arguments->getDouble(1);
            setDocumentValueFromEngine(arguments->getInt(0), value, mappingsArgument(*arguments, 2));
            // This must stay the base setter. The override above would also send the value to the
            // node, so each report from the node would be answered with a message carrying the
            // same value back.
            DecimalValueAtomBase::setValue(value);
        }
    } else {
        DecimalValueAtomBase::handleNodeMessage(messageId, arguments);
    }
}

// ------------------------------------------------------------------ boolean

void BooleanValueAtom::setValue(bool value)
{
    BooleanValueAtomBase::setValue(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addBool(value);
    sendValueToNode(arguments);
}

// Works like the decimal handler, with the value read as a bool from the same positions.
void BooleanValueAtom::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (messageId == AUTOMATION_PLAYBACK_REPORT) {
        if (hasArguments(arguments, 1)) {
            setValueFromAutomationPlayback(arguments->getBool(0));
        }
    } else if (messageId == DOCUMENT_VALUE_REPORT) {
        if (hasArguments(arguments, 2)) {
            const bool value = arguments->getBool(1);
            setDocumentValueFromEngine(arguments->getInt(0), value, mappingsArgument(*arguments, 2));
            // Stored through the base class, so the node is not sent the value it has just
            // reported.
            BooleanValueAtomBase::setValue(value);
        }
    } else {
        BooleanValueAtomBase::handleNodeMessage(messageId, arguments);
    }
}

EngineObjectNode* BooleanValueAtom::instantiateNode()
{
    // The node is given the current value at construction, so it starts in step with the object.
    return new BooleanValueAtomNode(this, getValue());
}

engine::ProcessorCreatorSingletonBase* BooleanValueAtom::getProcessorCreator()
{
    // The trait bit decides whether this atom has a processor at all. usesProcessors tests the
    // same bit, so the two have to change together: a null creator goes with an answer of false.
    if ((getClassTraits() & TRAIT_MAKES_PROCESSOR) == 0) {
        return nullptr;
    }
    return engine::ProcessorCreatorSingleton<BooleanValueAtomProcessor>::getInstance();
}

bool BooleanValueAtom::usesProcessors()
{
    return (getClassTraits() & TRAIT_MAKES_PROCESSOR) != 0;
}

// ------------------------------------------------------------------ integer

EngineObjectNode* IntegerValueAtom::instantiateNode()
{
    return new IntegerValueAtomNode(this, getValue());
}

engine::ProcessorCreatorSingletonBase* IntegerValueAtom::getProcessorCreator()
{
    // The processor type is the one indexed atoms use too, since both kinds work with an int32_t
    // in their nodes. A change to that processor affects both.
    return engine::ProcessorCreatorSingleton<AbstractIntegerValueAtomProcessor>::getInstance();
}

void IntegerValueAtom::setValue(int32_t value)
{
    IntegerValueAtomBase::setValue(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(value);
    sendValueToNode(arguments);
}

void IntegerValueAtom::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (messageId == AUTOMATION_PLAYBACK_REPORT) {
        if (hasArguments(arguments, 1)) {
            setValueFromAutomationPlayback(arguments->getInt(0));
        }
    } else if (messageId == DOCUMENT_VALUE_REPORT) {
        if (hasArguments(arguments, 2)) {
            const int32_t value = arguments->getInt(1);
            setDocumentValueFromEngine(arguments->getInt(0), value, mappingsArgument(*arguments, 2));
            // As in the other kinds, the base setter avoids echoing the value to the node that
            // sent it.
            IntegerValueAtomBase::setValue(value);
        }
    } else {
        IntegerValueAtomBase::handleNodeMessage(messageId, arguments);
    }
}

// ------------------------------------------------------------------ indexed

EngineObjectNode* IndexedValueAtom::instantiateNode()
{
    // The start value is -1, which is also what positionOf returns for no match. An actual
    // position reaches the node through setValue or invalidateValueType.
    return new IndexedValueAtomNode(this, -1);
}

engine::ProcessorCreatorSingletonBase* IndexedValueAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<AbstractIntegerValueAtomProcessor>::getInstance();
}

// The object keeps an item id, while the node works with the item's position in the value type.
// With ids 10, 20 and 30, setValue(20) stores 20 and sends 1; setValue(99) stores 99 and sends -1.
void IndexedValueAtom::setValue(int32_t value)
{
    IndexedValueAtomBase::setValue(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(positionOf(value));
    sendValueToNode(arguments);
}

// Sends the item ids and the current position in one message, so the node never has to match a
// position against a list that came separately. It has to run again when the items change, because
// positions may then mean other items.
void IndexedValueAtom::invalidateValueType()
{
    IndexedValueType* type = getIndexedValueType();
    const uint64_t count = type != nullptr ? type->getItemsCount() : 0;
    // Owned by the record from here on; freed with it after the audio thread
    // has read it.
    int32_t* ids = nullptr;
    // Without a value type, or with an empty one, the block stays null and the count is 0. The
    // message still goes out, so the node is told that there are no items.
    if (count > 0) {
        ids = static_cast<int32_t*>(engine::alignedAllocate(count * sizeof(int32_t), alignof(int32_t)));
        for (uint64_t i = 0; i < count; ++i) {
            IndexedValueItem* item = type->getItemsAt(i);
            // A null item keeps its slot, with id 0. Skipping it would shift the later ids, and
            // array indexes would no longer equal the positions that positionOf and itemIdAt use.
            ids[i] = item != nullptr ? item->getId() : 0;
        }
    }
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(static_cast<int32_t>(count));
    arguments->addOwnedBlock(ids);
    arguments->addInt(positionOf(getValue()));
    sendMessageToNode(ITEMS_MESSAGE, arguments);
}

// Both reports carry a position, which is turned back into an item id before the object sees it.
void IndexedValueAtom::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    int32_t itemId = 0;
    if (messageId == AUTOMATION_PLAYBACK_REPORT) {
        // The argument check has to come first, because it guards the read of argument 0. A
        // position that matches no item drops the report and leaves the object's value as it was.
        if (hasArguments(arguments, 1) && itemIdAt(arguments->getInt(0), itemId)) {
            setValueFromAutomationPlayback(itemId);
        }
    } else if (messageId == DOCUMENT_VALUE_REPORT) {
        if (hasArguments(arguments, 2) && itemIdAt(arguments->getInt(1), itemId)) {
            setDocumentValueFromEngine(arguments->getInt(0), itemId, mappingsArgument(*arguments, 2));
            IndexedValueAtomBase::setValue(itemId);
        }
    } else {
        IndexedValueAtomBase::handleNodeMessage(messageId, arguments);
    }
}

// Searches from the front, so the first of several items with the same id wins: for ids 5, 7, 5,
// the id 5 gives 0. A missing type and an unknown id both give -1.
int32_t IndexedValueAtom::positionOf(int32_t itemId) const
{
    IndexedValueType* type = getIndexedValueType();
    if (type == nullptr) {
        return -1;
    }
    const uint64_t count = type->getItemsCount();
    for (uint64_t i = 0; i < count; ++i) {
        IndexedValueItem* item = type->getItemsAt(i);
        if (item != nullptr && item->getId() == itemId) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

IndexedValueType* IndexedValueAtom::getIndexedValueType() const
{
    // The cast gives null when the value type is unset or of another kind, so callers have to
    // check the result.
    return dynamic_cast<IndexedValueType*>(getValueType());
}

// The reverse of positionOf. itemId is written only on success. With three items, positions 0 to 2
// are accepted, while -1 and 3 return false.
bool IndexedValueAtom::itemIdAt(int32_t position, int32_t& itemId) const
{
    IndexedValueType* type = getIndexedValueType();
    if (type == nullptr || position < 0 || static_cast<uint64_t>(position) >= type->getItemsCount()) {
        return false;
    }
    IndexedValueItem* item = type->getItemsAt(static_cast<uint64_t>(position));
    // An empty slot counts as no item here, although the id array sent to the node shows it as 0.
    if (item == nullptr) {
        return false;
    }
    itemId = item->getId();
    return true;
}

// ----------------------------------------------------------- MIDI parameter

EngineObjectNode* MidiParameterAtom::instantiateNode()
{
    return new MidiParameterAtomNode(this);
}

engine::ProcessorCreatorSingletonBase* MidiParameterAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<MidiParameterAtomProcessor>::getInstance();
}

void MidiParameterAtom::setMidiValueType(MidiParameterType* value)
{
    MidiParameterAtomBase::setMidiValueType(value);
    // A null type has no number to send, so it is only stored in the object.
    if (value != nullptr) {
        sendInt(*this, TYPE_MESSAGE, value->getNumber());
    }
}

void MidiParameterAtom::setMidiChannel(int32_t value)
{
    MidiParameterAtomBase::setMidiChannel(value);
    sendInt(*this, CHANNEL_MESSAGE, value);
}

void MidiParameterAtom::setTypeParameter(int32_t value)
{
    MidiParameterAtomBase::setTypeParameter(value);
    sendInt(*this, TYPE_PARAMETER_MESSAGE, value);
}

// Builds its own record because the flag travels as a bool, and sendInt writes integers only.
void MidiParameterAtom::setIsBeingRecorded(bool value)
{
    MidiParameterAtomBase::setIsBeingRecorded(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addBool(value);
    sendMessageToNode(IS_BEING_RECORDED_MESSAGE, arguments);
}

bool MidiParameterAtom::usesProcessors()
{
    return false;
}

} // namespace tmo::core
