// Drag and drop with other X programs and between our own windows (XDND,
// version 5). Every window is a drop target that asks Java what a drag over
// it may do; an outgoing drag runs its own loop on the event thread (other
// events keep being dispatched) until the button is let go or Escape pressed,
// then tells Java how it ended.

#include "Backend.h"

#include "host/jni/JavaStrings.h"
#include "host/windowsystem/UriList.h"

#include "base/core/StringBuilder.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

using namespace host::windowsystem;
using namespace host::windowsystem::x11;
using namespace host::windowsystem::jni;

namespace host::windowsystem::x11 {
namespace {

// Announced on our own windows, and the highest version spoken to a target.
constexpr long XDND_VERSION = 5;
// A peer that does not answer within this time ends the drag.
constexpr int DROP_TIMEOUT_MS = 5000;

// The initialiser in dnd fills these by position, so a new field must be added at the same place
// in both lists.
struct DndAtoms {
    Atom aware, enter, position, status, leave, drop, finished, selection, typeList, actionList, copy, move, link,
        ask, internal, uriList, textPlainUtf8;
};

DndAtoms& atoms()
{
    static DndAtoms a{};
    return a;
}
Display* atomsDisplay = nullptr;

// Atom values hold for one X server, so they are interned again when the backend's display differs
// from the one they were fetched for.
const DndAtoms& dnd(Backend& b)
{
    if (atomsDisplay != b.display) {
        atomsDisplay = b.display;
        Display* d = b.display;
        auto at = [d](const char* name) { return XInternAtom(d, name, False); };
        atoms() = DndAtoms{at("XdndAware"), at("XdndEnter"), at("XdndPosition"), at("XdndStatus"), at("XdndLeave"),
                           at("XdndDrop"), at("XdndFinished"), at("XdndSelection"), at("XdndTypeList"),
                           at("XdndActionList"), at("XdndActionCopy"), at("XdndActionMove"), at("XdndActionLink"),
                           at("XdndActionAsk"), at("internalClipboardFormat"), at("text/uri-list"),
                           at("text/plain;charset=utf-8")};
    }
    return atoms();
}

// Actions other than these three, ask among them, count as no effect.
int effectOfAction(const DndAtoms& a, Atom action)
{
    if (action == a.copy) {
        return EFFECT_COPY;
    }
    if (action == a.move) {
        return EFFECT_MOVE;
    }
    if (action == a.link) {
        return EFFECT_LINK;
    }
    return EFFECT_NONE;
}

// Reduces a set of effects to one action, with move before copy before link: copy and link
// together give copy.
Atom actionOfEffect(const DndAtoms& a, int effect)
{
    if ((effect & EFFECT_MOVE) != 0) {
        return a.move;
    }
    if ((effect & EFFECT_COPY) != 0) {
        return a.copy;
    }
    if ((effect & EFFECT_LINK) != 0) {
        return a.link;
    }
    return None;
}

// With an empty event mask the server delivers the message to the client that created the window.
// The message is only queued here and leaves with the next flush.
void sendClientMessage(Backend& b, Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(b.display, to, False, NoEventMask, &e);
}

// Atoms of a window property, at most `limit` of them.
std::vector<Atom> atomList(Backend& b, Window window, Atom property, long limit)
{
    std::vector<Atom> result;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The limit counts 32-bit units, which for this format means atoms.
    if (XGetWindowProperty(b.display, window, property, 0, limit, False, XA_ATOM, &type, &format, &count, &after,
                           &data)
            == Success
        && data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            // Xlib hands out format 32 items as longs, even where a long has 64 bits, so reading
            // them as 32-bit values would be wrong.
            const auto* values = reinterpret_cast<const long*>(data);
            result.assign(values, values + count);
        }
        XFree(data);
    }
    return result;
}

// ---- Drop target --------------------------------------------------------------

struct Incoming {
    // Later messages that name another source window are ignored; zero means that no drag is over
    // us.
    Window source = 0;
    std::vector<Atom> types;
    int allowed = 0;        // effects the source offers
    int proposed = 0;       // the action last proposed to Java
    int modifiers = 0;
    bool capsLock = false;
    // The window entered; positions arriving at another window go unanswered.
    Window target = 0;
};
// State of the one drag that can be over our windows, kept from its enter message to its leave or
// drop.
Incoming incoming;
// True between DRAG_ENTER and the exit or drop; updateCursor reads it to know that the pointer is
// over a window of ours.
bool dropTargetActive = false;

// The drag messages do not carry buttons and modifier keys, so they are asked of the server.
void pointerState(Backend& b, int& modifiers, bool& capsLock)
{
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(b.display, b.root, &root, &child, &rx, &ry, &wx, &wy, &mask);
    modifiers = modifierWord(mask, b.extraButton1Down, b.extraButton2Down);
    capsLock = capsLockOn(mask);
}

// Hands Java the dragged data in one form: text if a conversion succeeds, otherwise files. Types
// the source did not offer are not requested.
void offerExternalData(Backend& b, WindowRecord& w)
{
    const DndAtoms& a = dnd(b);
    auto offers = [&](Atom type) { return std::find(incoming.types.begin(), incoming.types.end(), type) != incoming.types.end(); };
    std::string bytes;
    Atom type = 0;
    JNIEnv* env = eventEnv();
    if ((offers(b.atoms.utf8String) && convertSelection(b, a.selection, b.atoms.utf8String, CurrentTime, bytes, type))
        || (offers(a.textPlainUtf8) && convertSelection(b, a.selection, a.textPlainUtf8, CurrentTime, bytes, type))) {
        // Text is cut at the first NUL; without one, find returns npos and substr keeps it all.
        jstring text = host::jni::newJavaString(env, base::core::String(bytes.substr(0, bytes.find('\0'))));
        callWindow(w, EXTERNAL_DRAG_TEXT, text);
        // The event loop runs inside one long native call, so local references would pile up if
        // they were not deleted here.
        env->DeleteLocalRef(text);
    } else if (offers(a.uriList) && convertSelection(b, a.selection, a.uriList, CurrentTime, bytes, type)) {
        // One string: every path followed by a NUL.
        base::core::StringBuilder list;
        for (const std::string& path : filesOfUriList(bytes)) {
            list.append(base::core::String(path));
            list.append(static_cast<char32_t>(0));
        }
        jstring files = host::jni::newJavaString(env, list.toString());
        callWindow(w, EXTERNAL_DRAG_FILE, files);
        env->DeleteLocalRef(files);
    }
}

void dragEnter(Backend& b, WindowRecord& w, const XClientMessageEvent& m)
{
    const DndAtoms& a = dnd(b);
    // Starts afresh, so nothing remains of a drag that ended without a leave.
    incoming = Incoming{};
    incoming.source = static_cast<Window>(m.data.l[0]);
    incoming.target = w.window;
    // Bit 0 says that the source has more than three types and lists them in a property on its
    // window; otherwise up to three stand in the message itself, with zero for an unused place.
    if ((m.data.l[1] & 1) != 0) {
        incoming.types = atomList(b, incoming.source, a.typeList, 64);
    } else {
        for (int i = 2; i < 5; ++i) {
            if (m.data.l[i] != 0) {
                incoming.types.push_back(static_cast<Atom>(m.data.l[i]));
            }
        }
    }
    // A drag of our own program offers nothing new: Java has its data.
    if (b.dragState == 0) {
        offerExternalData(b, w);
    }
    // Java is told of the drag after it has received the external data.
    callWindow(w, DRAG_ENTER);
    dropTargetActive = true;
}

void dragPosition(Backend& b, WindowRecord& w, const XClientMessageEvent& m)
{
    const DndAtoms& a = dnd(b);
    // A message from an older drag, or for a window not entered, gets no status reply.
    if (static_cast<Window>(m.data.l[0]) != incoming.source || incoming.target != w.window) {
        return;
    }
    // Root coordinates are packed into one value, x in the high half: 0x0064012C is x = 100, y =
    // 300.
    const int x = static_cast<int>((m.data.l[2] >> 16) & 0xFFFF);
    const int y = static_cast<int>(m.data.l[2] & 0xFFFF);
    const auto requested = static_cast<Atom>(m.data.l[4]);
    // The allowed set joins the action requested now with those in the source's list, so it also
    // works for a source that publishes no list.
    int allowed = effectOfAction(a, requested);
    for (Atom action : atomList(b, incoming.source, a.actionList, 16)) {
        allowed |= effectOfAction(a, action);
    }
    incoming.allowed = allowed;
    pointerState(b, incoming.modifiers, incoming.capsLock);
    const bool control = (incoming.modifiers & MODIFIER_CONTROL) != 0;
    const bool shift = (incoming.modifiers & MODIFIER_SHIFT) != 0;
    incoming.proposed = proposedAction(control, shift, allowed);
    const jint answer = callWindowInt(w, DRAG_OVER, x, y, incoming.proposed, incoming.modifiers,
                                      static_cast<jboolean>(incoming.capsLock));
    // An effect of zero refuses the drop: the status then carries flags 2 and action None.
    // Otherwise the flags are 3, where bit 0 accepts and bit 1 asks for further positions. The two
    // zeros between are an empty rectangle.
    const int effect = effectOfAnswer(answer, allowed);
    // Accepting, and wanting a position message for every move.
    sendClientMessage(b, incoming.source, a.status, static_cast<long>(w.window), effect != 0 ? 3 : 2, 0, 0,
                      static_cast<long>(actionOfEffect(a, effect)));
    XFlush(b.display);
}

void dragLeave(WindowRecord& w)
{
    callWindow(w, DRAG_EXIT);
    dropTargetActive = false;
    incoming = Incoming{};
}

void dragDrop(Backend& b, WindowRecord& w, const XClientMessageEvent& m)
{
    const DndAtoms& a = dnd(b);
    if (static_cast<Window>(m.data.l[0]) != incoming.source) {
        return;
    }
    // The drop message brings no action, so the proposal from the last position is used again;
    // modifiers are read afresh because they may have changed since.
    pointerState(b, incoming.modifiers, incoming.capsLock);
    const jint answer =
        callWindowInt(w, DROP, incoming.proposed, incoming.modifiers, static_cast<jboolean>(incoming.capsLock));
    const int effect = effectOfAnswer(answer, incoming.allowed);
    // The reply needs incoming.source, so the state is cleared after it.
    sendClientMessage(b, incoming.source, a.finished, static_cast<long>(w.window), effect != 0 ? 1 : 0,
                      static_cast<long>(actionOfEffect(a, effect)), 0, 0);
    XFlush(b.display);
    dropTargetActive = false;
    incoming = Incoming{};
}

// ---- Drag source ----------------------------------------------------------------

struct Outgoing {
    std::string text;
    // Kept apart from the text so that an empty string is still offered.
    bool hasText = false;
    std::string uriList;
    bool hasFiles = false;
};
// Filled by startDragAndDrop and read by answerOutgoing whenever a target requests the data; it
// must stay unchanged while runDragLoop runs.
Outgoing outgoing;

// The drop target under the root point: the deepest window that declares
// XdndAware on the way down from the top-level one, and its version.
Window targetAt(Backend& b, int x, int y, long& version)
{
    const DndAtoms& a = dnd(b);
    Window parent = b.root;
    Window child = 0;
    int cx = 0, cy = 0;
    // Goes down one level per round, for at most eight levels, and returns the first window that
    // carries the property without looking at its children.
    for (int depth = 0; depth < 8; ++depth) {
        // With parent as the destination, child is the direct child under the point. None means
        // that the point lies in parent itself, which has already been found not to be aware.
        if (XTranslateCoordinates(b.display, b.root, parent, x, y, &cx, &cy, &child) == 0 || child == None) {
            return 0;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(b.display, child, a.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data)
                == Success
            && data != nullptr) {
            // The version is stored as a single item of type ATOM; any other shape counts as not
            // aware.
            const bool aware = type == XA_ATOM && count == 1;
            version = aware ? *reinterpret_cast<const long*>(data) : 0;
            XFree(data);
            if (aware) {
                return child;
            }
        }
        parent = child;
    }
    return 0;
}

// Runs an outgoing drag to its end in a nested event loop and returns the effect the target
// reported, or EFFECT_NONE. It follows the pointer, keeps the window below it informed and, after
// a drop, waits for the finished message. The caller must have filled outgoing and set dragState
// first.
int runDragLoop(Backend& b)
{
    const DndAtoms& a = dnd(b);
    Display* d = b.display;
    const int xFd = ConnectionNumber(d);
    const Cursor dragCursor = XCreateFontCursor(d, XC_hand2);
    const Cursor refusedCursor = XCreateFontCursor(d, XC_X_cursor);
    // Without the pointer there can be no drag; at this point the two cursors are all there is to
    // release.
    if (XGrabPointer(d, b.root, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
                     dragCursor, CurrentTime)
        != GrabSuccess) {
        XFreeCursor(d, dragCursor);
        XFreeCursor(d, refusedCursor);
        return EFFECT_NONE;
    }
    // Brings the keys here wherever the focus is, so that Escape can end the drag.
    XGrabKeyboard(d, b.root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // The data is offered once the pointer is ours.
    XSetSelectionOwner(d, a.selection, b.messageWindow, CurrentTime);
    XFlush(d);
    Window target = 0;
    long targetVersion = 0;
    // At most one position message waits for its status; moves made meanwhile set positionPending.
    bool awaitingStatus = false;
    bool positionPending = false;
    int lastX = 0, lastY = 0;
    Time lastTime = CurrentTime;
    bool accepted = false;
    Atom acceptedAction = None;
    Cursor shownCursor = dragCursor;
    enum { RUNNING, DROPPED, CANCELLED } outcome = RUNNING;
    // After the drop message this is -1 until the target's answer or the timeout settles it.
    int effect = EFFECT_NONE;
    std::chrono::steady_clock::time_point dropDeadline;

    // The internal type always comes first. Text adds two types and files one, so a drag with both
    // has four.
    std::vector<Atom> types = {a.internal};
    if (outgoing.hasText) {
        types.insert(types.end(), {b.atoms.utf8String, a.textPlainUtf8});
    }
    if (outgoing.hasFiles) {
        types.push_back(a.uriList);
    }
    // Published before any enter message, because a target told of more than three types reads the
    // list from here.
    XChangeProperty(d, b.messageWindow, a.typeList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
    const Atom actions[2] = {a.copy, a.link}; // what an outgoing drag allows
    XChangeProperty(d, b.messageWindow, a.actionList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(actions), 2);

    // Sends the latest pointer place, packed as dragPosition unpacks it, and proposes a copy.
    auto sendPosition = [&] {
        sendClientMessage(b, target, a.position, static_cast<long>(b.messageWindow), 0, (lastX << 16) | lastY,
                          static_cast<long>(lastTime), static_cast<long>(a.copy));
        awaitingStatus = true;
        positionPending = false;
    };
    // Tells the old target, if there is one, and forgets its answer, so that a late status from it
    // no longer matches.
    auto leaveTarget = [&] {
        if (target != 0) {
            sendClientMessage(b, target, a.leave, static_cast<long>(b.messageWindow), 0, 0, 0, 0);
        }
        target = 0;
        accepted = false;
        acceptedAction = None;
        awaitingStatus = false;
    };
    auto updateCursor = [&] {
        // Over a window of ours the cursor is Java's; elsewhere it shows
        // whether a drop would be taken.
        const Cursor wanted = dropTargetActive && b.currentCursor != 0 ? b.currentCursor
            : accepted || target == 0                                  ? dragCursor
                                                                       : refusedCursor;
        // The grab is changed only for a different cursor, which spares a request on each move.
        if (wanted != shownCursor) {
            shownCursor = wanted;
            XChangeActivePointerGrab(d, ButtonReleaseMask | PointerMotionMask, wanted, CurrentTime);
        }
    };

    // The loop goes on after the button is released, as long as the effect is still open.
    while (outcome == RUNNING || (outcome == DROPPED && effect == -1)) {
        // Besides looking for events, XPending flushes the output, so queued messages are sent
        // before the poll below can block.
        if (XPending(d) == 0) {
            // A running drag waits without limit; after a drop the wait is what remains until the
            // deadline.
            int timeout = -1;
            if (outcome == DROPPED) {
                timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               dropDeadline - std::chrono::steady_clock::now())
                                               .count());
                if (timeout <= 0) {
                    // If no finished message comes in time, the drop is taken to have gone as the
                    // last status said.
                    effect = accepted ? effectOfAction(a, acceptedAction) : EFFECT_NONE;
                    break;
                }
            }
            // Work posted by other threads still runs while the drag does.
            pollfd fds[2] = {{xFd, POLLIN, 0}, {b.record->loop.wakeDescriptor(), POLLIN, 0}};
            // An interrupted poll is no error: revents were initialised to zero, so the tests
            // below do nothing and the loop comes round again.
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
                break;
            }
            if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
                break;
            }
            // When runPostedWork returns false the drag is cancelled, and the target is told
            // first.
            if ((fds[1].revents & POLLIN) != 0 && !b.record->loop.runPostedWork()) {
                leaveTarget();
                outcome = CANCELLED;
                break;
            }
            // Moves what has arrived on the connection into Xlib's queue, which the next round
            // tests.
            XEventsQueued(d, QueuedAfterReading);
            continue;
        }
        XEvent event;
        XNextEvent(d, &event);
        // Messages to the message window are answers to us as the source. Those for other windows
        // go on to dispatchEvent, which matters when the drop target is our own window.
        if (event.type == ClientMessage && event.xclient.window == b.messageWindow) {
            const XClientMessageEvent& m = event.xclient;
            // A status from a window already left is ignored.
            if (m.message_type == a.status && static_cast<Window>(m.data.l[0]) == target) {
                awaitingStatus = false;
                accepted = (m.data.l[1] & 1) != 0;
                acceptedAction = accepted ? static_cast<Atom>(m.data.l[4]) : None;
                // The moves held back meanwhile become one message with the newest coordinates.
                if (positionPending && outcome == RUNNING) {
                    sendPosition();
                }
                updateCursor();
            } else if (m.message_type == a.finished && outcome == DROPPED
                       && static_cast<Window>(m.data.l[0]) == target) {
                // Before version 5 the finished message has no success flag or action, so it
                // counts as done with the action of the last status.
                const bool done = targetVersion < 5 || (m.data.l[1] & 1) != 0;
                effect = done ? effectOfAction(a, targetVersion >= 5 ? static_cast<Atom>(m.data.l[2]) : acceptedAction)
                              : EFFECT_NONE;
            }
            continue;
        }
        if (event.type == MotionNotify && outcome == RUNNING) {
            lastX = event.xmotion.x_root;
            lastY = event.xmotion.y_root;
            lastTime = event.xmotion.time;
            long version = 0;
            const Window under = targetAt(b, lastX, lastY, version);
            // Crossing into another window ends the talk with the old one before the new one gets
            // its enter message; leaving all aware windows gives a target of 0.
            if (under != target) {
                leaveTarget();
                target = under;
                // Both sides use the lower version: a target at 4 is spoken to in version 4, one
                // at 6 in version 5.
                targetVersion = std::min(version, XDND_VERSION);
                if (target != 0) {
                    // The flag goes into bit 0 and the version into the top byte: four types at
                    // version 5 give 5 * 16777216 + 1 = 83886081. The first three types travel in
                    // the message itself.
                    const long more = types.size() > 3 ? 1 : 0;
                    sendClientMessage(b, target, a.enter, static_cast<long>(b.messageWindow),
                                      more | (targetVersion << 24), static_cast<long>(types[0]),
                                      types.size() > 1 ? static_cast<long>(types[1]) : 0,
                                      types.size() > 2 ? static_cast<long>(types[2]) : 0);
                }
            }
            if (target != 0) {
                if (awaitingStatus) {
                    positionPending = true;
                } else {
                    sendPosition();
                }
            }
            updateCursor();
            XFlush(d);
            continue;
        }
        if (event.type == ButtonRelease && outcome == RUNNING) {
            // Dropping needs an accepting last status; otherwise the target is left and the drag
            // counts as cancelled.
            if (target != 0 && accepted) {
                // The target stays set after this, because the finished message is matched against
                // it. The release time goes along for the target's request of the data.
                sendClientMessage(b, target, a.drop, static_cast<long>(b.messageWindow), 0,
                                  static_cast<long>(event.xbutton.time), 0, 0);
                XFlush(d);
                outcome = DROPPED;
                effect = -1;
                dropDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DROP_TIMEOUT_MS);
            } else {
                leaveTarget();
                outcome = CANCELLED;
            }
            continue;
        }
        if (event.type == KeyPress || event.type == KeyRelease) {
            // Escape cancels only until the drop has been sent; after that it is passed on like
            // any other key.
            if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape && outcome == RUNNING) {
                leaveTarget();
                outcome = CANCELLED;
                continue;
            }
            // Keys still reach the active window while the drag runs.
            for (auto& [window, record] : b.windows) {
                if (record->active) {
                    // The grab reports keys against the root window, so the event is readdressed
                    // before it is dispatched.
                    event.xkey.window = window;
                    break;
                }
            }
        }
        // Everything not handled above takes the normal way. Selection requests are among it, and
        // without them a target could not fetch the data during the drag.
        dispatchEvent(event);
    }
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XFreeCursor(d, dragCursor);
    XFreeCursor(d, refusedCursor);
    XFlush(d);
    // Leaving the loop through a failed poll after a drop leaves effect at -1, which is reported
    // as EFFECT_NONE.
    return outcome == DROPPED && effect > 0 ? effect : EFFECT_NONE;
}

