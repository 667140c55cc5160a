/*
 * Pins the exact bytes the compact binary writer produces for scalars, strings, object and
 * reference markers, lists, maps and arrays. Most cases go through a helper that runs a callback
 * on a fresh writer over a vector stream and hands back the bytes. Table rows pair such a callback
 * with its expected bytes. Further tests use a little-endian stream, where number and string
 * headers part ways, and a derived stream class, which must receive the same bytes as the plain
 * one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/UUID.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinaryObjectOutput.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<uint8_t>;

// The stream appends to the local vector through a pointer, so the vector is declared first and
// outlives it. No flush or close is called: the bytes have to be there once the callback returns.
Bytes written(const std::function<void(CompactBinaryObjectOutput&)>& write)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
    write(*output);
    return bytes;
}

// The text names the row when it fails. The callbacks are generic lambdas, which std::function
// instantiates for the writer type.
struct ByteCase {
    const char* what;
    std::function<void(CompactBinaryObjectOutput&)> write;
    Bytes expected;
};

TEST(CompactBinaryObjectOutputTest, WritesEveryValueMostSignificantByteFirst)
{
    // An object with a class id begins with that id, 468 being 0x01D4. Other markers share this
    // four-byte place: 0 for null, 1 for a reference, 2 for an external reference, 3 for the end
    // of a list and 4 for a class given by name.
    const ByteCase cases[] = {
        {"byte -1", [](auto& o) { o.writeByte(-1); }, {0xFF}},
        {"bool true", [](auto& o) { o.writeBool(true); }, {0x01}},
        {"bool false", [](auto& o) { o.writeBool(false); }, {0x00}},
        {"int16 -2", [](auto& o) { o.writeInt16(-2); }, {0xFF, 0xFE}},
        {"int32", [](auto& o) { o.writeInt32(0x01020304); }, {0x01, 0x02, 0x03, 0x04}},
        {"int64", [](auto& o) { o.writeInt64(-2); }, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"float 1.0", [](auto& o) { o.writeFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"double 1.0", [](auto& o) { o.writeDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"string ab", [](auto& o) { o.writeString(String("ab")); }, {0, 0, 0, 2, 'a', 'b'}},
        {"object of class 468", [](auto& o) { o.writeObjectBegin(468, String("x.y")); }, {0x00, 0x00, 0x01, 0xD4}},
        {"object without class id",
         [](auto& o) { o.writeObjectBegin(0, String("m.c")); },
         {0, 0, 0, 4, 0, 0, 0, 3, 'm', '.', 'c'}},
        {"null", [](auto& o) { o.writeNull(); }, {0, 0, 0, 0}},
        {"reference to the first object", [](auto& o) { o.writeObjectReference(1); }, {0, 0, 0, 1, 0, 0, 0, 1}},
        {"reference beyond 16 bits", [](auto& o) { o.writeObjectReference(70000); }, {0, 0, 0, 1, 0, 1, 0x11, 0x70}},
        {"external reference", [](auto& o) { o.writeExternalObjectReference(String("7")); }, {0, 0, 0, 2, 0, 0, 0, 1, '7'}},
        {"empty list",
         [](auto& o) {
             // Beginning a list writes nothing; the end marker 3 is all that an empty list leaves.
             o.writeObjectListBegin();
             o.writeObjectListEnd();
         },
         {0, 0, 0, 3}},
        {"list of a null and a reference to 2",
         [](auto& o) {
             o.writeObjectListBegin();
             // Items bring their own markers, so no count is needed: four zero bytes for the null,
             // then 1 and 2 for the reference, then the end marker.
             o.writeNull();
             o.writeObjectReference(2);
             o.writeObjectListEnd();
         },
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}},
        {"empty map",
         [](auto& o) {
             // Maps use a one-byte flag where lists use a four-byte marker; an empty map is the
             // single flag 0.
             o.writeMapBegin();
             o.writeMapEnd();
         },
         {0x00}},
        {"map with one entry",
         [](auto& o) {
             o.writeMapBegin();
             // The flag 1 that announces an entry is written with the key, ahead of the key's
             // length and text.
             o.writeMapKey(String("k"));
             // With a class id given, the name is not written, so an empty one does no harm.
             o.writeObjectBegin(468, String());
             o.writeObjectEnd();
             o.writeMapEnd();
         },
         {0x01, 0, 0, 0, 1, 'k', 0x00, 0x00, 0x01, 0xD4, 0x00}},
        {"bool array true false true", [](auto& o) { o.writeBoolArray({true, false, true}); }, {0, 0, 0, 3, 0xA0}},
        {"ten trues", [](auto& o) { o.writeBoolArray(std::vector<bool>(10, true)); }, {0, 0, 0, 0x0A, 0xFF, 0xC0}},
        {"eight bools fill one byte",
         [](auto& o) { o.writeBoolArray({true, false, false, false, false, false, false, true}); },
         {0, 0, 0, 8, 0x81}},
        {"empty byte array", [](auto& o) { o.writeByteArray({}); }, {0, 0, 0, 0}},
        {"byte array", [](auto& o) { o.writeByteArray({1, 0xFF}); }, {0, 0, 0, 2, 0x01, 0xFF}},
        {"int16 array", [](auto& o) { o.writeInt16Array({-2, 3}); }, {0, 0, 0, 2, 0xFF, 0xFE, 0x00, 0x03}},
        {"int32 array", [](auto& o) { o.writeInt32Array({-1}); }, {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"int64 array", [](auto& o) { o.writeInt64Array({1}); }, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"float array", [](auto& o) { o.writeFloatArray({1.0f}); }, {0, 0, 0, 1, 0x3F, 0x80, 0, 0}},
        {"double array", [](auto& o) { o.writeDoubleArray({1.0}); }, {0, 0, 0, 1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"string array",
         [](auto& o) { o.writeStringArray({String("a"), String()}); },
         {0, 0, 0, 2, 0, 0, 0, 1, 'a', 0, 0, 0, 0}},
        {"property headers and object end are silent",
         [](auto& o) {
             // None of these calls leaves a byte, so a reader must know the properties and their
             // order from the class.
             o.writePropertyBegin(String("size"), 101);
             o.writePropertyEnd();
             o.writeObjectEnd();
         },
         {}},
    };
    // A new writer for each row keeps an object or list left open in one row from affecting the
    // next.
    for (const ByteCase& c : cases) {
        EXPECT_EQ(written(c.write), c.expected) << c.what;
    }
}

TEST(CompactBinaryObjectOutputTest, WritesUUIDBytesInStorageOrder)
{
    const base::core::UUID uuid = base::core::UUID::parse(String("00010203-0405-0607-0809-0a0b0c0d0e0f"));
    Bytes expected;
    // The UUID text spells the bytes 0 to 15 in order, so a swapped byte shows at once. No length
    // goes before the 16 bytes.
    for (uint8_t i = 0; i < 16; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(written([&](auto& o) { o.writeUUID(uuid); }), expected);
}

TEST(CompactBinaryObjectOutputTest, NumbersIgnoreTheStreamsByteOrderButStringsFollowIt)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(
        new base::core::VectorOutputStream(&bytes, nullptr, base::core::LittleEndian));
    SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
    // The number 1 comes out as 0, 0, 0, 1 despite the little-endian stream, while the string's
    // length 1 follows the stream and comes out as 1, 0, 0, 0.
    output->writeInt32(1);
    output->writeString(String("a"));
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 1, 1, 0, 0, 0, 'a'}));
    EXPECT_TRUE(output->isBinary());
}

// Not the plain vector stream: the writer hands its bytes to the stream's
// `write` and `writeString` instead of appending to the vector itself.
class DerivedVectorStream final : public base::core::VectorOutputStream {
public:
    using VectorOutputStream::VectorOutputStream;
};

TEST(CompactBinaryObjectOutputTest, WritesTheSameBytesThroughAnyStreamAndAcrossChunks)
{
    std::vector<int32_t> ints(100);
    Bytes intBytes{0, 0, 0, 100};
    for (int32_t i = 0; i < 100; ++i) {
        // The low byte runs from 0 to 99 without a carry, so the expected bytes are 1, 2, 3 and
        // the index, and a lost or repeated chunk would show.
        ints[i] = 0x01020300 + i;
        intBytes.insert(intBytes.end(), {1, 2, 3, static_cast<uint8_t>(i)});
    }
    // Bools are packed eight to a byte, highest bit first, after a four-byte count. 2051 is
    // 0x0803, or 256 full bytes and 3 bits over, which give 0xE0.
    std::vector<bool> bools(2051, true);
    Bytes boolBytes{0, 0, 0x08, 0x03};
    boolBytes.insert(boolBytes.end(), 256, 0xFF);
    boolBytes.push_back(0xE0);
    // 300 characters give the length header 0x012C.
    const String longText(std::string(300, 'x'));
    Bytes longTextBytes{0, 0, 0x01, 0x2C};
    longTextBytes.insert(longTextBytes.end(), 300, 'x');
    // In the non-ASCII row the two UTF-8 bytes are one UTF-16 unit, 0x00E9. The header's top bit
    // marks the UTF-16 form and the rest counts units, hence 0x80, 0, 0, 1.
    const struct {
        const char* what;
        std::function<void(CompactBinaryObjectOutput&)> write;
        Bytes expected;
    } cases[] = {
        {"int32 array over several chunks", [&](auto& o) { o.writeInt32Array(ints); }, intBytes},
        {"bool array over several chunks", [&](auto& o) { o.writeBoolArray(bools); }, boolBytes},
        {"ASCII string over several chunks", [&](auto& o) { o.writeString(longText); }, longTextBytes},
        {"non-ASCII string", [](auto& o) { o.writeString(String("\xC3\xA9")); }, {0x80, 0, 0, 1, 0, 0xE9}},
        {"map key and end", [](auto& o) {
             // The key is written without a preceding writeMapBegin, which shows that the flag 1
             // comes from writeMapKey itself and the closing 0 from writeMapEnd.
             o.writeMapKey(String("k"));
             o.writeMapEnd();
         }, {1, 0, 0, 0, 1, 'k', 0}},
        {"reference", [](auto& o) { o.writeObjectReference(0x01020304); }, {0, 0, 0, 1, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.write), c.expected) << c.what;
        Bytes derived;
        // The same callback runs again on the derived stream and is held to the same expected
        // bytes, so both output paths are tied to one result.
        SmartPtr<DerivedVectorStream> stream(new DerivedVectorStream(&derived));
        SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
        c.write(*output);
        EXPECT_EQ(derived, c.expected) << c.what << " (derived stream)";
    }
}

} // namespace
} // namespace modrix::core
