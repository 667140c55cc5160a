// The Java entry points of VectorGraphicsOutput: a cairo context per Java
// object, passed as its address. Almost every entry point forwards to one cairo
// call and then turns an error state of the context into a pending
// CairoException; the query entry points build Java value objects.

#include "JniSupport.h"

#include "host/vectorgraphics/SubpixelText.h"

#include <vector>

using namespace host::vectorgraphics;
using namespace host::vectorgraphics::jni;

// The VM finds a native method by its exported symbol, so this prefix must spell the package and
// class of the Java declaration exactly. VGO(save) pastes to the prefix followed by save.
#define VGO(name) Java_com_quonta_graphics_cairo_VectorGraphicsOutput_##name

namespace {

cairo_t* context(jlong handle) { return fromHandle<cairo_t>(handle); }

// Runs `call` on the context, then the status check.
template <class Call>
void checked(JNIEnv* env, jlong handle, Call call)
{
    // Cairo keeps the first error of a context and turns later calls on it into no-ops. The check
    // after the call therefore also reports an error left by an earlier entry point that did not
    // check.
    cairo_t* cr = context(handle);
    call(cr);
    checkCairoStatus(env, cr);
}

// A pending exception is described (printed by the VM) but left pending.
void describePending(JNIEnv* env)
{
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
    }
}

} // namespace

extern "C" {

// Fills the cache from which convertPositionToSurfacePosition takes its field IDs, so it has to
// run before that method is used.
JNIEXPORT void JNICALL VGO(init)(JNIEnv* env, jclass) { initJavaCache(env); }

JNIEXPORT jlong JNICALL VGO(create)(JNIEnv* env, jclass, jlong surface)
{
    // cairo_create does not return null on failure but a context already in an error state, so the
    // status check has something to read. The context takes its own reference on the surface.
    cairo_t* cr = cairo_create(fromHandle<cairo_surface_t>(surface));
    checkCairoStatus(env, cr);
    return toHandle(cr);
}

// Drops the one reference that create handed to Java. There is no status check, because the
// context may be gone once the call returns.
JNIEXPORT void JNICALL VGO(dispose)(JNIEnv*, jclass, jlong cr) { cairo_destroy(context(cr)); }

JNIEXPORT void JNICALL VGO(save)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_save); }
// Each restore needs an earlier save. One too many puts the context into the invalid-restore
// error, which ends up as a CairoException.
JNIEXPORT void JNICALL VGO(restore)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_restore); }

JNIEXPORT void JNICALL VGO(translate)(JNIEnv*, jclass, jlong cr, jdouble x, jdouble y)
{
    // The matrix calls raise nothing themselves; an error stays in the context until the next
    // checked call. The new transform applies before the existing one: after scale(2, 2),
    // translate(5, 0) moves drawing by 10 device units.
    cairo_translate(context(cr), x, y);
}
// A factor of 0 makes the matrix non-invertible, which cairo records as an error on the context.
JNIEXPORT void JNICALL VGO(scale)(JNIEnv*, jclass, jlong cr, jdouble x, jdouble y) { cairo_scale(context(cr), x, y); }
// The angle is in radians, and a positive one turns the x axis towards the y axis.
JNIEXPORT void JNICALL VGO(rotate)(JNIEnv*, jclass, jlong cr, jdouble angle) { cairo_rotate(context(cr), angle); }

// Overloaded native methods carry their argument types in the symbol: J is a long and D a double.
// Changing the Java parameters means changing this suffix too.
JNIEXPORT void JNICALL VGO(setColor__JJ)(JNIEnv* env, jclass, jlong cr, jlong pattern)
{
    // The context takes a reference of its own on the pattern, so the caller still has to release
    // the one it holds.
    checked(env, cr, [&](cairo_t* c) { cairo_set_source(c, fromHandle<cairo_pattern_t>(pattern)); });
}
JNIEXPORT void JNICALL VGO(setColor__JDDDD)(JNIEnv* env, jclass, jlong cr, jdouble red, jdouble green, jdouble blue,
                                            jdouble alpha)
{
    checked(env, cr, [&](cairo_t* c) { cairo_set_source_rgba(c, red, green, blue, alpha); });
}
JNIEXPORT void JNICALL VGO(setSourceSurface)(JNIEnv* env, jclass, jlong cr, jlong surface, jdouble x, jdouble y)
{
    // The surface's origin lands at (x, y) in user space. Cairo wraps the surface in a new
    // pattern, so a filter set on the previous source does not carry over.
    checked(env, cr, [&](cairo_t* c) { cairo_set_source_surface(c, fromHandle<cairo_surface_t>(surface), x, y); });
}
JNIEXPORT void JNICALL VGO(setImageFilter)(JNIEnv* env, jclass, jlong cr, jint filter)
{
    // The filter belongs to the current source pattern and not to the context, so this has to
    // follow setSourceSurface. If the source came from setColor with a pattern, that shared
    // pattern object itself changes.
    checked(env, cr, [&](cairo_t* c) { cairo_pattern_set_filter(cairo_get_source(c), static_cast<cairo_filter_t>(filter)); });
}

