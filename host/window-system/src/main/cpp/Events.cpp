// X events of the library's windows turned into the Java callbacks: window
// state, painting, focus, mouse, wheel and keys. Each event gives at most one
// callback per kind, made at once on the event thread.

#include "Backend.h"

#include "host/windowsystem/Keys.h"

#include <X11/XKBlib.h>

namespace host::windowsystem::x11 {
namespace {

using namespace host::windowsystem::jni;

constexpr unsigned X_BUTTON_MASKS[] = {0, Button1Mask, Button2Mask, Button3Mask};

void reportGeometry(WindowRecord& w)
{
    Geometry g;
    if (!windowGeometry(w.window, g)) {
        return;
    }
    const bool moved = !w.reported || g.x != w.lastReported.x || g.y != w.lastReported.y;
    const bool resized = !w.reported || g.width != w.lastReported.width || g.height != w.lastReported.height;
    w.reported = true;
    w.lastReported = g;
    if (moved) {
        callWindow(w, WINDOW_MOVED, g.x, g.y);
    }
    if (resized) {
        callWindow(w, WINDOW_RESIZED, g.width, g.height);
    }
}

// The direction numbers of _NET_WM_MOVERESIZE for a frame zone.
long moveResizeDirection(HitZone zone)
{
    switch (zone) {
    case HitZone::TOP_LEFT: return 0;
    case HitZone::TOP: return 1;
    case HitZone::TOP_RIGHT: return 2;
    case HitZone::RIGHT: return 3;
    case HitZone::BOTTOM_RIGHT: return 4;
    case HitZone::BOTTOM: return 5;
    case HitZone::BOTTOM_LEFT: return 6;
    case HitZone::LEFT: return 7;
    default: return 8; // move
    }
}

HitZone hitZone(const WindowRecord& w, const XButtonEvent& e)
{
    if (w.kind != KIND_TITLED) {
        return HitZone::CLIENT;
    }
    Geometry g;
    if (!windowGeometry(w.window, g)) {
        return HitZone::CLIENT;
    }
    HitTestInput in;
    in.screenX = e.x_root;
    in.screenY = e.y_root;
    in.clientX = e.x;
    in.clientY = e.y;
    in.window = Rect{g.x, g.y, g.x + g.width, g.y + g.height};
    in.fullScreen = w.state == STATE_FULL_SCREEN;
    in.zoomed = w.state == STATE_MAXIMISED;
    in.hints = w.hints;
    in.captionAreas = &w.captionAreas;
    return hitTest(in);
}

// Starts moving or sizing the window from its frame: the window manager's
// when there is one, else our own, driven by the pointer's motion.
void startFrameDrag(Backend& b, WindowRecord& w, const XButtonEvent& e, HitZone zone)
{
    if (b.windowManager) {
        XUngrabPointer(b.display, CurrentTime);
        XEvent m{};
        m.xclient.type = ClientMessage;
        m.xclient.window = w.window;
        m.xclient.message_type = b.atoms.netWmMoveResize;
        m.xclient.format = 32;
        m.xclient.data.l[0] = e.x_root;
        m.xclient.data.l[1] = e.y_root;
        m.xclient.data.l[2] = moveResizeDirection(zone);
        m.xclient.data.l[3] = static_cast<long>(e.button);
        m.xclient.data.l[4] = 1;
        XSendEvent(b.display, b.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &m);
        return;
    }
    Geometry g;
    if (w.state == STATE_MAXIMISED || !windowGeometry(w.window, g)) {
        return;
    }
    b.frameDrag = FrameDrag{w.window, zone, e.x_root, e.y_root, g};
}

void continueFrameDrag(Backend& b, WindowRecord& w, int rootX, int rootY)
{
    const FrameDrag& d = b.frameDrag;
    const int dx = rootX - d.startRootX;
    const int dy = rootY - d.startRootY;
    Geometry g = d.start;
    auto clampWidth = [&](int width) {
        return w.hints.present ? std::clamp(width, std::max(1, w.hints.minWidth), std::max(1, w.hints.maxWidth))
                               : std::max(1, width);
    };
    auto clampHeight = [&](int height) {
        return w.hints.present ? std::clamp(height, std::max(1, w.hints.minHeight), std::max(1, w.hints.maxHeight))
                               : std::max(1, height);
    };
    const HitZone z = d.zone;
    if (z == HitZone::CAPTION) {
        g.x += dx;
        g.y += dy;
    }
    if (z == HitZone::LEFT || z == HitZone::TOP_LEFT || z == HitZone::BOTTOM_LEFT) {
        g.width = clampWidth(d.start.width - dx);
        g.x = d.start.x + d.start.width - g.width;
    }
    if (z == HitZone::RIGHT || z == HitZone::TOP_RIGHT || z == HitZone::BOTTOM_RIGHT) {
        g.width = clampWidth(d.start.width + dx);
    }
    if (z == HitZone::TOP || z == HitZone::TOP_LEFT || z == HitZone::TOP_RIGHT) {
        g.height = clampHeight(d.start.height - dy);
        g.y = d.start.y + d.start.height - g.height;
    }
    if (z == HitZone::BOTTOM || z == HitZone::BOTTOM_LEFT || z == HitZone::BOTTOM_RIGHT) {
        g.height = clampHeight(d.start.height + dy);
    }
    moveResize(w, g);
}

void buttonPressed(Backend& b, WindowRecord& w, XButtonEvent& e)
{
    const WheelStep wheel = wheelStepOfXButton(e.button);
    const bool caps = capsLockOn(e.state);
    if (wheel.isWheel) {
        const int modifiers = modifierWord(e.state, b.extraButton1Down, b.extraButton2Down);
        const bool control = (modifiers & MODIFIER_CONTROL) != 0;
        callWindow(w, MOUSE_WHEEL, modifiers, static_cast<jboolean>(caps), e.x, e.y, e.x_root, e.y_root, wheel.delta,
                   static_cast<jboolean>(wheel.horizontal || control), static_cast<jboolean>(b.fromPen));
        return;
    }
    const int button = javaButtonOfXButton(e.button);
    if (button == 0) {
        return;
    }
    const bool isDouble = b.doubleClick.press(button, e.time, e.x_root, e.y_root);
    if (button == 1) {
        const HitZone zone = hitZone(w, e);
        if (zone == HitZone::CAPTION && isDouble) {
            // A double click on the title bar maximises or restores.
            systemCommand(w, w.state == STATE_MAXIMISED ? SystemCommand::RESTORE : SystemCommand::MAXIMIZE);
            return;
        }
        if (zone != HitZone::CLIENT) {
            startFrameDrag(b, w, e, zone);
            return;
        }
    }
    if (button >= 4 && isDouble) {
        return; // double clicks of the extra buttons are not reported
    }
    const int modifiers = modifierWord(e.state, b.extraButton1Down, b.extraButton2Down) | modifierOfJavaButton(button);
    b.extraButton1Down = b.extraButton1Down || button == 4;
    b.extraButton2Down = b.extraButton2Down || button == 5;
    if (b.dragState == 1) {
        return;
    }
    callWindow(w, MOUSE_PRESSED, modifiers, static_cast<jboolean>(caps), button, e.x, e.y, e.x_root, e.y_root,
               isDouble ? 1 : 0, static_cast<jboolean>(b.fromPen));
}

void buttonReleased(Backend& b, WindowRecord& w, XButtonEvent& e)
{
    const int button = javaButtonOfXButton(e.button);
    if (button == 0) {
        return;
    }
    if (button == 1 && b.frameDrag.window != 0) {
        b.frameDrag = FrameDrag{};
        return;
    }
    if (button >= 4) {
        // The extra buttons' releases are not reported.
        b.extraButton1Down = b.extraButton1Down && button != 4;
        b.extraButton2Down = b.extraButton2Down && button != 5;
        return;
    }
    const int modifiers =
        modifierWord(e.state & ~X_BUTTON_MASKS[button], b.extraButton1Down, b.extraButton2Down);
    callWindow(w, MOUSE_RELEASED, modifiers, static_cast<jboolean>(capsLockOn(e.state)), button, e.x, e.y, e.x_root,
               e.y_root, 1, static_cast<jboolean>(b.fromPen));
    b.fromPen = false;
}

void pointerMoved(Backend& b, WindowRecord& w, unsigned state, int x, int y, int rootX, int rootY, bool entered)
{
    if (b.frameDrag.window == w.window) {
        continueFrameDrag(b, w, rootX, rootY);
        return;
    }
    const int modifiers = modifierWord(state, b.extraButton1Down, b.extraButton2Down);
    const auto caps = static_cast<jboolean>(capsLockOn(state));
    const auto pen = static_cast<jboolean>(b.fromPen);
    if (!w.mouseInside) {
        w.mouseInside = true;
        callWindow(w, MOUSE_ENTER, modifiers, caps, x, y, rootX, rootY, pen);
    } else if (!entered) {
        callWindow(w, MOUSE_MOVED, modifiers, caps, x, y, rootX, rootY, pen);
    }
}

void pointerLeft(Backend& b, WindowRecord& w, const XCrossingEvent& e)
{
    if (!w.mouseInside) {
        return;
    }
    callWindow(w, MOUSE_EXIT, modifierWord(e.state, b.extraButton1Down, b.extraButton2Down),
               static_cast<jboolean>(capsLockOn(e.state)), e.x, e.y, e.x_root, e.y_root,
               static_cast<jboolean>(b.fromPen));
    w.mouseInside = false;
}

void callSession(Backend& b, TextInputCallback callback, jint scanCode)
{
    JNIEnv* env = eventEnv();
    env->CallVoidMethod(b.textInputSession, javaCache().textInput[callback], scanCode);
    settleCallback(env);
}

bool sessionIgnoresRelease(Backend& b, int scanCode)
{
    JNIEnv* env = eventEnv();
    const jboolean ignore =
        env->CallBooleanMethod(b.textInputSession, javaCache().textInput[SHOULD_IGNORE_KEY_UP], scanCode);
    if (env->ExceptionCheck()) {
        settleCallback(env);
        return false;
    }
    return ignore != JNI_FALSE;
}

// The characters a key press gives through the window's input context (or
// the plain keyboard mapping without an input method), as UTF-16 units.
std::u16string typedCharacters(Backend& b, WindowRecord& w, XKeyEvent& e)
{
    std::u16string units;
    char buffer[64];
    KeySym keysym = 0;
    if (XIC ic = inputContextFor(w); ic != nullptr) {
        Status status = 0;
        std::string bytes(sizeof buffer, '\0');
        int n = Xutf8LookupString(ic, &e, bytes.data(), static_cast<int>(bytes.size()), &keysym, &status);
        if (status == XBufferOverflow) {
            bytes.resize(static_cast<std::size_t>(n));
            n = Xutf8LookupString(ic, &e, bytes.data(), n, &keysym, &status);
        }
        if (status != XLookupChars && status != XLookupBoth) {
            return units;
        }
        bytes.resize(static_cast<std::size_t>(std::max(0, n)));
        // UTF-8 to UTF-16.
        for (std::size_t i = 0; i < bytes.size();) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (i + static_cast<std::size_t>(length) > bytes.size()) {
                break;
            }
            char32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
            for (int k = 1; k < length; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            }
            i += static_cast<std::size_t>(length);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                units.push_back(static_cast<char16_t>(cp));
            }
        }
        return units;
    }
    const int n = XLookupString(&e, buffer, sizeof buffer, &keysym, nullptr);
    for (int i = 0; i < n; ++i) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[i]))); // Latin-1
    }
    (void)b;
    return units;
}

