#pragma once

// The fixture of window-system's JVM tests: a private Xvfb, the Java display
// object with its record, processEvents on a Java thread of its own (attached
// as a daemon, as the user interface's event thread would be), helpers that
// wait for recorded callbacks, and a second X connection that plays the user
// through XTest.

#include "support/JavaVm.h"
#include "support/XvfbDisplay.h"

#include "host/windowsystem/DisplayRecord.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace host::windowsystem::test {

using base::core::test::JavaClass;
using base::core::test::jniEnv;

inline std::string javaText(jobject string)
{
    if (string == nullptr) {
        return {};
    }
    const char* utf = jniEnv()->GetStringUTFChars(static_cast<jstring>(string), nullptr);
    std::string text(utf);
    jniEnv()->ReleaseStringUTFChars(static_cast<jstring>(string), utf);
    return text;
}

// A Java object of a test stub class made with its no-argument constructor.
inline jobject newObject(const char* className)
{
    JNIEnv* env = jniEnv();
    jclass cls = env->FindClass(className);
    return env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
}

// The lines an object's peekLog/takeLog holds.
inline std::string logOf(jobject object, const char* method = "peekLog")
{
    JNIEnv* env = jniEnv();
    jclass cls = env->GetObjectClass(object);
    jobject text = env->CallObjectMethod(object, env->GetMethodID(cls, method, "()Ljava/lang/String;"));
    env->ExceptionCheck();
    return javaText(text);
}

// Waits (generously: the machine may be loaded) until the object's log holds
// `line` as a whole line; returns the log.
inline std::string waitForLine(jobject object, const std::string& line)
{
    std::string log;
    for (int i = 0; i < 3000; ++i) {
        log = logOf(object);
        if (("\n" + log).find("\n" + line + "\n") != std::string::npos) {
            return log;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no line \"" << line << "\" in:\n" << log;
    return log;
}

// The lines of `log` that begin with one of the prefixes, in order.
inline std::string linesStartingWith(const std::string& log, std::initializer_list<const char*> prefixes)
{
    std::string result;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            end = log.size();
        }
        const std::string line = log.substr(start, end - start);
        for (const char* prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) {
                result += line + "\n";
                break;
            }
        }
        start = end + 1;
    }
    return result;
}

class WindowSystemJvmTest : public base::core::test::JvmTest {
protected:
    void SetUp() override
    {
        JvmTest::SetUp();
        JavaClass("com/quonta/window_system/WindowSystem").call("init", "()V");
        JNIEnv* env = jniEnv();
        jclass cls = env->FindClass("com/quonta/window_system/Win32Display");
        display = env->NewGlobalRef(env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V")));
        createMethod = env->GetMethodID(cls, "create", "()J");
        processEventsMethod = env->GetMethodID(cls, "processEvents", "(J)V");
    }
    void TearDown() override
    {
        stopEventThread();
        if (user != nullptr) {
            XCloseDisplay(user);
        }
        jniEnv()->DeleteGlobalRef(display);
        JvmTest::TearDown();
    }

    // Starts the display on the test's Xvfb with its event thread running.
    bool startDisplay()
    {
        if (xvfb.name().empty()) {
            return false;
        }
        xvfb.makeCurrent();
        create();
        startEventThread();
        display32.call("waitForNativeThreadToBeInitialized", "(J)V", handle);
        user = XOpenDisplay(xvfb.name().c_str());
        return user != nullptr;
    }

    jlong create()
    {
        handle = jniEnv()->CallLongMethod(display, createMethod);
        jniEnv()->ExceptionCheck();
        return handle;
    }
    void startEventThread()
    {
        JavaVM* vm = nullptr;
        jniEnv()->GetJavaVM(&vm);
        eventThread = std::thread([this, vm] {
            JNIEnv* env = nullptr;
            vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr);
            env->CallVoidMethod(display, processEventsMethod, handle);
            if (env->ExceptionCheck()) {
                jthrowable thrown = env->ExceptionOccurred();
                env->ExceptionClear();
                jclass throwable = env->FindClass("java/lang/Throwable");
                jobject message =
                    env->CallObjectMethod(thrown, env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;"));
                env->ExceptionCheck();
                const char* utf = env->GetStringUTFChars(static_cast<jstring>(message), nullptr);
                eventThreadError = utf;
                env->ReleaseStringUTFChars(static_cast<jstring>(message), utf);
            }
            vm->DetachCurrentThread();
        });
    }
    void stopEventThread()
    {
        if (eventThread.joinable()) {
            // Nothing in the library ends the loop; the test ends it natively,
            // through the record the loaded library made.
            auto* r = reinterpret_cast<host::windowsystem::DisplayRecord*>(static_cast<intptr_t>(handle));
            if (r->connected) {
                r->loop.stop();
            }
            eventThread.join();
        }
    }

    // A titled window shown (activated) at (x, y), waited for until exposed.
    jlong shownTitledWindow(jobject window, jint x, jint y, jint width, jint height)
    {
        const jlong id = onEventThread.call<jlong>(
            "createTitled", "(Lcom/quonta/window_system/Win32TitledWindowHandle;IIIIZ)J", window, x, y, width,
            height, JNI_FALSE);
        onEventThread.call("show", "(JZ)V", id, JNI_TRUE);
        waitForLine(window, "exposed 0 0 " + std::to_string(width) + " " + std::to_string(height));
        waitForLine(window, "activated");
        return id;
    }

    // The user's input, through XTest, flushed at once.
    void movePointer(int x, int y)
    {
        XTestFakeMotionEvent(user, -1, x, y, 0);
        XFlush(user);
    }
    void button(unsigned number, bool press)
    {
        XTestFakeButtonEvent(user, number, press ? True : False, 0);
        XFlush(user);
    }
    void key(unsigned long keysym)
    {
        const KeyCode code = XKeysymToKeycode(user, keysym);
        XTestFakeKeyEvent(user, code, True, 0);
        XTestFakeKeyEvent(user, code, False, 0);
        XFlush(user);
    }

    base::core::test::XvfbDisplay xvfb{"1280x800x24"};
    ::Display* user = nullptr;
    jobject display = nullptr;
    jmethodID createMethod = nullptr;
    jmethodID processEventsMethod = nullptr;
    jlong handle = 0;
    std::thread eventThread;
    std::string eventThreadError;
    JavaClass display32{"com/quonta/window_system/Win32Display"};
    JavaClass onEventThread{"com/quonta/window_system/OnEventThread"};
};

} // namespace host::windowsystem::test
