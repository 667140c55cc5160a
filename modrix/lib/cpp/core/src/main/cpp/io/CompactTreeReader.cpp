// The object-tree reader for the compact binary form on a plain vector
// stream. It walks the tree as reading object by object through the
// ObjectInput operations does, and ends in the same objects, the same table,
// the same checks, the same exceptions and the same bytes consumed; but
// which stored value goes to which property (or is skipped), and which
// properties stay unread, is worked out once per class and read, and the
// common values are decoded where they lie in the vector straight into their
// members. Values of rarer kinds and values the read skips take the general
// per-value path on the same input, whose state is kept as that walk keeps
// it.

#include "CompactTreeReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "CompactForm.h"
#include "ObjectTreeRead.h"
#include "base/core/StringBuilder.h"
#include "base/core/VectorInputStream.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/ReadInfo.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/RelationshipReadExceptions.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/io/ClassIdentifier.h"
#include "modrix/io/PropertyIdentifier.h"
#include "modrix/io/SerializationException.h"
#include "modrix/io/TypeIdentifier.h"

namespace modrix::core::detail {

using base::core::SmartPtr;
using base::core::String;
namespace types = modrix::io::types;

namespace {

// What to do with one stored value.
enum class Kind : uint8_t {
    Int32,
    Int64,
    Float,
    Double,
    Bool,
    String,
    BoolArray,
    ToOne,
    ToMany,
    // The target property's own readValue.
    Read,
    // Not read: skipped as its type identifier says.
    Skip,
};

// What a relationship read into answers every time, asked once per plan.
struct RelationshipFacts {
    ClassDefinition* targetClass = nullptr;
    uint64_t minimumCount = 0;
    uint64_t maximumCount = 0;
    bool hasMaximumCount = false;
    bool weak = false;
    bool strong = false;
};

// The limits of a number or text attribute read into, asked once per plan:
// a value within them is stored straight away, any other goes the shared
// way, which refuses it with the attribute's own exception.
struct ValueLimits {
    bool hasMinimum = false;
    bool hasMaximum = false;
    // Whole numbers exactly; a float's limits as the floats they are.
    int64_t wholeMinimum = 0;
    int64_t wholeMaximum = 0;
    double realMinimum = 0;
    double realMaximum = 0;
    // A text's length in code points.
    uint64_t shortest = 0;
    uint64_t longest = 0;
};

template <class Definition>
ValueLimits numberLimitsOf(Definition* definition)
{
    using T = typename Definition::ValueTypeOf;
    ValueLimits limits;
    if (auto* minimum = definition->getMinimum()) {
        limits.hasMinimum = true;
        if constexpr (std::is_floating_point_v<T>) {
            limits.realMinimum = static_cast<double>(Definition::limitValue(minimum));
        } else {
            limits.wholeMinimum = static_cast<int64_t>(Definition::limitValue(minimum));
        }
    }
    if (auto* maximum = definition->getMaximum()) {
        limits.hasMaximum = true;
        if constexpr (std::is_floating_point_v<T>) {
            limits.realMaximum = static_cast<double>(Definition::limitValue(maximum));
        } else {
            limits.wholeMaximum = static_cast<int64_t>(Definition::limitValue(maximum));
        }
    }
    return limits;
}

// As the shared check decides.
template <class T>
bool withinLimits(const ValueLimits& limits, T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return !outsideReadLimits(value, limits.hasMinimum, static_cast<T>(limits.realMinimum), limits.hasMaximum,
                                  static_cast<T>(limits.realMaximum));
    } else {
        return !outsideReadLimits(value, limits.hasMinimum, static_cast<T>(limits.wholeMinimum), limits.hasMaximum,
                                  static_cast<T>(limits.wholeMaximum));
    }
}

struct Step {
    // The property the input walks to (the stored value's type) and the one
    // the value is read into (null when skipped).
    PropertyDefinition* stored;
    PropertyDefinition* target;
    Kind kind;
    // For the ToOne and ToMany kinds.
    RelationshipFacts relationship;
    // For the number and String kinds.
    ValueLimits limits;
};

RelationshipFacts factsOf(RelationshipDefinition* relationship)
{
    RelationshipFacts facts;
    facts.targetClass = relationship->getTargetClass();
    facts.minimumCount = relationship->getMinimumCount();
    facts.hasMaximumCount = relationship->hasMaximumCount();
    facts.maximumCount = facts.hasMaximumCount ? relationship->getMaximumCount() : 0;
    facts.weak = relationship->isWeak();
    facts.strong = relationship->isStrong();
    return facts;
}

// A property no stored value reached: reset, or missing when it is required.
struct Unread {
    PropertyDefinition* property;
    bool missing;
};

struct Plan {
    // The class whose property list the input walks and the class of the
    // object made; the same class unless the input's Model is another.
    ClassDefinition* inputClass;
    ClassDefinition* objectClass;
    std::vector<Step> steps;
    std::vector<Unread> unread;
    // The expected class an object of this plan last passed the readable
    // check against: the answer depends on the two classes alone.
    ClassDefinition* readableAs = nullptr;
};

Kind kindOf(PropertyDefinition* stored, PropertyDefinition* target)
{
    if (target == nullptr) {
        return Kind::Skip;
    }
    if (target != stored) {
        return Kind::Read;
    }
    const PropertyKind kind = propertyKindOf(target);
    if (kind == PropertyKind::ToOne) return Kind::ToOne;
    if (kind == PropertyKind::ToMany) return Kind::ToMany;
    if (target->isOneToOne()) {
        return Kind::Read;
    }
    switch (kind) {
    case PropertyKind::Int32: return Kind::Int32;
    case PropertyKind::Int64: return Kind::Int64;
    case PropertyKind::Float: return Kind::Float;
    case PropertyKind::Double: return Kind::Double;
    case PropertyKind::Bool: return Kind::Bool;
    case PropertyKind::String: return Kind::String;
    case PropertyKind::BoolArray: return Kind::BoolArray;
    default: return Kind::Read;
    }
}

} // namespace

