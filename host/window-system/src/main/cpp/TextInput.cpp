// The text-input session and the input method (XIM). Characters reach the
// session only while one is set; a window whose input method is enabled gets
// an input context, and an input method that draws its preedit through us
// turns it into the session's composition calls.

#include "Backend.h"

#include "host/jni/JavaStrings.h"

#include "base/core/StringBuilder.h"

#include <clocale>
#include <cstring>

using namespace host::windowsystem::x11;
using namespace host::windowsystem::jni;

namespace host::windowsystem::x11 {
namespace {

// Calls a session method that takes no arguments. The callback value is the index into the cached
// method IDs. Without a backend or a session the call is dropped silently, so the input method
// handlers below need no check of their own.
void callSession(TextInputCallback callback)
{
    Backend* b = backend();
    if (b == nullptr || b->textInputSession == nullptr) {
        return;
    }
    JNIEnv* env = eventEnv();
    env->CallVoidMethod(b->textInputSession, javaCache().textInput[callback]);
    settleCallback(env);
}

// The same for callbacks with arguments. They go through JNI's variadic call, which checks and
// converts nothing, so callers must pass exact JNI types; that is why the cursor positions below
// are cast to jint first.
template <typename... Args>
void callSessionWith(TextInputCallback callback, Args... args)
{
    Backend* b = backend();
    if (b == nullptr || b->textInputSession == nullptr) {
        return;
    }
    JNIEnv* env = eventEnv();
    env->CallVoidMethod(b->textInputSession, javaCache().textInput[callback], args...);
    settleCallback(env);
}

// Hands typed or committed text to the session. Null and empty text is dropped before any Java
// string is made, so it causes no callback.
void sendText(TextInputCallback callback, const char* utf8)
{
    if (utf8 == nullptr || *utf8 == 0) {
        return;
    }
    JNIEnv* env = eventEnv();
    jstring text = host::jni::newJavaString(env, base::core::String(utf8));
    callSessionWith(callback, text);
    // The local reference is given back at once instead of being left until control returns to
    // Java, so that repeated calls do not pile up references.
    env->DeleteLocalRef(text);
}

// The preedit text the input method keeps, mirrored so that its partial
// updates (replace `length` characters at `first`) give the whole text.
std::u32string preedit;

// The input method begins a composition. The mirror is emptied first, because the positions in the
// draw calls that follow count from the start of a new text.
int preeditStart(XIC, XPointer, XPointer)
{
    preedit.clear();
    callSession(START_COMPOSITION);
    return -1; // no length limit
}

// The composition is over. Emptying the mirror keeps its text from leaking into the next
// composition; no text is committed here.
void preeditDone(XIC, XPointer, XPointer)
{
    preedit.clear();
    callSession(END_COMPOSITION);
}

// Applies one partial update to the mirror and then sends the whole text, since the session is
// given full texts and not edits. With "abcd" in the mirror, first 1, length 2 and "X" inserted,
// the mirror becomes "aXd" and that is what the session gets.
void preeditDraw(XIC, XPointer, XPointer data)
{
    auto* draw = reinterpret_cast<XIMPreeditDrawCallbackStruct*>(data);
    // Clamped while still signed: a negative int cast to size_t would turn into a huge position.
    const auto first = static_cast<std::size_t>(std::max(0, draw->chg_first));
    const auto length = static_cast<std::size_t>(std::max(0, draw->chg_length));
    std::u32string inserted;
    // A null text is a plain deletion: the inserted string stays empty and the replace below only
    // removes characters.
    if (draw->text != nullptr && draw->text->string.multi_byte != nullptr) {
        const char* text = draw->text->encoding_is_wchar ? nullptr : draw->text->string.multi_byte;
        if (text != nullptr) {
            const base::core::String s(text);
            for (int i = 0; i < s.length(); ++i) {
                inserted.push_back(s.charAt(i));
            }
        }
    }
    // A start past the end leaves the mirror as it is, because replace would throw
    // std::out_of_range there. A start equal to the size is valid and appends.
    if (first <= preedit.size()) {
        preedit.replace(first, std::min(length, preedit.size() - first), inserted);
    }
    base::core::StringBuilder builder;
    for (char32_t c : preedit) {
        builder.append(c);
    }
    JNIEnv* env = eventEnv();
    jstring text = host::jni::newJavaString(env, builder.toString());
    callSessionWith(SET_COMPOSITION_TEXT, text);
    env->DeleteLocalRef(text);
    callSessionWith(SET_COMPOSITION_CURSOR, static_cast<jint>(std::max(0, draw->caret)));
    // Sent last, once the text and the cursor are both in place, so that the session is told of
    // one finished update.
    callSession(SEND_COMPOSITION_STATE);
}

// The caret moved while the text stayed the same, so only the cursor is sent, followed by the same
// closing state call as after a draw.
void preeditCaret(XIC, XPointer, XPointer data)
{
    auto* caret = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(data);
    callSessionWith(SET_COMPOSITION_CURSOR, static_cast<jint>(std::max(0, caret->position)));
    callSession(SEND_COMPOSITION_STATE);
}

// Opens the input method on first use and remembers the attempt, not just the result: after a
// failure later calls return null without trying again.
XIM inputMethod(Backend& b)
{
    if (!b.inputMethodTried) {
        b.inputMethodTried = true;
        // XOpenIM picks the input method by the current locale and its modifiers, so both have to
        // be set from the environment before it is called.
        std::setlocale(LC_CTYPE, "");
        XSetLocaleModifiers("");
        b.inputMethod = XOpenIM(b.display, nullptr, nullptr, nullptr);
    }
    return b.inputMethod;
}

// The input method's preedit drawn by us when it offers that, else by itself.
bool offersPreeditCallbacks(XIM im)
{
    XIMStyles* styles = nullptr;
    // XGetIMValues returns null on success and otherwise the name of the argument it could not
    // serve, so a non-null result means that there is no style list.
    if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr) {
        return false;
    }
    bool found = false;
    for (unsigned short i = 0; i < styles->count_styles; ++i) {
        // Compared as a whole and not bit by bit, because this exact combination is what is later
        // passed to XCreateIC.
        found = found || styles->supported_styles[i] == (XIMPreeditCallbacks | XIMStatusNothing);
    }
    XFree(styles);
    return found;
}

} // namespace

