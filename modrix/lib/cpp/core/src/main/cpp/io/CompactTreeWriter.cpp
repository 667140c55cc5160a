// The object-tree writer for the compact binary form on a plain vector
// stream: the same walk and the same bytes as writing object by object
// through the ObjectOutput operations, but each class's written properties
// are found once per write and each value is stored straight into the
// vector. Every other output takes the general walk.

#include "CompactTreeWriter.h"

#include <bit>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "CompactForm.h"
#include "base/core/UUID.h"
#include "modrix/core/ArrayAttributeDefinition.h"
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

struct Step {
    PropertyDefinition* property;
    PropertyKind kind;
};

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

class CompactTreeWriter {
public:
    CompactTreeWriter(CompactBinaryObjectOutput& output, const WriteOptions* options, WriteInfo& info)
        : mOutput(output), mRun(output), mOptions(options), mInfo(info), mSelection(selectionOf(options))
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
        const std::vector<Step>& steps = stepsOf(classDefinition);
        // The list does not move while it is walked: a nested object of a
        // class seen first adds a list of its own, not to this one.
        for (const Step& step : steps) {
            if (mSelection == Selection::Ask && !mOptions->shouldWrite(object, step.property)) {
                continue;
            }
            value(step, object);
        }
    }

private:
    void value(const Step& step, ModelObject* object)
    {
        PropertyDefinition* property = step.property;
        switch (step.kind) {
        case PropertyKind::Int32:
            mRun.putInt32(static_cast<uint32_t>(static_cast<Int32AttributeDefinition*>(property)->getValue(object)));
            break;
        case PropertyKind::Int64:
            mRun.putInt64(static_cast<uint64_t>(static_cast<Int64AttributeDefinition*>(property)->getValue(object)));
            break;
        case PropertyKind::Float:
            mRun.putInt32(std::bit_cast<uint32_t>(static_cast<FloatAttributeDefinition*>(property)->getValue(object)));
            break;
        case PropertyKind::Double:
            mRun.putInt64(
                std::bit_cast<uint64_t>(static_cast<DoubleAttributeDefinition*>(property)->getValue(object)));
            break;
        case PropertyKind::Bool:
            mRun.putByte(static_cast<BoolAttributeDefinition*>(property)->getValue(object) ? 1 : 0);
            break;
        case PropertyKind::String:
            mRun.putString(static_cast<StringAttributeDefinition*>(property)->getValueReference(object, mScratch));
            break;
        case PropertyKind::UUID: {
            const base::core::UUID uuid = static_cast<UUIDAttributeDefinition*>(property)->getValue(object);
            mRun.putBytes(uuid.getBytes().data(), uuid.getBytes().size());
            break;
        }
        case PropertyKind::Enum: {
            EnumValue* enumValue = static_cast<EnumAttributeDefinition*>(property)->getValue(object);
            mRun.putInt32(static_cast<uint32_t>(enumValue ? enumValue->getNumber() : 0));
            break;
        }
        case PropertyKind::BoolArray:
            boolArray(static_cast<BoolArrayAttributeDefinition*>(property)->getValueReference(object));
            break;
        case PropertyKind::ToOne:
        case PropertyKind::ToMany:
            relationship(static_cast<RelationshipDefinition*>(property), object, step.kind == PropertyKind::ToMany);
            break;
        case PropertyKind::Other:
            mRun.outside([&] { property->writeProperty(object, mOptions, mOutput, mInfo); });
            break;
        }
    }

    // Each value: null, a reference when already written, else in full.
    void relationship(RelationshipDefinition* relationship, ModelObject* owner, bool list)
    {
        const uint64_t count = list ? relationship->getValueCount(owner) : 1;
        for (uint64_t i = 0; i < count; ++i) {
            ModelObject* value = relationship->getValueAt(owner, i);
            if (value == nullptr) {
                mRun.putInt32(CompactBinaryObjectOutput::MARKER_NULL);
            } else if (const int32_t index = mInfo.writeIndexOf(value); index != -1) {
                mRun.putInt64((uint64_t{CompactBinaryObjectOutput::MARKER_REFERENCE} << 32) |
                              static_cast<uint32_t>(index));
            } else {
                object(value->getClassDefinition(), value);
            }
        }
        if (list) {
            mRun.putInt32(CompactBinaryObjectOutput::MARKER_LIST_END);
        }
    }

    // The count, then the bools packed most significant bit first.
    void boolArray(const std::vector<bool>& values)
    {
        const std::size_t count = values.size();
        mRun.putInt32(static_cast<uint32_t>(count));
        const std::size_t byteCount = (count + 7) / 8;
        uint8_t* out = mRun.room(byteCount);
        // Each bit shifted into place without a branch on its value: short
        // arrays of mixed flags otherwise mispredict about every other bit.
        unsigned byte = 0;
        for (std::size_t i = 0; i < count; ++i) {
            byte = (byte << 1) | (values[i] ? 1u : 0u);
            if (i % 8 == 7) {
                out[i / 8] = static_cast<uint8_t>(byte);
                byte = 0;
            }
        }
        if (count % 8 != 0) {
            out[count / 8] = static_cast<uint8_t>(byte << (8 - count % 8));
        }
        mRun.advance(byteCount);
    }

    const std::vector<Step>& stepsOf(ClassDefinition* classDefinition)
    {
        if (classDefinition == mLastClass) {
            return *mLastSteps;
        }
        auto [entry, added] = mSteps.try_emplace(classDefinition);
        if (added) {
            for (PropertyDefinition* property : classDefinition->getProperties()) {
                if (mSelection == Selection::NonTransient && property->isTransient()) {
                    continue;
                }
                entry->second.push_back(Step{property, propertyKindOf(property)});
            }
        }
        mLastClass = classDefinition;
        mLastSteps = &entry->second;
        return entry->second;
    }

    CompactBinaryObjectOutput& mOutput;
    CompactBinaryObjectOutput::DirectRun mRun;
    const WriteOptions* mOptions;
    WriteInfo& mInfo;
    const Selection mSelection;
    // Node-based: the lists stay where they are while others are added.
    std::unordered_map<ClassDefinition*, std::vector<Step>> mSteps;
    ClassDefinition* mLastClass = nullptr;
    const std::vector<Step>* mLastSteps = nullptr;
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