bool printable(char16_t unit) { return unit >= 32 && unit != 127; }

void keyEvent(Backend& b, WindowRecord& w, XKeyEvent& e, bool filtered)
{
    const bool press = e.type == KeyPress;
    const int scanCode = static_cast<int>(e.keycode) - 8;
    const bool session = b.textInputSession != nullptr;
    if (filtered) {
        // The input method took the key (the Windows "process key").
        if (press && session) {
            callSession(b, IGNORE_NEXT_KEY_UP, scanCode);
        }
        return;
    }
    if (!press && session && sessionIgnoresRelease(b, scanCode)) {
        b.keysDown.reset(e.keycode & 0xFF);
        return;
    }
    if (press && session) {
        const std::u16string typed = typedCharacters(b, w, e);
        bool anyPrintable = false;
        for (char16_t unit : typed) {
            anyPrintable = anyPrintable || printable(unit);
        }
        if (anyPrintable) {
            callSession(b, IGNORE_NEXT_KEY_UP, scanCode);
            JNIEnv* env = eventEnv();
            for (char16_t unit : typed) {
                if (printable(unit)) {
                    env->CallVoidMethod(b.textInputSession, javaCache().textInput[INSERT_CHAR],
                                        static_cast<jchar>(unit));
                    settleCallback(env);
                }
            }
            b.keysDown.set(e.keycode & 0xFF);
            return;
        }
    }
    const auto keysym = static_cast<uint32_t>(XkbKeycodeToKeysym(b.display, static_cast<KeyCode>(e.keycode), 0, 0));
    const VirtualKey vk = virtualKeyOfKeysym(keysym);
    const int physical = usVirtualKeyOfEvdevCode(scanCode);
    const int code = keyCodeOfVirtualKey(vk.code, vk.extended);
    const int physicalCode = keyCodeOfVirtualKey(physical, vk.extended);
    const auto character = static_cast<jint>(unshiftedCharacterOfKeysym(keysym));
    const int modifiers = modifierWord(e.state, b.extraButton1Down, b.extraButton2Down);
    const auto caps = static_cast<jboolean>(capsLockOn(e.state));
    if (press) {
        const bool repeat = b.keysDown.test(e.keycode & 0xFF);
        b.keysDown.set(e.keycode & 0xFF);
        callWindow(w, KEY_PRESSED, modifiers, caps, vk.code, code, physicalCode, character,
                   static_cast<jboolean>(repeat), 1, static_cast<jboolean>(vk.extended));
    } else {
        b.keysDown.reset(e.keycode & 0xFF);
        callWindow(w, KEY_RELEASED, modifiers, caps, vk.code, code, physicalCode, character,
                   static_cast<jboolean>(vk.extended));
    }
}

