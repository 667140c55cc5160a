/*
 * Looks up the Java classes and members the native code needs, then uses them to build Java
 * results, raise exceptions and convert strings. initJavaCache has to run before the rectangle and
 * extents builders, which read the shared cache without testing it. A failed cache lookup ends the
 * process, while exception classes are looked up when one is raised. Strings take two routes:
 * JStringUtf8 for text, with replacement marks, and javaPathToUtf8 for file names, which turns a
 * conversion exception into an empty path.
 */
#include "JniSupport.h"

#include "host/vectorgraphics/CairoErrors.h"
#include "host/vectorgraphics/JavaText.h"

#include "base/core/Exception.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace host::vectorgraphics::jni {
namespace {

JavaCache cache;

// The format decides how many arguments are printed; with a single %s the surplus signature is
// ignored. The pending Java exception is printed before exit, since it tells why the lookup
// failed.
[[noreturn]] void missing(JNIEnv* env, const char* format, const char* name, const char* signature = nullptr)
{
    std::fprintf(stderr, format, name, signature);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
    }
    std::exit(1);
}

jclass findClass(JNIEnv* env, const char* name)
{
    jclass local = env->FindClass(name);
    if (local == nullptr) {
        missing(env, "Could not find class %s\n", name);
    }
    // A local reference dies when the native call returns, so the cache needs a global one. It
    // also keeps the class loaded, on which the cached method and field IDs depend.
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

jmethodID findConstructor(JNIEnv* env, jclass cls, const char* signature)
{
    jmethodID method = env->GetMethodID(cls, "<init>", signature);
    if (method == nullptr) {
        missing(env, "Could not find constructor with signature %s\n", signature);
    }
    return method;
}

jfieldID findField(JNIEnv* env, jclass cls, const char* name, const char* signature)
{
    jfieldID field = env->GetFieldID(cls, name, signature);
    if (field == nullptr) {
        missing(env, "Could not find field %s with signature %s\n", name, signature);
    }
    return field;
}

jmethodID findMethod(JNIEnv* env, jclass cls, const char* name, const char* signature)
{
    jmethodID method = env->GetMethodID(cls, name, signature);
    if (method == nullptr) {
        missing(env, "Could not find method %s with signature %s\n", name, signature);
    }
    return method;
}

} // namespace

void initJavaCache(JNIEnv* env)
{
    cache.doubleRectangle = findClass(env, "com/quonta/base/geom/DoubleRectangle");
    cache.doubleRectangleInit = findConstructor(env, cache.doubleRectangle, "(DDDD)V");
    cache.floatRectangle = findClass(env, "com/quonta/base/geom/FloatRectangle");
    cache.floatRectangleInit = findConstructor(env, cache.floatRectangle, "(FFFF)V");
    cache.fontExtents = findClass(env, "com/quonta/graphics/FontExtents");
    cache.fontExtentsInit = findConstructor(env, cache.fontExtents, "(DDDDD)V");
    cache.textExtents = findClass(env, "com/quonta/graphics/TextExtents");
    cache.textExtentsInit = findConstructor(env, cache.textExtents, "(DDDDDD)V");
    cache.doublePoint = findClass(env, "com/quonta/base/geom/DoublePoint");
    // These are looked up by field name and type, so renaming mX or mY in Java stops the process
    // during this call.
    cache.doublePointX = findField(env, cache.doublePoint, "mX", "D");
    cache.doublePointY = findField(env, cache.doublePoint, "mY", "D");
    cache.inputStream = findClass(env, "java/io/InputStream");
    // Looked up on the base class; a call through this ID still reaches the override of the actual
    // stream.
    cache.inputStreamRead = findMethod(env, cache.inputStream, "read", "([B)I");
}

const JavaCache& javaCache() { return cache; }

