#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TestModelFixture.h"
#include "TestSchema.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/UUID.h"
#include "base/core/VectorInputStream.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/Model.h"
#include "modrix/core/UnknownClassException.h"
#include "modrix/io/SerializationException.h"
#include "modrix/io/TypeIdentifier.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<uint8_t>;
namespace types = modrix::io::types;

bool rejectAll(PropertyDefinition*)
{
    return false;
}

// A vector stream that tells how far it has been read.
class CountingStream final : public base::core::VectorInputStream {
public:
    using VectorInputStream::VectorInputStream;
    std::size_t read(void* buffer, std::size_t count) override
    {
        const std::size_t n = VectorInputStream::read(buffer, count);
        consumed += n;
        return n;
    }
    std::size_t consumed = 0;
};

class CompactBinaryObjectInputTest : public test::TestModelFixture {
protected:
    void SetUp() override
    {
        TestModelFixture::SetUp();
        rejectingOptions = new ReadOptions(rejectAll);
    }

    CompactBinaryObjectInput& reader(const Bytes& data, ReadOptions* options = ReadOptions::allProperties)
    {
        bytes = data;
        stream = new CountingStream(&bytes);
        input = new CompactBinaryObjectInput(stream.get(), model.get(), options);
        return *input;
    }

    SmartPtr<ReadOptions> rejectingOptions;
    Bytes bytes;
    SmartPtr<CountingStream> stream;
    SmartPtr<CompactBinaryObjectInput> input;
};

TEST_F(CompactBinaryObjectInputTest, ReadsScalarsBigEndian)
{
    auto& in = reader({0xFF,                                            // byte
                       0x02,                                            // bool: any non-zero byte is true
                       0xFF, 0xFE,                                      // int16 -2
                       0x80, 0x00, 0x00, 0x00,                          // int32 min
                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,  // int64 -2
                       0x3F, 0x80, 0x00, 0x00,                          // float 1.0
                       0x3F, 0xF0, 0, 0, 0, 0, 0, 0,                    // double 1.0
                       0, 0, 0, 2, 'h', 'i',                            // string
                       0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    EXPECT_EQ(in.readByte(), -1);
    EXPECT_TRUE(in.readBool());
    EXPECT_EQ(in.readInt16(), -2);
    EXPECT_EQ(in.readInt32(), INT32_MIN);
    EXPECT_EQ(in.readInt64(), -2);
    EXPECT_EQ(in.readFloat(), 1.0f);
    EXPECT_EQ(in.readDouble(), 1.0);
    EXPECT_EQ(in.readString(), String("hi"));
    EXPECT_EQ(in.readUUID().toString(), String("00010203-0405-0607-0809-0a0b0c0d0e0f"));
    EXPECT_EQ(stream->consumed, bytes.size());
}

TEST_F(CompactBinaryObjectInputTest, ArraysAppendToTheCallersVector)
{
    auto& in = reader({0, 0, 0, 3, 0xA0,                 // bools true false true
                       0, 0, 0, 0x0A, 0xFF, 0xC0,        // ten trues
                       0, 0, 0, 0,                       // empty byte array
                       0, 0, 0, 2, 0xFF, 0xFE, 0, 3,     // int16 -2, 3
                       0, 0, 0, 1, 0, 0, 0, 1, 'a'});   // strings
    std::vector<bool> bools{false};
    in.readBoolArray(bools);
    EXPECT_EQ(bools, (std::vector<bool>{false, true, false, true}));
    std::vector<bool> tens;
    in.readBoolArray(tens);
    EXPECT_EQ(tens, std::vector<bool>(10, true));
    std::vector<uint8_t> empty{7};
    in.readByteArray(empty);
    EXPECT_EQ(empty, (std::vector<uint8_t>{7}));
    std::vector<int16_t> shorts;
    in.readInt16Array(shorts);
    EXPECT_EQ(shorts, (std::vector<int16_t>{-2, 3}));
    std::vector<String> strings;
    in.readStringArray(strings);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0], String("a"));
}

