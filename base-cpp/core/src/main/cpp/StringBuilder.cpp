#include "base/core/StringBuilder.h"

#include "MemoryBytes.h"
#include "StringStorage.h"
#include "base/core/Assertions.h"
#include "base/core/Object.h"
#include "base/core/TextEncoding.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace base::core {

namespace {

// Largest capacity the builder asks for: four bytes per code point must stay
// addressable and lengths are 32-bit.
constexpr int64_t MAX_CAPACITY = INT32_MAX / 4;

} // namespace

StringBuilder::StringBuilder() noexcept : mHeapData(nullptr), mLength(0), mCapacity(INLINE_CAPACITY)
{
    mInline[0] = 0;
}

StringBuilder::StringBuilder(const char* utf8) : StringBuilder()
{
    append(utf8);
}

StringBuilder::~StringBuilder()
{
    std::free(mHeapData);
}

void StringBuilder::ensureRoom(int64_t required)
{
    // Room for `required` code points and the terminating 0.
    if (required >= mCapacity) {
        if (required > MAX_CAPACITY) {
            throw std::bad_alloc();
        }
        grow(static_cast<int>(required));
    }
}

void StringBuilder::grow(int required)
{
    int64_t capacity = std::max<int64_t>(2 * int64_t(required), 4 * int64_t(mCapacity));
    capacity = std::min<int64_t>(capacity, MAX_CAPACITY + 1);
    size_t bytes = static_cast<size_t>(capacity) * sizeof(char32_t);
    char32_t* data;
    if (mHeapData == nullptr) {
        data = static_cast<char32_t*>(std::malloc(bytes));
        if (data) {
            std::memcpy(data, mInline, (static_cast<size_t>(mLength) + 1) * sizeof(char32_t));
        }
    } else {
        data = static_cast<char32_t*>(std::realloc(mHeapData, bytes));
    }
    if (data == nullptr) {
        static bool ignoreGrowFailure = false;
        if (assertionsEnabled.load(std::memory_order_relaxed) && !ignoreGrowFailure) {
            assertionFailed(String("mHeapData"), String("StringBuilder::grow() failed at realloc()"),
                            "void base::core::StringBuilder::grow(int)", __FILE__, __LINE__, &ignoreGrowFailure);
            if (ignoreGrowFailure) {
                reportIgnoredAssertion(String("mHeapData"), String("StringBuilder::grow() failed at realloc()"),
                                       "void base::core::StringBuilder::grow(int)", __FILE__, __LINE__);
            }
        }
        // Past the report the text so far stays intact; the append cannot go on.
        throw std::bad_alloc();
    }
    mHeapData = data;
    mCapacity = static_cast<int32_t>(capacity);
}

StringBuilder& StringBuilder::append(char32_t codePoint)
{
    ensureRoom(int64_t(mLength) + 1);
    char32_t* d = data();
    d[mLength++] = codePoint;
    d[mLength] = 0;
    return *this;
}

