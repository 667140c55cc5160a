/*
 * Wraps the Java classes and their static methods so that a test can call them in one line.
 * Constructing Java runs the two init methods, and its helpers then hand out surfaces and font
 * faces as jlong handles. A Canvas creates a context for such a surface, passes the handle cr
 * first in its calls and disposes of the context when it goes out of scope. Surfaces, faces and
 * patterns remain the caller's to dispose of. The wrappers do not look at Java exceptions; a test
 * that expects one takes it after the call.
 */
#pragma once

// The Java side of vector-graphics as the tests drive it: every call goes
// through the VM into the loaded library, as the user interface's calls do.

#include "support/JavaVm.h"

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vectorgraphics::test {

using base::core::test::JavaClass;
using base::core::test::javaString;
using base::core::test::jniEnv;

// Widens char by char, so it is right for ASCII only: a UTF-8 letter of two bytes would become two
// characters.
inline std::u16string u16(const char* ascii) { return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)); }

struct Java {
    JavaClass output{"com/quonta/graphics/cairo/VectorGraphicsOutput"};
    JavaClass bitmap{"com/quonta/graphics/cairo/CairoBitmapSurface"};
    JavaClass pdf{"com/quonta/graphics/cairo/CairoPdfSurface"};
    JavaClass svg{"com/quonta/graphics/cairo/CairoSvgSurface"};
    JavaClass surface{"com/quonta/graphics/cairo/CairoSurface"};
    JavaClass gradient{"com/quonta/graphics/cairo/CairoGradientPattern"};
    JavaClass mesh{"com/quonta/graphics/cairo/CairoMeshPattern"};
    JavaClass pattern{"com/quonta/graphics/cairo/CairoPattern"};
    JavaClass system{"com/quonta/graphics/cairo/VectorGraphicsSystem"};
    JavaClass fontFace{"com/quonta/graphics/cairo/CairoFontFace"};
    JavaClass scaledFont{"com/quonta/graphics/cairo/CairoScaledFont"};
    JavaClass fontOptions{"com/quonta/graphics/cairo/CairoFontOptions"};
    JavaClass fontLoader{"com/quonta/graphics/cairo/freetype/FontLoader"};

    // Both init calls run here, so a test holding a Java has them behind it before it creates a
    // surface, font face or Canvas.
    Java()
    {
        output.call("init", "()V");
        fontLoader.call("init", "()V");
    }

