// Entry points of Bitmap: convolution and area shifting on direct byte
// buffers. A call that would reach outside its buffers or kernel is refused
// with an IllegalArgumentException before anything is written.

#include <jni.h>

#include "host/bitmapops/AreaShift.h"
#include "host/bitmapops/Convolution.h"

namespace {

// ThrowNew only marks the exception as pending and native code runs on, so each caller has to
// return right after this. If FindClass fails it returns null with an exception of its own
// pending, and that one is left to reach Java.
void throwIllegalArgument(JNIEnv* env, const char* message)
{
    jclass exceptionClass = env->FindClass("java/lang/IllegalArgumentException");
    if (exceptionClass != nullptr) {
        env->ThrowNew(exceptionClass, message);
        env->DeleteLocalRef(exceptionClass);
    }
}

// The buffer's memory and size, or null when it is not a direct buffer.
uint8_t* directBytes(JNIEnv* env, jobject buffer, int64_t& capacity)
{
    if (buffer == nullptr) {
        return nullptr;
    }
    // JNI answers -1 here for an object that is not a direct buffer, which the test on the last
    // line turns into null. For a null buffer the capacity is not written at all, so callers start
    // it at 0.
    capacity = env->GetDirectBufferCapacity(buffer);
    auto* address = static_cast<uint8_t*>(env->GetDirectBufferAddress(buffer));
    return capacity >= 0 ? address : nullptr;
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quonta_graphics_Bitmap_convolute(JNIEnv* env, jclass, jobject destination,
                                                                 jobject source, jint width, jint height, jint stride,
                                                                 jint kernelWidth, jint kernelHeight, jint shift,
                                                                 jshortArray kernel, jint mode, jint originX,
                                                                 jint originY, jfloat gamma)
{
    const host::bitmapops::ConvolutionSpec spec{width,  height, stride,  kernelWidth, kernelHeight,
                                                shift,  mode,   originX, originY,     gamma};
    // Comes before the buffer and kernel tests, so mode 2 with null buffers returns quietly
    // instead of throwing.
    if (mode != 0 && mode != 1) {
        return;
    }
    int64_t destinationCapacity = 0, sourceCapacity = 0;
    uint8_t* to = directBytes(env, destination, destinationCapacity);
    const uint8_t* from = directBytes(env, source, sourceCapacity);
    if (to == nullptr || from == nullptr) {
        throwIllegalArgument(env, "The buffers must be direct byte buffers");
        return;
    }
    if (kernel == nullptr) {
        throwIllegalArgument(env, "No kernel");
        return;
    }
    // The kernel must be known to be non-null by now, since its length is read in this call.
    if (const char* problem =
            host::bitmapops::convolutionProblem(spec, destinationCapacity, sourceCapacity, env->GetArrayLength(kernel))) {
        throwIllegalArgument(env, problem);
        return;
    }
    // Null means that the elements could not be provided; the VM has then already raised an
    // OutOfMemoryError, so nothing is thrown here.
    jshort* weights = env->GetShortArrayElements(kernel, nullptr);
    if (weights == nullptr) {
        return;
    }
    host::bitmapops::convolute(to, from, weights, spec);
    // JNI_ABORT releases the elements without copying them back, which is enough because convolute
    // only reads the weights.
    env->ReleaseShortArrayElements(kernel, weights, JNI_ABORT);
}

JNIEXPORT void JNICALL Java_com_quonta_graphics_Bitmap_shiftArea(JNIEnv* env, jclass, jobject buffer, jint dx,
                                                                 jint dy, jint width, jint height, jint stride,
                                                                 jint rows)
{
    int64_t capacity = 0;
    uint8_t* bytes = directBytes(env, buffer, capacity);
    if (bytes == nullptr) {
        throwIllegalArgument(env, "The buffer must be a direct byte buffer");
        return;
    }
    const host::bitmapops::AreaShift shift{dx, dy, width, height, stride, rows};
    // The check counts whole pixels of 4 bytes, so a buffer of 67 bytes counts as 16 pixels and
    // its last 3 bytes are out of reach.
    if (const char* problem = host::bitmapops::areaShiftProblem(shift, capacity / 4)) {
        throwIllegalArgument(env, problem);
        return;
    }
    host::bitmapops::shiftArea(bytes, shift);
}

} // extern "C"
