#pragma once

// Attribute definition kinds that generated code needs before the framework
// offers them. Each follows the framework's shape (constructor arguments,
// typed getValue/storeValue, fatal publishValue/applyValue) so that
// FrameworkKinds.h can switch to the framework's classes without touching
// generated code. Only FrameworkKinds.h includes this header.

#include <cstdint>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/NumericAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"

namespace modrix::gen::pending {

// Stops the process: "The value of the <name> attribute cannot be changed".
[[noreturn]] void cannotChange(const base::core::String& name);
// The process-wide value<...> types of the scalar kinds; null for arrays.
base::core::SmartPtr<core::Type> valueTypeOf(const char* kind);

// int64, float and double: the same shape as the framework's int32 kind.
template <class T, class Box>
class NumericDefinition : public core::NumericAttributeDefinition {
public:
    NumericDefinition(const base::core::String& name, int32_t memberId, bool transient, Box* defaultValue = nullptr,
                      Box* minimum = nullptr, Box* maximum = nullptr)
        : core::NumericAttributeDefinition(name, memberId, transient),
          mDefault(defaultValue),
          mMinimum(minimum),
          mMaximum(maximum)
    {
    }
    bool hasDefaultValue() const override { return mDefault != nullptr; }
    bool isDefaultValue(core::ModelObject* object) override
    {
        if (!mDefault) {
            return false;
        }
        double value = static_cast<double>(getValue(object));
        double wanted = mDefault->toDouble();
        return !(value < wanted) && !(wanted < value);
    }
    void resetToDefault(core::ModelObject* object) override
    {
        storeValue(object, mDefault ? mDefault->getValue() : T());
    }
    base::core::SmartPtr<base::core::Object> getValueObject(core::ModelObject* object) override
    {
        return base::core::SmartPtr<base::core::Object>(new Box(getValue(object)));
    }
    virtual Box* getDefaultValue() const { return mDefault.get(); }
    virtual Box* getMinimum() const { return mMinimum.get(); }
    virtual Box* getMaximum() const { return mMaximum.get(); }
    virtual T getValue(core::ModelObject* object) = 0;
    virtual void storeValue(core::ModelObject* object, T value) = 0;
    virtual void publishValue(core::ModelObject* object, T value) { cannotChange(getName()); }
    virtual void applyValue(core::ModelObject* object, T value) { cannotChange(getName()); }

private:
    base::core::SmartPtr<Box> mDefault;
    base::core::SmartPtr<Box> mMinimum;
    base::core::SmartPtr<Box> mMaximum;
};

class Int64AttributeDefinition : public NumericDefinition<int64_t, base::core::Int64> {
public:
    using NumericDefinition::NumericDefinition;
    base::core::SmartPtr<core::Type> getType() override { return valueTypeOf("int64"); }
};
class FloatAttributeDefinition : public NumericDefinition<float, base::core::Float> {
public:
    using NumericDefinition::NumericDefinition;
    base::core::SmartPtr<core::Type> getType() override { return valueTypeOf("float"); }
};
class DoubleAttributeDefinition : public NumericDefinition<double, base::core::Double> {
public:
    using NumericDefinition::NumericDefinition;
    base::core::SmartPtr<core::Type> getType() override { return valueTypeOf("double"); }
};

// The framework's int32 kind with its two changing operations.
class Int32AttributeDefinition : public core::Int32AttributeDefinition {
public:
    using core::Int32AttributeDefinition::Int32AttributeDefinition;
    virtual void publishValue(core::ModelObject* object, int32_t value) { cannotChange(getName()); }
    virtual void applyValue(core::ModelObject* object, int32_t value) { cannotChange(getName()); }
};

class BoolAttributeDefinition : public core::AttributeDefinition {
public:
    BoolAttributeDefinition(const base::core::String& name, int32_t memberId, bool transient,
                            base::core::BoolObject* defaultValue = nullptr)
        : core::AttributeDefinition(name, memberId, transient), mDefault(defaultValue)
    {
    }
    base::core::SmartPtr<core::Type> getType() override { return valueTypeOf("bool"); }
    bool hasDefaultValue() const override { return mDefault != nullptr; }
    bool isDefaultValue(core::ModelObject* object) override
    {
        return mDefault && getValue(object) == mDefault->getValue();
    }
    void resetToDefault(core::ModelObject* object) override
    {
        storeValue(object, mDefault ? mDefault->getValue() : false);
    }
    base::core::SmartPtr<base::core::Object> getValueObject(core::ModelObject* object) override
    {
        return base::core::SmartPtr<base::core::Object>(base::core::BoolObject::valueOf(getValue(object)));
    }
    virtual base::core::BoolObject* getDefaultValue() const { return mDefault.get(); }
    virtual void storeValue(core::ModelObject* object, bool value) = 0;
    virtual bool getValue(core::ModelObject* object) = 0;
    virtual void publishValue(core::ModelObject* object, bool value) { cannotChange(getName()); }
    virtual void applyValue(core::ModelObject* object, bool value) { cannotChange(getName()); }

private:
    base::core::SmartPtr<base::core::BoolObject> mDefault;
};

class StringAttributeDefinition : public core::AttributeDefinition {
public:
    StringAttributeDefinition(const base::core::String& name, int32_t memberId, bool transient, bool hasDefault,
                              const base::core::String& defaultValue, const base::core::String& furtherText,
                              uint64_t minimumLength, uint64_t maximumLength)
        : core::AttributeDefinition(name, memberId, transient),
          mHasDefault(hasDefault),
          mDefault(defaultValue),
          mFurtherText(furtherText),
          mMinimumLength(minimumLength),
          mMaximumLength(maximumLength)
    {
    }
    base::core::SmartPtr<core::Type> getType() override { return valueTypeOf("string"); }
    bool hasDefaultValue() const override { return mHasDefault; }
    bool isDefaultValue(core::ModelObject* object) override { return getValue(object).equals(mDefault); }
    void resetToDefault(core::ModelObject* object) override { storeValue(object, mDefault); }
    base::core::SmartPtr<base::core::Object> getValueObject(core::ModelObject* object) override
    {
        return base::core::SmartPtr<base::core::Object>(new base::core::Value<base::core::String>(getValue(object)));
    }
    virtual const base::core::String& getDefaultValue() const { return mDefault; }
    virtual uint64_t getMinimumLength() const { return mMinimumLength; }
    virtual uint64_t getMaximumLength() const { return mMaximumLength; }
    virtual void publishValue(core::ModelObject* object, const base::core::String& value) { cannotChange(getName()); }
    virtual void applyValue(core::ModelObject* object, const base::core::String& value) { cannotChange(getName()); }
    virtual base::core::String getValue(core::ModelObject* object) = 0;
    virtual void storeValue(core::ModelObject* object, const base::core::String& value) = 0;

private:
    bool mHasDefault;
    base::core::String mDefault;
    base::core::String mFurtherText;
    uint64_t mMinimumLength;
    uint64_t mMaximumLength;
};

class UUIDAttributeDefinition : public core::UUIDAttributeDefinition {
public:
    using core::UUIDAttributeDefinition::UUIDAttributeDefinition;
    base::core::SmartPtr<base::core::Object> getValueObject(core::ModelObject* object) override
    {
        return base::core::SmartPtr<base::core::Object>(new base::core::Value<base::core::UUID>(getValue(object)));
    }
    virtual base::core::UUID getValue(core::ModelObject* object) = 0;
    virtual void publishValue(core::ModelObject* object, const base::core::UUID& value) { cannotChange(getName()); }
    virtual void applyValue(core::ModelObject* object, const base::core::UUID& value) { cannotChange(getName()); }
    virtual void storeValue(core::ModelObject* object, const base::core::UUID& value) = 0;
};

class EnumAttributeDefinition : public core::AttributeDefinition {
public:
    using core::AttributeDefinition::AttributeDefinition;
    base::core::SmartPtr<core::Type> getType() override { return getEnumDefinition()->getValueType(); }
    bool hasDefaultValue() const override { return getDefaultValue() != nullptr; }
    bool isDefaultValue(core::ModelObject* object) override
    {
        core::EnumValueDefinition* wanted = getDefaultValue();
        return wanted && wanted->getValue() == getValue(object);
    }
    void resetToDefault(core::ModelObject* object) override
    {
        core::EnumValueDefinition* wanted = getDefaultValue();
        storeValue(object, wanted ? wanted->getValue() : getEnumDefinition()->getValueAt(0)->getValue());
    }
    base::core::SmartPtr<base::core::Object> getValueObject(core::ModelObject* object) override
    {
        return base::core::SmartPtr<base::core::Object>(getValue(object));
    }
    virtual core::EnumValue* getValue(core::ModelObject* object) = 0;
    virtual core::EnumDefinition* getEnumDefinition() const = 0;
    virtual void applyValue(core::ModelObject* object, core::EnumValue* value) { cannotChange(getName()); }
    virtual core::EnumValueDefinition* getDefaultValue() const { return nullptr; }
    virtual void storeValue(core::ModelObject* object, core::EnumValue* value) = 0;
};

// The array kinds: the value is a vector inside the object.
template <class T>
class ArrayDefinition : public core::AttributeDefinition {
public:
    using Element = T;
    using core::AttributeDefinition::AttributeDefinition;
    base::core::SmartPtr<core::Type> getType() override { return nullptr; }
    bool hasDefaultValue() const override { return false; }
    bool isDefaultValue(core::ModelObject* object) override { return false; }
    void resetToDefault(core::ModelObject* object) override { getValueReference(object).clear(); }
    base::core::SmartPtr<base::core::Object> getValueObject(core::ModelObject* object) override
    {
        auto* vector = new base::core::Vector<T>();
        for (const T& element : getValueReference(object)) {
            vector->add(element);
        }
        return base::core::SmartPtr<base::core::Object>(vector);
    }
    virtual void publishValue(core::ModelObject* object, const std::vector<T>& value) { cannotChange(getName()); }
    virtual void applyValue(core::ModelObject* object, const std::vector<T>& value) { cannotChange(getName()); }
    virtual std::vector<T>& getValueReference(core::ModelObject* object) = 0;
};

class ByteArrayAttributeDefinition : public ArrayDefinition<uint8_t> {
    using ArrayDefinition::ArrayDefinition;
};
class BoolArrayAttributeDefinition : public ArrayDefinition<bool> {
    using ArrayDefinition::ArrayDefinition;
};
class Int16ArrayAttributeDefinition : public ArrayDefinition<int16_t> {
    using ArrayDefinition::ArrayDefinition;
};
class Int32ArrayAttributeDefinition : public ArrayDefinition<int32_t> {
    using ArrayDefinition::ArrayDefinition;
};
class Int64ArrayAttributeDefinition : public ArrayDefinition<int64_t> {
    using ArrayDefinition::ArrayDefinition;
};
class FloatArrayAttributeDefinition : public ArrayDefinition<float> {
    using ArrayDefinition::ArrayDefinition;
};
class DoubleArrayAttributeDefinition : public ArrayDefinition<double> {
    using ArrayDefinition::ArrayDefinition;
};
class StringArrayAttributeDefinition : public ArrayDefinition<base::core::String> {
    using ArrayDefinition::ArrayDefinition;
};

// Holders: one attribute of one object.
template <class Definition>
class Holder : public core::Attribute {
public:
    Holder(core::ModelObject* owner, Definition* definition) : core::Attribute(owner, definition) {}
};

} // namespace modrix::gen::pending