    // The address travels as a jlong, since Java has no pointers. The memory stays the caller's
    // and must outlive the surface, which draws into it. The stride is in bytes: 64 ARGB32 pixels
    // need 256.
    jlong surfaceForAddress(void* address, jint width, jint height, jint stride, jint format = CAIRO_FORMAT_ARGB32) const
    {
        return bitmap.call<jlong>("createForAddress", "(JIIII)J", static_cast<jlong>(reinterpret_cast<intptr_t>(address)),
                                  width, height, stride, format);
    }
    // Needs the DejaVu fonts installed at this path. The caller passes the handle to destroyFont
    // when done.
    jlong dejaVuByPath() const
    {
        return fontLoader.call<jlong>("loadFontFaceWithPath", "(Ljava/lang/String;)J",
                                      javaString(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    }
};

// One context's entry points.
class Canvas {
public:
    // Keeps a reference to java.output, so the Java object must outlive the canvas. The surface is
    // not taken over.
    Canvas(const Java& java, jlong surface) : j(java.output)
    {
        cr = j.call<jlong>("create", "(J)J", surface);
    }
    ~Canvas() { j.call("dispose", "(J)V", cr); }
    // A copy would dispose of the same context a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // This and the next three serve methods that share a signature. The signature must match the
    // Java method exactly, or the lookup by name fails.
    void op(const char* name) const { j.call(name, "(J)V", cr); }
    void setInt(const char* name, jint value) const { j.call(name, "(JI)V", cr, value); }
    void setDouble(const char* name, jdouble value) const { j.call(name, "(JD)V", cr, value); }
    void point(const char* name, jdouble x, jdouble y) const { j.call(name, "(JDD)V", cr, x, y); }
    void colour(jdouble r, jdouble g, jdouble b, jdouble a) const { j.call("setColor", "(JDDDD)V", cr, r, g, b, a); }
    // The same Java name as in colour; the signature alone selects the overload that takes a
    // pattern handle.
    void source(jlong pattern) const { j.call("setColor", "(JJ)V", cr, pattern); }
    void rectangle(jdouble x, jdouble y, jdouble w, jdouble h) const { j.call("rectangle", "(JDDDD)V", cr, x, y, w, h); }
    void arc(const char* name, jdouble cx, jdouble cy, jdouble r, jdouble a1, jdouble a2) const
    {
        j.call(name, "(JDDDDD)V", cr, cx, cy, r, a1, a2);
    }
    void curveTo(jdouble x1, jdouble y1, jdouble x2, jdouble y2, jdouble x3, jdouble y3) const
    {
        j.call("curveTo", "(JDDDDDD)V", cr, x1, y1, x2, y2, x3, y3);
    }
    void dash(std::vector<double> dashes, jdouble offset) const
    {
        // The values are copied into a new Java array. An empty vector gives an array of length 0,
        // which switches dashing off.
        jdoubleArray array = jniEnv()->NewDoubleArray(static_cast<jsize>(dashes.size()));
        jniEnv()->SetDoubleArrayRegion(array, 0, static_cast<jsize>(dashes.size()), dashes.data());
        j.call("setDash", "(J[DD)V", cr, array, offset);
    }
    void fillRectangle(jdouble x, jdouble y, jdouble w, jdouble h, jdouble r, jdouble g, jdouble b, jdouble a) const
    {
        j.call("fillRectangle", "(JDDDDDDDD)V", cr, x, y, w, h, r, g, b, a);
    }
    void sourceSurface(jlong surface, jdouble x, jdouble y) const
    {
        j.call("setSourceSurface", "(JJDD)V", cr, surface, x, y);
    }
    void mask(jlong surface, jdouble x, jdouble y) const { j.call("mask", "(JJDD)V", cr, surface, x, y); }
    void fontFace(jlong face) const { j.call("setFontFace", "(JJ)V", cr, face); }
    void showText(std::u16string_view text) const { j.call("showText", "(JLjava/lang/String;)V", cr, javaString(text)); }
    void drawText(std::u16string_view text, jdouble x, jdouble y, jdouble r, jdouble g, jdouble b, jdouble a,
                  jint scale) const
    {
        j.call("drawText", "(JLjava/lang/String;DDDDDDI)V", cr, javaString(text), x, y, r, g, b, a, scale);
    }
    // Gives a local reference, or null when the call threw, so check it before passing it to
    // field.
    jobject textExtents(std::u16string_view text) const
    {
        return j.call<jobject>("getTextExtents", "(JLjava/lang/String;)Lcom/quonta/graphics/TextExtents;", cr,
                               javaString(text));
    }
    jobject fillExtents() const
    {
        return j.call<jobject>("getFillExtents", "(J)Lcom/quonta/base/geom/DoubleRectangle;", cr);
    }
    jobject fontExtents() const
    {
        return j.call<jobject>("getFontExtents", "(J)Lcom/quonta/graphics/FontExtents;", cr);
    }

    // Public along with cr so that a test can pass what the wrappers cannot, such as a null
    // jstring.
    const JavaClass& j;
    jlong cr = 0;
};

// A double field of a Java value object.
inline double field(jobject object, const char* name)
{
    JNIEnv* env = jniEnv();
    // The object must not be null here. The field is looked up by name and type "D", so only
    // double fields can be read.
    jclass cls = env->GetObjectClass(object);
    double value = env->GetDoubleField(object, env->GetFieldID(cls, name, "D"));
    // Frees the class reference at once, so repeated calls do not pile up local references in the
    // test's native frame.
    env->DeleteLocalRef(cls);
    return value;
}

} // namespace vectorgraphics::test
