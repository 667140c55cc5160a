// The Java entry points of FontLoader: thin wrappers of the loader; nothing is
// thrown to Java, failures answer 0.

#include "host/fontloader/FontLoader.h"

#include "base/core/String.h"
#include "base/core/TextEncoding.h"

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A null face becomes 0, the failure answer; any other handle carries the caller's one reference
// to the Java side.
jlong handleOf(cairo_font_face_t* face) { return static_cast<jlong>(reinterpret_cast<std::intptr_t>(face)); }

} // namespace

extern "C" {

// Unlike the loads, a failure here ends the process with status 1. Repeated calls are fine, since
// the loader keeps its first library.
JNIEXPORT void JNICALL Java_com_quonta_graphics_cairo_freetype_FontLoader_init(JNIEnv*, jclass)
{
    if (!host::fontloader::init()) {
        std::fputs("Could not initialize freetype library\n", stderr);
        std::exit(1);
    }
}

JNIEXPORT jlong JNICALL Java_com_quonta_graphics_cairo_freetype_FontLoader_loadFontFaceWithPath(JNIEnv* env, jclass,
                                                                                                 jstring path)
{
    if (path == nullptr) {
        return 0;
    }
    const jsize units = env->GetStringLength(path);
    const jchar* chars = env->GetStringChars(path, nullptr);
    // The VM has already left its own error pending here.
    if (chars == nullptr) {
        return 0;
    }
    std::string utf8;
    try {
        // The length is in bytes, two per UTF-16 unit: a path of 10 units passes 20.
        utf8 = base::core::String(chars, units * 2, base::core::TextEncoding::UTF16_LE).toStdString();
    } catch (...) {
        // A C++ exception must not unwind into the VM, so it stops here, after the characters are
        // given back.
        env->ReleaseStringChars(path, chars);
        return 0;
    }
    env->ReleaseStringChars(path, chars);
    return handleOf(host::fontloader::loadFromPath(utf8));
}

JNIEXPORT jlong JNICALL Java_com_quonta_graphics_cairo_freetype_FontLoader_loadFontFaceWithData(JNIEnv* env, jclass,
                                                                                                 jbyteArray data)
{
    cairo_font_face_t* face = nullptr;
    if (data != nullptr) {
        const jsize length = env->GetArrayLength(data);
        // The loader keeps a copy of its own, so the elements go back at once.
        if (jbyte* bytes = env->GetByteArrayElements(data, nullptr)) {
            face = host::fontloader::loadFromData(bytes, static_cast<std::size_t>(length));
            // JNI_ABORT skips copying the elements back into the array; the loader only read them.
            env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
        }
    }
    // A null array, elements the VM could not supply and refused bytes all end here. Loading by
    // path prints nothing when it fails.
    if (face == nullptr) {
        std::fputs("Could not create font face from data.\n", stderr);
    }
    return handleOf(face);
}

} // extern "C"
