// What drawing needs: pixel memory that Java paints through vector-graphics
// (a shared-memory image, rows top-down, stride width × 4, premultiplied
// ARGB), its copy to a window (plain, or with per-pixel alpha into a popup),
// cairo surfaces on a window and a cairo font face from a face name.

#include "Backend.h"

#include "host/jni/JavaStrings.h"

#include <X11/extensions/XShm.h>
#include <cairo-ft.h>
#include <cairo-xlib.h>
#include <fontconfig/fontconfig.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <cstdlib>
#include <cstring>

using namespace host::windowsystem;
using namespace host::windowsystem::x11;
using namespace host::windowsystem::jni;

namespace {

// The "bitmap handle" Java holds: the pixel memory and the image headers
// through which it is put on windows of each depth.
struct PixelBlock {
    int width = 0;
    int height = 0;
    // Points into the shared segment or to calloc memory; the shared flag says which, and so
    // decides how the block is put and freed.
    char* pixels = nullptr;
    bool shared = false;
    // A shared XImage keeps a pointer to this member, so a block must stay at its address while it
    // has images; it lives on the heap and is passed by pointer or reference.
    XShmSegmentInfo segment{};
    std::array<XImage*, 2> images{}; // depth 24, depth 32
};

// Handle 0 becomes a null pointer, which the blit functions test for. Any other value is taken as
// a live block.
PixelBlock* block(jlong handle) { return reinterpret_cast<PixelBlock*>(static_cast<std::intptr_t>(handle)); }

int depthIndex(int depth) { return depth == 32 ? 1 : 0; }

// The block's image for a window's visual and depth, made on first use.
XImage* imageFor(Backend& b, PixelBlock& p, const WindowRecord& w)
{
    XImage*& image = p.images[static_cast<std::size_t>(depthIndex(w.depth))];
    if (image == nullptr) {
        if (p.shared) {
            image = XShmCreateImage(b.display, w.visual, static_cast<unsigned>(w.depth), ZPixmap, p.pixels, &p.segment,
                                    static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
        } else {
            image = XCreateImage(b.display, w.visual, static_cast<unsigned>(w.depth), ZPixmap, 0, p.pixels,
                                 static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), 32, p.width * 4);
        }
        // Java writes rows of width × 4 bytes with 32 bits per pixel, so a header with another
        // layout is of no use. Its data pointer is cleared first because XDestroyImage would
        // otherwise free the pixels, which belong to the block. The slot stays null, and a later
        // call tries again.
        if (image != nullptr && (image->bits_per_pixel != 32 || image->bytes_per_line != p.width * 4)) {
            image->data = nullptr;
            XDestroyImage(image);
            image = nullptr;
        }
    }
    return image;
}

// On failure it leaves shared false and pixels null, and the caller falls back to ordinary memory.
bool attachSharedMemory(Backend& b, PixelBlock& p)
{
    if (XShmQueryExtension(b.display) == False) {
        return false;
    }
    // Widened before multiplying: 32767 × 32767 × 4 is 4294705156, more than an int can hold.
    const std::size_t size = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4;
    p.segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (p.segment.shmid < 0) {
        return false;
    }
    void* address = shmat(p.segment.shmid, nullptr, 0);
    // shmat reports failure with the address -1, not with null.
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(p.segment.shmid, IPC_RMID, nullptr);
        return false;
    }
    p.segment.shmaddr = static_cast<char*>(address);
    // The X server only reads the pixels, so it attaches without write access; this process keeps
    // its own writable mapping.
    p.segment.readOnly = True;
    const bool attached = XShmAttach(b.display, &p.segment) != False;
    // XShmAttach merely queues the request. The round trip lets the server attach before the
    // segment is marked for removal.
    XSync(b.display, False);
    // Marked for removal at once: the segment goes when both sides detach,
    // also when the process ends without releasing it.
    shmctl(p.segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(address);
        return false;
    }
    p.pixels = p.segment.shmaddr;
    p.shared = true;
    return true;
}

