/*
 * Keeps a whole-number parameter on the engine's side, either as a plain range or as a position in
 * a table of item ids. Both kinds share the inclusive range from minimum to maximum, which has to
 * be in place before the first value is set. Controller moves are queued as events in a document
 * buffer, while inport values are applied and reported directly. For the indexed kind, a message
 * brings a new id table and carries the old one away, so the range, the table and the position
 * change together.
 */
#include "tmo/control/AbstractIntegerValueAtomNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "tmo/control/IndexedValueAtom.h"
#include "tmo/control/IndexedValueAtomNode.h"
#include "tmo/core/IndexedValueItem.h"
#include "tmo/core/IndexedValueType.h"
#include "tmo/control/IntegerValueAtom.h"
#include "tmo/control/IntegerValueAtomNode.h"
#include "tmo/core/IntegerValueType.h"

namespace tmo::core {

// ---- the integer base ----

AbstractIntegerValueAtomNode::AbstractIntegerValueAtomNode(EngineObject* atom) : DiscreteValueAtomNode(atom)
{
    automationValue = INT32_MIN;
    lastOutput = INT32_MIN;
}

void AbstractIntegerValueAtomNode::activate()
{
    if (automationValue != reportedAutomationValue) {
        wake();
    }
    ValueAtomNode::activate();
}

// Takes 64 bits so that callers can pass sums that overflow 32. The upper bound is applied first,
// so minimum wins if the range is ever inverted: with 0 to -1, every index gives 0.
int32_t AbstractIntegerValueAtomNode::clampIndex(int64_t index) const noexcept
{
    return int32_t(std::max<int64_t>(minimum, std::min<int64_t>(maximum, index)));
}

// Maps the range evenly onto 0 to 1, so 3 in 0 to 4 gives 0.75. A range of one value would divide
// by zero and gives 0 instead. The subtractions are done in double because the difference may not
// fit in 32 bits.
double AbstractIntegerValueAtomNode::normalize(int32_t value) const noexcept
{
    if (minimum == maximum) {
        return 0.0;
    }
    const double position = (double(value) - double(minimum)) / (double(maximum) - double(minimum));
    return std::clamp(position, 0.0, 1.0);
}

int32_t AbstractIntegerValueAtomNode::modulate(int32_t base, float modulation) const noexcept
{
    return roundDiscreteIndex(base, modulation, minimum, maximum);
}

// Cuts 0 to 1 into equal slices, one per value. For 0 to 4 there are five: 0.5 gives 2.5 and so 2,
// and 0.75 gives 3.75 and so 3, which undoes normalize.
int32_t AbstractIntegerValueAtomNode::indexOfNormalized(double x) const noexcept
{
    // The size of the range in 64 bits: INT_MIN..INT_MAX does not fit in 32.
    const float size = float(int64_t(maximum) - int64_t(minimum) + 1);
    const float product = size * float(x);
    if (!(product > 0.0f)) {
        return minimum; // negative, zero or NaN
    }
    // Exact in double: both terms stay below 2^33.
    const double index = double(minimum) + std::floor(double(product));
    // An x of 1 lands one past the end, 5 in a range of 0 to 4, and is brought back to the
    // maximum. Testing before the cast also keeps an infinite product from being converted to an
    // integer.
    return index >= double(maximum) ? std::max(minimum, maximum) : clampIndex(int64_t(index));
}

// Gives null when no document node is found from the mappings; both callers then drop the
// controller move.
engine::EventBufferBase* AbstractIntegerValueAtomNode::getControllerBuffer(EngineObjectNode* mappings)
{
    ValueAtomUserInputRoot* document = findDocumentNode(mappings);
    return document != nullptr ? document->queueUserInputIntEvent(this) : nullptr;
}

void AbstractIntegerValueAtomNode::setValueFromController(int32_t sourceId, double normalized,
                                                          EngineObjectNode* mappings, int32_t time)
{
    // The buffer is fetched on the first move and reused for as long as controllerBuffer stays
    // set, so the node is queued with the document once and not for every move.
    if (controllerBuffer == nullptr) {
        controllerBuffer = getControllerBuffer(mappings);
        if (controllerBuffer == nullptr) {
            return;
        }
    }
    appendControllerEvent(*controllerBuffer, indexOfNormalized(normalized), time);
    inputSourceId = sourceId;
    mappingsNode = mappings;
}

// Moves relative to the user value and keeps the result within the mapped bounds. In a range of 0
// to 4, bounds of 0.25 and 0.75 become 1 and 3, so five steps up from 2 stop at 3.
void AbstractIntegerValueAtomNode::stepValueFromController(int32_t sourceId, int32_t steps, double lowBound,
                                                           double highBound, EngineObjectNode* mappings,
                                                           int32_t time)
{
    const int32_t low = indexOfNormalized(lowBound);
    const int32_t high = indexOfNormalized(highBound);
    // The sum is formed in 64 bits so a large step cannot overflow. The upper bound is applied
    // last and therefore wins if the bounds are crossed.
    int64_t value = std::max<int64_t>(int64_t(userValue) + steps, low);
    value = std::min<int64_t>(value, high);
    if (controllerBuffer == nullptr) {
        controllerBuffer = getControllerBuffer(mappings);
        if (controllerBuffer == nullptr) {
            return;
        }
    }
    appendControllerEvent(*controllerBuffer, int32_t(value), time);
    inputSourceId = sourceId;
    mappingsNode = mappings;
}

// Gives the node its first value and output. Callers set minimum and maximum beforehand.
void AbstractIntegerValueAtomNode::initializeValue(int32_t index)
{
    setUserValue(index, fromBuild, 0);
    carryOver();
    writeOutput(engine::kCarriedOver, index);
}

// Takes over the last inport value if there is one and it differs from the user value, then
// reports it to the document side and writes the output from the start of the block.
void AbstractIntegerValueAtomNode::readValueInport()
{
    int32_t read = 0;
    if (!lastInportValue(read)) {
        return;
    }
    // Compared once clamped: a source that stays above the range does not
    // report the same value again every block.
    const int32_t value = clampIndex(read);
    if (value == userValue) {
        return;
    }
    setUserValue(value, fromPresetOrInport, 0);
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addInt(0);
    arguments->addInt(value);
    arguments->addPointer(nullptr);
    report(DOCUMENT_VALUE_REPORT, arguments);
    writeOutput(0, automationValue);
}

// Writes each event's value at its own time, with no modulation or clamping at this point.
void AbstractIntegerValueAtomNode::playEventsPlain(const engine::EventBufferBase& events)
{
    for (uint32_t i = 0; i < events.count; ++i) {
        const auto& event = events.event<AutomationEvent>(i);
        writeOutput(event.time, event.value);
    }
}

// ---- the integer kind ----

namespace {

// Null when the atom is of another kind or its type is not an integer type; build then leaves the
// range as it was.
IntegerValueType* integerTypeOf(EngineObject* atom)
{
    auto* integer = dynamic_cast<IntegerValueAtom*>(atom);
    return integer != nullptr ? dynamic_cast<IntegerValueType*>(integer->getValueType()) : nullptr;
}

} // namespace

// The value is only remembered here, because the range it belongs to is not known until build.
IntegerValueAtomNode::IntegerValueAtomNode(EngineObject* atom, int32_t value)
    : AbstractIntegerValueAtomNode(atom), initialValue(value)
{
    reportedAutomationValue = UNSET;
}

void IntegerValueAtomNode::build()
{
    AbstractIntegerValueAtomNode::build();
    if (IntegerValueType* type = integerTypeOf(valueAtom)) {
        minimum = type->getMin();
        maximum = type->getMax();
    }
    initializeValue(initialValue);
}

// ---- the indexed kind ----

namespace {

// Decides who sets up the node: with a type, build fills the table; without one, the constructor
// has already done so and build leaves it alone.
IndexedValueType* indexedTypeOf(EngineObject* atom)
{
    auto* indexed = dynamic_cast<IndexedValueAtom*>(atom);
    return indexed != nullptr ? dynamic_cast<IndexedValueType*>(indexed->getValueType()) : nullptr;
}

// The table must be released with alignedFree. An empty table is null, which adoptItems
// understands as no items.
int32_t* allocateIds(int32_t count)
{
    return count > 0 ? static_cast<int32_t*>(engine::alignedAllocate(std::size_t(count) * sizeof(int32_t), 32))
                     : nullptr;
}

} // namespace

IndexedValueAtomNode::IndexedValueAtomNode(EngineObject* atom, int32_t position) : AbstractIntegerValueAtomNode(atom)
{
    if (indexedTypeOf(atom) != nullptr) {
        return; // the items and the first value come with build
    }
    // A holder's own node: the positions are the ids.
    const int32_t count = std::max(position, 0) + 1;
    int32_t* ids = allocateIds(count);
    for (int32_t i = 0; i < count; ++i) {
        ids[i] = i;
    }
    engine::alignedFree(adoptItems(count, ids));
    initializeValue(position);
}

IndexedValueAtomNode::~IndexedValueAtomNode()
{
    engine::alignedFree(itemIds);
}

// Installs a table and sets the range to match, returning the old table, which the caller must
// free or pass on. A null table counts as empty whatever count says, and the range then becomes 0
// to 0. Three items give 0 to 2.
int32_t* IndexedValueAtomNode::adoptItems(int32_t count, int32_t* ids) noexcept
{
    int32_t* old = itemIds;
    itemIds = ids;
    itemCount = ids != nullptr ? std::max(count, 0) : 0;
    minimum = 0;
    maximum = std::max(itemCount - 1, 0);
    return old;
}

void IndexedValueAtomNode::build()
{
    AbstractIntegerValueAtomNode::build();
    IndexedValueType* type = indexedTypeOf(valueAtom);
    if (type == nullptr) {
        return;
    }
    // Limited while still in 64 bits, so a huge count cannot turn negative in the conversion.
    const int32_t count = int32_t(std::min<uint64_t>(type->getItemsCount(), uint64_t(INT32_MAX)));
    int32_t* ids = allocateIds(count);
    for (int32_t i = 0; i < count; ++i) {
        IndexedValueItem* item = type->getItemsAt(uint64_t(i));
        ids[i] = item != nullptr ? item->getId() : 0;
    }
    engine::alignedFree(adoptItems(count, ids));
    // The cast holds because indexedTypeOf has already found an IndexedValueAtom here. The node
    // works in positions, so the atom's value is converted before use.
    auto* atom = static_cast<IndexedValueAtom*>(valueAtom);
    initializeValue(atom->positionOf(atom->getValue()));
}

// The items message carries the item count, the block of ids and the new position, in that order.
// A message with fewer slots is ignored, and other messages go to the base.
void IndexedValueAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId != ITEMS_MESSAGE) {
        AbstractIntegerValueAtomNode::processMessage(messageId, arguments);
        return;
    }
    if (arguments == nullptr || arguments->count < 3) {
        return;
    }
    // The new table takes the message's block; the old one leaves in its
    // place and is freed with the message.
    engine::Arguments::Slot& block = const_cast<engine::Arguments*>(arguments)->values[1];
    int32_t* ids = block.tag == engine::Arguments::ownedBlock ? static_cast<int32_t*>(block.value.p) : nullptr;
    int32_t* old = adoptItems(arguments->getInt(0), ids);
    if (block.tag == engine::Arguments::ownedBlock) {
        block.value.p = old;
    } else {
        engine::alignedFree(old); // not expected: the atom always sends a block slot
    }
    // The id at the old position may have changed: the next block writes the
    // id in force even when the position stays.
    forceOutput = true;
    // Set after the new table is adopted, since the position refers to that table and its range.
    setUserValue(arguments->getInt(2), fromBuild, 0);
}

// Positions outside the table give the nearest end: with ids 10, 20 and 30, position 7 gives 30.
// The 0 for an empty table can't be told apart from a real id of 0.
int32_t IndexedValueAtomNode::getItemId(int32_t index) const noexcept
{
    if (itemCount == 0) {
        return 0;
    }
    return itemIds[std::clamp(index, 0, itemCount - 1)];
}

// With duplicate ids the first position wins. An unknown id also gives 0, so the result does not
// prove that the id exists.
int32_t IndexedValueAtomNode::getIndexOfItemId(int32_t id) const noexcept
{
    for (int32_t i = 0; i < itemCount; ++i) {
        if (itemIds[i] == id) {
            return i;
        }
    }
    return 0;
}

} // namespace tmo::core
