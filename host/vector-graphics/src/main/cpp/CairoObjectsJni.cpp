// The Java entry points of the cairo objects other than the drawing context:
// surfaces, patterns, font options, font faces, scaled fonts and paths. Each
// object crosses to Java as its address; Java ends it through its dispose (or
// destroy, destroyFont) entry point. Only surface creation checks a status;
// other errors stay in the object until a context uses it.

#include "JniSupport.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

using namespace host::vectorgraphics::jni;

// Pastes the class and method names into the symbol the VM looks up, so CAIRO_ENTRY(CairoSurface,
// flush) ends in CairoSurface_flush after the package prefix. A rename on either side breaks the
// link when Java first calls the method, not at build time.
#define CAIRO_ENTRY(cls, name) Java_com_quonta_graphics_cairo_##cls##_##name

namespace {

// The three casts below do no runtime check. A handle has to come from an entry point that made
// the same kind of object, since a jlong carries no type.
cairo_surface_t* surface(jlong handle) { return fromHandle<cairo_surface_t>(handle); }
cairo_pattern_t* pattern(jlong handle) { return fromHandle<cairo_pattern_t>(handle); }
cairo_font_options_t* options(jlong handle) { return fromHandle<cairo_font_options_t>(handle); }

// Cairo's surface constructors report failure through the status of a non-null error object, so a
// null test would miss it. That is why surface creation is routed through here.
jlong checkedSurface(JNIEnv* env, cairo_surface_t* made)
{
    checkSurfaceStatus(env, made);
    return toHandle(made);
}

} // namespace

extern "C" {

// Surfaces

JNIEXPORT jint JNICALL CAIRO_ENTRY(CairoBitmapSurface, strideForWidthNative)(JNIEnv*, jclass, jint format, jint width)
{
    // Cairo rounds rows up to a multiple of four bytes: an 8-bit alpha row 5 pixels wide needs 8
    // bytes. An invalid format or too large a width gives -1.
    return cairo_format_stride_for_width(static_cast<cairo_format_t>(format), width);
}

// The surface draws straight into the caller's memory and neither copies nor frees it. That memory
// must hold height * stride bytes and outlive the surface. A stride cairo does not accept, such as
// one not divisible by four, gives an error surface.
JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoBitmapSurface, createForAddress)(JNIEnv* env, jclass, jlong address,
                                                                         jint width, jint height, jint stride,
                                                                         jint format)
{
    return checkedSurface(env, cairo_image_surface_create_for_data(fromHandle<unsigned char>(address),
                                                                   static_cast<cairo_format_t>(format), width,
                                                                   height, stride));
}

// Width and height are in points of 1/72 inch, so an A4 page is about 595 by 842.
JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoPdfSurface, create)(JNIEnv* env, jclass, jstring path, jdouble width,
                                                            jdouble height)
{
    const std::string file = javaPathToUtf8(env, path);
    return checkedSurface(env, cairo_pdf_surface_create(file.c_str(), width, height));
}

JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoSvgSurface, create)(JNIEnv* env, jclass, jstring path, jdouble width,
                                                            jdouble height)
{
    const std::string file = javaPathToUtf8(env, path);
    // Sizes are points, as for PDF. The document is complete only after the surface is finished,
    // which happens when its last reference is dropped, so Java must dispose it before reading the
    // file.
    return checkedSurface(env, cairo_svg_surface_create(file.c_str(), width, height));
}

// Needed before Java reads or writes the pixels directly, because cairo may still hold pending
// drawing.
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoSurface, flush)(JNIEnv*, jclass, jlong s) { cairo_surface_flush(surface(s)); }
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoSurface, markDirty)(JNIEnv*, jclass, jlong s)
{
    // The counterpart of flush: after pixels were changed outside cairo, this makes it drop what
    // it had cached about them.
    cairo_surface_mark_dirty(surface(s));
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoSurface, markDirtyRect)(JNIEnv*, jclass, jlong s, jint x, jint y, jint width,
                                                               jint height)
{
    // Pixels outside the rectangle count as unchanged, so it has to cover every pixel written
    // directly.
    cairo_surface_mark_dirty_rectangle(surface(s), x, y, width, height);
}
JNIEXPORT jint JNICALL CAIRO_ENTRY(CairoSurface, saveToPng)(JNIEnv* env, jclass, jlong s, jstring path)
{
    const std::string file = javaPathToUtf8(env, path);
    // The cairo status goes back as a plain int and no Java exception is raised, so the caller has
    // to test it; 0 is success. An unconvertible path arrives empty and yields a failure status.
    return cairo_surface_write_to_png(surface(s), file.c_str());
}
// Drops one reference. A context or pattern still using the surface holds its own, so the surface
// lives until that is gone too.
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoSurface, dispose)(JNIEnv*, jclass, jlong s) { cairo_surface_destroy(surface(s)); }

// Patterns

JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoGradientPattern, createLinearGradientPattern)(JNIEnv*, jclass, jdouble x0,
                                                                                      jdouble y0, jdouble x1,
                                                                                      jdouble y1)
{
    // The gradient starts without colour stops and paints nothing until some are added.
    return toHandle(cairo_pattern_create_linear(x0, y0, x1, y1));
}
JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoGradientPattern, createRadialGradientPattern)(JNIEnv*, jclass, jdouble cx0,
                                                                                      jdouble cy0, jdouble radius0,
                                                                                      jdouble cx1, jdouble cy1,
                                                                                      jdouble radius1)
{
    return toHandle(cairo_pattern_create_radial(cx0, cy0, radius0, cx1, cy1, radius1));
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoGradientPattern, addColorStopRGB)(JNIEnv*, jclass, jlong p, jdouble offset,
                                                                         jdouble red, jdouble green, jdouble blue)
{
    // Offsets run from 0 at the start to 1 at the end of the gradient. Stops with equal offsets
    // keep the order in which they were added, which gives a sharp colour change. This form is
    // fully opaque.
    cairo_pattern_add_color_stop_rgb(pattern(p), offset, red, green, blue);
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoGradientPattern, addColorStopRGBA)(JNIEnv*, jclass, jlong p, jdouble offset,
                                                                          jdouble red, jdouble green, jdouble blue,
                                                                          jdouble alpha)
{
    cairo_pattern_add_color_stop_rgba(pattern(p), offset, red, green, blue, alpha);
}

JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoMeshPattern, createMeshPattern)(JNIEnv*, jclass)
{
    // A patch is built in a fixed order: beginPatch, moveTo, up to four lineTo or curveTo sides,
    // corner colours, endPatch. A call out of order puts the pattern into an error state, after
    // which it cannot be used for drawing.
    return toHandle(cairo_pattern_create_mesh());
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoMeshPattern, beginPatch)(JNIEnv*, jclass, jlong p)
{
    cairo_mesh_pattern_begin_patch(pattern(p));
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoMeshPattern, endPatch)(JNIEnv*, jclass, jlong p)
{
    // With fewer than four sides, cairo closes the patch with a straight line back to its first
    // point before ending it.
    cairo_mesh_pattern_end_patch(pattern(p));
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoMeshPattern, moveTo)(JNIEnv*, jclass, jlong p, jdouble x, jdouble y)
{
    cairo_mesh_pattern_move_to(pattern(p), x, y);
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoMeshPattern, lineTo)(JNIEnv*, jclass, jlong p, jdouble x, jdouble y)
{
    cairo_mesh_pattern_line_to(pattern(p), x, y);
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoMeshPattern, curveTo)(JNIEnv*, jclass, jlong p, jdouble x1, jdouble y1,
                                                             jdouble x2, jdouble y2, jdouble x3, jdouble y3)
{
    // The first two points are the Bézier controls and the third is the end of the side, which
    // becomes the start of the next one.
    cairo_mesh_pattern_curve_to(pattern(p), x1, y1, x2, y2, x3, y3);
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoMeshPattern, setCornerColor)(JNIEnv*, jclass, jlong p, jint corner,
                                                                    jdouble red, jdouble green, jdouble blue,
                                                                    jdouble alpha)
{
    // Corners are numbered 0 to 3 in the order the sides reach them. A negative value becomes huge
    // in the cast, -1 turning into 4294967295, so cairo rejects it as an invalid index like any
    // value above 3. A corner left uncoloured is transparent black.
    cairo_mesh_pattern_set_corner_color_rgba(pattern(p), static_cast<unsigned>(corner), red, green, blue, alpha);
}

JNIEXPORT void JNICALL CAIRO_ENTRY(CairoPattern, dispose)(JNIEnv*, jclass, jlong p) { cairo_pattern_destroy(pattern(p)); }

// Font options

JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoFontOptions, createDefault)(JNIEnv*, jclass)
{
    return toHandle(cairo_font_options_create());
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoFontOptions, setAntialiasMode)(JNIEnv*, jclass, jlong o, jint value)
{
    // Java's integers are passed on as cairo enum values without translation, so the constants on
    // both sides must agree. In this and the other three option enums, 0 means the default.
    cairo_font_options_set_antialias(options(o), static_cast<cairo_antialias_t>(value));
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoFontOptions, setHintMetrics)(JNIEnv*, jclass, jlong o, jint value)
{
    cairo_font_options_set_hint_metrics(options(o), static_cast<cairo_hint_metrics_t>(value));
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoFontOptions, setHintStyle)(JNIEnv*, jclass, jlong o, jint value)
{
    cairo_font_options_set_hint_style(options(o), static_cast<cairo_hint_style_t>(value));
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoFontOptions, setSubPixelOrder)(JNIEnv*, jclass, jlong o, jint value)
{
    cairo_font_options_set_subpixel_order(options(o), static_cast<cairo_subpixel_order_t>(value));
}
JNIEXPORT jint JNICALL CAIRO_ENTRY(CairoFontOptions, getAntialiasMode)(JNIEnv*, jclass, jlong o)
{
    // Returns the same numbering the setter takes, so a value read here can be passed back
    // unchanged.
    return cairo_font_options_get_antialias(options(o));
}
JNIEXPORT jint JNICALL CAIRO_ENTRY(CairoFontOptions, getHintMetrics)(JNIEnv*, jclass, jlong o)
{
    return cairo_font_options_get_hint_metrics(options(o));
}
JNIEXPORT jint JNICALL CAIRO_ENTRY(CairoFontOptions, getHintStyle)(JNIEnv*, jclass, jlong o)
{
    return cairo_font_options_get_hint_style(options(o));
}
JNIEXPORT jint JNICALL CAIRO_ENTRY(CairoFontOptions, getSubPixelOrder)(JNIEnv*, jclass, jlong o)
{
    return cairo_font_options_get_subpixel_order(options(o));
}
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoFontOptions, destroy)(JNIEnv*, jclass, jlong o)
{
    cairo_font_options_destroy(options(o));
}

