// Entry points of FFT: the real transform on the elements of Java arrays.
// Lengths the transform cannot take are refused before anything is touched.

#include <jni.h>

#include "host/soundnative/RealFft.h"

namespace {

// Leaves a Java exception pending without unwinding the C++ stack, so the caller has to return
// straight after it. If FindClass fails, the exception it raised itself stays pending instead.
void throwIllegalArgument(JNIEnv* env, const char* message)
{
    jclass exceptionClass = env->FindClass("java/lang/IllegalArgumentException");
    if (exceptionClass != nullptr) {
        env->ThrowNew(exceptionClass, message);
        env->DeleteLocalRef(exceptionClass);
    }
}

// Runs transform(time elements, frequency elements) when the lengths fit;
// both arrays are given back with copy-back (mode 0).
template <class F>
void transform(JNIEnv* env, jfloatArray time, jfloatArray frequency, F&& run)
{
    if (time == nullptr || frequency == nullptr) {
        throwIllegalArgument(env, "No array");
        return;
    }
    const jsize n = env->GetArrayLength(time);
    const jsize m = env->GetArrayLength(frequency);
    // An array passed as both arguments is refused here too: with m equal to n, m >= n + 2 cannot
    // hold.
    if (const char* problem = host::soundnative::realFftLengthProblem(n, m)) {
        throwIllegalArgument(env, problem);
        return;
    }
    jfloat* timeElements = env->GetFloatArrayElements(time, nullptr);
    // A null result comes with an OutOfMemoryError already pending, so returning is enough.
    if (timeElements == nullptr) {
        return;
    }
    jfloat* frequencyElements = env->GetFloatArrayElements(frequency, nullptr);
    if (frequencyElements == nullptr) {
        // The first array is already held and must be given back on this path as well; JNI_ABORT
        // drops its elements without copying.
        env->ReleaseFloatArrayElements(time, timeElements, JNI_ABORT);
        return;
    }
    const bool done = run(timeElements, n, frequencyElements, m);
    env->ReleaseFloatArrayElements(frequency, frequencyElements, done ? 0 : JNI_ABORT);
    env->ReleaseFloatArrayElements(time, timeElements, done ? 0 : JNI_ABORT);
    if (!done) {
        jclass oom = env->FindClass("java/lang/OutOfMemoryError");
        if (oom != nullptr) {
            env->ThrowNew(oom, "No memory for the FFT set-up");
            env->DeleteLocalRef(oom);
        }
    }
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quonta_fft_FFT_forward(JNIEnv* env, jclass, jfloatArray input, jfloatArray output)
{
    // m goes along because the forward transform scales by 1/m over the whole Java array.
    transform(env, input, output, [](float* time, jsize n, float* frequency, jsize m) {
        return host::soundnative::realFftForward(time, n, frequency, m);
    });
}

JNIEXPORT void JNICALL Java_com_quonta_fft_FFT_backward(JNIEnv* env, jclass, jfloatArray input, jfloatArray output)
{
    // The arrays change places: here the output is the time side, so 10 floats of bins and 8 of
    // output pass the same length check as forward.
    transform(env, output, input, [](float* time, jsize n, float* frequency, jsize) {
        return host::soundnative::realFftBackward(frequency, time, n);
    });
}

} // extern "C"