class CompactTreeReader {
public:
    CompactTreeReader(CompactBinaryObjectInput& input, ReadOptions* options, ReadInfo& info,
                      std::vector<ReadPlacement>& placements)
        : mInput(input), mStream(*input.mInPlace), mModel(input.mModel.get()),
          mInputFilter(input.mOptions->getFilter()), mOptions(options), mInfo(info), mPlacements(placements)
    {
    }

    static bool canRead(modrix::io::ObjectInput& input, ReadOptions* options);

    ModelObject* root(ClassDefinition* expected)
    {
        // At the top level the marker is read, not peeked.
        return object(expected, static_cast<int32_t>(uint32()));
    }

private:
    using Context = CompactBinaryObjectInput::Context;

    uint8_t byte()
    {
        if (const uint8_t* bytes = mStream.takeInPlace(1)) {
            return *bytes;
        }
        return mInput.nextByte();
    }

    uint32_t uint32()
    {
        if (const uint8_t* bytes = mStream.takeInPlace(4)) {
            return loadBigEndian<uint32_t>(bytes);
        }
        return mInput.readUInt32();
    }

    uint64_t uint64()
    {
        if (const uint8_t* bytes = mStream.takeInPlace(8)) {
            return loadBigEndian<uint64_t>(bytes);
        }
        return mInput.readUInt64();
    }

    int32_t marker() { return static_cast<int32_t>(uint32()); }

    // The input's own context steps, without a call where they do not refuse.
    void pushContext(Context context)
    {
        if (mInput.mContexts.size() < CompactBinaryObjectInput::MAX_CONTEXT_DEPTH) {
            mInput.mContexts.push_back(context);
        } else {
            mInput.pushContext(context);
        }
    }

    void popContext()
    {
        if (mInput.mContexts.size() > 1) {
            mInput.mContexts.pop_back();
        } else {
            mInput.popContext();
        }
    }

