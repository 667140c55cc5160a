/*
 * Feeds literal JSON-like text to JSONStreamingObjectInput and checks what comes out, or which
 * exception stops it. The text is read strictly forward through one reader, so the calls in a test
 * depend on those before them: a begin call opens an object, property, list or map, a type
 * identifier tells which read fits next, and the matching end call moves past the closing marks.
 * Several tests therefore prove that a value was fully consumed by reading the one behind it. The
 * later tests take their text from the real writer through writeSample, which ties the two
 * directions of the format together.
 */
#include "modrix/json_io/JSONStreamingObjectInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "base/json_scanner/JSONScanner.h"
#include "modrix/core/StdText.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/io/TypeIdentifier.h"
#include "modrix/json_io/JSONObjectInputExceptions.h"
#include "modrix/json_io/JSONSerializationFormat.h"

namespace modrix::json_io {
namespace {

using base::core::SmartPtr;
using base::core::String;
using base::json_scanner::JSONScanner;
using modrix::core::test::text;
using modrix::io::TypeIdentifier;
namespace types = modrix::io::types;

// A reader over UTF-8 text, with the bytes kept alive beside it.
struct Text {
    // The stream is built from the address and size of bytes, so bytes has to stay declared before
    // stream: members are initialized in declaration order, and the reverse order would take the
    // pointer of a string not yet constructed.
    explicit Text(std::string text)
        : bytes(std::move(text)), stream(new base::core::MemoryInputStream(bytes.data(), bytes.size()))
    {
    }
    // Creates the reader on the first call and returns the same one afterwards, so repeated
    // t.input() calls continue at the current position. Creation can already throw, as the "#"
    // case in WrapsScannerErrors shows; keeping it out of the constructor lets a test catch that
    // around input() alone.
    JSONStreamingObjectInput& input()
    {
        if (!reader) {
            reader = JSONStreamingObjectInput::createFromStream(stream.get());
        }
        return *reader;
    }
    std::string bytes;
    SmartPtr<base::core::MemoryInputStream> stream;
    SmartPtr<JSONStreamingObjectInput> reader;
};

// The text of one object of class "m.c(7)" whose data is `data`.
std::string object(const std::string& data)
{
    // The fixed part before data is 43 characters long, so the first character of data stands at
    // offset 43, column 44. RejectsClassOrMemberWithoutNameOrId relies on this in its expected
    // message; a change to the header text moves those numbers.
    return "{ class : \"m.c(7)\", object_id : 1, data : {" + data + "} }";
}

// The header is accepted as class, then an optional object_id, then data. The first two blocks
// show it with and without object_id, the others break the order.
TEST(JSONStreamingObjectInputTest, ReadsObjectHeaderInItsOrderOnly)
{
    {
        Text t(object(""));
        const auto id = t.input().readObjectBegin();
        EXPECT_EQ(id.classId, 7);
        EXPECT_EQ(text(id.className), "m.c");
        EXPECT_TRUE(t.input().isAtObjectEnd());
        t.input().readObjectEnd();
    }
    {
        // A class text without parentheses is taken as the id alone: "12" gives id 12 and an empty
        // name.
        Text t("{ class : \"12\", data : {} }");
        const auto id = t.input().readObjectBegin();
        EXPECT_EQ(id.classId, 12);
        EXPECT_TRUE(id.className.isEmpty());
    }
    // The first text has a foreign key where object_id or data may stand, the second starts with
    // object_id where class must come first. Both fail while the header is read, before a caller
    // receives an id.
    for (const char* misordered : {"{ class : \"m.c(7)\", other : 1, data : {} }",
                                   "{ object_id : 1, class : \"m.c(7)\", data : {} }"}) {
        Text t(misordered);
        EXPECT_THROW(t.input().readObjectBegin(), UnexpectedIdentifierException) << misordered;
    }
    {
        // object_id after data is no header key but a stray member after the data.
        Text t("{ class : \"m.c(7)\", data : {}, object_id : 1 }");
        // This call succeeds because it stops inside the opened data. What follows the data is
        // looked at by readObjectEnd, which is where the stray member shows up.
        t.input().readObjectBegin();
        EXPECT_THROW(t.input().readObjectEnd(), UnexpectedTokenException);
    }
}

// A text with parentheses splits into name and id, and the name may contain dots: "core.track(12)"
// gives "core.track" and 12. A text without them has to be a number as a whole.
TEST(JSONStreamingObjectInputTest, ParsesClassAndMemberTexts)
{
    struct Row {
        const char* key;
        int32_t id;
        const char* name;
    };
    for (const Row& row : {Row{"5", 5, ""}, Row{"value(0)", 0, "value"}, Row{"gain(18)", 18, "gain"},
                           Row{"core.track(12)", 12, "core.track"}}) {
        Text t(object(std::string("\"") + row.key + "\" : 1"));
        t.input().readObjectBegin();
        const auto property = t.input().readPropertyBegin();
        EXPECT_EQ(property.memberId, row.id) << row.key;
        EXPECT_EQ(text(property.name), row.name) << row.key;
    }
    {
        // Without parentheses the whole of "value" is parsed as an id, which it is not, hence a
        // number format error rather than a missing identifier. The class text "m.c" below fails
        // the same way.
        Text t(object("\"value\" : 1"));
        t.input().readObjectBegin();
        EXPECT_THROW(t.input().readPropertyBegin(), base::core::NumberFormatException);
    }
    {
        Text t("{ class : \"m.c\", data : {} }");
        EXPECT_THROW(t.input().readObjectBegin(), base::core::NumberFormatException);
    }
}

// Text from outside that names no class or member is the caller's error, not a
// stop of the process.
TEST(JSONStreamingObjectInputTest, RejectsClassOrMemberWithoutNameOrId)
{
    // Both texts parse as numbers, but id 0 counts as no id, and with an empty name nothing is
    // left to identify the class. Id 0 beside a name is fine, as "value(0)" above shows.
    for (const char* classText : {"0", "(0)"}) {
        Text t(std::string("{ class : \"") + classText + "\", data : {} }");
        EXPECT_THROW(t.input().readObjectBegin(), MissingIdentifierException) << classText;
    }
    // The position in the message is that of the member text itself: object() puts 43 characters
    // before it, and offsets count from 0 while columns count from 1.
    Text t(object("\"0\" : 1"));
    t.input().readObjectBegin();
    try {
        t.input().readPropertyBegin();
        FAIL() << "no exception";
    } catch (const MissingIdentifierException& e) {
        EXPECT_EQ(text(e.getMessage()), "Property without name or id at line 1, column 44, offset 43.");
    }
}

TEST(JSONStreamingObjectInputTest, ToleratesMissingAndTrailingCommasBetweenMembers)
{
    // The three texts hold the same two members with a comma between them, with none, and with one
    // more at the end. For the last, the trailing comma must not hide the closing brace from
    // isAtObjectEnd, or the loop would ask for a third property.
    for (const char* data : {"\"a(1)\" : 1, \"b(2)\" : 2", "\"a(1)\" : 1 \"b(2)\" : 2", "\"a(1)\" : 1, \"b(2)\" : 2,"}) {
        Text t(object(data));
        auto& in = t.input();
        in.readObjectBegin();
        std::vector<int32_t> values;
        while (!in.isAtObjectEnd()) {
            const auto property = in.readPropertyBegin();
            // The type comes from the size of the number, so 1 is announced as a byte although it
            // is then read as an int32. Reading into a wider type is allowed.
            EXPECT_EQ(in.readValueTypeIdentifier(), types::byteType);
            // Packs id and value into one number so that a mix-up of either shows: member 1 with
            // value 1 gives 11, member 2 with value 2 gives 22.
            values.push_back(property.memberId * 10 + in.readInt32());
            in.readPropertyEnd();
        }
        in.readObjectEnd();
        EXPECT_EQ(values, (std::vector<int32_t>{11, 22})) << data;
    }
}

TEST(JSONStreamingObjectInputTest, TakesIntegersOnlyWhereIntegersAreAsked)
{
    {
        // Asking for the type does not consume a scalar: the error from readDouble still points to
        // the "3" at offset 0. A lone integer literal is refused as a real, which is why the
        // writer puts ".0" behind whole doubles.
        Text t("3");
        EXPECT_EQ(t.input().readValueTypeIdentifier(), types::byteType);
        try {
            t.input().readDouble();
            FAIL() << "no exception";
        } catch (const UnexpectedTokenException& e) {
            EXPECT_EQ(text(e.getMessage()), "Unexpected byte literal token with text \"3\" at line 1, column 1, offset 0.");
            EXPECT_EQ(text(e.getExpectedKind()), "real literal");
        }
    }
    {
        // Inside a typed array the declared element type decides, so the integer literal 3 is
        // accepted as 3.0 here, unlike the lone scalar above.
        Text t("{ type : \"double[]\", data : [3, 0.5] }");
        EXPECT_EQ(t.input().readValueTypeIdentifier(), types::doubleArrayType);
        // The vector starts non-empty to pin down that the array readers append: -1.0 stays in
        // front of the elements read. A caller that reuses a vector has to clear it first.
        std::vector<double> values{-1.0};
        t.input().readDoubleArray(values);
        EXPECT_EQ(values, (std::vector<double>{-1.0, 3.0, 0.5}));
    }
    {
        // 300 is beyond a byte and is announced as int16, 70000 is beyond 32767 and is announced
        // as int32. Widening 300 to int64 works, while narrowing 70000 to int16 throws instead of
        // cutting off bits.
        Text t("300 70000 5000000000 7");
        auto& in = t.input();
        EXPECT_EQ(in.readValueTypeIdentifier(), types::int16Type);
        EXPECT_EQ(in.readInt64(), 300);
        EXPECT_EQ(in.readValueTypeIdentifier(), types::int32Type);
        EXPECT_THROW(in.readInt16(), UnexpectedTokenException);
    }
}

TEST(JSONStreamingObjectInputTest, ReadsTypedArraysWithLenientCommas)
{
    // The array lacks a comma between 2 and 3 and has one too many after 3. The 9 behind it can be
    // read only if the closing bracket and the closing brace of the typed value are both consumed.
    Text t("{ type : \"int32[]\", data : [1, 2 3,] } 9");
    auto& in = t.input();
    EXPECT_EQ(in.readValueTypeIdentifier(), types::int32ArrayType);
    std::vector<int32_t> values;
    in.readInt32Array(values);
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(in.readInt32(), 9);
}

TEST(JSONStreamingObjectInputTest, AnnouncesObjectListItems)
{
    {
        Text t("[ null, { object_ref : 2 }, { ext_object_ref : \"x\" }, { class : \"m.c(7)\", data : {} } ]");
        auto& in = t.input();
        in.readObjectListBegin();
        // A null item is complete once its type is returned; no read call follows it. The
        // references and the object that come next each need their own read before the next item
        // can be asked for.
        EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::nullObjectType);
        EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::objectReferenceType);
        EXPECT_EQ(in.readObjectReference(), 2u);
        EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::externalObjectReferenceType);
        EXPECT_EQ(text(in.readExternalObjectReference()), "x");
        EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::objectType);
        // Although the type call had to look inside the braces to tell an object from a reference,
        // readObjectBegin still delivers the full class header.
        EXPECT_EQ(in.readObjectBegin().classId, 7);
        in.readObjectEnd();
        EXPECT_TRUE(in.isAtObjectListEnd());
        in.readObjectListEnd();
    }
    // Lists of objects are stricter than arrays: a trailing comma is an error here, and so are
    // numbers, nested lists, booleans and objects with an unknown first key.
    for (const char* list : {"[ null, ]", "[ 5 ]", "[ [] ]", "[ true ]", "[ { other : 1 } ]"}) {
        Text t(list);
        auto& in = t.input();
        in.readObjectListBegin();
        // The loop is needed because "[ null, ]" has one good item before the failure, while the
        // other texts fail at their first item.
        EXPECT_THROW(
            {
                while (!in.isAtObjectListEnd()) {
                    in.readObjectListItemTypeIdentifier();
                }
            },
            InvalidItemFoundInObjectListException)
            << list;
    }
}

