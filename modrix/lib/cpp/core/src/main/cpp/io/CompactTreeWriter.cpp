// The object-tree writer for the compact binary form on a plain vector
// stream: the same walk and the same bytes as writing object by object
// through the ObjectOutput operations, but each class's written properties
// are found once per write, as a list of steps that each write one value
// straight into the vector. An attribute whose definition lends its field
// is read from the object at the field's place, without a getter call. Every
// other output takes the general walk.

#include "CompactTreeWriter.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "CompactForm.h"
#include "ThreadKept.h"
#include "base/core/UUID.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"
#include "modrix/core/WriteInfo.h"
#include "modrix/core/WriteOptions.h"

namespace modrix::core::detail {

namespace {

// How far ahead of its turn a list element is asked for and fetched, and
// how much of it: the lines of its first bytes, where an object's header and
// its own fields are, wherever in its line it begins (six lines hold any 320
// bytes).
constexpr uint64_t FETCH_AHEAD = 4;
constexpr std::size_t FETCHED_LINES = 6;

// Up to this many classes are looked for one by one; a write that meets more
// also keeps a map.
constexpr std::size_t SCANNED_CLASSES = 4;

// Which properties the options accept: decided once per class for the two
// shared filters that look at the property alone, else asked per object.
enum class Selection : uint8_t { NonTransient, All, Ask };

Selection selectionOf(const WriteOptions* options)
{
    if (typeid(*options) != typeid(WriteOptions)) {
        return Selection::Ask;
    }
    const WriteOptions::Filter filter = options->getFilter();
    if (filter == WriteOptions::nonTransientProperties->getFilter()) {
        return Selection::NonTransient;
    }
    if (filter == WriteOptions::allProperties->getFilter()) {
        return Selection::All;
    }
    return Selection::Ask;
}

class CompactTreeWriter;
struct Step;

// Writes the value of the step's property of the object, then goes on with
// the step after it.
using StepWrite = void (*)(CompactTreeWriter& writer, const Step* step, ModelObject* object);

// One property of a class as written: a class's steps are its written
// properties in order, then one that ends the object. `field` is where an
// attribute whose definition lends its field keeps the value, counted from
// the object (the same in every object of the class).
struct Step {
    PropertyDefinition* property;
    StepWrite write;
    std::ptrdiff_t field = 0;
};

// The steps of one class met in a write. A class's list is complete before
// it is first walked and never changes after, and its elements stay where
// they are while other classes are added.
struct ClassSteps {
    ClassDefinition* classDefinition = nullptr;
    std::vector<Step> steps;
};

// The steps of every class met in one write. A thread keeps one table from
// write to write so that a message-sized write allocates nothing for it; a
// write that runs inside another one on the same thread takes a table of
// its own. Emptied for each write: a class's steps depend on the write's
// options, and a class definition's address may be taken by another one
// later.
struct StepTable {
    // Entries from `used` on are spare lists of earlier writes.
    std::vector<ClassSteps> classes;
    std::size_t used = 0;
    std::unordered_map<ClassDefinition*, std::size_t> byClass;

    void reset()
    {
        used = 0;
        byClass.clear();
    }
};

// The thread's kept table while a write runs, else one of the write's own.
class StepTableLease {
public:
    StepTableLease() : mKept(ThreadKept<StepTable, StepTable>::take(mTable)) { mTable.reset(); }
    ~StepTableLease()
    {
        if (mKept) {
            ThreadKept<StepTable, StepTable>::giveBack(mTable);
        }
    }
    StepTableLease(const StepTableLease&) = delete;
    StepTableLease& operator=(const StepTableLease&) = delete;
    StepTable& table() noexcept { return mTable; }

private:
    StepTable mTable;
    const bool mKept;
};

class CompactTreeWriter {
public:
    CompactTreeWriter(CompactBinaryObjectOutput& output, const WriteOptions* options, WriteInfo& info)
        : mOutput(output), mRun(output), mOptions(options), mInfo(info), mSelection(selectionOf(options)),
          mTable(mLease.table())
    {
    }