    // An object whose marker has been read: begun, checked against
    // `expected`, read and ended. In a list, the next item's marker is then
    // the peeked one.
    ModelObject* object(ClassDefinition* expected, int32_t marker)
    {
        ClassDefinition* inputClass = nullptr;
        modrix::io::ClassIdentifier byName;
        if (marker == CompactBinaryObjectOutput::MARKER_CLASS_BY_NAME) {
            byName.className = mInput.readStreamString();
            mInput.mClassIdentifier = byName;
            inputClass = mModel->getClass(byName);
        } else if (marker >= CompactBinaryObjectOutput::MARKER_NULL &&
                   marker <= CompactBinaryObjectOutput::MARKER_LIST_END) {
            throw modrix::io::SerializationException((base::core::StringBuilder()
                                                      << "Expected an object but found marker " << String(marker))
                                                         .toString());
        } else {
            // The input's record of the object last begun, as its own
            // readObjectBegin keeps it.
            mInput.mClassIdentifier.classId = marker;
            if (!mInput.mClassIdentifier.className.isEmpty()) {
                mInput.mClassIdentifier.className = String();
            }
            inputClass = classOf(marker);
        }
        pushContext(Context::IN_OBJECT);
        if (expected != mExpected) {
            mExpected = expected;
            mExpectedModel = expected->getModel();
        }
        ClassDefinition* objectClass = inputClass;
        if (mExpectedModel != mModel) {
            objectClass = resolveReadClass(
                mExpectedModel, marker == CompactBinaryObjectOutput::MARKER_CLASS_BY_NAME
                                    ? byName
                                    : modrix::io::ClassIdentifier{marker, String()});
        }
        Plan& plan = planOf(inputClass, objectClass);
        if (plan.readableAs != expected) {
            checkReadableClass(expected, objectClass);
            plan.readableAs = expected;
        }
        return body(plan);
    }

    // A document mixes a few classes object by object: the last ones found
    // by id are kept, the oldest making room.
    ClassDefinition* classOf(int32_t id)
    {
        for (const CachedClass& cached : mCachedClasses) {
            if (cached.id == id && cached.found != nullptr) {
                return cached.found;
            }
        }
        ClassDefinition* found = mModel->getClass(modrix::io::ClassIdentifier{id, String()});
        mCachedClasses[mNextCachedClass] = CachedClass{id, found};
        mNextCachedClass = (mNextCachedClass + 1) % mCachedClasses.size();
        return found;
    }

    ModelObject* body(const Plan& plan)
    {
        SmartPtr<ModelObject> made(plan.objectClass->newInstance());
        made->initRelationships();
        ModelObject* object = made.get();
        mInfo.enterObject(std::move(made));
        for (const Step& step : plan.steps) {
            value(step, plan.objectClass, object);
        }
        // The object's end: in a list the next item's marker follows, in a
        // map the next entry's flag.
        popContext();
        switch (mInput.topContext()) {
        case Context::IN_LIST:
            mInput.mPeekedMarker = marker();
            break;
        case Context::IN_MAP:
            mInput.mMapEnd = byte() == 0;
            break;
        default:
            break;
        }
        for (const Unread& unread : plan.unread) {
            if (unread.missing) {
                throw MissingPropertyException(unread.property);
            }
            unread.property->resetToDefault(object);
        }
        mInfo.leaveObject();
        object->objectRead(*mOptions);
        mInfo.objectFinished(object);
        // The object table holds it from here until the read ends.
        return object;
    }

    void value(const Step& step, ClassDefinition* objectClass, ModelObject* object)
    {
        PropertyDefinition* target = step.target;
        switch (step.kind) {
        case Kind::Int32:
            number(static_cast<Int32AttributeDefinition*>(target), step.limits, object, static_cast<int32_t>(uint32()));
            break;
        case Kind::Int64:
            number(static_cast<Int64AttributeDefinition*>(target), step.limits, object, static_cast<int64_t>(uint64()));
            break;
        case Kind::Float:
            number(static_cast<FloatAttributeDefinition*>(target), step.limits, object, std::bit_cast<float>(uint32()));
            break;
        case Kind::Double:
            number(static_cast<DoubleAttributeDefinition*>(target), step.limits, object,
                   std::bit_cast<double>(uint64()));
            break;
        case Kind::Bool:
            static_cast<BoolAttributeDefinition*>(target)->storeValue(object, byte() != 0);
            break;
        case Kind::String: {
            auto* attribute = static_cast<StringAttributeDefinition*>(target);
            String text = string();
            const auto length = static_cast<uint64_t>(text.length());
            if (length >= step.limits.shortest && length <= step.limits.longest) {
                attribute->storeMovedValue(object, std::move(text));
            } else {
                storeReadAttribute(attribute, object, std::move(text));
            }
            break;
        }
        case Kind::BoolArray:
            boolArray(static_cast<BoolArrayAttributeDefinition*>(target)->getValueReference(object));
            break;
        case Kind::ToOne:
            toOne(static_cast<RelationshipDefinition*>(target), step.relationship, object);
            break;
        case Kind::ToMany:
            toMany(static_cast<RelationshipDefinition*>(target), step.relationship, object);
            break;
        case Kind::Read:
        case Kind::Skip: {
            const modrix::io::TypeIdentifier* type = typeOf(step.stored);
            if (step.kind == Kind::Read) {
                target->readValue(mInput, mOptions, mInfo, type, object);
            } else {
                skipReadValue(objectClass->getModel(), type, mInput, mOptions, mInfo, mInfo.getDepth() + 1);
            }
            break;
        }
        }
    }

