/*
 * Resolves, once, the Java classes, method IDs and field IDs that native code needs to call back
 * into Java, and keeps them in one file-local cache that the rest of the library reads through a
 * const reference. The find functions do each lookup and end the process when something is
 * missing, so after initJavaCache returns a reader can use any entry without testing the lookup
 * again. Two tables hold name and signature for the callbacks addressed by enum, and loops copy
 * them into arrays with the same index. initJavaCache has to run before javaCache or throwError is
 * used.
 */
#include "JavaCache.h"

#include <cstdio>
#include <cstdlib>

namespace host::windowsystem::jni {
namespace {

JavaCache cache;

// Does not return, so code after a call to it can rely on the looked-up value being non-null. The
// class message has one %s and passes no signature; printf ignores the surplus argument.
[[noreturn]] void missing(const char* format, const char* name, const char* signature = nullptr)
{
    std::fprintf(stderr, format, name, signature);
    std::exit(1);
}

// Turns the local reference from FindClass into a global one. A local reference dies when the
// native method returns, while the cached class is used in later calls; holding the class also
// keeps it from being unloaded, which would invalidate its method and field IDs.
jclass findClass(JNIEnv* env, const char* name)
{
    jclass local = env->FindClass(name);
    // Describing the exception first puts the Java cause on standard error before the short
    // message that ends the process.
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
    }
    if (local == nullptr) {
        missing("Could not find class %s\n", name);
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// GetMethodID finds instance methods, inherited ones included, and needs an exact signature match
// with the return type. Changing a Java parameter from int to long therefore makes startup fail
// here, not at the first callback.
jmethodID findMethod(JNIEnv* env, jclass cls, const char* name, const char* signature)
{
    jmethodID method = env->GetMethodID(cls, name, signature);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
    }
    if (method == nullptr) {
        missing("Could not find method %s with signature %s\n", name, signature);
    }
    return method;
}

jfieldID findField(JNIEnv* env, jclass cls, const char* name, const char* signature)
{
    jfieldID field = env->GetFieldID(cls, name, signature);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
    }
    if (field == nullptr) {
        missing("Could not find field %s with signature %s\n", name, signature);
    }
    return field;
}

struct Member {
    const char* name;
    const char* signature;
};

// Row i must describe enumerator i of TextInputCallback, since the enum value is the index into
// the cached array. A surplus row does not compile, but a missing one leaves null pointers at the
// end, and two swapped rows go unnoticed.
constexpr Member textInputMembers[TEXT_INPUT_CALLBACK_COUNT] = {
    {"insertChar", "(C)V"},
    {"insertText", "(Ljava/lang/String;)V"},
    {"setCompositionText", "(Ljava/lang/String;)V"},
    {"setCompositionCursorPosition", "(I)V"},
    {"setCompositionReplaceRange", "(II)V"},
    {"sendCompositionState", "()V"},
    {"startComposition", "()V"},
    {"endComposition", "()V"},
    {"ignoreNextKeyUpEventForScanCode", "(I)V"},
    {"shouldIgnoreKeyUpEventForScanCode", "(I)Z"},
    {"conversionModeChanged", "()V"},
};

// Follows the order of WindowCallback: MOUSE_PRESSED is 1, so row 1 is
// handleMouseButtonPressedEvent. Its "(IZIIIIIIZ)V" means an int, a boolean, six ints and a
// boolean, returning void; the arguments of the native call must have just these types.
constexpr Member windowMembers[WINDOW_CALLBACK_COUNT] = {
    {"handleExposedEvent", "(IIII)V"},
    {"handleMouseButtonPressedEvent", "(IZIIIIIIZ)V"},
    {"handleMouseButtonReleasedEvent", "(IZIIIIIIZ)V"},
    {"handleMouseMovedEvent", "(IZIIIIZ)V"},
    {"handleMouseWheelEvent", "(IZIIIIIZZ)V"},
    {"handleMouseEnterEvent", "(IZIIIIZ)V"},
    {"handleMouseExitEvent", "(IZIIIIZ)V"},
    {"handleTouchPressedEvent", "(IZIIIIIIIIIZI)V"},
    {"handleTouchReleasedEvent", "(IZIIIIIIIIIZI)V"},
    {"handleTouchUpdateEvent", "(IZIIIIIIIIIZI)V"},
    {"handlePenPressedEvent", "(IZIIIIIIZI)V"},
    {"handlePenReleasedEvent", "(IZIIIIIIZI)V"},
    {"handlePenUpdateEvent", "(IZIIIIIIZI)V"},
    {"handleKeyPressedEvent", "(IZIIIIZIZ)V"},
    {"handleKeyReleasedEvent", "(IZIIIIZ)V"},
    {"handleWindowMovedEvent", "(II)V"},
    {"handleWindowResizedEvent", "(II)V"},
    {"handleDragEnterEvent", "()V"},
    {"startExternalDragText", "(Ljava/lang/String;)V"},
    {"startExternalDragFile", "(Ljava/lang/String;)V"},
    {"handleDragOverEvent", "(IIIIZ)I"},
    {"handleDragExitEvent", "()V"},
    {"handleDropEvent", "(IIZ)I"},
    {"handleActivatedEvent", "()V"},
    {"handleDeactivatedEvent", "()V"},
    {"handleWindowCloseRequestEvent", "()V"},
    {"handleWindowIconifiedEvent", "()V"},
    {"handleWindowMaximizedEvent", "()V"},
    {"handleWindowFullscreenEvent", "()V"},
    {"handleWindowRestoredEvent", "()V"},
    {"handleDpiChanged", "(IIIIII)I"},
};

} // namespace