    void object(ClassDefinition* classDefinition, ModelObject* object)
    {
        mInfo.number(object);
        if (classDefinition->getClassId() != 0) {
            mRun.putInt32(static_cast<uint32_t>(classDefinition->getClassId()));
        } else {
            mRun.putInt32(CompactBinaryObjectOutput::MARKER_CLASS_BY_NAME);
            mRun.putString(classDefinition->getQualifiedName());
        }
        const Step* steps = stepsOf(classDefinition, object);
        steps->write(*this, steps, object);
    }

private:
    // Each kind of step goes on to the next from a call of its own, so that
    // the processor foresees the next step from the one before: a class's
    // steps come in the same order object after object, where a single
    // dispatch for all of them would be mispredicted about every time.
    template <PropertyKind kind, bool ask>
    static void step(CompactTreeWriter& writer, const Step* step, ModelObject* object)
    {
        if (!ask || writer.mOptions->shouldWrite(object, step->property)) {
            writer.value<kind>(step->property, object);
        }
        step[1].write(writer, step + 1, object);
    }

    // The same for an attribute read straight from its field. Out of line:
    // only the quick steps below come here without asking the options, when
    // the value does not fit or is not plain.
    template <PropertyKind kind, bool ask>
    [[gnu::noinline]] static void fieldStep(CompactTreeWriter& writer, const Step* step, ModelObject* object)
    {
        if (!ask || writer.mOptions->shouldWrite(object, step->property)) {
            writer.fieldValue<kind>(reinterpret_cast<const char*>(object) + step->field);
        }
        step[1].write(writer, step + 1, object);
    }

    // A field's value stored where it fits without growing the output and
    // needs no other form: such a step calls nothing but the next one, so it
    // keeps no registers of its caller's. Anything else starts the step
    // afresh in full.
    template <PropertyKind kind>
    static void quickFieldStep(CompactTreeWriter& writer, const Step* step, ModelObject* object)
    {
        if (!writer.fieldValueInRoom<kind>(reinterpret_cast<const char*>(object) + step->field)) [[unlikely]] {
            return fieldStep<kind, false>(writer, step, object);
        }
        step[1].write(writer, step + 1, object);
    }

    // A to-one value that is null or already written, where its marker fits:
    // nothing is called but the getter and the next step. A value written in
    // full, or output to grow, starts the step afresh in full.
    static void quickToOneStep(CompactTreeWriter& writer, const Step* step, ModelObject* object)
    {
        ModelObject* value = static_cast<RelationshipDefinition*>(step->property)->getValueAt(object, 0);
        bool stored;
        if (value == nullptr) {
            stored = writer.storeInRoom(__builtin_bswap32(uint32_t{CompactBinaryObjectOutput::MARKER_NULL}));
        } else if (const int32_t index = writer.mInfo.writeIndexOf(value); index != -1) {
            stored = writer.storeInRoom(__builtin_bswap64(
                (uint64_t{CompactBinaryObjectOutput::MARKER_REFERENCE} << 32) | static_cast<uint32_t>(index)));
        } else {
            stored = false;
        }
        if (!stored) [[unlikely]] {
            return fullStep<PropertyKind::ToOne>(writer, step, object);
        }
        step[1].write(writer, step + 1, object);
    }

    // An empty list the same way.
    static void quickToManyStep(CompactTreeWriter& writer, const Step* step, ModelObject* object)
    {
        if (static_cast<RelationshipDefinition*>(step->property)->getValueCount(object) != 0 ||
            !writer.storeInRoom(__builtin_bswap32(uint32_t{CompactBinaryObjectOutput::MARKER_LIST_END}))) {
            return fullStep<PropertyKind::ToMany>(writer, step, object);
        }
        step[1].write(writer, step + 1, object);
    }

    template <PropertyKind kind>
    [[gnu::noinline]] static void fullStep(CompactTreeWriter& writer, const Step* step, ModelObject* object)
    {
        CompactTreeWriter::step<kind, false>(writer, step, object);
    }

    static void end(CompactTreeWriter&, const Step*, ModelObject*) {}

    // Whether the kind's value can be read from a lent field.
    static constexpr bool readsFields(PropertyKind kind)
    {
        switch (kind) {
        case PropertyKind::Int32:
        case PropertyKind::Int64:
        case PropertyKind::Float:
        case PropertyKind::Double:
        case PropertyKind::Bool:
        case PropertyKind::String:
        case PropertyKind::UUID:
        case PropertyKind::BoolArray: return true;
        default: return false;
        }
    }

