#include <gtest/gtest.h>

#include "support/FatalStop.h"
#include "ProtocolValueFixture.h"
#include "base/core/BlockPool.h"
#include "base/core/SmallObjectPools.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/EnumValueProtocolValue.h"
#include "modrix/protocol/ListProtocolValue.h"
#include "modrix/protocol/NullProtocolValue.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/VoidProtocolValue.h"

namespace modrix::protocol::test {
namespace {

class ProtocolValueTest : public ::testing::Test {
protected:
    void SetUp() override { ProtocolModel::getInstance(); }

    SmartPtr<Object> roundTrip(Object* value)
    {
        SmartPtr<ProtocolValue> converted = ProtocolValue::createFromObject(value, &client);
        return converted->getValueAsObject(&client);
    }

    FakeClient client;
};

TEST_F(ProtocolValueTest, EachKindTurnsIntoItsClassAndBackIntoAnEqualValue)
{
    for (const ConversionRow& row : conversionRows(client)) {
        SCOPED_TRACE(row.name);
        SmartPtr<Object> original = row.make();
        SmartPtr<ProtocolValue> converted = ProtocolValue::createFromObject(original.get(), &client);
        EXPECT_EQ(converted->getClassDefinition()->getName().toStdString(), row.protocolClass);
        EXPECT_EQ(converted->getRefCount(), 1);
        EXPECT_TRUE(row.same(converted->getValueAsObject(&client)));
    }
}

TEST_F(ProtocolValueTest, NullAndVoidResolveToNull)
{
    SmartPtr<ProtocolValue> null = ProtocolValue::createFromObject(nullptr, &client);
    EXPECT_NE(dynamic_cast<NullProtocolValue*>(null.get()), nullptr);
    EXPECT_EQ(null->getValueAsObject(&client).get(), nullptr);
    SmartPtr<core::ModelObject> voidValue(ModrixProtocolModule::instance->voidProtocolValueClass->newInstance());
    EXPECT_EQ(static_cast<ProtocolValue*>(voidValue.get())->getValueAsObject(&client).get(), nullptr);
}

TEST_F(ProtocolValueTest, AListInsideAListResolvesToAVectorInsideAVector)
{
    SmartPtr<core::ModelObject> a = client.registerObject(7);
    SmartPtr<Vector<SmartPtr<core::ModelObject>>> objects(new Vector<SmartPtr<core::ModelObject>>({a, nullptr}));
    SmartPtr<ProtocolValue> inner = ProtocolValue::createFromObject(objects.get(), &client);
    SmartPtr<ListProtocolValue> outer = ListProtocolValue::create();
    outer->insertIntoValues(inner.get(), 0);

    SmartPtr<Object> nested = outer->getValueAsObject(&client);
    auto* outerVector = as<Vector<SmartPtr<Object>>>(nested);
    ASSERT_NE(outerVector, nullptr);
    ASSERT_EQ(outerVector->size(), 1);
    auto* innerVector = dynamic_cast<Vector<SmartPtr<Object>>*>(outerVector->get(0).get());
    ASSERT_NE(innerVector, nullptr);
    ASSERT_EQ(innerVector->size(), 2);
    EXPECT_EQ(innerVector->get(0).get(), a.get());
    EXPECT_EQ(innerVector->get(1).get(), nullptr);
}

TEST_F(ProtocolValueTest, TwoTrueValuesResolveToTheSameSharedObject)
{
    SmartPtr<Object> first = roundTrip(base::core::BoolObject::valueOf(true));
    SmartPtr<Object> second = BoolProtocolValue::create(true)->getValueAsObject(&client);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(roundTrip(base::core::BoolObject::valueOf(false)).get(), base::core::BoolObject::valueOf(false));
}

// What the peer sends is checked: a pointer, an enum name or an enum value id
// that the receiver lacks, and an enum name that names something other than
// an enumeration, resolve to null after a failed-assertion report.
TEST_F(ProtocolValueTest, UnresolvablePeerValuesAreReportedAndResolveToNull)
{
    AssertionRecorder recorder;
    struct Row {
        const char* name;
        std::function<SmartPtr<ProtocolValue>()> make;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"unknown object id",
         [this] {
             SmartPtr<core::ModelObject> unregistered(ModrixProtocolModule::instance->nullProtocolValueClass->newInstance());
             unregistered->setObjectId(42);
             return ProtocolValue::createFromObject(unregistered.get(), &client);
         },
         "No object found with id 42"},
        {"unknown enumeration", [] { return SmartPtr<ProtocolValue>(EnumValueProtocolValue::create(String("test_enums.size"), 3)); },
         "Unsupported operation: No enumeration named test_enums.size"},
        {"unknown value id", [] { return SmartPtr<ProtocolValue>(EnumValueProtocolValue::create(String("test_enums.color"), 4)); },
         "Unsupported operation: No value with id 4 in enumeration test_enums.color"},
        {"a class, not an enumeration", [] { return SmartPtr<ProtocolValue>(EnumValueProtocolValue::create(String("core.object"), 3)); },
         "Unsupported operation: No enumeration named core.object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AssertionRecorder::messages().clear();
        SmartPtr<ProtocolValue> value = row.make();
        EXPECT_EQ(value->getValueAsObject(&client).get(), nullptr);
        ASSERT_EQ(AssertionRecorder::messages().size(), 1u);
        EXPECT_EQ(AssertionRecorder::messages()[0], row.message);
    }
}

TEST_F(ProtocolValueTest, AnEnumNameAndNumberResolveToTheIdenticalEnumValue)
{
    SmartPtr<Object> back = EnumValueProtocolValue::create(String("test_enums.color"), 3)->getValueAsObject(&client);
    EXPECT_EQ(back.get(), red());
}

TEST_F(ProtocolValueTest, BoolAndDoubleValuesLiveInTheSmallObjectPools)
{
    // Pools set up once for this program; blocks made before stay on the heap
    // and go back there.
    static const bool poolsReady = [] {
        base::core::initSmallObjectPools(64, 64, 64, 64, 64, 64);
        return true;
    }();
    ASSERT_TRUE(poolsReady);
    SmartPtr<BoolProtocolValue> flag = BoolProtocolValue::create(true);
    SmartPtr<DoubleProtocolValue> number = DoubleProtocolValue::create(0.5);
    EXPECT_TRUE(base::core::getSmallObjectPool(sizeof(BoolProtocolValue))->contains(flag.get()));
    EXPECT_TRUE(base::core::getSmallObjectPool(sizeof(DoubleProtocolValue))->contains(number.get()));
    EXPECT_TRUE(as<base::core::Double>(number->getValueAsObject(&client))->getValue() == 0.5);
}

using ProtocolValueDeathTest = ProtocolValueTest;

TEST_F(ProtocolValueDeathTest, ValuesWithoutAProtocolFormStopTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class Counter final : public base::core::Int32 {
    public:
        Counter() : Int32(1) {}
    };
    SmartPtr<Object> subclass(new Counter());
    QUONTA_EXPECT_FATAL_STOP(
        ProtocolValue::createFromObject(subclass.get(), &client),
        "Illegal state: Cannot create a value object for an object of type .*Counter");
    SmartPtr<Object> bools(new Vector<bool>({true}));
    QUONTA_EXPECT_FATAL_STOP(
        ProtocolValue::createFromObject(bools.get(), &client),
        "Cannot create a value object for an object of type base::core::Vector<bool>");
}

} // namespace
} // namespace modrix::protocol::test