    template <class Definition, class T>
    static void number(Definition* attribute, const ValueLimits& limits, ModelObject* object, T value)
    {
        if (withinLimits(limits, value)) {
            attribute->storeValue(object, value);
        } else {
            storeReadAttribute(attribute, object, value);
        }
    }

    // The stored value's type: a to-one value's from its marker (kept as the
    // peeked one), any other value's from the property.
    const modrix::io::TypeIdentifier* typeOf(PropertyDefinition* stored)
    {
        if (!stored->isOneToOne()) {
            return stored->getTypeIdentifier();
        }
        mInput.mPeekedMarker = marker();
        return detail::typeOfToOneMarker(mInput.mPeekedMarker);
    }

    // A text value, made for the object it goes to. Short ASCII-form texts
    // repeat from object to object (names, kinds, units): one met again in
    // its slot is kept there, and equal ones after it share its buffer, which
    // a String never changes. A text met once (as most names of a document
    // are) is the object's alone and moves into it without a count. Any other
    // text is the input's to read.
    String string()
    {
        const uint8_t* header = mStream.peekInPlace(4);
        if (header == nullptr) {
            return mInput.readStreamString();
        }
        uint32_t bits = loadBigEndian<uint32_t>(header);
        if (!mInput.mBigEndianStream) {
            bits = __builtin_bswap32(bits);
        }
        // Bit 31 marks the UTF-16 form.
        if (bits == 0 || bits > SHARED_TEXT_LIMIT) {
            return mInput.readStreamString();
        }
        const uint8_t* whole = mStream.peekInPlace(4 + bits);
        if (whole == nullptr) {
            return mInput.readStreamString();
        }
        const uint8_t* body = whole + 4;
        // Code points 1 to 127 only: a NUL or a wider byte decodes otherwise.
        // Checked and hashed eight bytes at a time (the slot's text is at
        // most SHARED_TEXT_LIMIT bytes).
        uint64_t words[SHARED_TEXT_LIMIT / 8] = {};
        std::memcpy(words, body, bits);
        uint64_t hash = bits;
        uint64_t outside = 0;
        for (uint32_t w = 0; w < (bits + 7) / 8; ++w) {
            const uint64_t word = words[w];
            // A byte of 0 or one from 0x80 up sets its top bit here; the
            // zero padding past the text is masked off below.
            outside |= ((word - 0x0101010101010101ull) | word) & 0x8080808080808080ull &
                       (w + 1 < (bits + 7) / 8 || bits % 8 == 0 ? ~0ull : (1ull << (8 * (bits % 8))) - 1);
            hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        }
        if (outside != 0) {
            return mInput.readStreamString();
        }
        SharedText& slot = mSharedTexts[(hash >> 58) % SHARED_TEXT_SLOTS];
        mStream.takeInPlace(4 + bits);
        // Both hold zeros past the text, so whole words compare.
        if (slot.length == bits && sameWords(slot.words, words)) {
            if (slot.text.getBuffer() == nullptr) {
                slot.text = checkedAscii(body, bits);
            }
            return slot.text;
        }
        // The slot now remembers this text's bytes only.
        slot.text = String();
        slot.length = bits;
        std::memcpy(slot.words, words, sizeof words);
        return checkedAscii(body, bits);
    }