// Writes the requested form into the requestor's property and notifies it. It returns true even
// for a refusal, since the request has been dealt with.
bool answerOutgoing(Backend& b, const XSelectionRequestEvent& request)
{
    const DndAtoms& a = dnd(b);
    Display* d = b.display;
    // Some older requestors name no property; by convention the target atom then serves as its
    // name.
    const Atom property = request.property != None ? request.property : request.target;
    bool answered = true;
    if (request.target == a.internal) {
        // The internal type carries no bytes: an empty property is enough to answer for it.
        XChangeProperty(d, request.requestor, property, a.internal, 8, PropModeReplace, nullptr, 0);
    } else if (outgoing.hasText && (request.target == b.atoms.utf8String || request.target == a.textPlainUtf8)) {
        XChangeProperty(d, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(outgoing.text.data()),
                        static_cast<int>(outgoing.text.size()));
    } else if (outgoing.hasFiles && request.target == a.uriList) {
        XChangeProperty(d, request.requestor, property, a.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(outgoing.uriList.data()),
                        static_cast<int>(outgoing.uriList.size()));
    } else {
        answered = false;
    }
    // A property of None in the notification tells the requestor that the conversion was refused.
    notifySelection(d, request, answered ? property : None);
    return true;
}

} // namespace

void makeDropTarget(WindowRecord& w)
{
    Backend& b = *backend();
    // Xlib takes format 32 data as longs, so the variable must be a long even though the protocol
    // sends 32 bits.
    const long version = XDND_VERSION;
    XChangeProperty(b.display, w.window, dnd(b).aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
}

// Returns false for messages that are not part of the protocol, so the caller can treat them
// otherwise.
bool handleDragMessage(WindowRecord& w, XClientMessageEvent& m)
{
    Backend& b = *backend();
    const DndAtoms& a = dnd(b);
    if (m.message_type == a.enter) {
        dragEnter(b, w, m);
    } else if (m.message_type == a.position) {
        dragPosition(b, w, m);
    } else if (m.message_type == a.leave) {
        // A leave from another source changes nothing, yet it still counts as handled.
        if (static_cast<Window>(m.data.l[0]) == incoming.source) {
            dragLeave(w);
        }
    } else if (m.message_type == a.drop) {
        dragDrop(b, w, m);
    } else {
        return false;
    }
    return true;
}

bool answerDragRequest(const XSelectionRequestEvent& request)
{
    Backend& b = *backend();
    // Requests for other selections are left to the caller.
    if (request.selection != dnd(b).selection) {
        return false;
    }
    return answerOutgoing(b, request);
}

} // namespace host::windowsystem::x11

