#pragma once

// Boxed primitive values: immutable Objects holding one value each, used wherever
// a value has to travel as an object (attribute values, protocol values,
// operation arguments). Immutable, so any thread may share them.

#include "base/core/Object.h"

#include <cstdint>
#include <type_traits>

namespace base::core {

namespace detail {
template <class T>
union NoDestroy;
} // namespace detail

class PrimitiveValue : public Object {
protected:
    constexpr PrimitiveValue() noexcept = default;
    constexpr explicit PrimitiveValue(int32_t initialCount) noexcept : Object(initialCount) {}
};

class Number : public PrimitiveValue {
public:
    virtual double toDouble() const = 0;
    virtual float toFloat() const = 0;
    // A new box of the same class holding the negated value, count 0 (wrap it in
    // a SmartPtr). Integers wrap around; reals flip the sign bit only.
    virtual Number* negate() const = 0;

protected:
    constexpr Number() noexcept = default;
};

class Integer : public Number {
public:
    // The value sign-extended or truncated (low bits kept) to the width.
    virtual int64_t toInt64() const = 0;
    virtual int32_t toInt32() const = 0;
    virtual int16_t toInt16() const = 0;
    virtual int8_t toInt8() const = 0;

protected:
    constexpr Integer() noexcept = default;
};

class Real : public Number {
protected:
    constexpr Real() noexcept = default;
};

// A truth value. Exactly two shared instances exist, alive for the whole process;
// code that boxes a truth value hands out one of them instead of allocating.
class BoolObject : public PrimitiveValue {
public:
    static BoolObject* const TRUE_OBJECT;
    static BoolObject* const FALSE_OBJECT;

    // The shared instance for `value`.
    static BoolObject* valueOf(bool value) noexcept { return value ? TRUE_OBJECT : FALSE_OBJECT; }

    bool getValue() const noexcept { return mValue; }
    // The shared String "true" or "false".
    String toString() const override;

private:
    template <class T>
    friend union detail::NoDestroy;

    // Only the two shared instances exist; each holds one reference of its own.
    constexpr explicit BoolObject(bool value) noexcept : PrimitiveValue(1), mValue(value) {}

    bool mValue;
};

namespace detail {
template <class Self, class Base, class T>
class IntegerBox : public Base {
public:
    constexpr explicit IntegerBox(T value) noexcept : mValue(value) {}
    T getValue() const noexcept { return mValue; }
    double toDouble() const override { return static_cast<double>(mValue); }
    float toFloat() const override { return static_cast<float>(mValue); }
    int64_t toInt64() const override { return static_cast<int64_t>(mValue); }
    int32_t toInt32() const override { return static_cast<int32_t>(mValue); }
    int16_t toInt16() const override { return static_cast<int16_t>(mValue); }
    int8_t toInt8() const override { return static_cast<int8_t>(mValue); }
    Number* negate() const override
    {
        // Unsigned arithmetic: the most negative value negates to itself.
        using U = std::make_unsigned_t<T>;
        return new Self(static_cast<T>(U(0) - static_cast<U>(mValue)));
    }

private:
    T mValue;
};
} // namespace detail

class Int8 : public detail::IntegerBox<Int8, Integer, int8_t> {
public:
    using IntegerBox::IntegerBox;
    String toString() const override;
};

class Int16 : public detail::IntegerBox<Int16, Integer, int16_t> {
public:
    using IntegerBox::IntegerBox;
    String toString() const override;
};

class Int32 : public detail::IntegerBox<Int32, Integer, int32_t> {
public:
    using IntegerBox::IntegerBox;
    String toString() const override;
};

class Int64 : public detail::IntegerBox<Int64, Integer, int64_t> {
public:
    using IntegerBox::IntegerBox;
    String toString() const override;
};

class Float : public Real {
public:
    constexpr explicit Float(float value) noexcept : mValue(value) {}
    float getValue() const noexcept { return mValue; }
    double toDouble() const override { return mValue; }
    float toFloat() const override { return mValue; }
    Number* negate() const override;
    // "%g", then ".0" when the text has no ".".
    String toString() const override;

private:
    float mValue;
};

class Double : public Real {
public:
    constexpr explicit Double(double value) noexcept : mValue(value) {}
    double getValue() const noexcept { return mValue; }
    double toDouble() const override { return mValue; }
    float toFloat() const override { return static_cast<float>(mValue); }
    Number* negate() const override;
    // "%g", then ".0" when the text has no ".".
    String toString() const override;

private:
    double mValue;
};

} // namespace base::core
