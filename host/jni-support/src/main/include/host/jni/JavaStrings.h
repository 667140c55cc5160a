#pragma once

// Java strings to and from base-library Strings, for the JNI libraries.

#include <jni.h>

#include "base/core/String.h"

namespace host::jni {

// The string's UTF-16 characters as a String; the empty String for null or
// when the VM cannot hand out the characters (its error then pending). The
// characters are given back in every case; throws what decoding throws.
base::core::String stringOf(JNIEnv* env, jstring text);

// A Java string of the text's UTF-16 form: characters above U+FFFF arrive as
// surrogate pairs (the modified UTF-8 NewStringUTF takes would not carry
// them), code points no UTF-16 can hold as U+FFFD. The empty text gives an
// empty string; null only when the VM is out of memory.
jstring newJavaString(JNIEnv* env, const base::core::String& text);

} // namespace host::jni
