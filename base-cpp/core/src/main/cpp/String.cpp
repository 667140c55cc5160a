#include "base/core/String.h"

#include "MemoryBytes.h"
#include "StringStorage.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace base::core {

const String String::EMPTY;

StringBuffer::~StringBuffer()
{
    if (mOwnsCodePoints) {
        std::free(mCodePoints);
    }
}

void* StringBuffer::operator new(std::size_t size)
{
    void* memory = std::malloc(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void StringBuffer::operator delete(void* memory) noexcept
{
    std::free(memory);
}

StringBuffer* StringBuffer::withRoom(int32_t count)
{
    static_assert(sizeof(StringBuffer) % alignof(char32_t) == 0);
    void* memory = std::malloc(sizeof(StringBuffer) + static_cast<std::size_t>(count) * sizeof(char32_t));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    auto* codePoints = reinterpret_cast<char32_t*>(static_cast<char*>(memory) + sizeof(StringBuffer));
    return ::new (memory) StringBuffer(codePoints, count, false);
}

String detail::makeString(const char32_t* codePoints, int count)
{
    if (count <= 0) {
        return String();
    }
    StringBuffer* buffer = StringBuffer::withRoom(count + 1);
    std::memcpy(buffer->room(), codePoints, static_cast<size_t>(count) * sizeof(char32_t));
    buffer->room()[count] = 0;
    return String::adopt(buffer);
}

namespace {

using detail::makeString;

char32_t foldAscii(char32_t c) noexcept
{
    return c >= U'A' && c <= U'Z' ? c + 32 : c;
}

int compareWithUtf8(const String& self, const char* utf8, bool ignoreCase)
{
    detail::MemoryByteSource other(utf8, utf8 ? std::strlen(utf8) : 0);
    const int n = self.length();
    for (int i = 0;; ++i) {
        bool selfEnded = i >= n;
        bool otherEnded = other.remaining() == 0;
        if (selfEnded || otherEnded) {
            return selfEnded == otherEnded ? 0 : (selfEnded ? -1 : 1);
        }
        char32_t a = self.charAt(i);
        char32_t b = static_cast<char32_t>(TextEncoding::UTF8.decodeFrom(other).first);
        if (ignoreCase) {
            a = foldAscii(a);
            b = foldAscii(b);
        }
        if (a != b) {
            return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
        }
    }
}

bool isBlank(char32_t c) noexcept
{
    return c == U'\t' || c == U'\n' || c == U'\r' || c == U' ';
}

// The value of `c` as a digit, or 36 when it is none.
int digitValue(char32_t c) noexcept
{
    if (c >= U'0' && c <= U'9') {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'z') {
        return static_cast<int>(c - U'a') + 10;
    }
    if (c >= U'A' && c <= U'Z') {
        return static_cast<int>(c - U'A') + 10;
    }
    return 36;
}

// Signs and blanks before the digits, blanks after them, nothing else; the value
// wraps around in the width of U.
template <class U>
U parseDigits(const String& text, int radix, bool allowNegative)
{
    const int n = text.length();
    int first = 0;
    bool negative = false;
    for (; first < n; ++first) {
        char32_t c = text.charAt(first);
        if (c == U'-') {
            negative = !negative;
        } else if (isBlank(c)) {
            continue;
        } else if (digitValue(c) < radix) {
            break;
        } else {
            throw NumberFormatException(text);
        }
    }
    if (first == n || (negative && !allowNegative)) {
        throw NumberFormatException(text);
    }
    int last = n - 1;
    while (last > first && isBlank(text.charAt(last))) {
        --last;
    }
    U value = 0;
    for (int i = first; i <= last; ++i) {
        int digit = digitValue(text.charAt(i));
        if (digit >= radix) {
            throw NumberFormatException(text);
        }
        value = static_cast<U>(value * static_cast<U>(radix) + static_cast<U>(digit));
    }
    return negative ? static_cast<U>(U(0) - value) : value;
}

} // namespace

String::String(const char* utf8) : mBuffer(nullptr)
{
    StringBuilder text;
    text.append(utf8);
    *this = text.toString();
}

String::String(const char* utf8, int byteCount) : mBuffer(nullptr)
{
    StringBuilder text;
    text.append(utf8, byteCount, TextEncoding::UTF8);
    *this = text.toString();
}

String::String(const std::string& utf8) : String(utf8.c_str())
{
}

String::String(const wchar_t* text) : mBuffer(nullptr)
{
    StringBuilder builder;
    builder.append(text);
    *this = builder.toString();
}

String::String(const wchar_t* text, int unitCount) : mBuffer(nullptr)
{
    StringBuilder builder;
    for (int i = 0; text != nullptr && i < unitCount && text[i] != 0; ++i) {
        builder.append(static_cast<char32_t>(text[i]));
    }
    *this = builder.toString();
}

String::String(const void* bytes, int byteCount, const TextEncoding& encoding) : mBuffer(nullptr)
{
    StringBuilder text;
    text.append(bytes, byteCount, encoding);
    *this = text.toString();
}

String::String(int value) : mBuffer(nullptr)
{
    char text[16];
    *this = String(text, std::snprintf(text, sizeof text, "%d", value));
}

String String::adopt(StringBuffer* buffer) noexcept
{
    String s;
    if (buffer) {
        buffer->incrementRefCount();
        s.mBuffer = buffer;
    }
    return s;
}

bool String::equals(const String& other) const noexcept
{
    int n = length();
    if (n != other.length()) {
        return false;
    }
    return n == 0 || mBuffer == other.mBuffer
           || std::memcmp(getCodePoints(), other.getCodePoints(), static_cast<size_t>(n) * sizeof(char32_t)) == 0;
}

int String::compare(const String& other) const noexcept
{
    int n = length();
    int m = other.length();
    int common = n < m ? n : m;
    for (int i = 0; i < common; ++i) {
        uint32_t a = charAt(i);
        uint32_t b = other.charAt(i);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return n == m ? 0 : (n < m ? -1 : 1);
}

int String::compareTo(const char* utf8) const
{
    return compareWithUtf8(*this, utf8, false);
}

int String::compareToIgnoreCase(const char* utf8) const
{
    return compareWithUtf8(*this, utf8, true);
}

bool String::contains(const String& text) const noexcept
{
    const int n = length();
    const int m = text.length();
    for (int start = 0; start + m <= n; ++start) {
        if (m == 0 || std::memcmp(getCodePoints() + start, text.getCodePoints(), static_cast<size_t>(m) * 4) == 0) {
            return true;
        }
    }
    return m == 0;
}

bool String::endsWith(const String& text) const noexcept
{
    const int n = length();
    const int m = text.length();
    return m == 0
           || (m <= n && std::memcmp(getCodePoints() + (n - m), text.getCodePoints(), static_cast<size_t>(m) * 4) == 0);
}

String String::substring(int begin, int end) const
{
    int n = length();
    if (end > n) {
        end = n;
    }
    if (begin < 0) {
        begin = 0;
    }
    if (begin >= end) {
        return String();
    }
    if (begin == 0 && end == n) {
        return *this;
    }
    return makeString(getCodePoints() + begin, end - begin);
}

void String::split(char32_t separator, int start, std::vector<String>& out) const
{
    const int n = length();
    int position = start < 0 ? 0 : start;
    while (position < n) {
        int next = position;
        while (next < n && charAt(next) != separator) {
            ++next;
        }
        out.push_back(makeString(getCodePoints() + position, next - position));
        position = next + 1;
    }
}

String String::replace(char32_t from, char32_t to) const
{
    const int n = length();
    int first = 0;
    while (first < n && charAt(first) != from) {
        ++first;
    }
    if (first == n) {
        return *this;
    }
    String result = makeString(getCodePoints(), n);
    char32_t* codePoints = const_cast<char32_t*>(result.getCodePoints());
    for (int i = first; i < n; ++i) {
        if (codePoints[i] == from) {
            codePoints[i] = to;
        }
    }
    return result;
}

int32_t String::parseInt(int radix) const
{
    return static_cast<int32_t>(parseDigits<uint32_t>(*this, radix, true));
}

uint32_t String::parseUnsignedInt(int radix) const
{
    return parseDigits<uint32_t>(*this, radix, false);
}

int64_t String::parseLong(int radix) const
{
    return static_cast<int64_t>(parseDigits<uint64_t>(*this, radix, true));
}

double String::parseDouble() const
{
    return std::atof(toStdString().c_str());
}

std::wstring String::toStdWString(const TextEncoding& encoding) const
{
    std::string bytes;
    detail::StringByteSink sink(bytes);
    for (int i = 0, n = length(); i < n; ++i) {
        encoding.encodeTo(charAt(i), sink);
    }
    const size_t width = static_cast<size_t>(encoding.getMinBytesPerChar());
    std::wstring result;
    result.reserve(bytes.size() / width);
    for (size_t offset = 0; offset + width <= bytes.size(); offset += width) {
        // Each unit in machine order, as the wide functions read it.
        uint32_t unit = 0;
        if (width == 1) {
            unit = static_cast<unsigned char>(bytes[offset]);
        } else if (width == 2) {
            uint16_t u16;
            std::memcpy(&u16, bytes.data() + offset, 2);
            unit = u16;
        } else {
            std::memcpy(&unit, bytes.data() + offset, 4);
        }
        result.push_back(static_cast<wchar_t>(unit));
    }
    return result;
}

std::string String::toStdString() const
{
    std::string bytes;
    const int n = length();
    bytes.reserve(static_cast<size_t>(n));
    detail::StringByteSink sink(bytes);
    for (int i = 0; i < n; ++i) {
        char32_t c = charAt(i);
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else {
            TextEncoding::UTF8.encodeTo(c, sink);
        }
    }
    return bytes;
}

size_t String::hash() const noexcept
{
    // FNV-1a over the code points.
    uint64_t h = 14695981039346656037ull;
    for (int i = 0, n = length(); i < n; ++i) {
        h ^= charAt(i);
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

} // namespace base::core