TEST(JSONStreamingObjectInputTest, RejectsUnknownValueHeads)
{
    {
        // The first key after an opening brace decides what kind of value it is, so an unknown key
        // is reported with its token. An unquoted key has the bare text "other".
        Text t("{ other : 1 }");
        try {
            t.input().readValueTypeIdentifier();
            FAIL() << "no exception";
        } catch (const UnexpectedIdentifierException& e) {
            EXPECT_EQ(text(e.getMessage()), "Unexpected identifier");
            EXPECT_EQ(text(e.getToken()->getText()), "other");
        }
    }
    {
        // The text of a string token keeps its quotes, unlike that of the identifier above, so
        // code that compares token text has to allow for them.
        Text t("{ type : \"int8\", data : 1 }");
        try {
            t.input().readValueTypeIdentifier();
            FAIL() << "no exception";
        } catch (const UnknownTypeIdentifierException& e) {
            EXPECT_EQ(text(e.getMessage()), "Unknown type identifier");
            EXPECT_EQ(text(e.getToken()->getText()), "\"int8\"");
        }
    }
    {
        Text t(":");
        EXPECT_THROW(t.input().readValueTypeIdentifier(), UnexpectedTokenException);
    }
}

// A map followed by another member of its object: entries, separators and
// both closing braces of the typed value are consumed.
TEST(JSONStreamingObjectInputTest, ReadsMapsCompletely)
{
    // The map is put before a second member on purpose: if readMapEnd left one of the two closing
    // braces of the typed value behind, the property with id 2 could not be reached.
    Text t(object("\"m(1)\" : { type : \"map<string,object>\", data : { \"a\" : " + object("") + ", \"b\" : " +
                  object("") + " } }, \"n(2)\" : 5"));
    auto& in = t.input();
    in.readObjectBegin();
    EXPECT_EQ(in.readPropertyBegin().memberId, 1);
    EXPECT_EQ(in.readValueTypeIdentifier(), types::stringToObjectMapType);
    in.readMapBegin();
    std::vector<std::string> keys;
    while (!in.isAtMapEnd()) {
        // A map value is an object by the map's type, so readObjectBegin follows the key directly,
        // without asking for a type identifier in between.
        keys.push_back(text(in.readMapKey()));
        in.readObjectBegin();
        in.readObjectEnd();
    }
    in.readMapEnd();
    in.readPropertyEnd();
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(in.readPropertyBegin().memberId, 2);
    EXPECT_EQ(in.readInt32(), 5);
    in.readPropertyEnd();
    in.readObjectEnd();

    Text empty("{ type : \"map<string,object>\", data : { } }");
    EXPECT_EQ(empty.input().readValueTypeIdentifier(), types::stringToObjectMapType);
    // With no entries the reader must be at the map's end straight after readMapBegin, so that a
    // loop like the one above runs zero times.
    empty.input().readMapBegin();
    EXPECT_TRUE(empty.input().isAtMapEnd());
    empty.input().readMapEnd();
}