    template <bool ask>
    static StepWrite fieldStepOf(PropertyKind kind)
    {
        if constexpr (!ask) {
            switch (kind) {
            case PropertyKind::Int32: return &quickFieldStep<PropertyKind::Int32>;
            case PropertyKind::Int64: return &quickFieldStep<PropertyKind::Int64>;
            case PropertyKind::Float: return &quickFieldStep<PropertyKind::Float>;
            case PropertyKind::Double: return &quickFieldStep<PropertyKind::Double>;
            case PropertyKind::Bool: return &quickFieldStep<PropertyKind::Bool>;
            case PropertyKind::String: return &quickFieldStep<PropertyKind::String>;
            case PropertyKind::UUID: return &quickFieldStep<PropertyKind::UUID>;
            default: return &quickFieldStep<PropertyKind::BoolArray>;
            }
        }
        switch (kind) {
        case PropertyKind::Int32: return &fieldStep<PropertyKind::Int32, ask>;
        case PropertyKind::Int64: return &fieldStep<PropertyKind::Int64, ask>;
        case PropertyKind::Float: return &fieldStep<PropertyKind::Float, ask>;
        case PropertyKind::Double: return &fieldStep<PropertyKind::Double, ask>;
        case PropertyKind::Bool: return &fieldStep<PropertyKind::Bool, ask>;
        case PropertyKind::String: return &fieldStep<PropertyKind::String, ask>;
        case PropertyKind::UUID: return &fieldStep<PropertyKind::UUID, ask>;
        default: return &fieldStep<PropertyKind::BoolArray, ask>;
        }
    }

    template <class T>
    static T fieldAs(const char* field)
    {
        T value;
        std::memcpy(&value, field, sizeof value);
        return value;
    }

    // Stores the field's value, when it fits without growing, in a form
    // needing no call: whether it did (if not, nothing is stored for good).
    template <PropertyKind kind>
    bool fieldValueInRoom(const char* field)
    {
        if constexpr (kind == PropertyKind::Int32 || kind == PropertyKind::Float) {
            return storeInRoom(__builtin_bswap32(fieldAs<uint32_t>(field)));
        } else if constexpr (kind == PropertyKind::Int64 || kind == PropertyKind::Double) {
            return storeInRoom(__builtin_bswap64(fieldAs<uint64_t>(field)));
        } else if constexpr (kind == PropertyKind::Bool) {
            return storeInRoom(static_cast<uint8_t>(*reinterpret_cast<const bool*>(field) ? 1 : 0));
        } else if constexpr (kind == PropertyKind::String) {
            return mRun.putAsciiStringInRoom(*reinterpret_cast<const base::core::String*>(field));
        } else if constexpr (kind == PropertyKind::UUID) {
            return storeInRoom(reinterpret_cast<const base::core::UUID*>(field)->getBytes());
        } else {
            static_assert(kind == PropertyKind::BoolArray);
#if defined(__GLIBCXX__)
            return boolArrayInRoom(*reinterpret_cast<const std::vector<bool>*>(field));
#else
            return false;
#endif
        }
    }

    // `bits` as they lie in memory (already in the order written).
    template <class Bits>
    bool storeInRoom(const Bits& bits)
    {
        if (!mRun.fits(sizeof bits)) {
            return false;
        }
        std::memcpy(mRun.at(), &bits, sizeof bits);
        mRun.advance(sizeof bits);
        return true;
    }

    template <PropertyKind kind>
    void fieldValue(const char* field)
    {
        if constexpr (kind == PropertyKind::Int32) {
            mRun.putInt32(static_cast<uint32_t>(fieldAs<int32_t>(field)));
        } else if constexpr (kind == PropertyKind::Int64) {
            mRun.putInt64(static_cast<uint64_t>(fieldAs<int64_t>(field)));
        } else if constexpr (kind == PropertyKind::Float) {
            mRun.putInt32(std::bit_cast<uint32_t>(fieldAs<float>(field)));
        } else if constexpr (kind == PropertyKind::Double) {
            mRun.putInt64(std::bit_cast<uint64_t>(fieldAs<double>(field)));
        } else if constexpr (kind == PropertyKind::Bool) {
            mRun.putByte(*reinterpret_cast<const bool*>(field) ? 1 : 0);
        } else if constexpr (kind == PropertyKind::String) {
            mRun.putString(*reinterpret_cast<const base::core::String*>(field));
        } else if constexpr (kind == PropertyKind::UUID) {
            const auto& bytes = reinterpret_cast<const base::core::UUID*>(field)->getBytes();
            mRun.putBytes(bytes.data(), bytes.size());
        } else {
            static_assert(kind == PropertyKind::BoolArray);
            boolArray(*reinterpret_cast<const std::vector<bool>*>(field));
        }
    }

