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
    host::jni::throwNew(env, "java/io/IOException", message.toStdString().c_str());
}

} // namespace host::platform::jni