// Takes ownership of the block: the image headers go first, then the pixels they point to, then
// the block itself.
void freeBlock(Backend& b, PixelBlock* p)
{
    for (XImage*& image : p->images) {
        if (image != nullptr) {
            image->data = nullptr; // the pixels are freed below
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (p->shared) {
        XShmDetach(b.display, &p->segment);
        XSync(b.display, False);
        shmdt(p->segment.shmaddr);
    } else {
        std::free(p->pixels);
    }
    delete p;
}

// Made on first use and kept in the window record, so later puts reuse it until
// releaseWindowResources frees it.
GC gcOf(Backend& b, WindowRecord& w)
{
    if (w.gc == nullptr) {
        w.gc = XCreateGC(b.display, w.window, 0, nullptr);
    }
    return w.gc;
}

// Puts the rectangle of the block at the same place of the window, clipped to
// both; false when nothing was left to copy.
bool put(Backend& b, PixelBlock& p, WindowRecord& w, XImage* image, int srcX, int srcY, int dstX, int dstY, int width,
         int height, int windowWidth, int windowHeight)
{
    // Clip to the block.
    if (srcX < 0) { width += srcX; dstX -= srcX; srcX = 0; }
    // Cutting off the top moves both origins: srcY -3, height 10 and dstY 0 become 0, 7 and 3.
    if (srcY < 0) { height += srcY; dstY -= srcY; srcY = 0; }
    width = std::min(width, p.width - srcX);
    height = std::min(height, p.height - srcY);
    // Clip to the window.
    if (dstX < 0) { width += dstX; srcX -= dstX; dstX = 0; }
    // The mirrored case: dstY -2 and height 10 become 0 and 8, and srcY grows by 2. Source start
    // plus height stays the same, so the earlier clip to the block still holds.
    if (dstY < 0) { height += dstY; srcY -= dstY; dstY = 0; }
    width = std::min(width, windowWidth - dstX);
    height = std::min(height, windowHeight - dstY);
    // A rectangle that starts beyond an edge ends up negative here: srcX 900 in a block 800 wide
    // gives -100.
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (p.shared) {
        // The False asks for no completion event; finishPuts waits for the server instead.
        XShmPutImage(b.display, w.window, gcOf(b, w), image, srcX, srcY, dstX, dstY, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
    } else {
        XPutImage(b.display, w.window, gcOf(b, w), image, srcX, srcY, dstX, dstY, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    }
    return true;
}

// After shared-memory puts the server must have read the pixels before Java
// paints the next frame into them.
void finishPuts(Backend& b, const PixelBlock& p)
{
    if (p.shared) {
        XSync(b.display, False);
    } else {
        // XPutImage has copied the pixels into the request, so they may be repainted at once and
        // sending the request is enough.
        XFlush(b.display);
    }
}

// self must have both cached fields, the surface pointer and the device context.
void setSurfaceFields(JNIEnv* env, jobject self, cairo_surface_t* surface, jlong dc)
{
    env->SetLongField(self, javaCache().surfacePtr, static_cast<jlong>(reinterpret_cast<std::intptr_t>(surface)));
    env->SetLongField(self, javaCache().dc, dc);
}

// For an unknown window the Java fields stay as they are. The size is taken once, at least 1 × 1,
// and cairo does not follow later resizes by itself. The window handle is also stored as the
// device context.
void initSurface(JNIEnv* env, jobject self, jlong window)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr) {
        return;
    }
    Geometry g;
    windowGeometry(w->window, g);
    cairo_surface_t* surface = cairo_xlib_surface_create(backend()->display, w->window, w->visual,
                                                         std::max(1, g.width), std::max(1, g.height));
    setSurfaceFields(env, self, surface, window);
}

} // namespace

namespace host::windowsystem::x11 {

// Clearing the pointer makes a second call harmless and lets gcOf create a new context if one is
// needed.
void releaseWindowResources(WindowRecord& w)
{
    if (w.gc != nullptr) {
        XFreeGC(backend()->display, w.gc);
        w.gc = nullptr;
    }
}

} // namespace host::windowsystem::x11

extern "C" {

// Returns two longs, the block handle for later calls and the address of the pixels that Java
// paints into, or null when the window is unknown, a side is outside 1 to 32767 or memory cannot
// be had.
JNIEXPORT jlongArray JNICALL Java_com_quonta_window_1system_Win32DIBSectionMemoryBlock_createNative(JNIEnv* env,
                                                                                                   jclass,
                                                                                                   jlong window,
                                                                                                   jint width,
                                                                                                   jint height)
{
    Backend* b = backend();
    WindowRecord* w = windowRecord(window);
    if (b == nullptr || w == nullptr || width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        return nullptr;
    }
    auto* p = new PixelBlock;
    p->width = width;
    p->height = height;
    if (!attachSharedMemory(*b, *p)) {
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        // Zeroed like a fresh shared segment, so a new block starts out fully transparent in both
        // cases.
        p->pixels = static_cast<char*>(std::calloc(size, 1));
        if (p->pixels == nullptr) {
            delete p;
            return nullptr;
        }
    }
    // Making the image now shows whether the window's pixel layout fits the block, so an
    // unsuitable window fails at creation and not at the first blit.
    if (imageFor(*b, *p, *w) == nullptr) {
        freeBlock(*b, p);
        return nullptr;
    }
    jlongArray result = env->NewLongArray(2);
    if (result != nullptr) {
        const jlong values[2] = {static_cast<jlong>(reinterpret_cast<std::intptr_t>(p)),
                                 static_cast<jlong>(reinterpret_cast<std::intptr_t>(p->pixels))};
        env->SetLongArrayRegion(result, 0, 2, values);
    }
    return result;
}

// Frees the pixels too, so Java must not touch their address afterwards or pass the same handle
// again.
JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32DIBSectionMemoryBlock_releaseNative(JNIEnv*, jclass,
                                                                                                 jlong bitmap)
{
    Backend* b = backend();
    if (bitmap == 0 || b == nullptr) {
        return JNI_FALSE;
    }
    freeBlock(*b, block(bitmap));
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32DoubleBuffer_blitToScreenNative(JNIEnv* env, jclass,
                                                                                         jlong bitmap, jlong window,
                                                                                         jintArray rectangles)
{
    PixelBlock* p = block(bitmap);
    WindowRecord* w = windowRecord(window);
    Backend* b = backend();
    if (p == nullptr || w == nullptr || b == nullptr || rectangles == nullptr) {
        return;
    }
    XImage* image = imageFor(*b, *p, *w);
    Geometry g;
    if (image == nullptr || !windowGeometry(w->window, g)) {
        return;
    }
    const jsize length = env->GetArrayLength(rectangles);
    jint* values = env->GetIntArrayElements(rectangles, nullptr);
    if (values == nullptr) {
        return;
    }
    bool any = false;
    // Whole quadruples only; trailing values are ignored.
    for (jsize i = 0; i + 4 <= length; i += 4) {
        const jint x = values[i], y = values[i + 1], width = values[i + 2], height = values[i + 3];
        // put stands left of || so that it runs for each rectangle; the other way round, copying
        // would stop after the first success.
        any = put(*b, *p, *w, image, x, y, x, y, width, height, g.width, g.height) || any;
    }
    // The values were only read, so JNI_ABORT releases them without copying back.
    env->ReleaseIntArrayElements(rectangles, values, JNI_ABORT);
    // One wait or flush serves all the rectangles.
    if (any) {
        finishPuts(*b, *p);
    }
}

// Here x and y select the source region, which lands at the window's origin: with x 10 and width
// 200, columns 10 to 209 go to 0 to 199. The alpha bytes are copied unchanged, not blended here.
JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32DoubleBuffer_blitToScreenWithAlphaNative(
    JNIEnv*, jclass, jlong bitmap, jlong window, jint x, jint y, jint width, jint height)
{
    PixelBlock* p = block(bitmap);
    WindowRecord* w = windowRecord(window);
    Backend* b = backend();
    if (p == nullptr || w == nullptr || b == nullptr || width <= 0 || height <= 0) {
        return;
    }
    XImage* image = imageFor(*b, *p, *w);
    if (image == nullptr) {
        return;
    }
    // The region becomes the window's whole content, at the region's size.
    Geometry g;
    if (windowGeometry(w->window, g) && (g.width != width || g.height != height)) {
        XResizeWindow(b->display, w->window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    // The clip uses the requested size, because g still holds the one from before the resize.
    if (put(*b, *p, *w, image, x, y, 0, 0, width, height, width, height)) {
        finishPuts(*b, *p);
    }
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32CairoSurface_init(JNIEnv* env, jobject self, jlong window)
{
    initSurface(env, self, window);
}

// The device context value is a window handle, so both constructors share one path.
JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32CairoSurface_initFromDC(JNIEnv* env, jobject self,
                                                                                 jlong dc)
{
    initSurface(env, self, dc);
}

JNIEXPORT jint JNICALL Java_com_quonta_window_1system_Win32CairoSurface_dispose(JNIEnv*, jclass, jlong, jlong)
{
    return 1; // the device context is the window; the surface is disposed through vector-graphics
}

// Returns a cairo font face that the caller owns, as nothing here destroys it after success. An
// empty name adds no family and leaves the choice to fontconfig.
JNIEXPORT jlong JNICALL Java_com_quonta_window_1system_Win32CairoFont_create(JNIEnv* env, jclass, jstring faceName)
{
    const std::string family = host::jni::stringOf(env, faceName).toStdString();
    FcPattern* pattern = FcPatternCreate();
    if (!family.empty()) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    }
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    // Both substitutions have to run before FcFontMatch, which expects a completed pattern. The
    // match is the closest font, so an unknown name normally still gives a face.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    cairo_font_face_t* face = match != nullptr ? cairo_ft_font_face_create_for_pattern(match) : nullptr;
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    // cairo reports errors through an object with a status and not through null, so both are
    // checked.
    if (face == nullptr || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        if (face != nullptr) {
            cairo_font_face_destroy(face);
        }
        // The error is raised in Java on return, so the 0 never reaches the caller as a handle.
        throwError(env, "Could not create font");
        return 0;
    }
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(face));
}

} // extern "C"
