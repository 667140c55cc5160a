#pragma once

// What the Java entry points of this library share: handles, Java strings as
// base-library Strings and UTF-8, and throwing to Java.

#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/core/String.h"

namespace host::platform::jni {

// Native objects cross to Java as their addresses.
template <class T>
T* fromHandle(jlong handle)
{
    return reinterpret_cast<T*>(static_cast<std::intptr_t>(handle));
}
inline jlong toHandle(const void* object) { return static_cast<jlong>(reinterpret_cast<std::intptr_t>(object)); }

// A Java string's UTF-8 bytes; nothing for null.
std::optional<std::string> toUtf8(JNIEnv* env, jstring text);

// Leaves a new java/io/IOException with the message pending; when the class
// cannot be found, the lookup's own error stays pending instead.
void throwIOException(JNIEnv* env, const base::core::String& message);

} // namespace host::platform::jni