JNIEXPORT void JNICALL VGO(setOperator)(JNIEnv* env, jclass, jlong cr, jint value)
{
    // The cast checks no range: Java must pass the numeric value of cairo's own enum. The same
    // holds for the other setters that take an int.
    checked(env, cr, [&](cairo_t* c) { cairo_set_operator(c, static_cast<cairo_operator_t>(value)); });
}
JNIEXPORT void JNICALL VGO(setAntialiasMode)(JNIEnv* env, jclass, jlong cr, jint value)
{
    checked(env, cr, [&](cairo_t* c) { cairo_set_antialias(c, static_cast<cairo_antialias_t>(value)); });
}
JNIEXPORT void JNICALL VGO(setFillRule)(JNIEnv* env, jclass, jlong cr, jint value)
{
    checked(env, cr, [&](cairo_t* c) { cairo_set_fill_rule(c, static_cast<cairo_fill_rule_t>(value)); });
}
JNIEXPORT void JNICALL VGO(setLineCap)(JNIEnv* env, jclass, jlong cr, jint value)
{
    checked(env, cr, [&](cairo_t* c) { cairo_set_line_cap(c, static_cast<cairo_line_cap_t>(value)); });
}
JNIEXPORT void JNICALL VGO(setLineJoin)(JNIEnv* env, jclass, jlong cr, jint value)
{
    checked(env, cr, [&](cairo_t* c) { cairo_set_line_join(c, static_cast<cairo_line_join_t>(value)); });
}
JNIEXPORT void JNICALL VGO(setLineWidth)(JNIEnv* env, jclass, jlong cr, jdouble value)
{
    // The width is in user space and is transformed by the matrix in force at the stroke, not by
    // the one in force here.
    checked(env, cr, [&](cairo_t* c) { cairo_set_line_width(c, value); });
}
JNIEXPORT void JNICALL VGO(setMiterLimit)(JNIEnv* env, jclass, jlong cr, jdouble value)
{
    // Matters for miter joins only. A join is bevelled when 1 / sin(angle / 2) exceeds the limit,
    // so a limit of 2 bevels joins sharper than 60 degrees.
    checked(env, cr, [&](cairo_t* c) { cairo_set_miter_limit(c, value); });
}
JNIEXPORT void JNICALL VGO(setTolerance)(JNIEnv* env, jclass, jlong cr, jdouble value)
{
    checked(env, cr, [&](cairo_t* c) { cairo_set_tolerance(c, value); });
}

JNIEXPORT void JNICALL VGO(setDash)(JNIEnv* env, jclass, jlong cr, jdoubleArray dashes, jdouble offset)
{
    // The array must not be null. An empty one gives a count of 0, which turns dashing off; a
    // negative length, or lengths that are all 0, put the context into an error state.
    const jsize count = env->GetArrayLength(dashes);
    std::vector<double> copy(static_cast<std::size_t>(count));
    env->GetDoubleArrayRegion(dashes, 0, count, copy.data());
    // Cairo copies the lengths, so the vector may end with this call.
    checked(env, cr, [&](cairo_t* c) { cairo_set_dash(c, copy.data(), count, offset); });
}

JNIEXPORT void JNICALL VGO(newPath)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_new_path); }
// Drops the current point without starting a new one, so that a following arc is not joined to the
// earlier path by a line.
JNIEXPORT void JNICALL VGO(newSubPath)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_new_sub_path); }
JNIEXPORT void JNICALL VGO(closePath)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_close_path); }