    template <bool ask>
    static StepWrite stepOf(PropertyKind kind)
    {
        switch (kind) {
        case PropertyKind::Int32: return &step<PropertyKind::Int32, ask>;
        case PropertyKind::Int64: return &step<PropertyKind::Int64, ask>;
        case PropertyKind::Float: return &step<PropertyKind::Float, ask>;
        case PropertyKind::Double: return &step<PropertyKind::Double, ask>;
        case PropertyKind::Bool: return &step<PropertyKind::Bool, ask>;
        case PropertyKind::String: return &step<PropertyKind::String, ask>;
        case PropertyKind::UUID: return &step<PropertyKind::UUID, ask>;
        case PropertyKind::Enum: return &step<PropertyKind::Enum, ask>;
        case PropertyKind::BoolArray: return &step<PropertyKind::BoolArray, ask>;
        case PropertyKind::ToOne: return ask ? &step<PropertyKind::ToOne, ask> : &quickToOneStep;
        case PropertyKind::ToMany: return ask ? &step<PropertyKind::ToMany, ask> : &quickToManyStep;
        case PropertyKind::Other: break;
        }
        return &step<PropertyKind::Other, ask>;
    }

    template <PropertyKind kind>
    void value(PropertyDefinition* property, ModelObject* object)
    {
        if constexpr (kind == PropertyKind::Int32) {
            mRun.putInt32(static_cast<uint32_t>(static_cast<Int32AttributeDefinition*>(property)->getValue(object)));
        } else if constexpr (kind == PropertyKind::Int64) {
            mRun.putInt64(static_cast<uint64_t>(static_cast<Int64AttributeDefinition*>(property)->getValue(object)));
        } else if constexpr (kind == PropertyKind::Float) {
            mRun.putInt32(std::bit_cast<uint32_t>(static_cast<FloatAttributeDefinition*>(property)->getValue(object)));
        } else if constexpr (kind == PropertyKind::Double) {
            mRun.putInt64(
                std::bit_cast<uint64_t>(static_cast<DoubleAttributeDefinition*>(property)->getValue(object)));
        } else if constexpr (kind == PropertyKind::Bool) {
            mRun.putByte(static_cast<BoolAttributeDefinition*>(property)->getValue(object) ? 1 : 0);
        } else if constexpr (kind == PropertyKind::String) {
            mRun.putString(static_cast<StringAttributeDefinition*>(property)->getValueReference(object, mScratch));
        } else if constexpr (kind == PropertyKind::UUID) {
            const base::core::UUID uuid = static_cast<UUIDAttributeDefinition*>(property)->getValue(object);
            mRun.putBytes(uuid.getBytes().data(), uuid.getBytes().size());
        } else if constexpr (kind == PropertyKind::Enum) {
            EnumValue* enumValue = static_cast<EnumAttributeDefinition*>(property)->getValue(object);
            mRun.putInt32(static_cast<uint32_t>(enumValue ? enumValue->getNumber() : 0));
        } else if constexpr (kind == PropertyKind::BoolArray) {
            boolArray(static_cast<BoolArrayAttributeDefinition*>(property)->getValueReference(object));
        } else if constexpr (kind == PropertyKind::ToOne) {
            element(static_cast<RelationshipDefinition*>(property)->getValueAt(object, 0));
        } else if constexpr (kind == PropertyKind::ToMany) {
            list(static_cast<RelationshipDefinition*>(property), object);
        } else {
            mRun.outside([&] { property->writeProperty(object, mOptions, mOutput, mInfo); });
        }
    }

    // Each element is asked for a few places before its turn and its first
    // lines are fetched meanwhile: in a tree larger than the cache every
    // object's first touch is a miss, and the walk would wait for each.
    void list(RelationshipDefinition* relationship, ModelObject* owner)
    {
        const uint64_t count = relationship->getValueCount(owner);
        if (count == 0) {
            mRun.putInt32(CompactBinaryObjectOutput::MARKER_LIST_END);
            return;
        }
        ModelObject* waiting[FETCH_AHEAD];
        for (uint64_t i = 0; i < FETCH_AHEAD && i < count; ++i) {
            waiting[i] = relationship->getValueAt(owner, i);
            fetch(waiting[i]);
        }
        for (uint64_t i = 0; i < count; ++i) {
            ModelObject* value = waiting[i % FETCH_AHEAD];
            if (i + FETCH_AHEAD < count) {
                waiting[i % FETCH_AHEAD] = relationship->getValueAt(owner, i + FETCH_AHEAD);
                fetch(waiting[i % FETCH_AHEAD]);
            }
            element(value);
        }
        mRun.putInt32(CompactBinaryObjectOutput::MARKER_LIST_END);
    }