    // Two texts of a slot's size, as words.
    static bool sameWords(const uint64_t* a, const uint64_t* b)
    {
        uint64_t differ = 0;
        for (std::size_t w = 0; w < SHARED_TEXT_LIMIT / 8; ++w) {
            differ |= a[w] ^ b[w];
        }
        return differ == 0;
    }

    // A text of `count` code points 1 to 127, already checked.
    static String checkedAscii(const uint8_t* bytes, uint32_t count)
    {
        base::core::StringBuffer* buffer = base::core::StringBuffer::withRoom(static_cast<int32_t>(count) + 1);
        char32_t* codePoints = buffer->room();
        for (uint32_t i = 0; i < count; ++i) {
            codePoints[i] = bytes[i];
        }
        codePoints[count] = 0;
        return String::adopt(buffer);
    }

    // The count, then the bools most significant bit first; an array the
    // rest of the vector does not hold is the input's to read (and refuse).
    void boolArray(std::vector<bool>& values)
    {
        if (const uint8_t* head = mStream.peekInPlace(4)) {
            const uint32_t count = loadBigEndian<uint32_t>(head);
            const std::size_t byteCount = (static_cast<std::size_t>(count) + 7) / 8;
            if (const uint8_t* all = mStream.takeInPlace(4 + byteCount)) {
                // The input holds every bit, so the room is made at once and
                // only the set bits are written.
                const std::size_t first = values.size();
                values.resize(first + count);
                const auto appended = values.begin() + static_cast<std::ptrdiff_t>(first);
                const uint8_t* bits = all + 4;
                for (uint32_t i = 0; i < count; ++i) {
                    if (((bits[i / 8] >> (7 - i % 8)) & 1) != 0) {
                        appended[i] = true;
                    }
                }
                return;
            }
        }
        mInput.readBoolArray(values);
    }

    ModelObject* reference(RelationshipDefinition* relationship, const RelationshipFacts& facts, uint32_t number)
    {
        ModelObject* value = mInfo.findObject(number);
        if (value == nullptr) {
            throw BadObjectReferenceException(relationship, number);
        }
        // A value of the target class itself passes; any other is checked.
        if (value->getClassDefinition() != facts.targetClass) {
            checkReadTarget(relationship, value);
        }
        return value;
    }

    ModelObject* external(RelationshipDefinition* relationship, const String& text)
    {
        ModelObject* value = mOptions->resolveExternalReference(relationship, text);
        if (value == nullptr) {
            // A resolver that answers nothing has not resolved the text.
            throw modrix::io::SerializationException(String("An external reference resolved to nothing"));
        }
        checkReadTarget(relationship, value);
        return value;
    }

    // A value read as a reference (or an external one): a counted value must
    // not close a cycle and a strong one must be a new child; a weak value
    // meets neither check.
    void store(RelationshipDefinition* relationship, const RelationshipFacts& facts, ModelObject* owner,
               ModelObject* value)
    {
        if (!facts.weak) {
            checkNoReadCycle(relationship, mInfo, value);
        }
        if (facts.strong) {
            checkNewReadChild(relationship, owner, value);
        }
        relationship->storeReadValue(owner, value);
    }

    // An object just read in place: no longer open (its read has ended), so
    // it cannot close a cycle.
    void storeMade(RelationshipDefinition* relationship, const RelationshipFacts& facts, ModelObject* owner,
                   ModelObject* value)
    {
        // The shared check's own test, here where the relationship is known
        // strong and the value not null; it is asked only to refuse.
        if (facts.strong && (value->getParentLink() != nullptr || isOwnerOrAbove(owner, value))) {
            checkNewReadChild(relationship, owner, value);
        }
        relationship->storeReadValue(owner, value);
    }

    static bool isOwnerOrAbove(ModelObject* owner, const ModelObject* value)
    {
        for (ModelObject* ancestor = owner; ancestor != nullptr; ancestor = ancestor->getParent()) {
            if (ancestor == value) {
                return true;
            }
        }
        return false;
    }