TEST(JSONStreamingObjectInputTest, ReadingPastTheEndNamesTheEndOfStream)
{
    Text t(object(""));
    auto& in = t.input();
    in.readObjectBegin();
    in.readObjectEnd();
    // The end of the text is reported like any other wrong token, with empty text. Searching with
    // rfind from position 0 tests for a prefix, which leaves the column and offset open.
    try {
        in.readObjectBegin();
        FAIL() << "no exception";
    } catch (const UnexpectedTokenException& e) {
        EXPECT_EQ(text(e.getMessage()).rfind("Unexpected end of stream token with text \"\" at line 1", 0), 0u)
            << text(e.getMessage());
    }
}

TEST(JSONStreamingObjectInputTest, WrapsScannerErrors)
{
    {
        // The reader looks at the first token while it is being created, so bad text at the very
        // start throws from input() and not from the first read.
        Text t("#");
        try {
            t.input();
            FAIL() << "no exception";
        } catch (const ScannerException& e) {
            EXPECT_EQ(text(e.getMessage()), "Scanner error");
            EXPECT_NE(dynamic_cast<JSONScanner::UnrecognizedTokenException*>(e.getCause()), nullptr);
        }
    }
    {
        // The string is never closed. The null before it still reads normally, and the scanner's
        // error appears when the next item is asked for.
        Text t("[ null, \"abc");
        auto& in = t.input();
        in.readObjectListBegin();
        EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::nullObjectType);
        EXPECT_THROW(in.readObjectListItemTypeIdentifier(), ScannerException);
    }
    {
        // A bad \u escape is reported as the number it is not.
        Text t("[ \"\\uzzzz\" ]");
        // Creating the reader gets past the opening bracket, and the string behind it is scanned
        // as readObjectListBegin moves on. The error therefore comes one call earlier than a
        // caller who has not yet asked for an item may expect, and it is not wrapped in a
        // ScannerException.
        auto& in = t.input();
        EXPECT_THROW(in.readObjectListBegin(), base::core::NumberFormatException);
    }
}

