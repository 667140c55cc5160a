#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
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

// Every value kind, then an ASCII-form string holding a non-ASCII byte; read
// in this order by `readAll`.
const Bytes everyValueKind{
    0x81, 0x00, 0x80, 0x01, 0x80, 0x00, 0x00, 0x02,             // byte, bool, int16, int32
    0x80, 0, 0, 0, 0, 0, 0, 0x03,                               // int64
    0xBF, 0x80, 0x00, 0x00, 0xC0, 0x08, 0, 0, 0, 0, 0, 0,       // float -1, double -3
    0, 0, 0, 2, 'h', 'i',                                       // ASCII string
    0x80, 0, 0, 3, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00,          // UTF-16 string
    0, 0, 0, 0,                                                 // empty string
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,       // UUID
    0, 0, 0, 2, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xF9,             // int32 array
    0, 0, 0, 2, 0, 0, 0, 1, 'a', 0, 0, 0, 0,                    // string array
    0, 0, 0, 9, 0xA5, 0x80,                                     // bool array
    0, 0, 0, 3, 'x', 0, 'y',                                    // ASCII string, cut at its NUL
    0, 0, 0, 1, 0xC3};                                          // ASCII form, byte >= 0x80

// What a reader made of `everyValueKind` (cut or whole): the values, the
// exception that ended it and the bytes the stream still held after it.
std::string readAll(base::core::InputStream* stream, Model* model)
{
    SmartPtr<CompactBinaryObjectInput> in(new CompactBinaryObjectInput(stream, model, ReadOptions::allProperties));
    std::string seen;
    try {
        // One read per statement: the order of the reads is the order of the bytes.
        seen += std::to_string(in->readByte()) + " ";
        seen += std::to_string(in->readBool()) + " ";
        seen += std::to_string(in->readInt16()) + " ";
        seen += std::to_string(in->readInt32()) + " ";
        seen += std::to_string(in->readInt64()) + " ";
        seen += std::to_string(in->readFloat()) + " ";
        seen += std::to_string(in->readDouble()) + " ";
        for (int i = 0; i < 3; ++i) {
            seen += "[" + in->readString().toStdString() + "] ";
        }
        seen += in->readUUID().toString().toStdString() + " ";
        std::vector<int32_t> ints;
        in->readInt32Array(ints);
        for (int32_t value : ints) {
            seen += std::to_string(value) + " ";
        }
        std::vector<String> strings;
        in->readStringArray(strings);
        for (const String& text : strings) {
            seen += "[" + text.toStdString() + "] ";
        }
        std::vector<bool> bools;
        in->readBoolArray(bools);
        for (bool value : bools) {
            seen += value ? "1" : "0";
        }
        seen += " [" + in->readString().toStdString() + "]";
        seen += " [" + in->readString().toStdString() + "]";
    } catch (const base::core::Exception& e) {
        seen += std::string(" ") + typeid(e).name();
    }
    uint8_t rest[256];
    return seen + " rest " + std::to_string(stream->read(rest, sizeof rest));
}

TEST_F(CompactBinaryObjectInputTest, ReadingInPlaceGivesWhatTheStreamsReadsGive)
{
    // A plain vector stream is decoded in place, a derived one through its
    // reads: the same values and errors, the stream left at the same byte,
    // for the input cut anywhere and in both string-header byte orders.
    for (const base::core::EndianMode mode : {base::core::BigEndian, base::core::LittleEndian}) {
        Bytes all = everyValueKind;
        if (mode == base::core::LittleEndian) {
            for (std::size_t header : {28u, 34u, 44u, 80u, 85u, 95u, 102u}) {
                std::swap(all[header], all[header + 3]);
                std::swap(all[header + 1], all[header + 2]);
            }
        }
        for (std::size_t cut = 0; cut <= all.size(); ++cut) {
            SCOPED_TRACE(cut);
            const Bytes data(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut));
            SmartPtr<base::core::VectorInputStream> plain(new base::core::VectorInputStream(&data, nullptr, mode));
            SmartPtr<CountingStream> derived(new CountingStream(&data, nullptr, mode));
            const std::string inPlace = readAll(plain.get(), model.get());
            EXPECT_EQ(inPlace, readAll(derived.get(), model.get()));
            if (cut == all.size()) {
                EXPECT_EQ(inPlace, "-127 0 -32767 -2147483646 -9223372036854775805 -1.000000 -3.000000 [hi] "
                                   "[\xC3\xA9\xF0\x9F\x98\x80] [] 00010203-0405-0607-0809-0a0b0c0d0e0f 7 -7 [a] [] "
                                   "101001011 [x] N4base4core21TextDecodingExceptionE rest 0");
            }
        }
    }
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