TEST_F(CompactBinaryObjectInputTest, ObjectWithNoAcceptedPropertiesIsItsMarkerAlone)
{
    // Two trees in turn: the reader is back at the top level after each.
    auto& in = reader({0, 0, 0, 100, 0, 0, 0, 4, 0, 0, 0, 9, 't', 'e', 's', 't', '.', 'n', 'o', 'd', 'e'},
                      rejectingOptions.get());
    const modrix::io::ClassIdentifier first = in.readObjectBegin();
    EXPECT_EQ(first.classId, 100);
    EXPECT_TRUE(first.className.isEmpty());
    EXPECT_TRUE(in.isAtObjectEnd());
    in.readObjectEnd();
    const modrix::io::ClassIdentifier second = in.readObjectBegin();
    EXPECT_EQ(second.classId, 0);
    EXPECT_EQ(second.className, String("test.node"));
    EXPECT_TRUE(in.isAtObjectEnd());
    in.readObjectEnd();
    EXPECT_EQ(stream->consumed, bytes.size());
}

TEST_F(CompactBinaryObjectInputTest, ListItemsAreTypedByTheirMarkers)
{
    // null, reference 2, external "7", object of class 100, end.
    auto& in = reader({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, '7', 0, 0, 0, 100, 0, 0, 0, 3},
                      rejectingOptions.get());
    in.readObjectListBegin();
    EXPECT_EQ(stream->consumed, 4u);
    ASSERT_FALSE(in.isAtObjectListEnd());
    EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::nullObjectType);
    // A null item reads no further than the next item's marker.
    EXPECT_EQ(stream->consumed, 8u);
    EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::objectReferenceType);
    EXPECT_EQ(in.readObjectReference(), 2u);
    EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::externalObjectReferenceType);
    EXPECT_EQ(in.readExternalObjectReference(), String("7"));
    EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::objectType);
    EXPECT_EQ(in.readObjectBegin().classId, 100);
    in.readObjectEnd();
    EXPECT_TRUE(in.isAtObjectListEnd());
    in.readObjectListEnd();
    EXPECT_EQ(stream->consumed, bytes.size());
}

TEST_F(CompactBinaryObjectInputTest, MapsEndOnAZeroFlag)
{
    auto& in = reader({0x01, 0, 0, 0, 1, 'k', 0, 0, 0, 100, 0x00, /* empty map */ 0x00}, rejectingOptions.get());
    in.readMapBegin();
    ASSERT_FALSE(in.isAtMapEnd());
    EXPECT_EQ(in.readMapKey(), String("k"));
    in.readObjectBegin();
    in.readObjectEnd();
    EXPECT_TRUE(in.isAtMapEnd());
    in.readMapEnd();
    in.readMapBegin();
    EXPECT_TRUE(in.isAtMapEnd());
    in.readMapEnd();
}

TEST_F(CompactBinaryObjectInputTest, MalformedInputEndsInTheFormsExceptions)
{
    // Ends inside an int64.
    EXPECT_THROW(reader({0, 0, 0, 0, 0, 0, 0}).readInt64(), base::core::EOSException);
    // An array count far beyond what follows is refused, not allocated.
    std::vector<int64_t> longs;
    EXPECT_THROW(reader({0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0}).readInt64Array(longs), modrix::io::SerializationException);
    std::vector<bool> bools;
    EXPECT_THROW(reader({0xFF, 0xFF, 0xFF, 0xFF, 0}).readBoolArray(bools), modrix::io::SerializationException);
    // A class id the model does not hold.
    EXPECT_THROW(reader({0, 0, 0, 99}).readObjectBegin(), UnknownClassIDException);
    // A null marker where an object must stand.
    EXPECT_THROW(reader({0, 0, 0, 0}).readObjectBegin(), modrix::io::SerializationException);
}

TEST_F(CompactBinaryObjectInputTest, NestingDepthIsBounded)
{
    // Lists opened inside lists, each announcing a null first item.
    auto& in = reader(Bytes(4 * (CompactBinaryObjectInput::MAX_CONTEXT_DEPTH + 1), 0));
    EXPECT_THROW(
        {
            for (std::size_t i = 0; i <= CompactBinaryObjectInput::MAX_CONTEXT_DEPTH; ++i) {
                in.readObjectListBegin();
            }
        },
        modrix::io::SerializationException);
}

} // namespace
} // namespace modrix::core