// Each class is stored before its members are looked up, because the lookups take the cached class
// as argument.
void initJavaCache(JNIEnv* env)
{
    cache.error = findClass(env, "java/lang/Error");
    cache.runnable = findClass(env, "java/lang/Runnable");
    cache.runnableRun = findMethod(env, cache.runnable, "run", "()V");
    cache.display = findClass(env, "com/quonta/windowing_system/Display");
    cache.beginScreenEditing = findMethod(env, cache.display, "beginScreenEditing", "()V");
    cache.addScreen = findMethod(env, cache.display, "addScreen", "(ZIIIIDDD)V");
    cache.endScreenEditing = findMethod(env, cache.display, "endScreenEditing", "()V");
    cache.win32Display = findClass(env, "com/quonta/window_system/Win32Display");
    cache.clipboardText =
        findMethod(env, cache.win32Display, "handleUpdateClipboardContentsWithText", "(Ljava/lang/String;)V");
    cache.clipboardFiles =
        findMethod(env, cache.win32Display, "handleUpdateClipboardContentsWithFile", "([Ljava/lang/String;)V");
    cache.finishedDrop = findMethod(env, cache.win32Display, "finishedDrop", "(I)V");
    cache.deviceAdded = findMethod(env, cache.win32Display, "handleDeviceAdded", "(JJ)V");
    cache.deviceRemoved = findMethod(env, cache.win32Display, "handleDeviceRemoved", "(JJ)V");
    cache.windowHandle = findClass(env, "com/quonta/window_system/Win32WindowHandle");
    cache.windowId = findField(env, cache.windowHandle, "mWindowId", "J");
    cache.windowShown = findMethod(env, cache.windowHandle, "handleWindowShownEvent", "()V");
    cache.windowHidden = findMethod(env, cache.windowHandle, "handleWindowHiddenEvent", "()V");
    cache.userInteractionMode = findMethod(env, cache.windowHandle, "handleWindowUserInteractionModeEvent", "(Z)V");
    cache.textInputSession = findClass(env, "com/quonta/window_system/Win32TextInputSession");
    for (int i = 0; i < TEXT_INPUT_CALLBACK_COUNT; ++i) {
        cache.textInput[i] =
            findMethod(env, cache.textInputSession, textInputMembers[i].name, textInputMembers[i].signature);
    }
    cache.topLevelWindow = findClass(env, "com/quonta/window_system/Win32TopLevelWindowHandle");
    for (int i = 0; i < WINDOW_CALLBACK_COUNT; ++i) {
        cache.window[i] = findMethod(env, cache.topLevelWindow, windowMembers[i].name, windowMembers[i].signature);
    }
    cache.cairoSurface = findClass(env, "com/quonta/graphics/cairo/CairoSurface");
    cache.surfacePtr = findField(env, cache.cairoSurface, "mSurfacePtr", "J");
    cache.win32CairoSurface = findClass(env, "com/quonta/window_system/Win32CairoSurface");
    cache.dc = findField(env, cache.win32CairoSurface, "mDC", "J");
}

const JavaCache& javaCache() { return cache; }

// Does nothing when no exception is pending. It does not report that there was one, so a caller
// that uses the callback's return value has to check for the exception before calling this.
void settleCallback(JNIEnv* env)
{
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
}

// Needs cache.error, so it works only after initJavaCache. The exception is raised in Java once
// the native method returns; until then the C++ code runs on and should just return.
void throwError(JNIEnv* env, const char* message) { env->ThrowNew(cache.error, message); }

} // namespace host::windowsystem::jni
