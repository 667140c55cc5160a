#include "support/JavaVm.h"
#include "support/XvfbDisplay.h"

#include "host/windowsystem/DisplayRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using base::core::test::JavaClass;
using base::core::test::jniEnv;
using base::core::test::takeJavaException;

std::string javaText(jobject string)
{
    if (string == nullptr) {
        return {};
    }
    const char* utf = jniEnv()->GetStringUTFChars(static_cast<jstring>(string), nullptr);
    std::string text(utf);
    jniEnv()->ReleaseStringUTFChars(static_cast<jstring>(string), utf);
    return text;
}

// A Java display object, its record, and processEvents running on a Java
// thread of its own (attached as a daemon, as the user interface's event
// thread would be).
class DisplayJvmTest : public base::core::test::JvmTest {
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
        takeLogMethod = env->GetMethodID(cls, "takeLog", "()Ljava/lang/String;");
    }
    void TearDown() override
    {
        stopEventThread();
        jniEnv()->DeleteGlobalRef(display);
        JvmTest::TearDown();
    }

    jlong create()
    {
        handle = jniEnv()->CallLongMethod(display, createMethod);
        jniEnv()->ExceptionCheck();
        return handle;
    }
    std::string displayLog()
    {
        jobject text = jniEnv()->CallObjectMethod(display, takeLogMethod);
        jniEnv()->ExceptionCheck();
        return javaText(text);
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
    void post(jint number)
    {
        JNIEnv* env = jniEnv();
        jclass cls = env->FindClass("com/quonta/window_system/RecordingRunnable");
        jobject runnable = env->NewObject(cls, env->GetMethodID(cls, "<init>", "(I)V"), number);
        display32.call("asyncExecOnNativeEventThreadImpl", "(Ljava/lang/Runnable;)V", runnable);
    }
    std::string runnableLogWhenItHas(std::size_t length)
    {
        std::string log;
        for (int i = 0; i < 500 && log.size() < length; ++i) {
            jobject text = runnables.call<jobject>("takeLog", "()Ljava/lang/String;");
            log += javaText(text);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return log;
    }

    base::core::test::XvfbDisplay xvfb{"1280x800x24"};
    jobject display = nullptr;
    jmethodID createMethod = nullptr;
    jmethodID processEventsMethod = nullptr;
    jmethodID takeLogMethod = nullptr;
    jlong handle = 0;
    std::thread eventThread;
    std::string eventThreadError;
    JavaClass display32{"com/quonta/window_system/Win32Display"};
    JavaClass runnables{"com/quonta/window_system/RecordingRunnable"};
};

TEST_F(DisplayJvmTest, ReportsScreensAndRunsRunnablesInPostOrder)
{
    ASSERT_FALSE(xvfb.name().empty()) << "Xvfb did not start";
    xvfb.makeCurrent();
    create();
    EXPECT_EQ(displayLog(), "beginScreenEditing\naddScreen true 0 0 1280 800 96.0 96.0 1.0\nendScreenEditing\n");

    startEventThread();
    display32.call("waitForNativeThreadToBeInitialized", "(J)V", handle);
    // A runnable that throws is described and cleared: the next ones still run
    // and no JNI call is made with the exception pending.
    for (jint n : {1, 2, -1, 3, 4}) {
        post(n);
    }
    EXPECT_EQ(runnableLogWhenItHas(8), "1 2 3 4 ");
    stopEventThread();
    EXPECT_EQ(eventThreadError, "");
}

// Without a display: no screens, processEvents fails with the Java error, and
// a thread waiting for the event thread is released instead of waiting for ever.
TEST_F(DisplayJvmTest, WithoutADisplayProcessEventsFailsAndReleasesWaiters)
{
    ::setenv("DISPLAY", ":999999", 1);
    create();
    EXPECT_EQ(displayLog(), "beginScreenEditing\nendScreenEditing\n");
    startEventThread();
    display32.call("waitForNativeThreadToBeInitialized", "(J)V", handle);
    eventThread.join();
    EXPECT_EQ(eventThreadError, "Could not register window class");
}

} // namespace
