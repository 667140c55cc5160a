#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace base::core {
namespace {

std::string text(Object* box)
{
    SmartPtr<Object> held(box);
    return held->toString().toStdString();
}

std::string cInfinityText()
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", std::numeric_limits<double>::infinity());
    return buffer;
}

TEST(PrimitiveValueTest, TextForms)
{
    struct Row {
        Object* box;
        std::string expected;
    } rows[] = {
        {new Int8(-5), "-5"},
        {new Int16(-32768), "-32768"},
        {new Int32(std::numeric_limits<int32_t>::min()), "-2147483648"},
        {new Int64(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {new Int64(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {new Double(1.0), "1.0"},
        {new Double(0.5), "0.5"},
        {new Double(1e20), "1e+20.0"},
        {new Double(-2.0), "-2.0"},
        {new Double(std::numeric_limits<double>::infinity()), cInfinityText() + ".0"},
        {new Float(0.25f), "0.25"},
        {new Float(3.0f), "3.0"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(text(row.box), row.expected);
    }
}

TEST(PrimitiveValueTest, NegationWrapsIntegersAndFlipsTheSignOfReals)
{
    SmartPtr<Int32> minimum(new Int32(std::numeric_limits<int32_t>::min()));
    SmartPtr<Number> negatedMinimum(minimum->negate());
    ASSERT_NE(dynamic_cast<Int32*>(negatedMinimum.get()), nullptr);
    EXPECT_EQ(static_cast<Int32*>(negatedMinimum.get())->getValue(), std::numeric_limits<int32_t>::min());

    SmartPtr<Int8> eight(new Int8(-128));
    EXPECT_EQ(SmartPtr<Number>(eight->negate())->toDouble(), -128.0);

    SmartPtr<Number> negativeZero(SmartPtr<Float>(new Float(0.0f))->negate());
    ASSERT_NE(dynamic_cast<Float*>(negativeZero.get()), nullptr);
    EXPECT_TRUE(std::signbit(negativeZero->toFloat()));

    SmartPtr<Number> nan(SmartPtr<Double>(new Double(std::nan("")))->negate());
    ASSERT_NE(dynamic_cast<Double*>(nan.get()), nullptr);
    EXPECT_TRUE(std::isnan(nan->toDouble()));

    SmartPtr<Int64> big(new Int64(5));
    EXPECT_EQ(SmartPtr<Number>(big->negate())->toDouble(), -5.0);
    EXPECT_EQ(big->getValue(), 5); // boxes never change
}

TEST(PrimitiveValueTest, IntegerWidthsSignExtendOrKeepTheLowBits)
{
    SmartPtr<Int32> wide(new Int32(0x12345678));
    EXPECT_EQ(wide->toInt8(), 0x78);
    EXPECT_EQ(wide->toInt16(), 0x5678);
    EXPECT_EQ(wide->toInt64(), 0x12345678);
    SmartPtr<Int8> minusOne(new Int8(-1));
    EXPECT_EQ(minusOne->toInt64(), -1);
    EXPECT_EQ(minusOne->toInt32(), -1);
    SmartPtr<Int64> huge(new Int64(0x1'0000'0080LL));
    EXPECT_EQ(huge->toInt32(), 0x80);
    EXPECT_EQ(huge->toInt8(), -128);
}

TEST(PrimitiveValueTest, BoolsAreTheTwoSharedInstances)
{
    EXPECT_EQ(BoolObject::TRUE_OBJECT->toString().toStdString(), "true");
    EXPECT_EQ(BoolObject::FALSE_OBJECT->toString().toStdString(), "false");
    EXPECT_EQ(BoolObject::valueOf(true), BoolObject::TRUE_OBJECT);
    EXPECT_EQ(BoolObject::valueOf(false), BoolObject::FALSE_OBJECT);
    // The shared texts are shared too.
    EXPECT_EQ(BoolObject::TRUE_OBJECT->toString().getBuffer(), BoolObject::TRUE_OBJECT->toString().getBuffer());
    int32_t before = BoolObject::TRUE_OBJECT->getRefCount();
    EXPECT_GE(before, 1);
    for (int i = 0; i < 3; ++i) {
        SmartPtr<BoolObject> boxed(BoolObject::valueOf(true));
    }
    EXPECT_EQ(BoolObject::TRUE_OBJECT->getRefCount(), before);
    EXPECT_TRUE(BoolObject::TRUE_OBJECT->getValue());
}

} // namespace
} // namespace base::core