// Deep nesting fails with a clear exception before the recursive reader above
// can exhaust its stack: the reader's own bound on objects, lists and maps,
// and beneath it the scanner's bound on brackets, surfacing as its cause.
TEST(JSONStreamingObjectInputTest, BoundsNesting)
{
    // Builds depth objects inside one another around a null. One level opens two braces, the
    // object's and its data's: nested(1) is one object whose child(1) is null, and nested(3) has
    // six braces open at its core.
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) {
            s += "{ class : \"m.c(7)\", data : { \"child(1)\" : ";
        }
        s += "null";
        for (int i = 0; i < depth; ++i) {
            s += " } }";
        }
        return s;
    };
    // Walks down through the first property of each object and returns the number of objects
    // opened, stopping at the first value that is not an object. It leaves the objects unclosed,
    // so the reader is of no further use afterwards.
    auto readNested = [](JSONStreamingObjectInput& in) {
        int depth = 0;
        for (;;) {
            in.readObjectBegin();
            ++depth;
            in.readPropertyBegin();
            if (in.readValueTypeIdentifier() != types::objectType) {
                return depth;
            }
        }
    };
    {
        // Exactly the limit must still pass. As each level holds two braces, the scanner behind
        // createFromStream has to admit twice as many open brackets as the reader admits objects.
        Text t(nested(JSONStreamingObjectInput::DEFAULT_MAX_NESTING_DEPTH));
        EXPECT_EQ(readNested(t.input()), JSONStreamingObjectInput::DEFAULT_MAX_NESTING_DEPTH);
    }
    {
        // One object more than the limit must trip the reader's own bound and not the scanner's,
        // which would surface as a ScannerException instead.
        Text t(nested(JSONStreamingObjectInput::DEFAULT_MAX_NESTING_DEPTH + 1));
        try {
            readNested(t.input());
            FAIL() << "no exception";
        } catch (const NestingTooDeepException& e) {
            EXPECT_EQ(e.getMaxNestingDepth(), JSONStreamingObjectInput::DEFAULT_MAX_NESTING_DEPTH);
            EXPECT_EQ(text(e.getMessage()).rfind("Objects, lists and maps nested deeper than 200 levels at line 1", 0),
                      0u);
        }
    }
    {
        // Three objects are far below the reader's bound, but their six open braces exceed the 4
        // given to this scanner, so here the lower bound is the one that acts. The string is named
        // and declared first because the stream reads from its buffer.
        const std::string bytes = nested(3);
        SmartPtr<base::core::MemoryInputStream> stream(new base::core::MemoryInputStream(bytes.data(), bytes.size()));
        SmartPtr<JSONScanner> scanner(new JSONScanner(stream.get(), 4));
        SmartPtr<JSONStreamingObjectInput> in(new JSONStreamingObjectInput(scanner.get()));
        try {
            readNested(*in);
            FAIL() << "no exception";
        } catch (const ScannerException& e) {
            EXPECT_NE(dynamic_cast<JSONScanner::NestingTooDeepException*>(e.getCause()), nullptr);
        }
    }
}

