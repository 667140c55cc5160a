// The Java entry points of WindowSystem and Win32Display: the callback cache,
// the display record with its screens, the event loop on the Java thread that
// calls processEvents, and runnables posted to it from other threads.

#include "Backend.h"
#include "JavaCache.h"

#include "host/windowsystem/DisplayRecord.h"

#include <atomic>
#include <cstdint>

using namespace host::windowsystem;
using namespace host::windowsystem::jni;

namespace host::windowsystem {
namespace {

// The display last passed to processEvents, null before that. It is atomic because threads that
// post work read it while the event thread sets it.
std::atomic<DisplayRecord*> current{nullptr};

// The handle is the record's address, as create returned it; it is not checked.
DisplayRecord* record(jlong handle) { return reinterpret_cast<DisplayRecord*>(static_cast<std::intptr_t>(handle)); }

// Sends the list as a begin call, one call per screen and an end call. Each callback is settled
// before the next, since JNI does not allow further Java calls while an exception is pending.
void reportScreens(JNIEnv* env, jobject display, const DisplayRecord& r)
{
    const JavaCache& cache = javaCache();
    env->CallVoidMethod(display, cache.beginScreenEditing);
    settleCallback(env);
    for (const Screen& s : r.loop.screens()) {
        env->CallVoidMethod(display, cache.addScreen, static_cast<jboolean>(s.primary), s.x, s.y, s.width, s.height,
                            s.effectiveDpi, s.rawDpi, s.scale);
        settleCallback(env);
    }
    env->CallVoidMethod(display, cache.endScreenEditing);
    settleCallback(env);
}

} // namespace

DisplayRecord* currentDisplay() { return current.load(); }

} // namespace host::windowsystem

extern "C" {

JNIEXPORT void JNICALL Java_com_quonta_window_1system_WindowSystem_init(JNIEnv* env, jclass) { initJavaCache(env); }

JNIEXPORT jlong JNICALL Java_com_quonta_window_1system_Win32Display_create(JNIEnv* env, jobject self)
{
    auto* r = new DisplayRecord;
    // Without a display there is nothing to enumerate: no screens.
    r->connected = r->loop.open();
    reportScreens(env, self, *r);
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(r));
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_processEvents(JNIEnv* env, jobject self,
                                                                                 jlong handle)
{
    DisplayRecord* r = record(handle);
    current.store(r);
    // Both values are valid only on this thread and until this native method returns, which
    // suffices because the event loop runs inside the call.
    r->env = env;
    r->display = self;
    if (!r->connected) {
        // Waiting threads are released on failure too.
        r->signalInitialised();
        throwError(env, "Could not register window class");
        return;
    }
    // The backend is started before the signal, so a thread released by it does not get ahead of
    // the start.
    x11::startBackend(*r);
    r->signalInitialised();
    r->loop.run([](_XEvent& event) { x11::dispatchEvent(event); });
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_waitForNativeThreadToBeInitialized(JNIEnv*, jclass,
                                                                                                     jlong handle)
{
    record(handle)->waitInitialised();
}

JNIEXPORT void JNICALL Java_com_quonta_window_1system_Win32Display_asyncExecOnNativeEventThreadImpl(JNIEnv* env,
                                                                                                   jclass,
                                                                                                   jobject runnable)
{
    DisplayRecord* r = currentDisplay();
    // The local reference ends with this call and belongs to this thread; the posted work needs a
    // global one.
    jobject global = env->NewGlobalRef(runnable);
    // The work uses the event thread's JNIEnv, as a JNIEnv may not be shared between threads. Once
    // posted, the work owns the global reference and deletes it after the run; if posting fails,
    // it is released below.
    const bool posted = r != nullptr && r->connected && r->loop.post([r, global] {
        JNIEnv* eventEnv = r->env;
        eventEnv->CallVoidMethod(global, javaCache().runnableRun);
        settleCallback(eventEnv);
        eventEnv->DeleteGlobalRef(global);
    });
    if (!posted) {
        env->DeleteGlobalRef(global);
        throwError(env, "Could not post async message to event loop thread");
    }
}

} // extern "C"
