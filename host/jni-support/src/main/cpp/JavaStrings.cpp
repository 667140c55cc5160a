/*
 * Converts between Java's UTF-16 units and the base library's code points, copying the text in
 * both directions.
 */
#include "host/jni/JavaStrings.h"

#include <string>

#include "base/core/TextEncoding.h"

namespace host::jni {

base::core::String stringOf(JNIEnv* env, jstring text)
{
    if (text == nullptr) {
        return base::core::String();
    }
    const jsize length = env->GetStringLength(text);
    const jchar* chars = env->GetStringChars(text, nullptr);
    if (chars == nullptr) {
        return base::core::String();
    }
    try {
        // The length is in bytes: 5 UTF-16 units pass 10.
        base::core::String result(chars, int(length) * 2, base::core::TextEncoding::UTF16_LE);
        env->ReleaseStringChars(text, chars);
        return result;
    } catch (...) {
        // The VM's characters must go back on this path too, before the decoding error travels on
        // to the caller.
        env->ReleaseStringChars(text, chars);
        throw;
    }
}

jstring newJavaString(JNIEnv* env, const base::core::String& text)
{
    std::u16string units;
    units.reserve(size_t(text.length()));
    for (int i = 0; i < text.length(); ++i) {
        char32_t c = text.charAt(i);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give 0xD83D, the lower ten bits
            // 0x200 give 0xDE00.
            c -= 0x10000;
            units.push_back(char16_t(0xD800 + (c >> 10)));
            units.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(c > 0x10FFFF ? u'\uFFFD' : char16_t(c));
        }
    }
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), jsize(units.size()));
}

} // namespace host::jni
