/*
 * Turns Java strings into optional UTF-8, keeping null apart from empty text, and raises
 * IOExceptions for the entry points.
 */
#include "JniSupport.h"

#include "host/jni/JavaStrings.h"

namespace host::platform::jni {

std::optional<std::string> toUtf8(JNIEnv* env, jstring text)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    return host::jni::stringOf(env, text).toStdString();
}

void throwIOException(JNIEnv* env, const base::core::String& message)
{
    jclass exceptionClass = env->FindClass("java/io/IOException");
    if (exceptionClass == nullptr) {
        return;
    }
    // This only marks the exception as pending; native code runs on until it returns to Java.
    env->ThrowNew(exceptionClass, message.toStdString().c_str());
    env->DeleteLocalRef(exceptionClass);
}

} // namespace host::platform::jni