extern "C" {

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_startDragAndDrop(JNIEnv* env, jclass, jlong,
                                                                                  jlong, jstring text, jstring files,
                                                                                  jboolean touch)
{
    Backend* b = backend();
    // A second drag is ignored while one runs; the nested loop dispatches events and posted work,
    // so Java can call in again during it.
    if (b == nullptr || b->dragState != 0) {
        return;
    }
    outgoing = Outgoing{};
    if (text != nullptr) {
        outgoing.text = host::jni::stringOf(env, text).toStdString();
        outgoing.hasText = true;
    }
    if (files != nullptr) {
        // The Java list holds each path followed by a NUL.
        const std::string list = host::jni::stringOf(env, files).toStdString();
        std::vector<std::string> paths;
        std::size_t start = 0;
        // Splits the list at its NULs: "/a", NUL, "/b", NUL gives the pieces 0 to 2 and 3 to 5,
        // then start = 6 ends the loop. Empty pieces are dropped, and a last path without a NUL is
        // still taken.
        while (start < list.size()) {
            std::size_t end = list.find('\0', start);
            if (end == std::string::npos) {
                end = list.size();
            }
            if (end > start) {
                paths.push_back(list.substr(start, end - start));
            }
            start = end + 1;
        }
        outgoing.uriList = uriListOfFiles(paths);
        outgoing.hasFiles = !paths.empty();
    }
    const DndAtoms& a = dnd(*b);
    // Nonzero for the whole loop, which also keeps dragEnter from offering Java its own data as
    // external; a touch drag is marked by 2.
    b->dragState = touch != JNI_FALSE ? 2 : 1;
    const int effect = runDragLoop(*b);
    b->dragState = 0;
    // The selection is given up after the loop and before the data is cleared, so ownership does
    // not outlast what it offers.
    XSetSelectionOwner(b->display, a.selection, None, CurrentTime);
    outgoing = Outgoing{};
    JNIEnv* eventEnvironment = eventEnv();
    // Java is told once the loop has returned, also when the drag was cancelled or the pointer
    // could not be grabbed; the effect is then EFFECT_NONE.
    eventEnvironment->CallVoidMethod(b->record->display, javaCache().finishedDrop,
                                     finishedActionOfEffect(effect, effect != EFFECT_NONE));
    settleCallback(eventEnvironment);
}

// Kept for the Java side's declaration; how a drag ended is reported through
// the display's finishedDrop callback.
JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_finishedDrop(JNIEnv*, jclass, jlong, jlong, jint)
{
}

} // extern "C"
