#pragma once

// The native side of the Java display object: made by create, run by
// processEvents on the event thread; it lives until the process ends.

#include "host/windowsystem/X11EventLoop.h"

#include <jni.h>

#include <condition_variable>
#include <mutex>

namespace host::windowsystem {

class DisplayRecord {
public:
    // Event thread (set by processEvents): its JNI environment and the Java
    // display object of the running processEvents call.
    JNIEnv* env = nullptr;
    jobject display = nullptr;

    X11EventLoop loop;
    bool connected = false;

    // The "initialised" event: manual reset, set once processEvents is ready
    // or has failed, so that waiting threads never wait for ever.
    void signalInitialised()
    {
        std::lock_guard lock(mMutex);
        mInitialised = true;
        mChanged.notify_all();
    }
    void waitInitialised()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mInitialised; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mInitialised = false;
};

// The record of the running processEvents, or null before the first.
DisplayRecord* currentDisplay();

// Reports the record's screens to the Java display object: begin, one
// addScreen per monitor, end.
void reportScreens(JNIEnv* env, jobject display, const DisplayRecord& record);

} // namespace host::windowsystem
