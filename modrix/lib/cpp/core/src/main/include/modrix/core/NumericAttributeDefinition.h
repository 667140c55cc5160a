#pragma once

#include <cmath>
#include <type_traits>

#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {

// The common part of the int32, int64, float and double attribute
// definitions: a boxed default, minimum and maximum, each null for none.
class NumericAttributeDefinition : public AttributeDefinition {
public:
    using AttributeDefinition::AttributeDefinition;

    // Any thread. Whether two values of a number attribute are the same value:
    // a NaN equals only a NaN, so a value that becomes or stops being NaN is a
    // change. Generated `applyValue` and every change comparison use this.
    template <class T>
    static bool isSameValue(T left, T right) noexcept
    {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(left) || std::isnan(right)) {
                return std::isnan(left) && std::isnan(right);
            }
        }
        return left == right;
    }

protected:
    // Both compared as double: equal when neither is less than the other, and
    // two NaNs are equal while a NaN and a number are not.
    static bool sameAsDouble(double value, double wanted) noexcept
    {
        if (std::isnan(value) || std::isnan(wanted)) {
            return std::isnan(value) && std::isnan(wanted);
        }
        return !(value < wanted) && !(wanted < value);
    }
};

class IntegerAttributeDefinition : public NumericAttributeDefinition {
public:
    using NumericAttributeDefinition::NumericAttributeDefinition;
};

class RealAttributeDefinition : public NumericAttributeDefinition {
public:
    using NumericAttributeDefinition::NumericAttributeDefinition;
};

namespace detail {

// The shared shape of the four number definitions. `T` is the stored type,
// `ValueBox` the box `getValueObject` makes, `LimitBox` the box of default
// and limits, `PrimitiveTypeClass` the value's primitive type.
template <class T, class ValueBox, class LimitBox, class PrimitiveTypeClass, class Base>
class NumberAttributeDefinition : public Base {
public:
    using ValueTypeOf = T;
    using LimitBoxOf = LimitBox;

    NumberAttributeDefinition(const base::core::String& name, int32_t memberId, bool transient,
                              LimitBox* defaultValue = nullptr, LimitBox* minimum = nullptr, LimitBox* maximum = nullptr)
        : Base(name, memberId, transient), mDefaultValue(defaultValue), mMinimum(minimum), mMaximum(maximum)
    {
    }

    // Any thread. The process-wide value type of the number.
    base::core::SmartPtr<Type> getType() override
    {
        return base::core::SmartPtr<Type>(AttributeDefinition::sharedValueType<PrimitiveTypeClass>());
    }
    bool hasDefaultValue() const override { return getDefaultValue() != nullptr; }
    // Owner's thread. Compared as double (two int64 values that round alike
    // count as equal); false without a default.
    bool isDefaultValue(ModelObject* object) override
    {
        LimitBox* wanted = getDefaultValue();
        return wanted && NumericAttributeDefinition::sameAsDouble(static_cast<double>(getValue(object)),
                                                                  wanted->toDouble());
    }
    // Owner's thread. Stores the default, or 0.
    void resetToDefault(ModelObject* object) override
    {
        LimitBox* wanted = getDefaultValue();
        storeValue(object, wanted ? limitValue(wanted) : T(0));
    }
    // Owner's thread. A new box of the value.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override
    {
        return base::core::SmartPtr<base::core::Object>(new ValueBox(getValue(object)));
    }
    // Owner's thread. Accepts a box of this type or, for reals, any number.
    void setValueObject(ModelObject* object, base::core::Object* value) override
    {
        if (auto* box = dynamic_cast<ValueBox*>(value)) {
            publishValue(object, box->getValue());
            return;
        }
        if constexpr (std::is_floating_point_v<T>) {
            if (auto* number = dynamic_cast<base::core::Number*>(value)) {
                publishValue(object, static_cast<T>(number->toDouble()));
                return;
            }
        } else {
            if (auto* integer = dynamic_cast<base::core::Integer*>(value)) {
                publishValue(object, static_cast<T>(integer->toInt64()));
                return;
            }
        }
        this->wrongBox(value, "a number");
    }
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                   ModelObject* cloneRoot) override
    {
        storeValue(target, getValue(source));
    }

    // Any thread. Null for none.
    virtual LimitBox* getDefaultValue() const { return mDefaultValue.get(); }
    virtual LimitBox* getMinimum() const { return mMinimum.get(); }
    virtual LimitBox* getMaximum() const { return mMaximum.get(); }
    // Owner's thread. The value in the object's field (generated).
    virtual T getValue(ModelObject* object) = 0;
    // Owner's thread. Writes the field and nothing else (generated).
    virtual void storeValue(ModelObject* object, T value) = 0;
    // Owner's thread. Engine-made change: queue it for the peer, then store.
    // Generated where the schema allows; this version stops the process.
    virtual void publishValue(ModelObject* object, T value) { this->valueCannotBeChanged(__FILE__, __LINE__); }
    // Owner's thread. Change from the peer: store (or call the model's setter)
    // only when the value differs (`isSameValue`). Generated where the schema
    // allows; this version stops the process.
    virtual void applyValue(ModelObject* object, T value) { this->valueCannotBeChanged(__FILE__, __LINE__); }

    // Any thread. A limit or default box as the attribute's own type.
    static T limitValue(LimitBox* box)
    {
        if constexpr (std::is_same_v<T, float>) {
            return box->toFloat();
        } else if constexpr (std::is_same_v<T, double>) {
            return box->toDouble();
        } else {
            return box->getValue();
        }
    }

private:
    base::core::SmartPtr<LimitBox> mDefaultValue;
    base::core::SmartPtr<LimitBox> mMinimum;
    base::core::SmartPtr<LimitBox> mMaximum;
};

} // namespace detail

} // namespace modrix::core