JNIEXPORT void JNICALL VGO(moveTo)(JNIEnv* env, jclass, jlong cr, jdouble x, jdouble y)
{
    checked(env, cr, [&](cairo_t* c) { cairo_move_to(c, x, y); });
}
JNIEXPORT void JNICALL VGO(lineTo)(JNIEnv* env, jclass, jlong cr, jdouble x, jdouble y)
{
    // Without a current point this acts as moveTo.
    checked(env, cr, [&](cairo_t* c) { cairo_line_to(c, x, y); });
}
JNIEXPORT void JNICALL VGO(relMoveTo)(JNIEnv* env, jclass, jlong cr, jdouble x, jdouble y)
{
    // The relative calls need a current point; without one the context goes into an error state.
    checked(env, cr, [&](cairo_t* c) { cairo_rel_move_to(c, x, y); });
}
JNIEXPORT void JNICALL VGO(relLineTo)(JNIEnv* env, jclass, jlong cr, jdouble x, jdouble y)
{
    checked(env, cr, [&](cairo_t* c) { cairo_rel_line_to(c, x, y); });
}
JNIEXPORT void JNICALL VGO(curveTo)(JNIEnv* env, jclass, jlong cr, jdouble x1, jdouble y1, jdouble x2, jdouble y2,
                                    jdouble x3, jdouble y3)
{
    checked(env, cr, [&](cairo_t* c) { cairo_curve_to(c, x1, y1, x2, y2, x3, y3); });
}
JNIEXPORT void JNICALL VGO(relCurveTo)(JNIEnv* env, jclass, jlong cr, jdouble x1, jdouble y1, jdouble x2, jdouble y2,
                                       jdouble x3, jdouble y3)
{
    checked(env, cr, [&](cairo_t* c) { cairo_rel_curve_to(c, x1, y1, x2, y2, x3, y3); });
}
JNIEXPORT void JNICALL VGO(arc)(JNIEnv* env, jclass, jlong cr, jdouble cx, jdouble cy, jdouble radius, jdouble angle1,
                                jdouble angle2)
{
    // The sweep runs towards increasing angles, and angle2 is raised by full turns until it is not
    // below angle1. From 0 to -π/2 this draws three quarters of a circle.
    checked(env, cr, [&](cairo_t* c) { cairo_arc(c, cx, cy, radius, angle1, angle2); });
}
JNIEXPORT void JNICALL VGO(arcNegative)(JNIEnv* env, jclass, jlong cr, jdouble cx, jdouble cy, jdouble radius,
                                        jdouble angle1, jdouble angle2)
{
    // The sweep runs towards decreasing angles, so from 0 to -π/2 this draws a quarter of a
    // circle.
    checked(env, cr, [&](cairo_t* c) { cairo_arc_negative(c, cx, cy, radius, angle1, angle2); });
}
JNIEXPORT void JNICALL VGO(rectangle)(JNIEnv* env, jclass, jlong cr, jdouble x, jdouble y, jdouble width,
                                      jdouble height)
{
    checked(env, cr, [&](cairo_t* c) { cairo_rectangle(c, x, y, width, height); });
}

JNIEXPORT jlong JNICALL VGO(copyPath)(JNIEnv* env, jclass, jlong cr)
{
    // The returned path belongs to the caller and is released with cairo_path_destroy, not with
    // the context. Its points are in the user space of the current matrix, so appending it under
    // another matrix moves or scales the shape.
    cairo_path_t* path = cairo_copy_path(context(cr));
    checkCairoStatus(env, context(cr));
    return toHandle(path);
}
JNIEXPORT jlong JNICALL VGO(copyPathFlat)(JNIEnv* env, jclass, jlong cr)
{
    // Curves come back as line segments, as fine as the current tolerance asks.
    cairo_path_t* path = cairo_copy_path_flat(context(cr));
    checkCairoStatus(env, context(cr));
    return toHandle(path);
}
JNIEXPORT void JNICALL VGO(appendPath)(JNIEnv* env, jclass, jlong cr, jlong path)
{
    // A path that carries an error status passes that error on to the context, where the check
    // finds it.
    checked(env, cr, [&](cairo_t* c) { cairo_append_path(c, fromHandle<cairo_path_t>(path)); });
}

