// Protocol values on the wire: every kind of the conversion table survives
// the compact binary form, and the array kinds that only the protocol uses
// have the byte layout the peer expects.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/FatalStop.h"
#include "ProtocolValueFixture.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/ReadInfo.h"
#include "modrix/io/CannotConvertTypeException.h"
#include "modrix/io/TypeIdentifier.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/protocol/BoolArrayProtocolValue.h"
#include "modrix/protocol/Int16ArrayProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/Int64ArrayProtocolValue.h"
#include "modrix/protocol/ModrixProtocolModule.h"
#include "modrix/protocol/ObjectProtocolValue.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolValue.h"

namespace modrix::protocol::test {
namespace {

std::vector<uint8_t> bytesOf(core::ModelObject* object)
{
    std::vector<uint8_t> bytes;
    SmartPtr<core::CompactBinaryObjectOutput> output(
        new core::CompactBinaryObjectOutput(new base::core::VectorOutputStream(&bytes)));
    object->write(*output, core::WriteOptions::nonTransientProperties);
    output->flush();
    return bytes;
}

// Read as the connection reads a message: any class of the protocol model.
SmartPtr<ProtocolValue> readValue(const std::vector<uint8_t>& bytes)
{
    core::ClassDefinition* anyClass = ProtocolModel::getInstance()->getCoreModule()->getObjectClass();
    SmartPtr<core::ModelObject> object = anyClass->readObjectFromData(bytes, core::ReadOptions::nonTransientProperties);
    return SmartPtr<ProtocolValue>(dynamic_cast<ProtocolValue*>(object.get()));
}

// A receiver whose document model is, for the test, the protocol model
// itself: any model with concrete classes will do.
class DocumentClient final : public ClientOrServer {
public:
    core::ModelObject* getObjectById(uint32_t id) override { return nullptr; }
    core::Model* getModel() override { return ProtocolModel::getInstance(); }
    core::ReadOptions* getReadOptions() override { return core::ReadOptions::nonTransientProperties; }
};

SmartPtr<ProtocolValue> objectValueWith(const std::vector<uint8_t>& data)
{
    ProtocolModel::getInstance();
    SmartPtr<core::ModelObject> value(ModrixProtocolModule::instance->objectProtocolValueClass->newInstance());
    auto* objectData = static_cast<core::ByteArrayAttributeDefinition*>(
        value->getClassDefinition()->getMember(String("object_data")));
    objectData->getValueReference(value.get()) = std::vector<unsigned char>(data.begin(), data.end());
    return SmartPtr<ProtocolValue>(static_cast<ProtocolValue*>(value.get()));
}

TEST(ProtocolValueWireTest, ObjectDataReadsAsANewObjectOfTheReceiversModel)
{
    DocumentClient client;
    SmartPtr<Object> five(new base::core::Int32(5));
    SmartPtr<ProtocolValue> carried = ProtocolValue::createFromObject(five.get(), &client);
    SmartPtr<ProtocolValue> value = objectValueWith(bytesOf(carried.get()));

    SmartPtr<Object> object = value->getValueAsObject(&client);
    auto* read = dynamic_cast<Int32ProtocolValue*>(object.get());
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, carried.get());
    EXPECT_EQ(read->getValue(), 5);
}

TEST(ProtocolValueWireTest, ObjectDataThatDoesNotReadStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DocumentClient client;
    SmartPtr<ProtocolValue> value = objectValueWith({0, 0, 0x10, 0x92});
    QUONTA_EXPECT_FATAL_STOP(
        value->getValueAsObject(&client),
        "Illegal state: Could not read object value sent by server: Unknown class id: 4242");
}

TEST(ProtocolValueWireTest, EveryKindReadsBackAsTheSameValue)
{
    FakeClient client;
    for (const ConversionRow& row : conversionRows(client)) {
        SCOPED_TRACE(row.name);
        SmartPtr<Object> original = row.make();
        SmartPtr<ProtocolValue> sent = ProtocolValue::createFromObject(original.get(), &client);
        std::vector<uint8_t> bytes = bytesOf(sent.get());
        SmartPtr<ProtocolValue> received = readValue(bytes);
        ASSERT_NE(received.get(), nullptr);
        EXPECT_EQ(received->getClassDefinition(), sent->getClassDefinition());
        EXPECT_TRUE(row.same(received->getValueAsObject(&client)));
        EXPECT_EQ(bytesOf(received.get()), bytes) << "written again byte for byte";
    }
}

TEST(ProtocolValueWireTest, ProtocolArraysHaveTheirByteLayout)
{
    ProtocolModel::getInstance();
    std::vector<bool> nine(9, false);
    nine[0] = true;
    nine[8] = true;
    struct Row {
        const char* name;
        SmartPtr<ProtocolValue> value;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Row> rows = {
        // class id 68, count 0, nothing else
        {"empty int64 array", Int64ArrayProtocolValue::create({}), {0, 0, 0, 0x44, 0, 0, 0, 0}},
        // class id 68, count 1, one big-endian element
        {"int64 array", Int64ArrayProtocolValue::create({-2}),
         {0, 0, 0, 0x44, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        // class id 91, count 1, -2 in two bytes
        {"int16 array", Int16ArrayProtocolValue::create({-2}), {0, 0, 0, 0x5B, 0, 0, 0, 1, 0xFF, 0xFE}},
        // class id 17, count 9 bits, first element in the top bit, the ninth
        // in the top bit of the second byte, the rest zero
        {"bool array of 9", BoolArrayProtocolValue::create(nine), {0, 0, 0, 0x11, 0, 0, 0, 9, 0x80, 0x80}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bytesOf(row.value.get()), row.bytes);
        SmartPtr<ProtocolValue> back = readValue(row.bytes);
        ASSERT_NE(back.get(), nullptr);
        EXPECT_EQ(bytesOf(back.get()), row.bytes);
    }
}

// There is no widening between array kinds: a member reads only its own
// wire type.
TEST(ProtocolValueWireTest, AnArrayMemberRefusesAnotherArrayWireType)
{
    ProtocolModel::getInstance();
    struct Row {
        const char* name;
        SmartPtr<ProtocolValue> value;
        const modrix::io::TypeIdentifier* wireType;
    };
    const std::vector<Row> rows = {
        {"int32[] into int64[]", Int64ArrayProtocolValue::create({}), modrix::io::types::int32ArrayType},
        {"int64[] into int16[]", Int16ArrayProtocolValue::create({}), modrix::io::types::int64ArrayType},
        {"int16[] into bool[]", BoolArrayProtocolValue::create({}), modrix::io::types::int16ArrayType},
    };
    const std::vector<uint8_t> oneElement = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPtr<core::CompactBinaryObjectInput> input(new core::CompactBinaryObjectInput(
            new base::core::VectorInputStream(&oneElement), ProtocolModel::getInstance(),
            core::ReadOptions::nonTransientProperties));
        SmartPtr<core::ReadInfo> info(new core::ReadInfo());
        auto* member =
            static_cast<core::PropertyDefinition*>(row.value->getClassDefinition()->getMember(String("value")));
        EXPECT_THROW(member->readValue(*input, core::ReadOptions::nonTransientProperties, *info, row.wireType,
                                       row.value.get()),
                     modrix::io::CannotConvertTypeException);
    }
}

TEST(ProtocolValueWireTest, ArrayValuesAreCopiesThatNoLaterChangeReaches)
{
    ProtocolModel::getInstance();
    SmartPtr<Int64ArrayProtocolValue> value = Int64ArrayProtocolValue::create({1, 2});
    auto* member = static_cast<core::Int64ArrayAttributeDefinition*>(
        value->getClassDefinition()->getMember(String("value")));

    SmartPtr<Object> box = value->getValueAsObject(nullptr);
    member->getValueReference(value.get()).push_back(3);
    EXPECT_EQ(as<Vector<long long>>(box)->getElements(), (std::vector<long long>{1, 2}));

    member->copyValue(value.get(), value.get(), nullptr, nullptr);
    EXPECT_EQ(member->getValueReference(value.get()), (std::vector<long long>{1, 2, 3}));
}

// The protocol's own array members are never changed after a value is built.
TEST(ProtocolValueWireTest, ChangingAProtocolArrayMemberStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProtocolModel::getInstance();
    SmartPtr<Int64ArrayProtocolValue> int64s = Int64ArrayProtocolValue::create({1});
    auto* int64Member = static_cast<core::Int64ArrayAttributeDefinition*>(
        int64s->getClassDefinition()->getMember(String("value")));
    QUONTA_EXPECT_FATAL_STOP(
        int64Member->applyValue(int64s.get(), {2}),
        "Illegal state: The value of the value attribute cannot be changed");
    SmartPtr<Int16ArrayProtocolValue> int16s = Int16ArrayProtocolValue::create({1});
    auto* int16Member = static_cast<core::Int16ArrayAttributeDefinition*>(
        int16s->getClassDefinition()->getMember(String("value")));
    QUONTA_EXPECT_FATAL_STOP(
        int16Member->publishValue(int16s.get(), {2}),
        "Illegal state: The value of the value attribute cannot be changed");
}

} // namespace
} // namespace modrix::protocol::test
