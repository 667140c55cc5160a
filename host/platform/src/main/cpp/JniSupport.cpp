#include "JniSupport.h"

#include "base/core/TextEncoding.h"

namespace host::platform::jni {

base::core::String toString(JNIEnv* env, jstring text)
{
    if (text == nullptr) {
        return base::core::String();
    }
    const jsize length = env->GetStringLength(text);
    const jchar* chars = env->GetStringChars(text, nullptr);
    if (chars == nullptr) {
        return base::core::String();
    }
    base::core::String result;
    try {
        result = base::core::String(chars, int(length) * 2, base::core::TextEncoding::UTF16_LE);
    } catch (...) {
        env->ReleaseStringChars(text, chars);
        throw;
    }
    env->ReleaseStringChars(text, chars);
    return result;
}

std::optional<std::string> toUtf8(JNIEnv* env, jstring text)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    return toString(env, text).toStdString();
}

void throwIOException(JNIEnv* env, const base::core::String& message)
{
    jclass exceptionClass = env->FindClass("java/io/IOException");
    if (exceptionClass == nullptr) {
        return;
    }
    env->ThrowNew(exceptionClass, message.toStdString().c_str());
    env->DeleteLocalRef(exceptionClass);
}

} // namespace host::platform::jni