// Returns the window's input context, making it on first need. Null means that no session is set,
// input is disabled for the window or no context could be made. The backend must exist, as it is
// dereferenced unchecked.
XIC inputContextFor(WindowRecord& w)
{
    Backend& b = *backend();
    if (b.textInputSession == nullptr || !w.imeEnabled) {
        return nullptr;
    }
    if (w.inputContext != nullptr) {
        return w.inputContext;
    }
    XIM im = inputMethod(b);
    if (im == nullptr) {
        return nullptr;
    }
    // The callback records are static, so they outlive this call and serve all contexts alike.
    // Their client data is null, as the handlers find the session through the backend. XIMProc has
    // a different signature from the handlers, hence the casts.
    if (offersPreeditCallbacks(im)) {
        static XIMCallback start{nullptr, reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(&preeditStart))};
        static XIMCallback done{nullptr, reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(&preeditDone))};
        static XIMCallback draw{nullptr, reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(&preeditDraw))};
        static XIMCallback caret{nullptr, reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(&preeditCaret))};
        XVaNestedList preeditAttributes =
            XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
                                XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, nullptr);
        w.inputContext = XCreateIC(im, XNInputStyle, XIMPreeditCallbacks | XIMStatusNothing, XNClientWindow, w.window,
                                   XNFocusWindow, w.window, XNPreeditAttributes, preeditAttributes, nullptr);
        // Only the list itself is freed; the callback records it points to are static.
        XFree(preeditAttributes);
    }
    // Reached when the callback style is not offered and also when creating a context with it
    // failed. In this style the input method shows the preedit itself and the handlers above are
    // not called.
    if (w.inputContext == nullptr) {
        w.inputContext = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w.window,
                                   XNFocusWindow, w.window, nullptr);
    }
    // A window that is already active has its new context focused here, as it would otherwise have
    // to wait for another focus change.
    if (w.inputContext != nullptr && w.active) {
        XSetICFocus(w.inputContext);
    }
    return w.inputContext;
}

// Destroys the context, if there is one. The pointer is cleared so that a second call does nothing
// and the next inputContextFor makes a new context. Text still being composed is not committed;
// cancelComposition does that and has to come first.
void dropInputContext(WindowRecord& w)
{
    if (w.inputContext != nullptr) {
        XDestroyIC(w.inputContext);
        w.inputContext = nullptr;
    }
}

} // namespace host::windowsystem::x11

extern "C" {

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_setWin32TextInputSession(JNIEnv* env, jclass,
                                                                                          jobject session)
{
    Backend* b = backend();
    if (b == nullptr) {
        return;
    }
    // The old global reference is released before the new one is stored, so at most one session is
    // held.
    if (b->textInputSession != nullptr) {
        env->DeleteGlobalRef(b->textInputSession);
        b->textInputSession = nullptr;
    }
    if (session != nullptr) {
        // A local reference ends with this native call, so the session is kept by a global one.
        // Contexts that windows already have stay in use for the new session.
        b->textInputSession = env->NewGlobalRef(session);
    } else {
        // Without a session there is nobody to receive a composition, so every window loses its
        // context. They come back on demand once a session is set.
        for (auto& [window, record] : b->windows) {
            dropInputContext(*record);
        }
    }
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_setIsIMEEnabled(JNIEnv*, jclass, jlong window,
                                                                                 jboolean enabled)
{
    // Disabling destroys the context at once. Enabling only sets the flag; the context is made
    // when inputContextFor is next called for the window.
    if (WindowRecord* w = windowRecord(window)) {
        w->imeEnabled = enabled != JNI_FALSE;
        if (!w->imeEnabled) {
            dropInputContext(*w);
        }
    }
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_setImmWindowPosition(JNIEnv*, jclass, jlong window,
                                                                                      jint x, jint y)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr || w->inputContext == nullptr) {
        return;
    }
    // Tells the input method where the text cursor is, so that it can place its own windows there.
    // XPoint holds shorts, so the coordinates must fit 16 bits. The position is not stored:
    // without a context it is lost.
    XPoint spot{static_cast<short>(x), static_cast<short>(y)};
    XVaNestedList attributes = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    XSetICValues(w->inputContext, XNPreeditAttributes, attributes, nullptr);
    XFree(attributes);
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_cancelComposition(JNIEnv*, jclass, jlong window)
{
    WindowRecord* w = windowRecord(window);
    if (w == nullptr || w->inputContext == nullptr) {
        return;
    }
    // Resetting the context hands back the text composed so far: it is
    // committed as typed text.
    char* committed = Xutf8ResetIC(w->inputContext);
    // Null when nothing was being composed. The string belongs to the caller and is released with
    // XFree after the session has received its copy as a Java string.
    if (committed != nullptr) {
        sendText(INSERT_TEXT, committed);
        XFree(committed);
    }
}

} // extern "C"
