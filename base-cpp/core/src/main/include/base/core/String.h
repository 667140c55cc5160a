#pragma once

// String: the system's immutable text of 32-bit code points.
//
// Aims: copies never duplicate text and empty text costs nothing.
// Invariants: a String is a handle to a shared, never-changing StringBuffer, or
// null; null is the empty string and every operation treats a null handle and a
// buffer of length 0 alike. Constructors never make a buffer for empty text.
// Every constructor that takes bytes decodes them with a TextEncoding (UTF-8 for
// C strings) and stops at the first code point 0.
// Threads: any number of threads may read and copy one String value at once;
// one String variable must not be assigned while another thread reads it.

#include "base/core/RefCountable.h"
#include "base/core/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace base::core {

// The shared storage of a String: `count` code points, the last of them 0,
// allocated with the C allocator.
class StringBuffer : public RefCountable {
public:
    // Takes ownership of `codePoints` (malloc'ed, `count` values, last one 0).
    StringBuffer(char32_t* codePoints, int32_t count) noexcept : mCodePoints(codePoints), mCount(count) {}
    ~StringBuffer() override;

    // A buffer with its `count` code points in the same allocation (one
    // allocation per text instead of two), for the caller to fill through
    // room(), the last one 0, before the text is shared. Throws std::bad_alloc.
    static StringBuffer* withRoom(int32_t count);
    char32_t* room() noexcept { return mCodePoints; }

    const char32_t* getCodePoints() const noexcept { return mCodePoints; }
    // Length plus one for the terminating 0.
    int32_t getCount() const noexcept { return mCount; }

    // Every buffer, either kind, lives in the C allocator's memory.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory) noexcept;

private:
    StringBuffer(char32_t* codePoints, int32_t count, bool ownsCodePoints) noexcept
        : mCodePoints(codePoints), mCount(count), mOwnsCodePoints(ownsCodePoints)
    {
    }

    char32_t* mCodePoints;
    int32_t mCount;
    bool mOwnsCodePoints = true;
};

class String {
public:
    // The process-wide empty string (a null handle).
    static const String EMPTY;

    // The null handle: the empty string. Allocates nothing.
    constexpr String() noexcept : mBuffer(nullptr) {}

    // UTF-8 bytes up to the NUL. Throws TextDecodingException on malformed bytes.
    String(const char* utf8);
    // `byteCount` UTF-8 bytes, cut at the first NUL. Throws TextDecodingException.
    String(const char* utf8, int byteCount);
    // The string's bytes up to its first NUL, as UTF-8. Throws TextDecodingException.
    String(const std::string& utf8);
    // Native wide text up to the NUL: wchar_t is 32 bits here, so each unit is
    // one code point.
    String(const wchar_t* text);
    // `unitCount` native wide units, cut at the first NUL.
    String(const wchar_t* text, int unitCount);
    // `byteCount` bytes decoded with `encoding`, cut at the first code point 0.
    // Throws the encoding's TextDecodingException.
    String(const void* bytes, int byteCount, const TextEncoding& encoding);
    // The decimal text of `value` ("%d").
    explicit String(int value);

    // Copies share the buffer: inline, as texts are copied everywhere.
    String(const String& other) noexcept : mBuffer(other.mBuffer)
    {
        if (mBuffer) {
            mBuffer->incrementRefCount();
        }
    }
    String(String&& other) noexcept : mBuffer(other.mBuffer) { other.mBuffer = nullptr; }
    String& operator=(const String& other) noexcept
    {
        if (other.mBuffer) {
            other.mBuffer->incrementRefCount();
        }
        StringBuffer* old = mBuffer;
        mBuffer = other.mBuffer;
        if (old) {
            old->decrementRefCount();
        }
        return *this;
    }
    String& operator=(String&& other) noexcept
    {
        StringBuffer* old = mBuffer;
        mBuffer = other.mBuffer;
        other.mBuffer = nullptr;
        if (old) {
            old->decrementRefCount();
        }
        return *this;
    }
    ~String()
    {
        if (mBuffer) {
            mBuffer->decrementRefCount();
        }
    }

    // A String on `buffer`, adding a reference (null gives the empty string). For
    // StringBuilder and the like; the buffer must hold at least one code point.
    static String adopt(StringBuffer* buffer) noexcept;

    int length() const noexcept { return mBuffer ? mBuffer->getCount() - 1 : 0; }
    bool isEmpty() const noexcept { return length() == 0; }
    // The code point at `index`; 0 <= index < length().
    char32_t charAt(int index) const noexcept { return mBuffer->getCodePoints()[index]; }
    char32_t operator[](int index) const noexcept { return charAt(index); }
    // The code points, 0-terminated; null for the empty string.
    const char32_t* getCodePoints() const noexcept { return mBuffer ? mBuffer->getCodePoints() : nullptr; }
    const StringBuffer* getBuffer() const noexcept { return mBuffer; }

    // Same length and code points; the null handle equals any empty String.
    bool equals(const String& other) const noexcept;
    bool operator==(const String& other) const noexcept { return equals(other); }
    // Code point by code point as unsigned values; a proper prefix sorts first.
    // Returns -1, 0 or 1.
    int compare(const String& other) const noexcept;
    bool operator<(const String& other) const noexcept { return compare(other) < 0; }

    // Against a UTF-8 C string decoded on the fly: 0 when equal, else the first
    // differing code point (this minus other), or -1/1 when one is a proper
    // prefix of the other. Throws TextDecodingException on malformed bytes.
    int compareTo(const char* utf8) const;
    // As compareTo after folding A-Z to lower case on both sides (nothing else).
    int compareToIgnoreCase(const char* utf8) const;

    // Whether `text` occurs in this String; true for an empty `text`.
    bool contains(const String& text) const noexcept;
    // Whether this String ends with `text` (code points compared exactly).
    bool endsWith(const String& text) const noexcept;

    // Code points [begin, end); an end of 0x7FFFFFFF or beyond the length means
    // the length, a negative begin means 0. Empty or inverted ranges give the
    // null handle. Never throws.
    String substring(int begin, int end = 0x7FFFFFFF) const;

    // Appends to `out` every piece between separators from `start` on. Adjacent
    // separators give an empty piece; a trailing separator gives none.
    void split(char32_t separator, int start, std::vector<String>& out) const;

    // Every `from` replaced by `to`; shares this buffer when `from` does not occur.
    String replace(char32_t from, char32_t to) const;

    // Leading signs and blanks, trailing blanks, digits of `radix` in between;
    // wraps around on overflow. Throw NumberFormatException "Invalid number: "...
    int32_t parseInt(int radix = 10) const;
    uint32_t parseUnsignedInt(int radix = 10) const;
    int64_t parseLong(int radix = 10) const;
    // The C library's atof of the UTF-8 text: 0.0 when there is no number. Never throws.
    double parseDouble() const;

    // The text encoded with `encoding`, each unit of the encoding's minimum
    // width (machine order) in one wchar_t. With the default, one code point per
    // wchar_t, the native wide form here.
    std::wstring toStdWString(const TextEncoding& encoding = TextEncoding::UTF32_LE) const;
    // The text as UTF-8: how text reaches the operating system here.
    std::string toStdString() const;

    size_t hash() const noexcept;

private:
    StringBuffer* mBuffer;
};

} // namespace base::core

template <>
struct std::hash<base::core::String> {
    size_t operator()(const base::core::String& s) const noexcept { return s.hash(); }
};