// Consumes the path. To fill and outline one shape, call fillPreserve first and then stroke.
JNIEXPORT void JNICALL VGO(fill)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_fill); }
JNIEXPORT void JNICALL VGO(fillPreserve)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_fill_preserve); }
JNIEXPORT void JNICALL VGO(stroke)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_stroke); }
JNIEXPORT void JNICALL VGO(strokePreserve)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_stroke_preserve); }
// Covers the whole current clip and ignores the path.
JNIEXPORT void JNICALL VGO(paint)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_paint); }
JNIEXPORT void JNICALL VGO(paintWithAlpha)(JNIEnv* env, jclass, jlong cr, jdouble alpha)
{
    checked(env, cr, [&](cairo_t* c) { cairo_paint_with_alpha(c, alpha); });
}
JNIEXPORT void JNICALL VGO(mask)(JNIEnv* env, jclass, jlong cr, jlong surface, jdouble x, jdouble y)
{
    // The alpha of the surface decides how much of the current source is painted; its colours play
    // no part.
    checked(env, cr, [&](cairo_t* c) { cairo_mask_surface(c, fromHandle<cairo_surface_t>(surface), x, y); });
}
// Intersects with the clip already set, so repeated calls can only shrink it. Only restore or
// resetClip widen it again.
JNIEXPORT void JNICALL VGO(clip)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_clip); }
JNIEXPORT void JNICALL VGO(clipPreserve)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_clip_preserve); }
JNIEXPORT void JNICALL VGO(resetClip)(JNIEnv* env, jclass, jlong cr) { checked(env, cr, cairo_reset_clip); }

JNIEXPORT void JNICALL VGO(fillRectangle)(JNIEnv* env, jclass, jlong cr, jdouble x, jdouble y, jdouble width,
                                          jdouble height, jdouble red, jdouble green, jdouble blue, jdouble alpha)
{
    // One check is enough for the three calls because the first error sticks. The rectangle is
    // added to whatever path exists and the fill paints and clears all of it, so callers should
    // start with an empty path. The colour remains the source afterwards.
    checked(env, cr, [&](cairo_t* c) {
        cairo_set_source_rgba(c, red, green, blue, alpha);
        cairo_rectangle(c, x, y, width, height);
        cairo_fill(c);
    });
}

