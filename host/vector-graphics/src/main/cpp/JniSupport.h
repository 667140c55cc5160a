#pragma once

// What the Java entry points of this library share: handles, the cache of Java
// classes filled by init, the CairoException, and Java strings as UTF-8.

#include <cairo.h>
#include <jni.h>

#include <cstdint>
#include <string>

namespace host::vectorgraphics::jni {

// Cairo objects cross to Java as their addresses.
template <class T>
T* fromHandle(jlong handle)
{
    return reinterpret_cast<T*>(static_cast<std::intptr_t>(handle));
}
inline jlong toHandle(const void* object) { return static_cast<jlong>(reinterpret_cast<std::intptr_t>(object)); }

// Global references and member ids cached by init; read-only afterwards.
struct JavaCache {
    jclass doubleRectangle = nullptr;
    jmethodID doubleRectangleInit = nullptr;
    jclass floatRectangle = nullptr;
    jmethodID floatRectangleInit = nullptr;
    jclass fontExtents = nullptr;
    jmethodID fontExtentsInit = nullptr;
    jclass textExtents = nullptr;
    jmethodID textExtentsInit = nullptr;
    jclass doublePoint = nullptr;
    jfieldID doublePointX = nullptr;
    jfieldID doublePointY = nullptr;
    jclass inputStream = nullptr;
    jmethodID inputStreamRead = nullptr;
};

// Fills the cache; a missing class or member ends the process (exit code 1)
// after a line on standard error.
void initJavaCache(JNIEnv* env);
const JavaCache& javaCache();

// Leaves a CairoException with the status's text pending (nothing for success).
void throwCairoException(JNIEnv* env, cairo_status_t status);
inline void checkCairoStatus(JNIEnv* env, cairo_t* cr) { throwCairoException(env, cairo_status(cr)); }
inline void checkSurfaceStatus(JNIEnv* env, cairo_surface_t* surface)
{
    throwCairoException(env, cairo_surface_status(surface));
}

// Value objects of the Java side (null with a Java exception pending when the
// VM cannot make them).
jobject newDoubleRectangle(JNIEnv* env, double x1, double y1, double x2, double y2);
jobject newFloatRectangle(JNIEnv* env, double x1, double y1, double x2, double y2);
jobject newFontExtents(JNIEnv* env, const cairo_font_extents_t& extents);
jobject newTextExtents(JNIEnv* env, const cairo_text_extents_t& extents);

// Leaves a NullPointerException naming `what` pending: a null Java string
// must not reach the VM's string calls, which end the process.
void throwNullPointerException(JNIEnv* env, const char* what);

// A Java string's text as NUL-terminated UTF-8 for cairo (see JavaText.h),
// while the holder lives. The string must not be null.
class JStringUtf8 {
public:
    JStringUtf8(JNIEnv* env, jstring string);
    ~JStringUtf8();
    JStringUtf8(const JStringUtf8&) = delete;
    JStringUtf8& operator=(const JStringUtf8&) = delete;

    // False when the VM could not hand out the characters or memory ran out.
    bool valid() const { return mUtf8 != nullptr; }
    const char* c_str() const { return mUtf8; }

private:
    JNIEnv* mEnv;
    jstring mString;
    const jchar* mChars = nullptr;
    char* mUtf8 = nullptr;
};

// A Java path as the UTF-8 file name cairo opens: the UTF-16 text becomes a
// base-library String and then its UTF-8 bytes (empty when the VM could not
// hand out the characters).
std::string javaPathToUtf8(JNIEnv* env, jstring path);

} // namespace host::vectorgraphics::jni