    // A fixed count of lines, asked for without a loop.
    static void fetch(const ModelObject* object)
    {
        if (object != nullptr) {
            const uintptr_t first = reinterpret_cast<uintptr_t>(object) & ~uintptr_t{63};
            for (std::size_t line = 0; line < FETCHED_LINES; ++line) {
                __builtin_prefetch(reinterpret_cast<const void*>(first + 64 * line));
            }
        }
    }

    // A relationship's value: null, a reference when already written, else in full.
    void element(ModelObject* value)
    {
        if (value == nullptr) {
            mRun.putInt32(CompactBinaryObjectOutput::MARKER_NULL);
        } else if (const int32_t index = mInfo.writeIndexOf(value); index != -1) {
            mRun.putInt64((uint64_t{CompactBinaryObjectOutput::MARKER_REFERENCE} << 32) | static_cast<uint32_t>(index));
        } else {
            object(value->getClassDefinition(), value);
        }
    }

    // The count, then the bools packed most significant bit first.
    void boolArray(const std::vector<bool>& values)
    {
#if defined(__GLIBCXX__)
        if (!boolArrayInRoom(values)) {
            mRun.room(boolArrayRoom(values.size()));
            boolArrayInRoom(values);
        }
#else
        const std::size_t count = values.size();
        const std::size_t byteCount = (count + 7) / 8;
        mRun.putInt32(static_cast<uint32_t>(count));
        uint8_t* out = mRun.room(byteCount);
        // Each bit shifted into place without a branch on its value: short
        // arrays of mixed flags otherwise mispredict about every other bit.
        // Walked by iterator: indexing a bool vector divides the index each time.
        unsigned byte = 0;
        unsigned filled = 0;
        for (const bool value : values) {
            byte = (byte << 1) | (value ? 1u : 0u);
            if (++filled == 8) {
                *out++ = static_cast<uint8_t>(byte);
                byte = 0;
                filled = 0;
            }
        }
        if (filled != 0) {
            *out = static_cast<uint8_t>(byte << (8 - filled));
        }
        mRun.advance(byteCount);
#endif
    }

#if defined(__GLIBCXX__)
    // The last word's bytes are stored whole, past the array's own.
    static std::size_t boolArrayRoom(std::size_t count) { return 4 + (count + 7) / 8 + sizeof(WordBits); }

    // The array when it fits without growing: whether it did.
    bool boolArrayInRoom(const std::vector<bool>& values)
    {
        const std::size_t count = values.size();
        if (!mRun.fits(boolArrayRoom(count))) {
            return false;
        }
        // The vector keeps its bools in words, the first in each word's
        // lowest bit: each word becomes up to eight bytes at once.
        uint8_t* out = mRun.at();
        const uint32_t header = __builtin_bswap32(static_cast<uint32_t>(count));
        std::memcpy(out, &header, 4);
        out += 4;
        const WordBits* words = values.begin()._M_p;
        if (count <= 8) {
            // A handful of flags, as most arrays hold: one byte.
            if (count != 0) {
                *out = BITS_REVERSED[*words & ((WordBits{1} << count) - 1)];
            }
            mRun.advance(count == 0 ? 4 : 5);
            return true;
        }
        for (std::size_t left = count; left != 0;) {
            const std::size_t taken = left < WORD_BITS ? left : WORD_BITS;
            WordBits word = *words++;
            if (taken < WORD_BITS) {
                word &= (WordBits{1} << taken) - 1; // bits past the end are unspecified
            }
            storeBytesOf(bitsReversedInEachByte(word), out);
            out += (taken + 7) / 8;
            left -= taken;
        }
        mRun.advance(4 + (count + 7) / 8);
        return true;
    }

    // Each byte with its bits in the opposite order.
    static constexpr auto BITS_REVERSED = [] {
        std::array<uint8_t, 256> reversed{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned bits = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                bits |= ((byte >> bit) & 1u) << (7 - bit);
            }
            reversed[byte] = static_cast<uint8_t>(bits);
        }
        return reversed;
    }();

    using WordBits = std::_Bit_type;
    static constexpr std::size_t WORD_BITS = sizeof(WordBits) * 8;
    static_assert(sizeof(WordBits) == 8);