    void toOne(RelationshipDefinition* relationship, const RelationshipFacts& facts, ModelObject* owner)
    {
        const int32_t kind = marker();
        mInput.mPeekedMarker = kind;
        ModelObject* value = nullptr;
        switch (kind) {
        case CompactBinaryObjectOutput::MARKER_NULL:
            if (facts.minimumCount != 0) {
                throw NullValueNotAllowedException(relationship);
            }
            return;
        case CompactBinaryObjectOutput::MARKER_REFERENCE:
            value = reference(relationship, facts, uint32());
            break;
        case CompactBinaryObjectOutput::MARKER_EXTERNAL_REFERENCE:
            value = external(relationship, mInput.readStreamString());
            break;
        default: {
            const uint64_t position = mInfo.getObjectCount();
            value = object(facts.targetClass, kind);
            storeMade(relationship, facts, owner, value);
            place(position, owner, relationship, facts, 0);
            return;
        }
        }
        store(relationship, facts, owner, value);
    }

    // Notes where the object at table `position` went.
    void place(uint64_t position, ModelObject* owner, RelationshipDefinition* relationship,
               const RelationshipFacts& facts, uint64_t index)
    {
        if (facts.weak) {
            return;
        }
        if (mPlacements.size() <= position) {
            mPlacements.resize(position + 1);
        }
        mPlacements[position] = ReadPlacement{owner, relationship, index};
    }

    void toMany(RelationshipDefinition* relationship, const RelationshipFacts& facts, ModelObject* owner)
    {
        pushContext(Context::IN_LIST);
        int32_t& peeked = mInput.mPeekedMarker;
        peeked = marker();
        uint64_t count = 0;
        while (peeked != CompactBinaryObjectOutput::MARKER_LIST_END) {
            ModelObject* value = nullptr;
            switch (peeked) {
            case CompactBinaryObjectOutput::MARKER_NULL:
                peeked = marker();
                break;
            case CompactBinaryObjectOutput::MARKER_REFERENCE: {
                // The next item's marker is read with the reference.
                const uint32_t number = uint32();
                peeked = marker();
                value = reference(relationship, facts, number);
                break;
            }
            case CompactBinaryObjectOutput::MARKER_EXTERNAL_REFERENCE: {
                const String text = mInput.readStreamString();
                peeked = marker();
                value = external(relationship, text);
                break;
            }
            default: {
                const uint64_t position = mInfo.getObjectCount();
                value = object(facts.targetClass, peeked);
                storeMade(relationship, facts, owner, value);
                place(position, owner, relationship, facts, count);
                ++count;
                continue;
            }
            }
            store(relationship, facts, owner, value);
            ++count;
        }
        popContext();
        if (count < facts.minimumCount || (facts.hasMaximumCount && count > facts.maximumCount)) {
            throw InvalidNumberOfObjectsInOneToManyRelationshipException(relationship, static_cast<uint32_t>(count));
        }
    }

    Plan& planOf(ClassDefinition* inputClass, ClassDefinition* objectClass)
    {
        if (mLastPlan != nullptr && mLastPlan->inputClass == inputClass && mLastPlan->objectClass == objectClass) {
            return *mLastPlan;
        }
        for (std::unique_ptr<Plan>& plan : mPlans) {
            if (plan->inputClass == inputClass && plan->objectClass == objectClass) {
                mLastPlan = plan.get();
                return *plan;
            }
        }
        mPlans.push_back(makePlan(inputClass, objectClass));
        mLastPlan = mPlans.back().get();
        return *mLastPlan;
    }