void clientMessage(Backend& b, WindowRecord& w, XClientMessageEvent& e)
{
    if (e.message_type == b.atoms.wmProtocols) {
        const auto protocol = static_cast<Atom>(e.data.l[0]);
        if (protocol == b.atoms.wmDeleteWindow) {
            callWindow(w, CLOSE_REQUEST); // the window stays; Java decides
        } else if (protocol == b.atoms.netWmPing) {
            XEvent reply{};
            reply.xclient = e;
            reply.xclient.window = b.root;
            XSendEvent(b.display, b.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
        }
    }
}

void destroyed(Backend& b, Window window)
{
    auto it = b.windows.find(window);
    if (it == b.windows.end()) {
        return;
    }
    WindowRecord& w = *it->second;
    dropInputContext(w);
    releaseWindowResources(w);
    if (w.java != nullptr) {
        eventEnv()->DeleteGlobalRef(w.java);
    }
    if (w.colormap != 0) {
        XFreeColormap(b.display, w.colormap);
    }
    if (b.frameDrag.window == window) {
        b.frameDrag = FrameDrag{};
    }
    b.windows.erase(it);
}

} // namespace

void dispatchEvent(XEvent& event)
{
    Backend& b = *backend();
    // The input method sees every event first; a key it keeps is only noted.
    const bool filtered = b.inputMethod != nullptr && XFilterEvent(&event, None) != False;
    if (filtered && event.type != KeyPress && event.type != KeyRelease) {
        return;
    }
    auto it = b.windows.find(event.xany.window);
    if (it == b.windows.end()) {
        handleOtherEvent(event);
        return;
    }
    WindowRecord& w = *it->second;
    const JavaCache& cache = javaCache();
    switch (event.type) {
    case MapNotify:
        callWindowHandle(w, cache.windowShown);
        if (w.activateOnMap) {
            w.activateOnMap = false;
            XSetInputFocus(b.display, w.window, RevertToParent, CurrentTime);
        }
        reportGeometry(w);
        break;
    case UnmapNotify:
        callWindowHandle(w, cache.windowHidden);
        break;
    case ConfigureNotify:
        reportGeometry(w);
        break;
    case Expose:
        callWindow(w, EXPOSED, event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
        break;
    case FocusIn:
        if (event.xfocus.detail != NotifyPointer && !w.active) {
            w.active = true;
            if (w.inputContext != nullptr) {
                XSetICFocus(w.inputContext);
            }
            callWindow(w, ACTIVATED);
            windowActivated(w);
        }
        break;
    case FocusOut:
        if (event.xfocus.detail != NotifyPointer && w.active) {
            w.active = false;
            if (w.inputContext != nullptr) {
                XUnsetICFocus(w.inputContext);
            }
            callWindow(w, DEACTIVATED);
        }
        break;
    case ClientMessage:
        if (!handleDragMessage(w, event.xclient)) {
            clientMessage(b, w, event.xclient);
        }
        break;
    case ButtonPress:
        buttonPressed(b, w, event.xbutton);
        break;
    case ButtonRelease:
        buttonReleased(b, w, event.xbutton);
        break;
    case MotionNotify:
        pointerMoved(b, w, event.xmotion.state, event.xmotion.x, event.xmotion.y, event.xmotion.x_root,
                     event.xmotion.y_root, false);
        break;
    case EnterNotify:
        if (event.xcrossing.mode == NotifyNormal) {
            pointerMoved(b, w, event.xcrossing.state, event.xcrossing.x, event.xcrossing.y, event.xcrossing.x_root,
                         event.xcrossing.y_root, true);
        }
        break;
    case LeaveNotify:
        if (event.xcrossing.mode == NotifyNormal) {
            pointerLeft(b, w, event.xcrossing);
        }
        break;
    case KeyPress:
    case KeyRelease:
        keyEvent(b, w, event.xkey, filtered);
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == w.window) {
            destroyed(b, w.window);
        }
        break;
    default:
        break;
    }
}

} // namespace host::windowsystem::x11
