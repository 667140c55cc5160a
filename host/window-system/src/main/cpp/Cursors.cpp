// Mouse cursors: the arrow and the cross from the cursor font, cursors
// registered from files (our own reader, see CursorFile.h), and hiding.

#include "Backend.h"

#include "host/jni/JavaStrings.h"
#include "host/windowsystem/CursorFile.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <fstream>
#include <iterator>

using namespace host::windowsystem;
using namespace host::windowsystem::x11;

namespace {

// Cursor files are small; a larger one is not read.
constexpr std::streamsize MAX_CURSOR_FILE = 1 << 20;

// Creates the cursor on first use and keeps it in the backend. Any shape but the crosshair shares
// the arrow's slot, so a third shape would need a slot of its own.
Cursor fontCursor(Backend& b, unsigned shape)
{
    Cursor& cached = shape == XC_crosshair ? b.crossCursor : b.arrowCursor;
    if (cached == 0) {
        cached = XCreateFontCursor(b.display, shape);
    }
    return cached;
}

// Builds an invisible cursor from a one-pixel bitmap whose only bit is clear. The same bitmap
// serves as the mask, so no pixel is drawn; the pixmap can be freed at once because the cursor
// does not depend on it.
Cursor blankCursor(Backend& b)
{
    if (b.blankCursor == 0) {
        static const char bits[1] = {0};
        Pixmap pixmap = XCreateBitmapFromData(b.display, b.root, bits, 1, 1);
        XColor black{};
        b.blankCursor = XCreatePixmapCursor(b.display, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(b.display, pixmap);
    }
    return b.blankCursor;
}

// Returns 0 when the file cannot be opened, is empty or too large, or does not decode.
Cursor loadCursor(Display* d, const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return 0;
    }
    std::vector<uint8_t> bytes;
    // One byte above the limit lets a file of exactly the limit be told from a larger one, which
    // gives 1048577 bytes and is refused.
    bytes.resize(static_cast<std::size_t>(MAX_CURSOR_FILE) + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), MAX_CURSOR_FILE + 1);
    // A short file sets the stream's fail state, so the byte count is what tells whether the read
    // was useful.
    const std::streamsize length = file.gcount();
    if (length <= 0 || length > MAX_CURSOR_FILE) {
        return 0;
    }
    const std::optional<CursorImage> image = readCursorFile(bytes.data(), static_cast<std::size_t>(length));
    if (!image) {
        return 0;
    }
    XcursorImage* xImage = XcursorImageCreate(image->width, image->height);
    if (xImage == nullptr) {
        return 0;
    }
    xImage->xhot = static_cast<XcursorDim>(image->hotX);
    xImage->yhot = static_cast<XcursorDim>(image->hotY);
    // Both sides hold width * height premultiplied ARGB words without row padding, so a flat copy
    // is enough.
    std::copy(image->pixels.begin(), image->pixels.end(), xImage->pixels);
    const Cursor cursor = XcursorImageLoadCursor(d, xImage);
    XcursorImageDestroy(xImage);
    return cursor;
}

} // namespace

namespace host::windowsystem::x11 {

// While no cursor has been chosen, the window keeps the one it has. The backend must exist, as it
// is not tested here.
void applyCursor(Window window)
{
    Backend& b = *backend();
    if (b.currentCursor != 0) {
        XDefineCursor(b.display, window, b.currentCursor);
    }
}

} // namespace host::windowsystem::x11

extern "C" {

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_registerMouseCursorStyle(JNIEnv* env, jclass,
                                                                                          jlong, jstring path)
{
    Backend* b = backend();
    if (b == nullptr) {
        return;
    }
    // A file that cannot be read still takes its number, as a null entry.
    b->registeredCursors.push_back(loadCursor(b->display, host::jni::stringOf(env, path).toStdString()));
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32WindowHandle_setCursor(JNIEnv*, jclass, jlong,
                                                                                jint number)
{
    Backend* b = backend();
    if (b == nullptr) {
        return;
    }
    // The lambda captures nothing and gets the backend through context. It does not check the
    // index, so it may be asked only about indices below the size passed beside it.
    auto loaded = [](int index, void* context) {
        return static_cast<Backend*>(context)->registeredCursors[static_cast<std::size_t>(index)] != 0;
    };
    const CursorChoice choice =
        cursorFor(number, static_cast<int>(b->registeredCursors.size()), loaded, b);
    switch (choice.kind) {
    case CursorChoice::ARROW: b->currentCursor = fontCursor(*b, XC_left_ptr); break;
    case CursorChoice::CROSS: b->currentCursor = fontCursor(*b, XC_crosshair); break;
    case CursorChoice::REGISTERED:
        b->currentCursor = b->registeredCursors[static_cast<std::size_t>(choice.registeredIndex)];
        break;
    case CursorChoice::HIDDEN: b->currentCursor = blankCursor(*b); break;
    }
    // The choice applies to the whole program, so it is set on all known windows; currentCursor
    // keeps it for later applyCursor calls.
    for (auto& [window, record] : b->windows) {
        applyCursor(window);
    }
    XFlush(b->display);
}

// A display count as the platform keeps it: the cursor shows while the count
// is not negative.
JNIEXPORT jint JNICALL Java_com_quonta_window_1system_Win32WindowHandle_showCursor(JNIEnv*, jclass, jlong,
                                                                                 jboolean show)
{
    Backend* b = backend();
    if (b == nullptr) {
        return 0;
    }
    // Requests go out only when the count crosses between 0 and -1. From 0, two hides give -1 and
    // -2 and send one hide request; the first show then gives -1 and sends nothing, the second
    // gives 0 and shows the cursor.
    const bool wasShown = b->cursorShowCount >= 0;
    b->cursorShowCount += show != JNI_FALSE ? 1 : -1;
    const bool shown = b->cursorShowCount >= 0;
    if (wasShown != shown) {
        if (shown) {
            XFixesShowCursor(b->display, b->root);
        } else {
            XFixesHideCursor(b->display, b->root);
        }
        XFlush(b->display);
    }
    return b->cursorShowCount;
}

} // extern "C"