const base::core::UUID sampleUuid = base::core::UUID::parse("00010203-0405-0607-0809-0a0b0c0d0eff");

// One object with a property of every value kind the writer has, numbered 1
// up in this order.
std::string writeSample()
{
    // Declared outside the block so that the stream and the writer, which point to it, are gone
    // before the string is returned.
    std::string written;
    {
        SmartPtr<base::core::StdStringOutputStream> stream(new base::core::StdStringOutputStream(&written));
        auto out = JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
        out->writeObjectBegin(7, "m.c");
        int32_t member = 1;
        // Wraps a value in a property and numbers it from 1 by the order of the calls.
        // ReadsBackEveryValueTheWriterWrites expects the same order, so a value added or moved
        // here needs the same change there.
        auto property = [&](const std::function<void()>& value) {
            out->writePropertyBegin("p", member++);
            value();
            out->writePropertyEnd();
        };
        property([&] { out->writeByte(-128); });
        // The integers lie outside the range of the next smaller type, since the reader derives
        // the type from the size: -300 does not fit a byte, -70000 not an int16, and 2 to the
        // power of 40 not an int32.
        property([&] { out->writeInt16(-300); });
        property([&] { out->writeInt32(-70000); });
        property([&] { out->writeInt64(int64_t(1) << 40); });
        property([&] { out->writeBool(false); });
        property([&] { out->writeFloat(16777215.0f); });
        property([&] { out->writeDouble(123456789.0); });
        property([&] { out->writeDouble(-std::numeric_limits<double>::infinity()); });
        property([&] { out->writeDouble(std::nan("")); });
        property([&] { out->writeString(String(L"q\"\\\n\u00e9\u0101\U0001F600")); });
        property([&] { out->writeUUID(sampleUuid); });
        // Bytes are written as signed numbers, so 0x80 goes out as -128 and must come back as
        // 0x80; 0x7F is the highest value that stays positive.
        property([&] { out->writeByteArray({0x80, 0x7F}); });
        property([&] { out->writeInt16Array({-2, 300}); });
        property([&] { out->writeInt32Array({}); });
        property([&] { out->writeInt64Array({int64_t(-1) << 50}); });
        property([&] { out->writeFloatArray({0.1f, std::numeric_limits<float>::infinity()}); });
        property([&] { out->writeDoubleArray({0.1, std::nan("")}); });
        property([&] { out->writeStringArray({"a", "b,c"}); });
        property([&] { out->writeBoolArray({true, false, true}); });
        property([&] {
            out->writeObjectListBegin();
            out->writeNull();
            out->writeObjectReference(1);
            out->writeExternalObjectReference("ext");
            out->writeObjectBegin(8, "m.d");
            out->writeObjectEnd();
            out->writeObjectListEnd();
        });
        property([&] {
            out->writeMapBegin();
            out->writeMapKey("k");
            out->writeObjectBegin(8, "m.d");
            out->writeObjectEnd();
            out->writeMapEnd();
        });
        property([&] { out->writeNull(); });
        out->writeObjectEnd();
        out->flush();
    }

    return written;
}

