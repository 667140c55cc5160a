#pragma once

// StringBuilder: assembles text, then hands out an exactly sized String.
//
// Texts of up to 127 code points stay in the inline buffer; beyond that the
// builder moves to the heap. Invariant: length < capacity and the code point at
// position length is 0, so the text is always 0-terminated. A builder is a
// short-lived working object of one thread.

#include "base/core/String.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace base::core {

class Object;
class TextEncoding;

class StringBuilder {
public:
    static constexpr int INLINE_CAPACITY = 128;

    StringBuilder() noexcept;
    // Starts empty and appends the UTF-8 C string. Throws TextDecodingException.
    explicit StringBuilder(const char* utf8);
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;
    ~StringBuilder();

    // One code point.
    StringBuilder& append(char32_t codePoint);
    // Any other number would silently become a code point: numbers go
    // through the << forms, characters are written as char32_t (U'x').
    template <typename T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char32_t> &&
                 (std::is_arithmetic_v<T> || std::is_enum_v<T>))
    StringBuilder& append(T) = delete;
    // Bytes decoded with `encoding`, up to the first code point 0. Throws the
    // encoding's TextDecodingException.
    StringBuilder& append(const void* bytes, int byteCount, const TextEncoding& encoding);
    // A UTF-8 C string (nothing for null). Throws TextDecodingException.
    StringBuilder& append(const char* utf8);
    // A C string in `encoding`, up to its terminator (one code unit of 0).
    // Throws the encoding's TextDecodingException.
    StringBuilder& append(const char* text, const TextEncoding& encoding);
    // A native wide C string (one code point per wchar_t; nothing for null).
    StringBuilder& append(const wchar_t* text);
    // The String's code points.
    StringBuilder& append(const String& text);
    // "null" for a null pointer, else the object's toString().
    StringBuilder& append(const Object* object);

    StringBuilder& operator<<(const char* utf8) { return append(utf8); }
    StringBuilder& operator<<(const std::string& utf8);
    StringBuilder& operator<<(const wchar_t* text) { return append(text); }
    StringBuilder& operator<<(const String& text) { return append(text); }
    StringBuilder& operator<<(const Object* object) { return append(object); }
    // "%d"
    StringBuilder& operator<<(int value);
    // Unsigned decimal.
    StringBuilder& operator<<(uint64_t value);
    // "%g", then ".0" when the text has no ".".
    StringBuilder& operator<<(float value);
    StringBuilder& operator<<(double value);

    // Radix 10: "%d" of the value read as signed; any other radix: "%x".
    StringBuilder& appendNumber(uint32_t value, int radix);
    // "0x" and exactly eight lower-case hexadecimal digits.
    StringBuilder& appendHex32(uint32_t value);
    // The text and a line feed.
    StringBuilder& appendLine(const String& text);

    // A new String holding exactly the text; the null handle when empty.
    String toString() const;

    int length() const noexcept { return mLength; }
    int getCapacity() const noexcept { return mCapacity; }
    bool usesInlineBuffer() const noexcept { return mHeapData == nullptr; }
    // The text, 0-terminated.
    const char32_t* getCodePoints() const noexcept { return mHeapData ? mHeapData : mInline; }

private:
    char32_t* data() noexcept { return mHeapData ? mHeapData : mInline; }
    void ensureRoom(int64_t required);
    void grow(int required);
    void appendAscii(const char* text, int count);
    void appendFloating(double value);

    char32_t mInline[INLINE_CAPACITY];
    char32_t* mHeapData;
    int32_t mLength;
    int32_t mCapacity;
};

} // namespace base::core