    // Runs the general walk's matching over the class once: the input
    // answers the accepted properties of its class in order; each is looked
    // for among the pending properties of the object's class (or in that
    // class) and read when the options accept it; what stays pending is reset
    // or missing at the end.
    std::unique_ptr<Plan> makePlan(ClassDefinition* inputClass, ClassDefinition* objectClass)
    {
        auto plan = std::make_unique<Plan>();
        plan->inputClass = inputClass;
        plan->objectClass = objectClass;
        const auto& objectProperties = objectClass->getProperties();
        std::vector<PropertyDefinition*> pending(objectProperties.begin(), objectProperties.end());
        std::size_t hint = 0;
        for (PropertyDefinition* stored : inputClass->getProperties()) {
            if (!mInputFilter(stored)) {
                continue;
            }
            const modrix::io::PropertyIdentifier identifier{stored->getSerializedName(),
                                                            stored->getSerializedMemberId()};
            PropertyDefinition* target = takePendingProperty(pending, hint, identifier);
            if (target != nullptr && !mOptions->shouldRead(target)) {
                pending[hint - 1] = target;
                target = nullptr;
            } else if (target == nullptr) {
                target = findReadProperty(objectClass, identifier);
            }
            if (target != nullptr && !mOptions->shouldRead(target)) {
                target = nullptr;
            }
            Step step{stored, target, kindOf(stored, target), {}, {}};
            switch (step.kind) {
            case Kind::ToOne:
            case Kind::ToMany:
                step.relationship = factsOf(static_cast<RelationshipDefinition*>(target));
                break;
            case Kind::Int32:
                step.limits = numberLimitsOf(static_cast<Int32AttributeDefinition*>(target));
                break;
            case Kind::Int64:
                step.limits = numberLimitsOf(static_cast<Int64AttributeDefinition*>(target));
                break;
            case Kind::Float:
                step.limits = numberLimitsOf(static_cast<FloatAttributeDefinition*>(target));
                break;
            case Kind::Double:
                step.limits = numberLimitsOf(static_cast<DoubleAttributeDefinition*>(target));
                break;
            case Kind::String: {
                auto* attribute = static_cast<StringAttributeDefinition*>(target);
                step.limits.shortest = attribute->getMinimumLength();
                step.limits.longest = attribute->getMaximumLength();
                break;
            }
            default:
                break;
            }
            plan->steps.push_back(step);
        }
        for (PropertyDefinition* property : pending) {
            if (property != nullptr) {
                plan->unread.push_back(Unread{property, property->isRequired() && mOptions->shouldRead(property)});
            }
        }
        return plan;
    }

    static constexpr uint32_t SHARED_TEXT_LIMIT = 24;
    static constexpr std::size_t SHARED_TEXT_SLOTS = 64;
    // The bytes of the text last met in the slot, and its buffer once it is
    // met again (null until then).
    struct SharedText {
        uint32_t length = 0;
        // The text's bytes, zeros after them.
        uint64_t words[SHARED_TEXT_LIMIT / 8] = {};
        String text;
    };

    CompactBinaryObjectInput& mInput;
    base::core::VectorInputStream& mStream;
    Model* mModel;
    const ReadOptions::Filter mInputFilter;
    ReadOptions* mOptions;
    ReadInfo& mInfo;
    std::vector<ReadPlacement>& mPlacements;
    std::vector<std::unique_ptr<Plan>> mPlans;
    Plan* mLastPlan = nullptr;
    struct CachedClass {
        int32_t id = 0;
        ClassDefinition* found = nullptr;
    };
    std::array<CachedClass, 4> mCachedClasses{};
    std::size_t mNextCachedClass = 0;
    ClassDefinition* mExpected = nullptr;
    Model* mExpectedModel = nullptr;
    std::array<SharedText, SHARED_TEXT_SLOTS> mSharedTexts;
};

bool canReadCompactTree(modrix::io::ObjectInput& input, ReadOptions* options)
{
    return CompactTreeReader::canRead(input, options);
}

bool CompactTreeReader::canRead(modrix::io::ObjectInput& input, ReadOptions* options)
{
    if (typeid(input) != typeid(CompactBinaryObjectInput)) {
        return false;
    }
    auto& compact = static_cast<CompactBinaryObjectInput&>(input);
    return compact.mInPlace != nullptr && compact.mContexts.size() == 1 &&
           compact.topContext() == CompactBinaryObjectInput::TOP_LEVEL && compact.mCursors.empty() &&
           compact.mCurrentProperty == nullptr && compact.mModel != nullptr && compact.mOptions != nullptr &&
           typeid(*compact.mOptions) == typeid(ReadOptions) && options != nullptr &&
           typeid(*options) == typeid(ReadOptions);
}

SmartPtr<ModelObject> readCompactTree(ClassDefinition* expected, modrix::io::ObjectInput& input, ReadOptions* options,
                                      ReadInfo& info, std::vector<ReadPlacement>& placements)
{
    CompactTreeReader reader(static_cast<CompactBinaryObjectInput&>(input), options, info, placements);
    return SmartPtr<ModelObject>(reader.root(expected));
}

} // namespace modrix::core::detail
