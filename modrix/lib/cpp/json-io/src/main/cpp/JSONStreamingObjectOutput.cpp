/*
 * Writes serialized objects as indented JSON-like text with unquoted structural keys. Scalars go
 * out as they are, while arrays and maps are wrapped in an object holding a type and its data,
 * because their brackets alone would not tell the type. Commas are written in front of the next
 * entry, not after the last one; stacks of flags remember for each open container whether its
 * first entry is still to come. A stack of contexts runs beside them, so begin and end calls have
 * to be paired and nested.
 */
#include "modrix/json_io/JSONStreamingObjectOutput.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/core/JsonStringLiteral.h"
#include "base/core/UUID.h"

namespace modrix::json_io {

using base::core::String;

namespace {

// The reader turns every real into a double, so a value only survives when its
// text reads back exactly; "%g" would keep six digits.
bool hasPointOrExponent(const char* text)
{
    return std::strpbrk(text, ".eE") != nullptr;
}

String finishReal(char* text, char* end)
{
    *end = '\0';
    // A text such as 5 would read back as an integer, so it becomes 5.0, whereas 2.5 and 1e+30
    // stay as they are. The three bytes copied are the point, the zero and the terminator, so
    // callers must keep that much room behind end.
    if (!hasPointOrExponent(text)) {
        std::memcpy(end, ".0", 3);
    }
    return String(text);
}

// Values without a numeric literal of their own: the reader takes 1e999 as
// infinity and the bare word NaN as not-a-number.
const char* nonFiniteText(double value)
{
    // Has to come first: NaN compares false with 0 and would otherwise end up as negative
    // infinity.
    if (std::isnan(value)) {
        return "NaN";
    }
    return value > 0 ? "1e999" : "-1e999";
}

} // namespace

String JSONStreamingObjectOutput::formatDouble(double value)
{
    if (!std::isfinite(value)) {
        return String(nonFiniteText(value));
    }
    char text[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double.
    // The 3 bytes held back are for finishReal().
    const auto result = std::to_chars(text, text + sizeof text - 3, value);
    return finishReal(text, result.ptr);
}

String JSONStreamingObjectOutput::formatFloat(float value)
{
    if (!std::isfinite(value)) {
        return String(nonFiniteText(value));
    }
    char text[64];
    auto result = std::to_chars(text, text + sizeof text - 3, value);
    // The shortest text of a float is rounded once more when the reader narrows
    // its double; where that second rounding would land elsewhere, the double's
    // own shortest text is exact.
    double readBack = 0.0;
    // Repeats what a reader does with the text: parse it as a double, then narrow that to float.
    std::from_chars(text, result.ptr, readBack);
    if (static_cast<float>(readBack) != value) {
        result = std::to_chars(text, text + sizeof text - 3, static_cast<double>(value));
    }
    return finishReal(text, result.ptr);
}

JSONStreamingObjectOutput::JSONStreamingObjectOutput(base::core::IndentableOutput* output, bool escape)
    : mOutput(output), mEscape(escape)
{
    // Keeps back() valid outside any container, where itemSeparator() has nothing to do.
    mContexts.push_back(TOP_LEVEL);
}

JSONStreamingObjectOutput::~JSONStreamingObjectOutput() = default;

void JSONStreamingObjectOutput::close()
{
    mOutput->close();
}

void JSONStreamingObjectOutput::flush()
{
    mOutput->flush();
}

bool JSONStreamingObjectOutput::isBinary() const
{
    return false;
}

void JSONStreamingObjectOutput::writeAscii(const char* text)
{
    for (; *text != '\0'; ++text) {
        // The step through unsigned char keeps a byte above 127 from turning into a huge code
        // point where char is signed.
        mOutput->write(static_cast<char32_t>(static_cast<unsigned char>(*text)));
    }
}

void JSONStreamingObjectOutput::writeText(const String& text)
{
    mOutput->write(text);
}

// "name(id)", the name alone when the id is 0, the id alone when the name is
// empty; schema names need no escaping.
void JSONStreamingObjectOutput::writeIdentifiedName(const String& name, int32_t id)
{
    char number[16];
    std::snprintf(number, sizeof number, "%d", id);
    mOutput->write(U'"');
    if (id == 0) {
        writeText(name);
    } else if (name.isEmpty()) {
        writeAscii(number);
    } else {
        writeText(name);
        mOutput->write(U'(');
        writeAscii(number);
        mOutput->write(U')');
    }
    mOutput->write(U'"');
}

// Inside an object list every item but the first is preceded by ",", right
// after the previous item.
void JSONStreamingObjectOutput::itemSeparator()
{
    // Lists and maps share the stack of item flags, so its top belongs to a list only when the
    // innermost context is one. A null that is the value of a property inside a listed object
    // stops here and gets no comma.
    if (mContexts.back() != OBJECT_LIST) {
        return;
    }
    if (mItemFlags.back()) {
        mItemFlags.back() = false;
    } else {
        mOutput->write(U',');
    }
}

void JSONStreamingObjectOutput::lineStart()
{
    mOutput->ensureNewline();
}

void JSONStreamingObjectOutput::writeByte(int8_t value)
{
    // The longest text, -128, needs five bytes with its terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    writeAscii(text);
}

void JSONStreamingObjectOutput::writeInt16(int16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    writeAscii(text);
}

void JSONStreamingObjectOutput::writeInt32(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    writeAscii(text);
}

void JSONStreamingObjectOutput::writeInt64(int64_t value)
{
    // The longest text has 20 characters, a sign and 19 digits, plus the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    writeAscii(text);
}

void JSONStreamingObjectOutput::writeBool(bool value)
{
    writeAscii(value ? "true" : "false");
}

void JSONStreamingObjectOutput::writeFloat(float value)
{
    writeText(formatFloat(value));
}

void JSONStreamingObjectOutput::writeDouble(double value)
{
    writeText(formatDouble(value));
}

void JSONStreamingObjectOutput::writeString(const String& value)
{
    writeText(base::core::toJsonStringLiteral(value, mEscape));
}

void JSONStreamingObjectOutput::writeUUID(const base::core::UUID& value)
{
    writeText(base::core::toJsonStringLiteral(value.toString(), mEscape));
}

void JSONStreamingObjectOutput::writeNull()
{
    itemSeparator();
    writeAscii("null");
}

void JSONStreamingObjectOutput::writeObjectReference(uint32_t writeIndex)
{
    itemSeparator();
    writeAscii("{ object_ref : ");
    // The index is written as a signed number, so 4294967295 appears as -1; the reader casts it
    // back.
    writeInt32(static_cast<int32_t>(writeIndex));
    writeAscii(" }");
}

void JSONStreamingObjectOutput::writeExternalObjectReference(const String& reference)
{
    itemSeparator();
    writeAscii("{ ext_object_ref : ");
    // writeString() adds no separator of its own, so the one written above stays the only one.
    writeString(reference);
    writeAscii(" }");
}

void JSONStreamingObjectOutput::writeObjectBegin(uint32_t classId, const String& qualifiedClassName)
{
    // Must run before the object's own context is pushed, since it has to see the list around the
    // object.
    itemSeparator();
    lineStart();
    mOutput->write(U'{');
    mOutput->newline();
    mOutput->indent();
    writeAscii("class : ");
    writeIdentifiedName(qualifiedClassName, static_cast<int32_t>(classId));
    mOutput->write(U',');
    mOutput->newline();
    writeAscii("object_id : ");
    // Objects are numbered in the order in which they begin, so an outer object has a lower number
    // than those inside it.
    writeInt32(mNextObjectNumber);
    mOutput->write(U',');
    mOutput->newline();
    writeAscii("data :");
    mOutput->newline();
    mOutput->write(U'{');
    mOutput->newline();
    mOutput->indent();
    // No property written yet; the flag belongs to this object and is removed by writeObjectEnd().
    mPropertyFlags.push_back(true);
    mContexts.push_back(OBJECT);
    ++mNextObjectNumber;
}

void JSONStreamingObjectOutput::writeObjectEnd()
{
    // Mirrors writeObjectBegin(): two levels of indentation are undone, and two braces close the
    // data and the object.
    mOutput->unindent();
    lineStart();
    mOutput->write(U'}');
    mOutput->newline();
    mOutput->unindent();
    mOutput->write(U'}');
    mPropertyFlags.pop_back();
    mContexts.pop_back();
}

void JSONStreamingObjectOutput::writePropertyBegin(const String& name, int32_t memberId)
{
    if (mPropertyFlags.back()) {
        mPropertyFlags.back() = false;
    } else {
        // Written before the line break, so the comma lands directly behind the previous value.
        mOutput->write(U',');
    }
    lineStart();
    writeIdentifiedName(name, memberId);
    writeAscii(" : ");
}

// Nothing to write: whether a comma is due is known only when another property begins.
void JSONStreamingObjectOutput::writePropertyEnd() {}

void JSONStreamingObjectOutput::writeObjectListBegin()
{
    lineStart();
    mOutput->write(U'[');
    mOutput->newline();
    mOutput->indent();
    // Lets itemSeparator() act on the items that follow; the flag below marks the first one, which
    // gets no comma.
    mContexts.push_back(OBJECT_LIST);
    mItemFlags.push_back(true);
}

void JSONStreamingObjectOutput::writeObjectListEnd()
{
    mOutput->unindent();
    lineStart();
    mOutput->write(U']');
    mContexts.pop_back();
    mItemFlags.pop_back();
}

// Opens two braces, the wrapper with the type name and the data inside it. The reader looks up
// this type name to recognise a map, so the text has to match the identifier's name.
void JSONStreamingObjectOutput::writeMapBegin()
{
    mContexts.push_back(MAP);
    mItemFlags.push_back(true);
    lineStart();
    mOutput->write(U'{');
    mOutput->newline();
    mOutput->indent();
    writeAscii("type : \"map<string,object>\",");
    mOutput->newline();
    writeAscii("data : ");
    mOutput->newline();
    mOutput->write(U'{');
    mOutput->newline();
    mOutput->indent();
}

// Separates entries itself, because itemSeparator() does nothing inside a map.
void JSONStreamingObjectOutput::writeMapKey(const String& key)
{
    if (mItemFlags.back()) {
        mItemFlags.back() = false;
    } else {
        mOutput->write(U',');
        mOutput->newline();
    }
    writeString(key);
    writeAscii(" : ");
}

void JSONStreamingObjectOutput::writeMapEnd()
{
    mContexts.pop_back();
    mItemFlags.pop_back();
    // Undoes the two levels that writeMapBegin() added, one for each closing brace.
    mOutput->unindent();
    lineStart();
    mOutput->write(U'}');
    mOutput->newline();
    mOutput->unindent();
    lineStart();
    mOutput->write(U'}');
    mOutput->newline();
}

// Writes a whole array in one call, so no context or flag is pushed. The vector {1, 2} of int32
// gives the line type : "int32[]", and below it data : [1,2], both inside braces. The element
// writers passed in add no separators, hence the commas here.
template <class T, class WriteElement>
void JSONStreamingObjectOutput::writeArray(const char* typeName, const std::vector<T>& values,
                                           WriteElement writeElement)
{
    lineStart();
    mOutput->write(U'{');
    mOutput->newline();
    mOutput->indent();
    writeAscii("type : \"");
    writeAscii(typeName);
    writeAscii("\",");
    mOutput->newline();
    writeAscii("data : [");
    bool first = true;
    // Iterating a vector<bool> yields temporary proxy objects, to which a plain auto& would not
    // bind; auto&& takes them as well as ordinary elements.
    for (auto&& value : values) {
        if (!first) {
            mOutput->write(U',');
        }
        first = false;
        writeElement(value);
    }
    mOutput->write(U']');
    mOutput->newline();
    mOutput->unindent();
    mOutput->write(U'}');
}

void JSONStreamingObjectOutput::writeByteArray(const std::vector<uint8_t>& values)
{
    // Bytes are written as signed numbers, so 255 appears as -1, and the reader's byte array
    // method turns it back.
    writeArray("byte[]", values, [this](uint8_t value) { writeByte(static_cast<int8_t>(value)); });
}

void JSONStreamingObjectOutput::writeInt16Array(const std::vector<int16_t>& values)
{
    writeArray("int16[]", values, [this](int16_t value) { writeInt16(value); });
}

void JSONStreamingObjectOutput::writeInt32Array(const std::vector<int32_t>& values)
{
    writeArray("int32[]", values, [this](int32_t value) { writeInt32(value); });
}

void JSONStreamingObjectOutput::writeInt64Array(const std::vector<int64_t>& values)
{
    writeArray("int64[]", values, [this](int64_t value) { writeInt64(value); });
}

void JSONStreamingObjectOutput::writeFloatArray(const std::vector<float>& values)
{
    // Going through writeFloat() gives elements the same exact text as single values, including
    // NaN and 1e999.
    writeArray("float[]", values, [this](float value) { writeFloat(value); });
}

void JSONStreamingObjectOutput::writeDoubleArray(const std::vector<double>& values)
{
    writeArray("double[]", values, [this](double value) { writeDouble(value); });
}

void JSONStreamingObjectOutput::writeStringArray(const std::vector<String>& values)
{
    writeArray("string[]", values, [this](const String& value) { writeString(value); });
}

void JSONStreamingObjectOutput::writeBoolArray(const std::vector<bool>& values)
{
    writeArray("bool[]", values, [this](bool value) { writeBool(value); });
}

} // namespace modrix::json_io
