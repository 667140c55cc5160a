// Entry points of WindowsRegistry, Platform, WindowsPlatform and
// PosixUtilities: platform facts, opening documents, closing the launcher's
// splash and the crash test hooks. The Windows-only queries answer what a
// system without them answers.

#include <jni.h>

#include "JniSupport.h"

#include "base/core/Assertions.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "host/platform/PlatformQueries.h"

using namespace host::platform::jni;

extern "C" {

JNIEXPORT jstring JNICALL Java_com_quonta_host_platform_WindowsRegistry_readRegistryStringValue(JNIEnv*, jclass,
                                                                                                jint, jstring,
                                                                                                jstring)
{
    // No registry here: every value is missing.
    return nullptr;
}

JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_Platform_getHighResolutionClockTimeNanos(JNIEnv*, jclass)
{
    return jlong(base::core::System::currentTimeNanos(false));
}

JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_Platform_hasAVX2(JNIEnv*, jclass)
{
    return host::platform::processorHasAvx2() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_Platform_isX64(JNIEnv*, jclass) { return JNI_TRUE; }

JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_Platform_getProcessMemoryUsage(JNIEnv*, jclass)
{
    return host::platform::processMemoryUsage();
}

JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_Platform_supportsWindowsDpiAwareFunctionality(JNIEnv*,
                                                                                                        jclass)
{
    return JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_quonta_host_platform_Platform_initThreadForBackgroundIONative(JNIEnv*, jclass)
{
    host::platform::setCurrentThreadBackgroundIo();
}

JNIEXPORT jstring JNICALL Java_com_quonta_host_platform_Platform_getNativeComputerName(JNIEnv*, jclass)
{
    BASE_ILLEGAL_STATE("Should not be called");
}

// The crash handling's test: a read through a null address, which the
// compiler must not drop, and the sanitizer's null check must not end first.
__attribute__((no_sanitize("null")))
JNIEXPORT void JNICALL Java_com_quonta_host_platform_Platform_simulateCrashInNativeCode(JNIEnv*, jclass)
{
    volatile int32_t* volatile nowhere = nullptr;
    const int32_t value = *nowhere;
    base::core::System::out()->println(base::core::String(value));
}

JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_WindowsPlatform_closeWindowImpl(JNIEnv*, jclass,
                                                                                         jlong window)
{
    host::platform::requestWindowClose(uint64_t(window));
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_WindowsPlatform_ShellExecute(JNIEnv* env, jclass, jlong,
                                                                                      jstring operation,
                                                                                      jstring file, jstring,
                                                                                      jstring directory, jint)
{
    try {
        return host::platform::openWithDesktopFailed(toUtf8(env, operation), toUtf8(env, file),
                                                     toUtf8(env, directory))
                   ? JNI_TRUE
                   : JNI_FALSE;
    } catch (...) {
        return JNI_TRUE;
    }
}

JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_WindowsPlatform_SetProcessDpiAwareness(JNIEnv*, jclass)
{
    return JNI_FALSE;
}

// The resource bookkeeping other platforms' builds do; nothing to keep here.
JNIEXPORT jint JNICALL Java_com_quonta_host_platform_PosixUtilities_initPosixResourceManagementNative(JNIEnv*,
                                                                                                     jclass)
{
    return 0;
}

JNIEXPORT void JNICALL Java_com_quonta_host_platform_PosixUtilities_cleanUpSharedPosixResourcesNative(JNIEnv*,
                                                                                                     jclass)
{
}

} // extern "C"