// Everything the writer can write comes back through the reader, including the
// reals that "%g" would have shortened and the non-finite ones.
TEST(JSONStreamingObjectInputTest, ReadsBackEveryValueTheWriterWrites)
{
    Text t(writeSample());
    auto& in = t.input();
    EXPECT_EQ(in.readObjectBegin().classId, 7);
    int32_t expectedMember = 1;
    // Opens the next property and checks its number, name and announced type. The types are
    // compared as pointers, so the reader has to return the shared constants from types. A failing
    // ASSERT_FALSE leaves this lambda only, not the test around it.
    auto next = [&](const TypeIdentifier* type) {
        ASSERT_FALSE(in.isAtObjectEnd());
        const auto property = in.readPropertyBegin();
        EXPECT_EQ(property.memberId, expectedMember++);
        EXPECT_EQ(text(property.name), "p");
        EXPECT_EQ(in.readValueTypeIdentifier(), type) << property.memberId;
    };
    next(types::byteType);
    EXPECT_EQ(in.readByte(), -128);
    in.readPropertyEnd();
    next(types::int16Type);
    EXPECT_EQ(in.readInt16(), -300);
    in.readPropertyEnd();
    next(types::int32Type);
    EXPECT_EQ(in.readInt32(), -70000);
    in.readPropertyEnd();
    next(types::int64Type);
    EXPECT_EQ(in.readInt64(), int64_t(1) << 40);
    in.readPropertyEnd();
    next(types::boolType);
    EXPECT_FALSE(in.readBool());
    in.readPropertyEnd();
    // The text of a float looks like that of a double, so the reader announces a double and
    // readFloat brings it back to a float. The caller must know which of the two it wants.
    next(types::doubleType);
    EXPECT_EQ(in.readFloat(), 16777215.0f);
    in.readPropertyEnd();
    next(types::doubleType);
    EXPECT_EQ(in.readDouble(), 123456789.0);
    in.readPropertyEnd();
    next(types::doubleType);
    EXPECT_EQ(in.readDouble(), -std::numeric_limits<double>::infinity());
    in.readPropertyEnd();
    next(types::doubleType);
    EXPECT_TRUE(std::isnan(in.readDouble()));
    in.readPropertyEnd();
    next(types::stringType);
    EXPECT_TRUE(in.readString() == String(L"q\"\\\n\u00e9\u0101\U0001F600"));
    in.readPropertyEnd();
    // A UUID is written as a plain string and announced as one; it becomes a UUID only through the
    // call to readUUID.
    next(types::stringType);
    EXPECT_TRUE(in.readUUID() == sampleUuid);
    in.readPropertyEnd();
    {
        next(types::byteArrayType);
        std::vector<uint8_t> v;
        in.readByteArray(v);
        EXPECT_EQ(v, (std::vector<uint8_t>{0x80, 0x7F}));
        in.readPropertyEnd();
    }
    {
        next(types::int16ArrayType);
        std::vector<int16_t> v;
        in.readInt16Array(v);
        EXPECT_EQ(v, (std::vector<int16_t>{-2, 300}));
        in.readPropertyEnd();
    }
    {
        next(types::int32ArrayType);
        std::vector<int32_t> v;
        in.readInt32Array(v);
        EXPECT_TRUE(v.empty());
        in.readPropertyEnd();
    }
    {
        next(types::int64ArrayType);
        std::vector<int64_t> v;
        in.readInt64Array(v);
        EXPECT_EQ(v, (std::vector<int64_t>{int64_t(-1) << 50}));
        in.readPropertyEnd();
    }
    {
        next(types::floatArrayType);
        std::vector<float> v;
        in.readFloatArray(v);
        EXPECT_EQ(v, (std::vector<float>{0.1f, std::numeric_limits<float>::infinity()}));
        in.readPropertyEnd();
    }
    {
        next(types::doubleArrayType);
        std::vector<double> v;
        in.readDoubleArray(v);
        // The size is asserted and not merely expected, because the next lines index the vector.
        // NaN is unequal to itself, so the second element cannot be checked by comparing whole
        // vectors.
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0], 0.1);
        EXPECT_TRUE(std::isnan(v[1]));
        in.readPropertyEnd();
    }
    {
        next(types::stringArrayType);
        std::vector<String> v;
        in.readStringArray(v);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(text(v[1]), "b,c");
        in.readPropertyEnd();
    }
    {
        next(types::boolArrayType);
        std::vector<bool> v;
        in.readBoolArray(v);
        EXPECT_EQ(v, (std::vector<bool>{true, false, true}));
        in.readPropertyEnd();
    }
    next(types::objectListType);
    in.readObjectListBegin();
    EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::nullObjectType);
    EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::objectReferenceType);
    EXPECT_EQ(in.readObjectReference(), 1u);
    EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::externalObjectReferenceType);
    EXPECT_EQ(text(in.readExternalObjectReference()), "ext");
    EXPECT_EQ(in.readObjectListItemTypeIdentifier(), types::objectType);
    EXPECT_EQ(in.readObjectBegin().classId, 8);
    in.readObjectEnd();
    EXPECT_TRUE(in.isAtObjectListEnd());
    in.readObjectListEnd();
    in.readPropertyEnd();
    next(types::stringToObjectMapType);
    in.readMapBegin();
    ASSERT_FALSE(in.isAtMapEnd());
    EXPECT_EQ(text(in.readMapKey()), "k");
    EXPECT_EQ(in.readObjectBegin().classId, 8);
    in.readObjectEnd();
    EXPECT_TRUE(in.isAtMapEnd());
    in.readMapEnd();
    in.readPropertyEnd();
    // As in a list, null is finished once its type is known, and readPropertyEnd follows at once.
    next(types::nullObjectType);
    in.readPropertyEnd();
    EXPECT_TRUE(in.isAtObjectEnd());
    in.readObjectEnd();
}

