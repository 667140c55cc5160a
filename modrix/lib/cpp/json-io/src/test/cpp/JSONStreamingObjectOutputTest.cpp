/*
 * Drives the object writer and compares its text with the expected one, character by character,
 * including tabs, line feeds and separators. Most tests hand a lambda to written, which runs it
 * against a fresh writer, flushes and returns the collected text, so object numbers start at 1 in
 * each call. The last test bypasses the writer and calls the number formatting functions directly,
 * checking that the C library turns their text back into the same value. The layout is thus fixed
 * by these literals, and a change of even one space in the writer shows up here.
 */
#include "modrix/json_io/JSONStreamingObjectOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/json_io/JSONSerializationFormat.h"

namespace modrix::json_io {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::io::ObjectOutput;

// A writer of the shared format over a string that collects its UTF-8 text.
struct Sink {
    // The stream gets the address of text and the writer gets the stream, so the members must stay
    // declared in this order. A copied Sink would still write into the text of the one it was
    // copied from.
    Sink()
        : stream(new base::core::StdStringOutputStream(&text)),
          output(JSONSerializationFormat::getInstance()->createObjectOutput(stream.get()))
    {
    }
    std::string text;
    SmartPtr<base::core::StdStringOutputStream> stream;
    SmartPtr<ObjectOutput> output;
};

// Flushing comes before the text is taken, as the writer may still hold part of its output. The
// writer is left out of the result, so a test sees nothing but the finished string.
std::string written(const std::function<void(ObjectOutput&)>& write)
{
    Sink sink;
    write(*sink.output);
    sink.output->flush();
    return sink.text;
}

TEST(JSONStreamingObjectOutputTest, EmptyObjectIsSevenLinesWithoutFinalLineFeed)
{
    // The caller passes id and name; the object number is added by the writer. Even without
    // properties the braces of data stand on lines of their own.
    EXPECT_EQ(written([](ObjectOutput& out) {
                  out.writeObjectBegin(12, "core.track");
                  out.writeObjectEnd();
              }),
              "{\n"
              "\tclass : \"core.track(12)\",\n"
              "\tobject_id : 1,\n"
              "\tdata :\n"
              "\t{\n"
              "\t}\n"
              "}");
}

// A second tree starts on a line of its own and continues the numbering.
TEST(JSONStreamingObjectOutputTest, ClassAndPropertyTextsLeaveOutMissingParts)
{
    // Id 0 drops the parentheses and leaves the name, while an empty name drops them and leaves
    // the number: ("name", 0) becomes "name" and ("", 17) becomes "17".
    EXPECT_EQ(written([](ObjectOutput& out) {
                  out.writeObjectBegin(0, "core.track");
                  out.writePropertyBegin("name", 0);
                  out.writeInt32(1);
                  out.writePropertyEnd();
                  out.writePropertyBegin("", 17);
                  out.writeInt32(2);
                  out.writePropertyEnd();
                  out.writeObjectEnd();
                  // The writer stays usable after a complete tree. The line feed between the two
                  // trees is written when the second begins, since a single tree ends without one,
                  // and the number goes on to 2.
                  out.writeObjectBegin(12, "");
                  out.writeObjectEnd();
              }),
              "{\n"
              "\tclass : \"core.track\",\n"
              "\tobject_id : 1,\n"
              "\tdata :\n"
              "\t{\n"
              "\t\t\"name\" : 1,\n"
              "\t\t\"17\" : 2\n"
              "\t}\n"
              "}\n"
              "{\n"
              "\tclass : \"12\",\n"
              "\tobject_id : 2,\n"
              "\tdata :\n"
              "\t{\n"
              "\t}\n"
              "}");
}

// One value to write with its exact text; name serves to identify the row in a failure message.
struct ScalarRow {
    const char* name;
    std::function<void(ObjectOutput&)> write;
    std::string text;
};

TEST(JSONStreamingObjectOutputTest, WritesScalarsInTheirTextForm)
{
    // Whole reals get ".0" so that they do not read as integers, unless an exponent already marks
    // them, as in "1e+06". 16777217 is 2 to the power of 24 plus 1, which a float cannot hold, so
    // the literal is already 16777216 before it is written. Infinity has no literal of its own and
    // is written as 1e999, a number beyond the range of a double that converts back to infinity.
    const std::vector<ScalarRow> rows = {
        {"int32 negative", [](ObjectOutput& o) { o.writeInt32(-5); }, "-5"},
        {"byte as signed", [](ObjectOutput& o) { o.writeByte(static_cast<int8_t>(0xFF)); }, "-1"},
        {"int16", [](ObjectOutput& o) { o.writeInt16(-32768); }, "-32768"},
        {"int64", [](ObjectOutput& o) { o.writeInt64(int64_t(1) << 40); }, "1099511627776"},
        {"true", [](ObjectOutput& o) { o.writeBool(true); }, "true"},
        {"false", [](ObjectOutput& o) { o.writeBool(false); }, "false"},
        {"whole double", [](ObjectOutput& o) { o.writeDouble(3.0); }, "3.0"},
        {"tenth", [](ObjectOutput& o) { o.writeDouble(0.1); }, "0.1"},
        {"nine digits survive", [](ObjectOutput& o) { o.writeDouble(123456789.0); }, "123456789.0"},
        {"million", [](ObjectOutput& o) { o.writeDouble(1e6); }, "1e+06"},
        {"negative zero", [](ObjectOutput& o) { o.writeDouble(-0.0); }, "-0.0"},
        {"float half", [](ObjectOutput& o) { o.writeFloat(0.5f); }, "0.5"},
        {"float tenth", [](ObjectOutput& o) { o.writeFloat(0.1f); }, "0.1"},
        {"float all digits", [](ObjectOutput& o) { o.writeFloat(16777217.0f); }, "16777216.0"},
        {"infinity", [](ObjectOutput& o) { o.writeDouble(std::numeric_limits<double>::infinity()); }, "1e999"},
        {"minus infinity", [](ObjectOutput& o) { o.writeFloat(-std::numeric_limits<float>::infinity()); }, "-1e999"},
        {"not a number", [](ObjectOutput& o) { o.writeDouble(std::nan("")); }, "NaN"},
        {"escapes", [](ObjectOutput& o) { o.writeString(String(L"a\"b\\c\nd")); }, "\"a\\\"b\\\\c\\nd\""},
        {"latin-1 unchanged", [](ObjectOutput& o) { o.writeString(String(L"\u00e9")); }, "\"\xc3\xa9\""},
        {"beyond latin-1 escaped", [](ObjectOutput& o) { o.writeString(String(L"\u0101")); }, "\"\\u0101\""},
        {"uuid", [](ObjectOutput& o) {
             // The 16 bytes are written in order as lowercase hex pairs, with hyphens after bytes
             // 4, 6, 8 and 10.
             o.writeUUID(base::core::UUID({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b,
                                           0x0c, 0x0d, 0x0e, 0xff}));
         },
         "\"00010203-0405-0607-0809-0a0b0c0d0eff\""},
        {"reference", [](ObjectOutput& o) { o.writeObjectReference(2); }, "{ object_ref : 2 }"},
        {"external reference", [](ObjectOutput& o) { o.writeExternalObjectReference("42"); },
         "{ ext_object_ref : \"42\" }"},
        {"null", [](ObjectOutput& o) { o.writeNull(); }, "null"},
        {"empty map",
         [](ObjectOutput& o) {
             // A map ends with a line feed after its last brace, which arrays and lists do not
             // have. LaysOutNestedValuesWithTheirSeparators shows what this does to the comma
             // behind it.
             o.writeMapBegin();
             o.writeMapEnd();
         },
         "{\n\ttype : \"map<string,object>\",\n\tdata : \n\t{\n\t}\n}\n"},
        {"list of null and references",
         [](ObjectOutput& o) {
             // Null and references share one line, separated by commas without spaces; the line
             // break comes only after the opening bracket and before the closing one. The numbers
             // are written as given, although no object with them exists in this text.
             o.writeObjectListBegin();
             o.writeNull();
             o.writeObjectReference(1);
             o.writeObjectReference(2);
             o.writeObjectListEnd();
         },
         "[\n\tnull,{ object_ref : 1 },{ object_ref : 2 }\n]"},
        {"empty list",
         [](ObjectOutput& o) {
             // An empty list keeps its line break between the brackets, whereas the empty array in
             // the next row is written as "[]" on one line.
             o.writeObjectListBegin();
             o.writeObjectListEnd();
         },
         "[\n]"},
        {"empty array", [](ObjectOutput& o) { o.writeInt32Array({}); }, "{\n\ttype : \"int32[]\",\n\tdata : []\n}"},
        {"byte array", [](ObjectOutput& o) { o.writeByteArray({0x01, 0xFF}); },
         "{\n\ttype : \"byte[]\",\n\tdata : [1,-1]\n}"},
        {"bool array", [](ObjectOutput& o) { o.writeBoolArray({true, false}); },
         "{\n\ttype : \"bool[]\",\n\tdata : [true,false]\n}"},
        {"double array", [](ObjectOutput& o) { o.writeDoubleArray({2.0, 0.25}); },
         "{\n\ttype : \"double[]\",\n\tdata : [2.0,0.25]\n}"},
        {"string array", [](ObjectOutput& o) { o.writeStringArray({"a", ""}); },
         "{\n\ttype : \"string[]\",\n\tdata : [\"a\",\"\"]\n}"},
    };
    for (const auto& row : rows) {
        // Each row gets a writer of its own through written, so no row can shift the indentation,
        // separators or numbering of another.
        EXPECT_EQ(written(row.write), row.text) << row.name;
    }
}

// Every kind of value inside one tree: the separators and indentation of
// properties, nested objects, lists, maps and arrays. A map ends its line, so
// the comma before the next property stands on a line of its own.
TEST(JSONStreamingObjectOutputTest, LaysOutNestedValuesWithTheirSeparators)
{
    const std::string text = written([](ObjectOutput& out) {
        out.writeObjectBegin(20, "m.song");
        out.writePropertyBegin("title", 3);
        out.writeString("x");
        out.writePropertyEnd();
        out.writePropertyBegin("tracks", 4);
        out.writeObjectListBegin();
        out.writeNull();
        out.writeObjectReference(1);
        // An object inside a list begins on a new line, and the item after it continues on the
        // line of its closing brace. The song has number 1 and this track gets 2, which is what
        // the references around it point to.
        out.writeObjectBegin(21, "m.track");
        out.writeObjectEnd();
        out.writeObjectReference(2);
        out.writeObjectListEnd();
        out.writePropertyEnd();
        out.writePropertyBegin("empty", 5);
        out.writeObjectListBegin();
        out.writeObjectListEnd();
        out.writePropertyEnd();
        out.writePropertyBegin("levels", 6);
        out.writeFloatArray({1.0f, 0.5f});
        out.writePropertyEnd();
        out.writePropertyBegin("byName", 7);
        out.writeMapBegin();
        // The key takes the place of a property text but has no id. Map values are numbered like
        // other objects, so the two tracks here become 3 and 4 after the song and the track in the
        // list.
        out.writeMapKey("a");
        out.writeObjectBegin(21, "m.track");
        out.writeObjectEnd();
        out.writeMapKey("b");
        out.writeObjectBegin(21, "m.track");
        out.writeObjectEnd();
        out.writeMapEnd();
        out.writePropertyEnd();
        out.writePropertyBegin("last", 8);
        out.writeBool(true);
        out.writePropertyEnd();
        out.writeObjectEnd();
    });
    // Where a value starts on its own line, the space after the colon stays at the end of the
    // line, as in the "tracks(4)" line and in the map's data. The data line of an object has no
    // such space.
    EXPECT_EQ(text,
              "{\n"
              "\tclass : \"m.song(20)\",\n"
              "\tobject_id : 1,\n"
              "\tdata :\n"
              "\t{\n"
              "\t\t\"title(3)\" : \"x\",\n"
              "\t\t\"tracks(4)\" : \n"
              "\t\t[\n"
              "\t\t\tnull,{ object_ref : 1 },\n"
              "\t\t\t{\n"
              "\t\t\t\tclass : \"m.track(21)\",\n"
              "\t\t\t\tobject_id : 2,\n"
              "\t\t\t\tdata :\n"
              "\t\t\t\t{\n"
              "\t\t\t\t}\n"
              "\t\t\t},{ object_ref : 2 }\n"
              "\t\t],\n"
              "\t\t\"empty(5)\" : \n"
              "\t\t[\n"
              "\t\t],\n"
              "\t\t\"levels(6)\" : \n"
              "\t\t{\n"
              "\t\t\ttype : \"float[]\",\n"
              "\t\t\tdata : [1.0,0.5]\n"
              "\t\t},\n"
              "\t\t\"byName(7)\" : \n"
              "\t\t{\n"
              "\t\t\ttype : \"map<string,object>\",\n"
              "\t\t\tdata : \n"
              "\t\t\t{\n"
              "\t\t\t\t\"a\" : \n"
              "\t\t\t\t{\n"
              "\t\t\t\t\tclass : \"m.track(21)\",\n"
              "\t\t\t\t\tobject_id : 3,\n"
              "\t\t\t\t\tdata :\n"
              "\t\t\t\t\t{\n"
              "\t\t\t\t\t}\n"
              "\t\t\t\t},\n"
              "\t\t\t\t\"b\" : \n"
              "\t\t\t\t{\n"
              "\t\t\t\t\tclass : \"m.track(21)\",\n"
              "\t\t\t\t\tobject_id : 4,\n"
              "\t\t\t\t\tdata :\n"
              "\t\t\t\t\t{\n"
              "\t\t\t\t\t}\n"
              "\t\t\t\t}\n"
              "\t\t\t}\n"
              "\t\t}\n"
              "\t\t,\n"
              "\t\t\"last(8)\" : true\n"
              "\t}\n"
              "}");
}

// The text of every float and double reads back, through the C library's
// conversion that the scanner uses, to the value written.
TEST(JSONStreamingObjectOutputTest, RealsReadBackToTheSameValue)
{
    // A fixed seed makes the 20000 draws the same on every run.
    std::mt19937_64 random(20261217);
    // The picked values sit at the edges: the smallest subnormal, the largest finite double, the
    // smallest normal one with a minus sign, and 2 to the power of 53 plus 1, which is already
    // rounded to its even neighbour when the literal is converted.
    std::vector<double> doubles = {123456789.0, 0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308,
                                   -2.2250738585072014e-308, 9007199254740993.0, 1e23};
    std::vector<float> floats = {0.1f, 1.0f / 3.0f, 1e-45f, 3.4028235e38f, 16777217.0f, 8.589973e9f};
    for (int i = 0; i < 20000; ++i) {
        // One draw serves both types: all 64 bits make a double and the upper 32 make a float.
        // Using raw bits spreads the samples over all exponents, where a uniform range of values
        // would hardly reach the small ones.
        const uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Infinities and NaN are left out: NaN would fail the comparison even if read back
        // properly, and the scalar rows cover the text of both.
        if (std::isfinite(d)) {
            doubles.push_back(d);
        }
        const uint32_t fbits = static_cast<uint32_t>(bits >> 32);
        float f;
        std::memcpy(&f, &fbits, sizeof f);
        if (std::isfinite(f)) {
            floats.push_back(f);
        }
    }
    for (double d : doubles) {
        const std::string text = JSONStreamingObjectOutput::formatDouble(d).toStdString();
        // The comparison is exact, with no tolerance, so a text that is one digit too short for
        // its value fails here.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    }
    for (float f : floats) {
        const std::string text = JSONStreamingObjectOutput::formatFloat(f).toStdString();
        // The float's text is converted to a double first and then narrowed, so it must carry
        // enough digits to survive both roundings and not just a direct conversion to float.
        EXPECT_EQ(static_cast<float>(std::strtod(text.c_str(), nullptr)), f) << text;
    }
}

} // namespace
} // namespace modrix::json_io
