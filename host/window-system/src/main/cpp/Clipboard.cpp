// The CLIPBOARD selection. Java writes it in one open–clear–set–close
// sequence; at the close the message window becomes the selection's owner and
// answers other programs with UTF-8 text and the "internalClipboardFormat"
// marker. Changes by others arrive through XFixes; the clipboard is then read
// (synchronously, bounded in size and time) when one of our windows becomes
// active, and reported as text or as a file list.

#include "Backend.h"

#include "host/jni/JavaStrings.h"
#include "host/windowsystem/UriList.h"

#include "base/core/StringBuilder.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace host::windowsystem;
using namespace host::windowsystem::x11;
using namespace host::windowsystem::jni;

namespace host::windowsystem::x11 {

// Sends the reply that ends a selection request, for refusals too, since the requestor waits for
// it. Selection, target and time are copied from the request so that the requestor can match the
// two. The property must already be written, as the requestor may read it as soon as this arrives.
void notifySelection(Display* d, const XSelectionRequestEvent& request, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

namespace {

// A peer's answer is read up to this many bytes, and waited for this long.
constexpr long MAX_SELECTION_BYTES = 16L << 20;
constexpr int SELECTION_TIMEOUT_MS = 2000;

// Holds the clipboard in two halves: Java fills the pending fields, and closeClipboard moves them
// to the owned ones. Other programs therefore never see a half-written clipboard.
struct ClipboardState {
    // A nonzero `clipboard` also marks the state as prepared.
    Atom clipboard = 0, targets = 0, internalFormat = 0, uriList = 0, textPlainUtf8 = 0, text = 0, incr = 0,
         transfer = 0;
    int fixesEventBase = -1;
    // Written by Java between open and close.
    bool open = false;
    bool pendingInternal = false;
    bool pendingText = false;
    std::string pendingUtf8;
    // What the message window offers while it owns the selection.
    bool owned = false;
    bool ownedInternal = false;
    bool ownedText = false;
    std::string ownedUtf8;
    // Cleared by every change of the selection, set once it was read.
    bool read = false;
};

// One instance for the process, built on first use, so the Java entry points can reach it even
// before a backend exists.
ClipboardState& state()
{
    static ClipboardState s;
    return s;
}

void prepare(Backend& b)
{
    ClipboardState& s = state();
    // Makes repeated calls cheap, so each entry that needs the atoms can simply call prepare
    // first. The message window must exist by then, because change events are selected on it.
    if (s.clipboard != 0) {
        return;
    }
    Display* d = b.display;
    s.clipboard = XInternAtom(d, "CLIPBOARD", False);
    s.targets = XInternAtom(d, "TARGETS", False);
    s.internalFormat = XInternAtom(d, "internalClipboardFormat", False);
    s.uriList = XInternAtom(d, "text/uri-list", False);
    s.textPlainUtf8 = XInternAtom(d, "text/plain;charset=utf-8", False);
    s.text = XInternAtom(d, "TEXT", False);
    s.incr = XInternAtom(d, "INCR", False);
    s.transfer = XInternAtom(d, "QUONTA_SELECTION", False);
    int errorBase = 0;
    if (XFixesQueryExtension(d, &s.fixesEventBase, &errorBase) != False) {
        XFixesSelectSelectionInput(d, b.messageWindow, s.clipboard,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
    } else {
        // Extension events are recognised by this base plus an offset; -1 tells handleOtherEvent
        // to skip that comparison.
        s.fixesEventBase = -1;
    }
}

bool isTextTarget(const ClipboardState& s, const Backend& b, Atom target)
{
    // The same four targets that answerRequest lists under TARGETS; a target added to one place
    // has to be added to the other.
    return target == b.atoms.utf8String || target == s.textPlainUtf8 || target == s.text || target == XA_STRING;
}

void answerRequest(Backend& b, const XSelectionRequestEvent& request)
{
    ClipboardState& s = state();
    Display* d = b.display;
    // Obsolete clients name no property: the target stands for it.
    const Atom property = request.property != None ? request.property : request.target;
    bool answered = false;
    // `owned` is checked first because the internal and text flags keep their old values after the
    // selection is lost.
    if (s.owned && request.selection == s.clipboard) {
        if (request.target == s.targets) {
            std::vector<Atom> offered = {s.targets};
            if (s.ownedInternal) {
                offered.push_back(s.internalFormat);
            }
            if (s.ownedText) {
                offered.insert(offered.end(), {b.atoms.utf8String, s.textPlainUtf8, s.text, XA_STRING});
            }
            // Xlib takes format 32 data as an array of longs, not of 32-bit integers; Atom is an
            // unsigned long, so the vector can be passed as it is.
            XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
            answered = true;
        } else if (request.target == s.internalFormat && s.ownedInternal) {
            // The marker carries no data: the existence of an empty property of this type is the
            // whole answer.
            XChangeProperty(d, request.requestor, property, s.internalFormat, 8, PropModeReplace, nullptr, 0);
            answered = true;
        } else if (s.ownedText && isTextTarget(s, b, request.target)) {
            // Answered in one piece: a text beyond one request is refused.
            const long limit = std::max(XExtendedMaxRequestSize(d), XMaxRequestSize(d)) * 4 - 1024;
            if (static_cast<long>(s.ownedUtf8.size()) <= limit) {
                // TEXT lets the owner choose the encoding, so the reply names the real type,
                // UTF8_STRING. The other targets are answered under their own name.
                const Atom type = request.target == s.text ? b.atoms.utf8String : request.target;
                std::string bytes = s.ownedUtf8;
                if (request.target == XA_STRING) {
                    // Latin-1: characters beyond it become "?".
                    const base::core::String text(s.ownedUtf8);
                    bytes.clear();
                    for (int i = 0; i < text.length(); ++i) {
                        // Example: "é€", the UTF-8 bytes C3 A9 E2 82 AC, becomes the two bytes E9
                        // 3F. The result is never longer than the UTF-8 text, so the size check
                        // above still holds.
                        const char32_t c = text.charAt(i);
                        bytes.push_back(c < 256 ? static_cast<char>(c) : '?');
                    }
                }
                XChangeProperty(d, request.requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
                answered = true;
            }
        }
    }
    notifySelection(d, request, answered ? property : None);
}

bool convert(Backend& b, Atom target, std::string& bytes, Atom& type)
{
    return convertSelection(b, state().clipboard, target, CurrentTime, bytes, type);
}


// Asks the owner which formats it has. A failed or wrongly typed answer gives an empty list, and
// readClipboard then tries no conversion at all, so an owner that does not respond costs one
// timeout and not several.
std::vector<Atom> offeredTargets(Backend& b)
{
    std::string bytes;
    Atom type = 0;
    std::vector<Atom> targets;
    if (convert(b, state().targets, bytes, type) && type == XA_ATOM) {
        // convertSelection hands over format 32 items as longs: where a long has 8 bytes, 24 bytes
        // are 3 atoms. They are copied out with memcpy because the string's buffer is plain bytes.
        targets.resize(bytes.size() / sizeof(long));
        for (std::size_t i = 0; i < targets.size(); ++i) {
            long value = 0;
            std::memcpy(&value, bytes.data() + i * sizeof(long), sizeof(long));
            targets[i] = static_cast<Atom>(value);
        }
    }
    return targets;
}

void reportText(Backend& b, const base::core::String& text)
{
    JNIEnv* env = eventEnv();
    jstring string = host::jni::newJavaString(env, text);
    env->CallVoidMethod(b.record->display, javaCache().clipboardText, string);
    settleCallback(env);
    // The event loop runs inside one long native call, so local references would pile up until it
    // returns if they were not released here.
    env->DeleteLocalRef(string);
}

void reportFiles(Backend& b, const std::vector<std::string>& files)
{
    JNIEnv* env = eventEnv();
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(files.size()), stringClass, nullptr);
    // A null array means that Java has an exception pending; it is settled before leaving so that
    // later JNI calls can run.
    if (array == nullptr) {
        settleCallback(env);
        return;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        jstring path = host::jni::newJavaString(env, base::core::String(files[i]));
        env->SetObjectArrayElement(array, static_cast<jsize>(i), path);
        // Released in each round, so that a long file list does not hold one local reference per
        // entry.
        env->DeleteLocalRef(path);
    }
    env->CallVoidMethod(b.record->display, javaCache().clipboardFiles, array);
    settleCallback(env);
    env->DeleteLocalRef(array);
    env->DeleteLocalRef(stringClass);
}

base::core::String latin1(const std::string& bytes)
{
    base::core::StringBuilder builder;
    for (const char c : bytes) {
        // The step through unsigned char matters where char is signed: byte E9 would otherwise
        // widen to FFFFFFE9 instead of the character E9.
        builder.append(static_cast<char32_t>(static_cast<unsigned char>(c)));
    }
    return builder.toString();
}

// Reports at most one form of the clipboard, preferring UTF-8 text, then Latin-1 text, then files.
// When a format is offered but its conversion fails, the next one is tried.
void readClipboard(Backend& b)
{
    ClipboardState& s = state();
    const Window owner = XGetSelectionOwner(b.display, s.clipboard);
    if (owner == None) {
        return;
    }
    // Our own text is taken from the state. Requesting it from ourselves would only time out,
    // because convertSelection blocks the thread that would have to answer the request.
    if (owner == b.messageWindow) {
        if (!s.ownedInternal && s.ownedText) {
            reportText(b, base::core::String(s.ownedUtf8));
        }
        return;
    }
    const std::vector<Atom> targets = offeredTargets(b);
    auto offers = [&](Atom a) { return std::find(targets.begin(), targets.end(), a) != targets.end(); };
    std::string bytes;
    Atom type = 0;
    if (offers(s.internalFormat)) {
        return; // from another instance of this program
    }
    if (offers(b.atoms.utf8String) && convert(b, b.atoms.utf8String, bytes, type)) {
        // Text ends at the first zero byte: "ab\0cd" is reported as "ab". Without a zero byte find
        // gives npos, and substr keeps everything.
        reportText(b, base::core::String(bytes.substr(0, bytes.find('\0'))));
    } else if (offers(XA_STRING) && convert(b, XA_STRING, bytes, type)) {
        reportText(b, latin1(bytes.substr(0, bytes.find('\0'))));
    } else if (offers(s.uriList) && convert(b, s.uriList, bytes, type)) {
        const std::vector<std::string> files = filesOfUriList(bytes);
        if (!files.empty()) {
            reportFiles(b, files);
        }
    }
}

} // namespace

// Asks the owner to write its data into a property of the message window, waits for the
// notification and then reads that property. It blocks the event thread for up to
// SELECTION_TIMEOUT_MS. On a false return `bytes` and `type` must not be used, as `type` may
// already have been overwritten.
bool convertSelection(Backend& b, Atom selection, Atom target, Time time, std::string& bytes, Atom& type)
{
    ClipboardState& s = state();
    Display* d = b.display;
    // Removes what an earlier transfer may have left, so that old data cannot be taken for this
    // answer.
    XDeleteProperty(d, b.messageWindow, s.transfer);
    XConvertSelection(d, selection, target, s.transfer, b.messageWindow, time);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SELECTION_TIMEOUT_MS);
    XEvent event{};
    for (;;) {
        // Takes only this kind of event for this window out of the queue; everything else stays
        // there for normal dispatch.
        if (XCheckTypedWindowEvent(d, b.messageWindow, SelectionNotify, &event) != False) {
            break;
        }
        // Computed anew in each round against a fixed deadline, so unrelated events that wake the
        // poll cannot lengthen the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
        // Moves what has arrived on the socket into Xlib's queue without blocking, since the check
        // at the top of the loop looks there. The result of poll is not needed: after a timeout
        // the next round finds no time left.
        XEventsQueued(d, QueuedAfterReading);
    }
    if (event.xselection.property == None) {
        return false;
    }
    unsigned char* data = nullptr;
    int format = 0;
    unsigned long count = 0, after = 0;
    // The length is counted in units of 4 bytes: 16 MiB / 4 = 4194304. True deletes the property
    // once it has been read to its end.
    const bool ok = XGetWindowProperty(d, b.messageWindow, s.transfer, 0, MAX_SELECTION_BYTES / 4, True,
                                       AnyPropertyType, &type, &format, &count, &after, &data)
            == Success
        && data != nullptr;
    if (ok && type != s.incr) {
        // Items of format 32 are longs in Xlib's memory.
        const std::size_t itemSize = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        bytes.assign(reinterpret_cast<const char*>(data), count * itemSize);
    }
    if (data != nullptr) {
        XFree(data);
    }
    // Incremental transfers (very large selections) are not read.
    return ok && type != s.incr;
}

void handleOtherEvent(XEvent& event)
{
    Backend& b = *backend();
    // Extension event numbers are assigned at run time, so they are compared here and cannot be
    // cases of the switch below.
    if (b.randrEventBase >= 0 && event.type == b.randrEventBase + RRScreenChangeNotify) {
        // Updates Xlib's stored screen sizes, which do not follow the change by themselves, before
        // the screens are reported.
        XRRUpdateConfiguration(&event);
        reportScreens(eventEnv(), b.record->display, *b.record);
        return;
    }
    prepare(b);
    ClipboardState& s = state();
    // Only marks the clipboard as unread. The reading waits for windowActivated, so changes made
    // while another program is in use cost no transfer.
    if (s.fixesEventBase >= 0 && event.type == s.fixesEventBase + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection == s.clipboard) {
            s.read = false;
        }
        return;
    }
    if (event.xany.window != b.messageWindow) {
        return;
    }
    switch (event.type) {
    case SelectionRequest:
        // The outgoing drag gets the first chance at a request; what it does not recognise is
        // answered from the clipboard.
        if (!answerDragRequest(event.xselectionrequest)) {
            answerRequest(b, event.xselectionrequest);
        }
        break;
    case SelectionClear:
        // Another program has taken the clipboard, so the text is dropped. Losing a different
        // selection must leave it alone.
        if (event.xselectionclear.selection == s.clipboard) {
            s.owned = false;
            s.ownedUtf8.clear();
        }
        break;
    default:
        break;
    }
}

void windowActivated(WindowRecord&)
{
    Backend& b = *backend();
    prepare(b);
    ClipboardState& s = state();
    if (s.read) {
        return;
    }
    // Set before reading, so that a change noticed during a Java callback can clear it again
    // without being overwritten. A failed read counts as well: a slow owner is waited for once per
    // change, not at every activation.
    s.read = true;
    readClipboard(b);
}

void startClipboard(Backend& b)
{
    // Starts from empty, which also clears the prepared mark, so prepare fetches the atoms and
    // selects change events for this backend's connection.
    state() = ClipboardState{};
    prepare(b);
}

} // namespace host::windowsystem::x11

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32Display_openClipboard(JNIEnv*, jclass, jlong)
{
    Backend* b = backend();
    // A second open is refused until closeClipboard runs, which keeps two write sequences from
    // mixing in the pending fields.
    if (b == nullptr || state().open) {
        return JNI_FALSE;
    }
    prepare(*b);
    state().open = true;
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32Display_clearClipboard(JNIEnv*, jclass)
{
    ClipboardState& s = state();
    if (!s.open) {
        return JNI_FALSE;
    }
    // Touches only the pending half; what other programs can fetch stays unchanged until the
    // close. The two flags are reset here and not by closeClipboard, so a sequence that skips this
    // call starts with the flags of the one before.
    s.pendingInternal = false;
    s.pendingText = false;
    s.pendingUtf8.clear();
    return JNI_TRUE;
}

JNIEXPORT jint JNICALL Java_com_quonta_window_1system_Win32Display_setClipboardToInternalFormat(JNIEnv*, jclass)
{
    ClipboardState& s = state();
    if (!s.open) {
        return 0;
    }
    // Does not exclude text: if both are set, both are offered, but readClipboard then reports
    // nothing for our own clipboard.
    s.pendingInternal = true;
    return 1;
}

JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32Display_copyTextToClipboard(JNIEnv* env, jclass,
                                                                                         jstring text)
{
    ClipboardState& s = state();
    if (!s.open) {
        return JNI_FALSE;
    }
    s.pendingUtf8 = host::jni::stringOf(env, text).toStdString(); // null counts as empty
    s.pendingText = true;
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_quonta_window_1system_Win32Display_closeClipboard(JNIEnv*, jclass)
{
    Backend* b = backend();
    ClipboardState& s = state();
    if (b == nullptr || !s.open) {
        return JNI_FALSE;
    }
    // Takes over the clipboard even when nothing was set: the message window then offers only
    // TARGETS, which leaves the clipboard empty for others.
    s.open = false;
    s.owned = true;
    s.ownedInternal = s.pendingInternal;
    s.ownedText = s.pendingText;
    s.ownedUtf8 = std::move(s.pendingUtf8);
    // A string that was moved from has unspecified content, so it is emptied explicitly.
    s.pendingUtf8.clear();
    XSetSelectionOwner(b->display, s.clipboard, b->messageWindow, CurrentTime);
    // XSetSelectionOwner reports no success, so the server is asked who owns the selection now.
    // `owned` follows that answer, and after a failed takeover requests are refused.
    const bool owner = XGetSelectionOwner(b->display, s.clipboard) == b->messageWindow;
    s.owned = owner;
    return static_cast<jboolean>(owner);
}

} // extern "C"