// Skipping a value through its type identifier consumes exactly that value,
// whatever objects, lists and maps it holds.
TEST(JSONStreamingObjectInputTest, SkipsNestedValuesExactly)
{
    const std::string inner = object("\"l(1)\" : [ null, { object_ref : 1 }, " + object("\"x(2)\" : 1.5") +
                                     " ], \"m(3)\" : { type : \"map<string,object>\", data : { \"k\" : " +
                                     object("") + " } }, \"a(4)\" : { type : \"int32[]\", data : [1,2] }");
    Text t(object("\"skip(1)\" : " + inner + ", \"keep(2)\" : 42"));
    auto& in = t.input();
    in.readObjectBegin();
    in.readPropertyBegin();
    const TypeIdentifier* type = in.readValueTypeIdentifier();
    ASSERT_EQ(type, types::objectType);
    // The type has already been asked for, yet the skip still starts at the head of the object. It
    // passes over a list holding a null, a reference and an object, then a map and an array.
    type->skipValue(in);
    in.readPropertyEnd();
    EXPECT_EQ(in.readPropertyBegin().memberId, 2);
    // The id alone would not prove the position, because the skipped object also holds a member
    // with id 2, whose value is 1.5. The byte type and the 42 belong to "keep" alone.
    EXPECT_EQ(in.readValueTypeIdentifier(), types::byteType);
    EXPECT_EQ(in.readInt32(), 42);
    in.readPropertyEnd();
    EXPECT_TRUE(in.isAtObjectEnd());
    in.readObjectEnd();
}