void throwCairoException(JNIEnv* env, cairo_status_t status)
{
    if (status == CAIRO_STATUS_SUCCESS) {
        return;
    }
    // Read first, because building the message or calling the VM may change errno. It shows up
    // only in the out-of-memory text: a value of 12 ends that message in "code: 12".
    const int systemError = errno;
    const std::string message = cairoErrorMessage(status, systemError);
    // A missing exception class leaves the VM's class-loading error pending.
    if (jclass exception = env->FindClass("com/quonta/graphics/cairo/CairoException")) {
        env->ThrowNew(exception, message.c_str());
        env->DeleteLocalRef(exception);
    }
}

// Turns two corners into origin and size: (10, 20) and (30, 50) give 10, 20, 20, 30. Swapped
// corners give negative sizes.
jobject newDoubleRectangle(JNIEnv* env, double x1, double y1, double x2, double y2)
{
    return env->NewObject(cache.doubleRectangle, cache.doubleRectangleInit, x1, y1, x2 - x1, y2 - y1);
}

jobject newFloatRectangle(JNIEnv* env, double x1, double y1, double x2, double y2)
{
    // Width and height are computed in double, then each value narrows.
    return env->NewObject(cache.floatRectangle, cache.floatRectangleInit, static_cast<jfloat>(x1),
                          static_cast<jfloat>(y1), static_cast<jfloat>(x2 - x1), static_cast<jfloat>(y2 - y1));
}

jobject newFontExtents(JNIEnv* env, const cairo_font_extents_t& e)
{
    // All arguments are doubles, so the signature cannot catch a swapped pair; the order must
    // follow the Java constructor.
    return env->NewObject(cache.fontExtents, cache.fontExtentsInit, e.ascent, e.descent, e.height, e.max_x_advance,
                          e.max_y_advance);
}

jobject newTextExtents(JNIEnv* env, const cairo_text_extents_t& e)
{
    return env->NewObject(cache.textExtents, cache.textExtentsInit, e.x_bearing, e.y_bearing, e.width, e.height,
                          e.x_advance, e.y_advance);
}

void throwNullPointerException(JNIEnv* env, const char* what)
{
    jclass npe = env->FindClass("java/lang/NullPointerException");
    if (npe != nullptr) {
        // Only marks the exception as pending. Native code runs on, so the caller must return by
        // itself.
        env->ThrowNew(npe, what);
        env->DeleteLocalRef(npe);
    }
}

JStringUtf8::JStringUtf8(JNIEnv* env, jstring string) : mEnv(env), mString(string)
{
    const jsize length = env->GetStringLength(string);
    mChars = env->GetStringChars(string, nullptr);
    if (mChars == nullptr) {
        return;
    }
    // Four bytes per UTF-16 unit plus the terminator, the size javaTextToUtf8 requires: 3 units
    // take 13 bytes. If malloc fails, mUtf8 is null and no Java exception is pending.
    mUtf8 = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) * 4 + 1));
    if (mUtf8 != nullptr) {
        javaTextToUtf8(reinterpret_cast<const char16_t*>(mChars), static_cast<std::size_t>(length), mUtf8);
    }
}

JStringUtf8::~JStringUtf8()
{
    std::free(mUtf8);
    if (mChars != nullptr) {
        // The string reference is borrowed from the caller and used again here, so it must stay
        // valid as long as this object.
        mEnv->ReleaseStringChars(mString, mChars);
    }
}

std::string javaPathToUtf8(JNIEnv* env, jstring path)
{
    const jsize length = env->GetStringLength(path);
    const jchar* chars = env->GetStringChars(path, nullptr);
    if (chars == nullptr) {
        return {};
    }
    std::string utf8;
    try {
        utf8 = base::core::String(chars, length * 2, base::core::TextEncoding::UTF16_LE).toStdString();
    } catch (const base::core::Exception&) {
        // Left empty: cairo then fails to open the file.
    }
    // Placed after the catch so that the characters are released whether or not the conversion
    // threw.
    env->ReleaseStringChars(path, chars);
    return utf8;
}

} // namespace host::vectorgraphics::jni
