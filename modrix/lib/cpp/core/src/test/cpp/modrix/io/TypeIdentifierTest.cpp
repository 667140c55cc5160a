/*
 * Checks how type identifiers turn stored values into the types a caller asks for. Most tests
 * write one value through the compact writer, open a reader on the same bytes and call a method of
 * the identifier that matches what was written. The test names the stored type itself instead of
 * reading it from the bytes. Tables drive the accepted conversions, the refused ones and the
 * skipping of values, while the lookup by name is checked without any stream.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/UUID.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/Model.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/io/CannotConvertTypeException.h"
#include "modrix/io/InvalidUUIDException.h"
#include "modrix/io/TypeIdentifier.h"

namespace modrix::io {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<uint8_t>;

// One value written by the compact writer, then a reader positioned on it.
class Value {
public:
    // The write runs to its end before the reader is built over the same vector, so the first read
    // sees complete bytes. The input stream is given the address of mBytes, which therefore has to
    // outlive it; being declared first, mBytes is destroyed last.
    explicit Value(const std::function<void(ObjectOutput&)>& write)
    {
        SmartPtr<base::core::VectorOutputStream> out(new base::core::VectorOutputStream(&mBytes));
        SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(out.get()));
        write(*output);
        mModel = new modrix::core::Model();
        mStream = new base::core::VectorInputStream(&mBytes);
        mInput = new modrix::core::CompactBinaryObjectInput(mStream.get(), mModel.get(),
                                                            modrix::core::ReadOptions::allProperties);
    }
    ObjectInput& input() { return *mInput; }
    // True when nothing of the written bytes is left.
    bool consumed()
    {
        // A count of 0 from a one-byte read means the end of the bytes. If a byte is left, this
        // call takes it, so ask only once the value has been read or skipped.
        uint8_t byte;
        return mStream->read(&byte, 1) == 0;
    }

private:
    Bytes mBytes;
    SmartPtr<modrix::core::Model> mModel;
    SmartPtr<base::core::VectorInputStream> mStream;
    SmartPtr<modrix::core::CompactBinaryObjectInput> mInput;
};

TEST(TypeIdentifierTest, ForNameFindsExactlyTheSharedInstances)
{
    // The exact count is pinned, so adding or removing an identifier has to be matched here.
    ASSERT_EQ(TypeIdentifier::all().size(), 23u);
    for (const TypeIdentifier* identifier : TypeIdentifier::all()) {
        // Pointers are compared, not names: the lookup has to return the very instance that all()
        // lists. The refusal test relies on the same identity when it compares getFromType() with
        // the stored type.
        EXPECT_EQ(TypeIdentifier::forName(identifier->getName()), identifier);
    }
    EXPECT_EQ(TypeIdentifier::forName(String("UUID")), types::uuidType);
    EXPECT_EQ(TypeIdentifier::forName(String("map<string,object>")), types::stringToObjectMapType);
    // Lookup is case-sensitive, as UUID is found and uuid is not. A name that matches nothing
    // gives null, not an exception, so callers have to check the result.
    EXPECT_EQ(TypeIdentifier::forName(String("uuid")), nullptr);
    EXPECT_EQ(TypeIdentifier::forName(String()), nullptr);
    EXPECT_EQ(TypeIdentifier::forName(String("int8")), nullptr);
    // The order of all() is pinned at both ends.
    EXPECT_EQ(TypeIdentifier::all().front(), types::byteType);
    EXPECT_EQ(TypeIdentifier::all().back(), types::stringToObjectMapType);
}

// One row of the conversion table: write puts a value down, stored is the identifier matching it,
// and read asks that identifier for another type. The expected result is text so that rows with
// different result types fit one table.
struct Conversion {
    const char* what;
    std::function<void(ObjectOutput&)> write;
    const TypeIdentifier* stored;
    std::function<std::string(const TypeIdentifier&, ObjectInput&)> read;
    std::string expected;
};

// These adapters bring the readAs methods to one signature with a text result. std::to_string
// prints floating-point values with six decimals, which is why -2 read as a double is expected as
// -2.000000.
std::string asInt32(const TypeIdentifier& t, ObjectInput& in) { return std::to_string(t.readAsInt32(in)); }
std::string asInt64(const TypeIdentifier& t, ObjectInput& in) { return std::to_string(t.readAsInt64(in)); }
std::string asDouble(const TypeIdentifier& t, ObjectInput& in) { return std::to_string(t.readAsDouble(in)); }
std::string asFloat(const TypeIdentifier& t, ObjectInput& in) { return std::to_string(t.readAsFloat(in)); }
std::string asString(const TypeIdentifier& t, ObjectInput& in) { return t.readAsString(in).toStdString(); }
std::string asBool(const TypeIdentifier& t, ObjectInput& in) { return t.readAsBool(in) ? "true" : "false"; }
std::string asUUID(const TypeIdentifier& t, ObjectInput& in) { return t.readAsUUID(in).toString().toStdString(); }

TEST(TypeIdentifierTest, ConvertsStoredValuesToTheAskedType)
{
    // Some rows sit on an edge. 16777217 is 2^24 + 1, which a float cannot hold, so it is expected
    // as 16777216: widening to float may round. INT32_MIN stored as int64 still fits int32 and is
    // accepted, while one less is refused in the next test. As text, a float 3 becomes 3.0 and a
    // million becomes 1e+06.0, so in these rows the suffix .0 follows a text without a point even
    // after an exponent.
    const Conversion cases[] = {
        {"byte -1 sign-extends", [](auto& o) { o.writeByte(-1); }, types::byteType, asInt32, "-1"},
        {"byte to int64", [](auto& o) { o.writeByte(-3); }, types::byteType, asInt64, "-3"},
        {"int16 -2 to double", [](auto& o) { o.writeInt16(-2); }, types::int16Type, asDouble, "-2.000000"},
        {"int32 to int64", [](auto& o) { o.writeInt32(-7); }, types::int32Type, asInt64, "-7"},
        {"int32 to float", [](auto& o) { o.writeInt32(16777217); }, types::int32Type, asFloat, "16777216.000000"},
        {"int64 min of int32", [](auto& o) { o.writeInt64(INT32_MIN); }, types::int64Type, asInt32, "-2147483648"},
        {"int64 to double", [](auto& o) { o.writeInt64(5); }, types::int64Type, asDouble, "5.000000"},
        {"bool to int32", [](auto& o) { o.writeBool(true); }, types::boolType, asInt32, "1"},
        {"bool to string", [](auto& o) { o.writeBool(false); }, types::boolType, asString, "false"},
        {"bool true to string", [](auto& o) { o.writeBool(true); }, types::boolType, asString, "true"},
        {"bool to double", [](auto& o) { o.writeBool(true); }, types::boolType, asDouble, "1.000000"},
        {"float 3 to string", [](auto& o) { o.writeFloat(3.0f); }, types::floatType, asString, "3.0"},
        {"float 2.5 to string", [](auto& o) { o.writeFloat(2.5f); }, types::floatType, asString, "2.5"},
        {"float widened", [](auto& o) { o.writeFloat(0.5f); }, types::floatType, asDouble, "0.500000"},
        {"double 0.1 to string", [](auto& o) { o.writeDouble(0.1); }, types::doubleType, asString, "0.1"},
        {"double million to string", [](auto& o) { o.writeDouble(1e6); }, types::doubleType, asString, "1e+06.0"},
        {"double narrowed", [](auto& o) { o.writeDouble(0.25); }, types::doubleType, asFloat, "0.250000"},
        {"string itself", [](auto& o) { o.writeString(String("x")); }, types::stringType, asString, "x"},
        {"string parsed as UUID",
         [](auto& o) { o.writeString(String("00010203-0405-0607-0809-0a0b0c0d0e0f")); },
         types::stringType, asUUID, "00010203-0405-0607-0809-0a0b0c0d0e0f"},
        {"bool itself", [](auto& o) { o.writeBool(true); }, types::boolType, asBool, "true"},
    };
    for (const Conversion& c : cases) {
        // A fresh Value for each row, because reading uses up the bytes.
        Value value(c.write);
        EXPECT_EQ(c.read(*c.stored, value.input()), c.expected) << c.what;
    }
}

// One row of the refusal table. The read function still returns text, but that result is never
// looked at, since the call is expected to throw the given message.
struct Refusal {
    const char* what;
    std::function<void(ObjectOutput&)> write;
    const TypeIdentifier* stored;
    std::function<std::string(const TypeIdentifier&, ObjectInput&)> read;
    const char* message;
};

TEST(TypeIdentifierTest, RefusesConversionsItDoesNotOffer)
{
    // The two int64 rows lie just outside int32: 2147483648 is one above its maximum and
    // -2147483649 one below its minimum. The string row shows that conversions are not symmetric:
    // a bool can be read as a string, but the string "true" is not parsed as a bool.
    const Refusal cases[] = {
        {"int64 above int32", [](auto& o) { o.writeInt64(2147483648LL); }, types::int64Type, asInt32,
         "Cannot convert a value from type int64 to type int32."},
        {"int64 below int32", [](auto& o) { o.writeInt64(-2147483649LL); }, types::int64Type, asInt32,
         "Cannot convert a value from type int64 to type int32."},
        {"float to int32", [](auto& o) { o.writeFloat(1); }, types::floatType, asInt32,
         "Cannot convert a value from type float to type int32."},
        {"string to bool", [](auto& o) { o.writeString(String("true")); }, types::stringType, asBool,
         "Cannot convert a value from type string to type bool."},
        {"int32 to string", [](auto& o) { o.writeInt32(1); }, types::int32Type, asString,
         "Cannot convert a value from type int32 to type string."},
        {"UUID to string", [](auto& o) { o.writeUUID(base::core::UUID()); }, types::uuidType, asString,
         "Cannot convert a value from type UUID to type string."},
    };
    for (const Refusal& c : cases) {
        Value value(c.write);
        // A plain try block rather than EXPECT_THROW, because the message and the source type of
        // the exception are examined too. ADD_FAILURE is reached only when the read returns
        // normally, and it lets the remaining rows run.
        try {
            c.read(*c.stored, value.input());
            ADD_FAILURE() << c.what;
        } catch (const CannotConvertTypeException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), c.message) << c.what;
            EXPECT_EQ(e.getFromType(), c.stored) << c.what;
        }
    }
    Value object([](auto& o) { o.writeNull(); });
    EXPECT_THROW(types::nullObjectType->readAsObjectReference(object.input()), CannotConvertTypeException);
    std::vector<int32_t> ints;
    // Arrays are not widened element by element: a stored byte array cannot be read as an int32
    // array, although a single byte can be read as an int32.
    Value bytes([](auto& o) { o.writeByteArray({1}); });
    EXPECT_THROW(types::byteArrayType->readAsInt32Array(bytes.input(), ints), CannotConvertTypeException);
}

TEST(TypeIdentifierTest, ATextThatIsNoUUIDIsRefusedWithTheText)
{
    // The text is a valid string value but too short for a UUID, so the refusal comes from parsing
    // and not from the type. The exception has to carry the text both inside its message and on
    // its own.
    Value value([](auto& o) { o.writeString(String("0123456789")); });
    try {
        types::stringType->readAsUUID(value.input());
        ADD_FAILURE();
    } catch (const InvalidUUIDException& e) {
        EXPECT_EQ(e.getMessage(), String("Invalid UUID 0123456789."));
        EXPECT_EQ(e.getText(), String("0123456789"));
    }
}

TEST(TypeIdentifierTest, SkippingConsumesExactlyOneValue)
{
    // Values of fixed size, values of variable length and nested ones are covered. The null object
    // writes no bytes at all, so skipping it has to work on an empty stream.
    const std::pair<const TypeIdentifier*, std::function<void(ObjectOutput&)>> cases[] = {
        {types::byteType, [](auto& o) { o.writeByte(1); }},
        {types::int64Type, [](auto& o) { o.writeInt64(1); }},
        {types::stringType, [](auto& o) { o.writeString(String("abc")); }},
        {types::uuidType, [](auto& o) { o.writeUUID(base::core::UUID()); }},
        {types::boolArrayType, [](auto& o) { o.writeBoolArray({true, true, false}); }},
        {types::stringArrayType, [](auto& o) { o.writeStringArray({String("a")}); }},
        {types::doubleArrayType, [](auto& o) { o.writeDoubleArray({1, 2}); }},
        {types::nullObjectType, [](auto&) {}},
        {types::objectListType,
         [](auto& o) {
             // Puts three different kinds of item into one list, so skipping has to step over each
             // kind and still find the end of the list.
             o.writeObjectListBegin();
             o.writeNull();
             o.writeObjectReference(1);
             o.writeExternalObjectReference(String("3"));
             o.writeObjectListEnd();
         }},
        {types::stringToObjectMapType,
         [](auto& o) {
             o.writeMapBegin();
             o.writeMapEnd();
         }},
    };
    for (const auto& [type, write] : cases) {
        Value value(write);
        // Skipping too little leaves bytes behind, which consumed() then reports as false.
        type->skipValue(value.input());
        EXPECT_TRUE(value.consumed()) << type->getName().toStdString();
    }
}

} // namespace
} // namespace modrix::io