// Text cut anywhere, or with one character changed, ends in an exception of
// the reader's families, never in a crash, a stop or a loop.
TEST(JSONStreamingObjectInputTest, TruncatedOrCorruptedTextEndsInAnException)
{
    const std::string sample = writeSample();
    // Reads a whole text by skipping its outer object and tells whether that worked. Exceptions
    // outside base::core::Exception are not caught, so they leave the lambda and fail the test.
    auto readAll = [](const std::string& bytes) {
        Text t(bytes);
        try {
            types::objectType->skipValue(t.input());
            return true;
        } catch (const base::core::Exception&) {
            return false;
        }
    };
    // The intact text must pass first; otherwise the truncation checks below would hold for a
    // reader that rejects everything.
    ASSERT_TRUE(readAll(sample));
    // Even the longest cut fails, since the sample ends with the closing brace of its outer object
    // and no line feed.
    for (size_t length = 0; length < sample.size(); ++length) {
        EXPECT_FALSE(readAll(sample.substr(0, length))) << length;
    }
    // The fixed seed gives the same changes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::string alphabet = "{}[]:,\"0123456789.-eE \n\\uaNtrfl#";
    for (int i = 0; i < 3000; ++i) {
        std::string changed = sample;
        changed[random() % changed.size()] = alphabet[random() % alphabet.size()];
        // The result is ignored because a changed text can still be valid, for example when one
        // digit replaces another or a character is replaced by itself. What counts is that the
        // call returns.
        readAll(changed);
    }
}

} // namespace
} // namespace modrix::json_io