StringBuilder& StringBuilder::append(const void* bytes, int byteCount, const TextEncoding& encoding)
{
    if (bytes == nullptr || byteCount <= 0) {
        return *this;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    size_t count = static_cast<size_t>(byteCount);
    ensureRoom(int64_t(mLength) + byteCount / encoding.getMinBytesPerChar());

    // Plain ASCII is the common case of the one-byte encodings that keep it.
    if (&encoding == &TextEncoding::UTF8 || dynamic_cast<const UTF8Encoding*>(&encoding) || dynamic_cast<const Latin1Encoding*>(&encoding)
        || dynamic_cast<const ASCIIEncoding*>(&encoding) || dynamic_cast<const SafeASCIIEncoding*>(&encoding)) {
        char32_t* d = data();
        while (count > 0 && *p != 0 && *p < 0x80) {
            d[mLength++] = *p++;
            --count;
        }
        d[mLength] = 0;
        if (count == 0 || *p == 0) {
            return *this;
        }
    }

    detail::MemoryByteSource source(p, count);
    while (source.remaining() > 0) {
        DecodedChar c;
        try {
            c = encoding.decodeFrom(source);
        } catch (const EOSException&) {
            // Bytes that end inside a code unit are malformed text, not an
            // exhausted stream.
            throw TextDecodingException("Unexpected end of string");
        }
        if (c.first == 0) {
            break;
        }
        append(static_cast<char32_t>(c.first));
        if (c.hasSecond) {
            if (c.second == 0) {
                break;
            }
            append(static_cast<char32_t>(c.second));
        }
    }
    return *this;
}

StringBuilder& StringBuilder::append(const char* utf8)
{
    if (utf8 == nullptr) {
        return *this;
    }
    size_t n = std::strlen(utf8);
    if (n > static_cast<size_t>(INT32_MAX)) {
        throw std::bad_alloc();
    }
    return append(utf8, static_cast<int>(n), TextEncoding::UTF8);
}

StringBuilder& StringBuilder::append(const char* text, const TextEncoding& encoding)
{
    if (text == nullptr) {
        return *this;
    }
    return append(text, encoding.getByteLength(text), encoding);
}

StringBuilder& StringBuilder::append(const wchar_t* text)
{
    if (text == nullptr) {
        return *this;
    }
    for (; *text != 0; ++text) {
        append(static_cast<char32_t>(*text));
    }
    return *this;
}

StringBuilder& StringBuilder::append(const String& text)
{
    int n = text.length();
    if (n == 0) {
        return *this;
    }
    ensureRoom(int64_t(mLength) + n);
    char32_t* d = data();
    std::memcpy(d + mLength, text.getCodePoints(), static_cast<size_t>(n) * sizeof(char32_t));
    mLength += n;
    d[mLength] = 0;
    return *this;
}

StringBuilder& StringBuilder::append(const Object* object)
{
    if (object == nullptr) {
        return append("null");
    }
    return append(object->toString());
}

void StringBuilder::appendAscii(const char* text, int count)
{
    ensureRoom(int64_t(mLength) + count);
    char32_t* d = data();
    for (int i = 0; i < count; ++i) {
        d[mLength++] = static_cast<unsigned char>(text[i]);
    }
    d[mLength] = 0;
}

StringBuilder& StringBuilder::operator<<(const std::string& utf8)
{
    // Up to the first NUL, as a C string would be.
    return append(utf8.c_str());
}

StringBuilder& StringBuilder::operator<<(int value)
{
    char text[16];
    appendAscii(text, std::snprintf(text, sizeof text, "%d", value));
    return *this;
}

StringBuilder& StringBuilder::operator<<(uint64_t value)
{
    char text[24];
    appendAscii(text, std::snprintf(text, sizeof text, "%" PRIu64, value));
    return *this;
}

void StringBuilder::appendFloating(double value)
{
    char text[256];
    int n = std::snprintf(text, sizeof text, "%g", value);
    n = std::min<int>(n, static_cast<int>(sizeof text) - 1);
    appendAscii(text, n);
    if (std::memchr(text, '.', static_cast<size_t>(n)) == nullptr) {
        appendAscii(".0", 2);
    }
}

StringBuilder& StringBuilder::operator<<(float value)
{
    appendFloating(value);
    return *this;
}

StringBuilder& StringBuilder::operator<<(double value)
{
    appendFloating(value);
    return *this;
}

StringBuilder& StringBuilder::appendNumber(uint32_t value, int radix)
{
    char text[16];
    int n = radix == 10 ? std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value))
                        : std::snprintf(text, sizeof text, "%x", value);
    appendAscii(text, n);
    return *this;
}

StringBuilder& StringBuilder::appendHex32(uint32_t value)
{
    char text[16];
    appendAscii(text, std::snprintf(text, sizeof text, "0x%08x", value));
    return *this;
}

StringBuilder& StringBuilder::appendLine(const String& text)
{
    append(text);
    return append(U'\n');
}

String StringBuilder::toString() const
{
    return detail::makeString(getCodePoints(), mLength);
}

} // namespace base::core