JNIEXPORT jboolean JNICALL VGO(isInStroke)(JNIEnv*, jclass, jlong cr, jdouble x, jdouble y)
{
    // The point is in user space, and the line width, caps, joins and dashes count, while the clip
    // does not.
    return cairo_in_stroke(context(cr), x, y) ? JNI_TRUE : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL VGO(isInFill)(JNIEnv*, jclass, jlong cr, jdouble x, jdouble y)
{
    return cairo_in_fill(context(cr), x, y) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL VGO(getClipBounds)(JNIEnv* env, jclass, jlong cr)
{
    double x1, y1, x2, y2;
    // Cairo writes all four values even in an error state or with an empty clip, when they are 0.
    // They are two corners, not a corner and a size.
    cairo_clip_extents(context(cr), &x1, &y1, &x2, &y2);
    jobject bounds = newDoubleRectangle(env, x1, y1, x2, y2);
    describePending(env);
    return bounds;
}
JNIEXPORT jobject JNICALL VGO(getFloatClipBounds)(JNIEnv* env, jclass, jlong cr)
{
    double x1, y1, x2, y2;
    cairo_clip_extents(context(cr), &x1, &y1, &x2, &y2);
    jobject bounds = newFloatRectangle(env, x1, y1, x2, y2);
    describePending(env);
    return bounds;
}
JNIEXPORT jobject JNICALL VGO(getStrokeExtents)(JNIEnv* env, jclass, jlong cr)
{
    double x1, y1, x2, y2;
    // Includes the line width and caps but ignores the clip, and keeps the path. An empty path
    // gives zeros.
    cairo_stroke_extents(context(cr), &x1, &y1, &x2, &y2);
    jobject extents = newDoubleRectangle(env, x1, y1, x2, y2);
    describePending(env);
    checkCairoStatus(env, context(cr));
    return extents;
}
JNIEXPORT jobject JNICALL VGO(getFillExtents)(JNIEnv* env, jclass, jlong cr)
{
    double x1, y1, x2, y2;
    cairo_fill_extents(context(cr), &x1, &y1, &x2, &y2);
    jobject extents = newDoubleRectangle(env, x1, y1, x2, y2);
    describePending(env);
    checkCairoStatus(env, context(cr));
    return extents;
}

JNIEXPORT void JNICALL VGO(convertPositionToSurfacePosition)(JNIEnv* env, jclass, jlong cr, jobject point)
{
    // The point is both input and output: its fields are overwritten. After translate(10, 20)
    // alone, (1, 2) becomes (11, 22).
    const JavaCache& cache = javaCache();
    double x = env->GetDoubleField(point, cache.doublePointX);
    double y = env->GetDoubleField(point, cache.doublePointY);
    cairo_user_to_device(context(cr), &x, &y);
    env->SetDoubleField(point, cache.doublePointX, x);
    env->SetDoubleField(point, cache.doublePointY, y);
}

JNIEXPORT void JNICALL VGO(setFontFace)(JNIEnv* env, jclass, jlong cr, jlong face)
{
    checked(env, cr, [&](cairo_t* c) { cairo_set_font_face(c, fromHandle<cairo_font_face_t>(face)); });
}
JNIEXPORT void JNICALL VGO(setFontSize)(JNIEnv* env, jclass, jlong cr, jdouble size)
{
    checked(env, cr, [&](cairo_t* c) { cairo_set_font_size(c, size); });
}
JNIEXPORT void JNICALL VGO(setScaledFont)(JNIEnv* env, jclass, jlong cr, jlong font)
{
    // Replaces face, size and font options together. Apart from translation, the context's matrix
    // should equal the one the scaled font was made for.
    checked(env, cr, [&](cairo_t* c) { cairo_set_scaled_font(c, fromHandle<cairo_scaled_font_t>(font)); });
}

JNIEXPORT jobject JNICALL VGO(getFontExtents)(JNIEnv* env, jclass, jlong cr)
{
    cairo_font_extents_t extents;
    cairo_font_extents(context(cr), &extents);
    checkCairoStatus(env, context(cr));
    // Failures here are printed and reach Java as null, with no exception, so callers must test
    // the result. The return also keeps newFontExtents from running with an exception pending,
    // which JNI does not allow for most calls.
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return nullptr;
    }
    jobject result = newFontExtents(env, extents);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return nullptr;
    }
    return result;
}

JNIEXPORT jobject JNICALL VGO(getTextExtents)(JNIEnv* env, jclass, jlong cr, jstring text)
{
    if (text == nullptr) {
        // A JNI exception does not leave the native function by itself, so the return has to
        // follow at once.
        throwNullPointerException(env, "text");
        return nullptr;
    }
    JStringUtf8 utf8(env, text);
    // Zeroed so that text which could not be converted still gives defined extents.
    cairo_text_extents_t extents{};
    if (utf8.valid()) {
        cairo_text_extents(context(cr), utf8.c_str(), &extents);
    }
    jobject result = newTextExtents(env, extents);
    describePending(env);
    checkCairoStatus(env, context(cr));
    return result;
}

JNIEXPORT void JNICALL VGO(showText)(JNIEnv* env, jclass, jlong cr, jstring text)
{
    if (text == nullptr) {
        throwNullPointerException(env, "text");
        return;
    }
    // The converted text must stay alive across the cairo call. Cairo draws from the current point
    // and moves it past the text, so successive calls run on.
    JStringUtf8 utf8(env, text);
    if (utf8.valid()) {
        cairo_show_text(context(cr), utf8.c_str());
    }
    checkCairoStatus(env, context(cr));
}

JNIEXPORT void JNICALL VGO(drawText)(JNIEnv* env, jclass, jlong cr, jstring text, jdouble x, jdouble y, jdouble red,
                                     jdouble green, jdouble blue, jdouble alpha, jint scale)
{
    if (text == nullptr) {
        throwNullPointerException(env, "text");
        return;
    }
    JStringUtf8 utf8(env, text);
    if (utf8.valid()) {
        // Position and colour come from the arguments; the current point and source are not
        // consulted here. The context's matrix must be a pure translation.
        drawSubpixelText(context(cr), utf8.c_str(), x, y, TextColour{red, green, blue, alpha}, scale);
    }
    checkCairoStatus(env, context(cr));
}

} // extern "C"