    static WordBits bitsReversedInEachByte(WordBits word)
    {
        word = ((word >> 1) & 0x5555555555555555u) | ((word & 0x5555555555555555u) << 1);
        word = ((word >> 2) & 0x3333333333333333u) | ((word & 0x3333333333333333u) << 2);
        return ((word >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((word & 0x0F0F0F0F0F0F0F0Fu) << 4);
    }

    // The word's bytes lowest first: all eight, whichever count.
    static void storeBytesOf(WordBits word, uint8_t* out)
    {
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        std::memcpy(out, &word, sizeof word);
    }
#endif

    // `object` is of the class: where a lent field lies is found from it.
    const Step* stepsOf(ClassDefinition* classDefinition, ModelObject* object)
    {
        if (classDefinition == mLastClass) {
            return mLastSteps;
        }
        // Trees mostly mix two classes: the one met before the last is kept too.
        const Step* steps = classDefinition == mEarlierClass ? mEarlierSteps : findSteps(classDefinition, object);
        mEarlierClass = mLastClass;
        mEarlierSteps = mLastSteps;
        mLastClass = classDefinition;
        mLastSteps = steps;
        return steps;
    }

    const Step* findSteps(ClassDefinition* classDefinition, ModelObject* object)
    {
        std::vector<ClassSteps>& classes = mTable.classes;
        if (!mTable.byClass.empty()) {
            if (const auto found = mTable.byClass.find(classDefinition); found != mTable.byClass.end()) {
                return classes[found->second].steps.data();
            }
        } else {
            for (std::size_t i = 0; i < mTable.used; ++i) {
                if (classes[i].classDefinition == classDefinition) {
                    return classes[i].steps.data();
                }
            }
        }
        if (mTable.used == classes.size()) {
            classes.emplace_back();
        }
        ClassSteps& added = classes[mTable.used];
        added.classDefinition = classDefinition;
        added.steps.clear();
        const bool ask = mSelection == Selection::Ask;
        for (PropertyDefinition* property : classDefinition->getProperties()) {
            if (mSelection == Selection::NonTransient && property->isTransient()) {
                continue;
            }
            const PropertyKind kind = propertyKindOf(property);
            if (readsFields(kind)) {
                if (const void* field = static_cast<AttributeDefinition*>(property)->getValueField(object)) {
                    const std::ptrdiff_t at =
                        static_cast<const char*>(field) - reinterpret_cast<const char*>(object);
                    added.steps.push_back(Step{property, ask ? fieldStepOf<true>(kind) : fieldStepOf<false>(kind), at});
                    continue;
                }
            }
            added.steps.push_back(Step{property, ask ? stepOf<true>(kind) : stepOf<false>(kind)});
        }
        added.steps.push_back(Step{nullptr, &end});
        const std::size_t index = mTable.used++;
        if (mTable.used > SCANNED_CLASSES) {
            if (mTable.byClass.empty()) {
                for (std::size_t i = 0; i < mTable.used; ++i) {
                    mTable.byClass.emplace(classes[i].classDefinition, i);
                }
            } else {
                mTable.byClass.emplace(classDefinition, index);
            }
        }
        return added.steps.data();
    }

    CompactBinaryObjectOutput& mOutput;
    CompactBinaryObjectOutput::DirectRun mRun;
    const WriteOptions* mOptions;
    WriteInfo& mInfo;
    const Selection mSelection;
    StepTableLease mLease;
    StepTable& mTable;
    // The class met last and the one before, and their steps, which stay
    // where they are.
    ClassDefinition* mLastClass = nullptr;
    const Step* mLastSteps = nullptr;
    ClassDefinition* mEarlierClass = nullptr;
    const Step* mEarlierSteps = nullptr;
    // Where a definition without a field of its own copies a text to lend it.
    base::core::String mScratch;
};

} // namespace

bool writeCompactTree(ClassDefinition* classDefinition, ModelObject* object, const WriteOptions* options,
                      modrix::io::ObjectOutput& output, WriteInfo& info)
{
    if (typeid(output) != typeid(CompactBinaryObjectOutput)) {
        return false;
    }
    auto& compact = static_cast<CompactBinaryObjectOutput&>(output);
    if (!compact.canRunDirect()) {
        return false;
    }
    CompactTreeWriter(compact, options, info).object(classDefinition, object);
    return true;
}

} // namespace modrix::core::detail
