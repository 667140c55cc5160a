#include "WindowSystemJvm.h"

namespace host::windowsystem::test {
namespace {

class DisplayJvmTest : public WindowSystemJvmTest {
protected:
    std::string displayLog() { return logOf(display, "takeLog"); }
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
} // namespace host::windowsystem::test
