/*
 * Stores the typed key/value attributes that plug-in and host exchange in messages, and converts
 * between the engine's String and VST3's UTF-16 text. An entry holds one kind of value at a time:
 * setters replace it through slot(), getters look it up through find(). A getter returns
 * kResultFalse only when the key is missing; asking for another kind succeeds with a converted or
 * empty value. A message creates its attribute list on first request and releases it when
 * destroyed.
 */
#include "plugin/vst3/Vst3Message.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "plugin/PluginText.h"

using namespace base::core;

namespace plugin::vst3 {

namespace {

// A null id becomes a default String, so null ids share one entry instead of crashing in strlen().
String keyOf(AttrID id)
{
    return id == nullptr ? String() : decodePluginText(id, std::strlen(id));
}

} // namespace

std::u16string toUtf16(const String& text)
{
    std::u16string out;
    for (int i = 0; i < text.length(); ++i) {
        const char32_t c = text[i];
        // Code points above the 16-bit range need two units. For U+1F600 the remainder is 0xF600:
        // its top ten bits give 0xD83D, its low ten bits 0xDE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Reads up to max units or the first zero, so the text need not be terminated within max. One
// unpaired surrogate rejects the whole text and yields an empty String, not a partial one.
String fromUtf16(const TChar* text, std::size_t max)
{
    std::u32string points;
    for (std::size_t i = 0; i < max && text[i] != 0; ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00) {
            // The bound is tested first, so a high surrogate in the last permitted unit never
            // causes a read past max.
            if (i + 1 >= max || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) {
                return String();
            }
            points.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            return String();
        } else {
            points.push_back(unit);
        }
    }
    // The String constructor is given a length in bytes, four per code point.
    return String(points.data(), static_cast<int>(points.size() * 4), TextEncoding::UTF32_LE);
}

std::size_t Vst3AttributeList::KeyHash::operator()(const String& key) const noexcept
{
    // Multiply-by-33 string hash; overflow simply wraps, as size_t is unsigned.
    std::size_t h = 5381;
    for (int i = 0; i < key.length(); ++i) {
        h = h * 33 + key[i];
    }
    return h;
}

const Vst3AttributeList::Value* Vst3AttributeList::find(AttrID id) const
{
    auto found = values.find(keyOf(id));
    return found == values.end() ? nullptr : &found->second;
}

// Creates the entry if missing and resets it if present, so nothing of an earlier value or kind
// survives a set call.
Vst3AttributeList::Value& Vst3AttributeList::slot(AttrID id)
{
    Value& value = values[keyOf(id)];
    value = Value();
    return value;
}

tresult Vst3AttributeList::setInt(AttrID id, int64 value)
{
    // Writes no kind, so the entry keeps the one a default Value starts with.
    slot(id).integer = value;
    return kResultOk;
}

tresult Vst3AttributeList::getInt(AttrID id, int64& value)
{
    const Value* found = find(id);
    if (found == nullptr) {
        return kResultFalse;
    }
    switch (found->kind) {
    case INTEGER:
        value = found->integer;
        break;
    case FLOAT: {
        // Floats round to the nearest integer, halves away from zero, and are limited to the int32
        // range although the result is 64-bit: 2.5 gives 3, 1e12 gives 2147483647, NaN gives 0.
        // Limiting comes before the cast, which is undefined for values out of range.
        const double rounded = std::round(found->number);
        const double limited =
            std::isnan(rounded) ? 0.0
                                : std::fmin(std::fmax(rounded, std::numeric_limits<std::int32_t>::min()),
                                            std::numeric_limits<std::int32_t>::max());
        value = static_cast<std::int32_t>(limited);
        break;
    }
    default:
        value = 0;
    }
    return kResultOk;
}

tresult Vst3AttributeList::setFloat(AttrID id, double value)
{
    Value& stored = slot(id);
    stored.kind = FLOAT;
    stored.number = value;
    return kResultOk;
}

tresult Vst3AttributeList::getFloat(AttrID id, double& value)
{
    const Value* found = find(id);
    if (found == nullptr) {
        return kResultFalse;
    }
    value = found->kind == FLOAT ? found->number : found->kind == INTEGER ? static_cast<double>(found->integer) : 0.0;
    return kResultOk;
}

tresult Vst3AttributeList::setString(AttrID id, const TChar* string)
{
    Value& stored = slot(id);
    stored.kind = STRING;
    if (string != nullptr) {
        stored.text = string;
    }
    return kResultOk;
}

tresult Vst3AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    const Value* found = find(id);
    if (found == nullptr) {
        return kResultFalse;
    }
    // Below two bytes not even the terminator fits, and the subtraction below would wrap around to
    // a huge size.
    if (sizeInBytes < 2) {
        return kResultOk;
    }
    // One unit is kept for the terminator: 8 bytes hold 3 characters plus the zero. Longer text is
    // cut without an error.
    const std::size_t room = sizeInBytes / 2 - 1;
    const std::size_t length = found->kind == STRING ? std::min(found->text.size(), room) : 0;
    for (std::size_t i = 0; i < length; ++i) {
        string[i] = found->text[i];
    }
    string[length] = 0;
    return kResultOk;
}

tresult Vst3AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    Value& stored = slot(id);
    stored.kind = BINARY;
    if (data != nullptr) {
        stored.bytes.assign(static_cast<const char*>(data), sizeInBytes);
    }
    return kResultOk;
}

tresult Vst3AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    const Value* found = find(id);
    if (found == nullptr) {
        return kResultFalse;
    }
    if (found->kind == BINARY) {
        // Hands out a pointer into the stored bytes, not a copy. It stays usable only until the
        // same id is set again or the list is destroyed.
        data = found->bytes.data();
        sizeInBytes = static_cast<uint32>(found->bytes.size());
    } else {
        data = nullptr;
        sizeInBytes = 0;
    }
    return kResultOk;
}

void Vst3AttributeList::setStringWithLength(AttrID key, AttrID lengthKey, const String& text)
{
    const std::u16string units = toUtf16(text);
    setString(key, units.c_str());
    // The length counts UTF-16 units, so a character stored as a surrogate pair adds 2.
    setInt(lengthKey, static_cast<int64>(units.size()));
}

Vst3Message::~Vst3Message()
{
    if (attributes != nullptr) {
        attributes->release();
    }
}

// No reference is added for the caller: the message keeps ownership, and a caller wanting the list
// for longer must call addRef().
IAttributeList* Vst3Message::getAttributes()
{
    if (attributes == nullptr) {
        attributes = new Vst3AttributeList();
    }
    return attributes;
}

} // namespace plugin::vst3