// Font faces and scaled fonts

JNIEXPORT void JNICALL CAIRO_ENTRY(CairoFontFace, destroyFont)(JNIEnv*, jclass, jlong face)
{
    // Releases the caller's reference. A scaled font made from the face keeps its own, so the face
    // may be destroyed first.
    cairo_font_face_destroy(fromHandle<cairo_font_face_t>(face));
}

JNIEXPORT jlong JNICALL CAIRO_ENTRY(VectorGraphicsSystem, getToyFontFace)(JNIEnv*, jclass)
{
    // The empty family is cairo's default family.
    return toHandle(cairo_toy_font_face_create("", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL));
}

JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoScaledFont, create)(JNIEnv*, jclass, jlong face, jlong fontOptions,
                                                            jdouble size)
{
    cairo_matrix_t fontMatrix;
    // The font matrix scales the unit em square to the requested size: 12 gives a scale of 12 in x
    // and y. With the identity device matrix below, extents come out in the same units as size.
    cairo_matrix_init_scale(&fontMatrix, size, size);
    cairo_matrix_t deviceMatrix;
    cairo_matrix_init_identity(&deviceMatrix);
    // Cairo copies the options, so Java may change or destroy them afterwards without affecting
    // this font.
    return toHandle(cairo_scaled_font_create(fromHandle<cairo_font_face_t>(face), &fontMatrix, &deviceMatrix,
                                             options(fontOptions)));
}

JNIEXPORT jobject JNICALL CAIRO_ENTRY(CairoScaledFont, getFontExtents)(JNIEnv* env, jclass, jlong font)
{
    cairo_font_extents_t extents;
    // A font in an error state yields all zeros here, not a failure.
    cairo_scaled_font_extents(fromHandle<cairo_scaled_font_t>(font), &extents);
    jobject result = newFontExtents(env, extents);
    // A failure to build the Java object is printed and cleared, so the caller sees null and no
    // exception.
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return nullptr;
    }
    return result;
}

JNIEXPORT jobject JNICALL CAIRO_ENTRY(CairoScaledFont, getTextExtents)(JNIEnv* env, jclass, jlong font, jstring text)
{
    // Must come before the conversion, whose constructor asks the VM for the string's length at
    // once.
    if (text == nullptr) {
        throwNullPointerException(env, "text");
        return nullptr;
    }
    JStringUtf8 utf8(env, text);
    // Zeroed because the measuring call is skipped when the text could not be converted; otherwise
    // indeterminate values would reach Java.
    cairo_text_extents_t extents{};
    if (utf8.valid()) {
        cairo_scaled_font_text_extents(fromHandle<cairo_scaled_font_t>(font), utf8.c_str(), &extents);
    }
    jobject result = newTextExtents(env, extents);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
    }
    return result;
}

JNIEXPORT void JNICALL CAIRO_ENTRY(CairoScaledFont, dispose)(JNIEnv*, jclass, jlong font)
{
    cairo_scaled_font_destroy(fromHandle<cairo_scaled_font_t>(font));
}

JNIEXPORT void JNICALL CAIRO_ENTRY(CairoPath, dispose)(JNIEnv*, jclass, jlong path)
{
    // Unlike the objects above, a cairo path has no reference count: this frees it and its data at
    // once, so it must be called once per path.
    cairo_path_destroy(fromHandle<cairo_path_t>(path));
}

// SVG images: the native side is stubs only; nothing is loaded or drawn.

JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoSVGImage, loadSvgWithFilePath)(JNIEnv*, jclass, jstring) { return 0; }
JNIEXPORT jlong JNICALL CAIRO_ENTRY(CairoSVGImage, loadSvgWithData)(JNIEnv*, jclass, jbyteArray) { return 0; }
JNIEXPORT jdouble JNICALL CAIRO_ENTRY(CairoSVGImage, getWidth)(JNIEnv*, jclass, jlong) { return 0; }
JNIEXPORT jdouble JNICALL CAIRO_ENTRY(CairoSVGImage, getHeight)(JNIEnv*, jclass, jlong) { return 0; }
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoSVGImage, render)(JNIEnv*, jclass, jlong, jlong) {}
// Nothing to release, as both load calls return 0.
JNIEXPORT void JNICALL CAIRO_ENTRY(CairoSVGImage, dispose)(JNIEnv*, jclass, jlong) {}

} // extern "C"
