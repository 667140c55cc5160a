// Entry points of MemoryMappedFile, NamedSemaphore, SharedMemory and
// NativeMemoryBlock: the engine's shared blocks and semaphores, mapped files
// and plain native memory, each owned by the Java side through its handle.

#include <jni.h>

#include <cstdint>
#include <cstdlib>

#include "JniSupport.h"

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/Semaphore.h"
#include "base/core/SharedMemory.h"
#include "base/core/System.h"
#include "host/jni/JavaStrings.h"
#include "host/platform/MappedFile.h"
#include "host/platform/PlatformQueries.h"

using base::core::Semaphore;
using base::core::SharedMemory;
using base::core::SmartPtr;
using base::core::String;
using host::platform::MappedFile;
using namespace host::platform::jni;

namespace {

// Semaphore failures reach Java as IOExceptions with the base library's text.
template <class F>
jlong semaphoreHandleOf(JNIEnv* env, F&& make)
{
    // No C++ exception may leave an entry point, so both handlers turn it into a pending Java one.
    // The 0 returned then is never seen by Java code, which gets the exception instead.
    try {
        return toHandle(make());
    } catch (const base::core::Exception& e) {
        throwIOException(env, e.getMessage());
    } catch (...) {
        throwIOException(env, String("Could not create named semaphore"));
    }
    return 0;
}

// Shared-memory failures are a line on standard error and a 0 handle.
template <class F>
jlong sharedMemoryHandleOf(F&& make)
{
    // Kept outside the first try so that printing happens after the failure is handled, in a try
    // of its own.
    String message;
    try {
        SmartPtr<SharedMemory> block = make();
        // detach passes the reference to the handle; otherwise `block` would release it on leaving
        // this scope. SharedMemory's destroy gives it back.
        return toHandle(block.detach());
    } catch (const base::core::Exception& e) {
        message = e.getMessage();
    } catch (...) {
        message = String("Could not create shared memory");
    }
    // If even the message cannot be printed, the caller still gets its 0.
    try {
        base::core::System::err()->println(message);
        base::core::System::err()->flush();
    } catch (...) {
    }
    return 0;
}

} // namespace

extern "C" {

// A null path, a failed conversion and a file that cannot be mapped all answer 0, with no
// IOException raised here.
JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_MemoryMappedFile_mapFile(JNIEnv* env, jclass, jstring path,
                                                                                jboolean writable)
{
    std::optional<std::string> utf8;
    try {
        utf8 = toUtf8(env, path);
    } catch (...) {
        return 0;
    }
    return utf8 ? toHandle(MappedFile::map(*utf8, writable != JNI_FALSE)) : 0;
}

// The handle is the address of the MappedFile record, not of the mapped bytes; this answers the
// latter. It needs a non-zero handle that has not been unmapped, as does getLength.
JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_MemoryMappedFile_getAddress(JNIEnv*, jclass, jlong handle)
{
    return toHandle(fromHandle<MappedFile>(handle)->address);
}

JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_MemoryMappedFile_getLength(JNIEnv*, jclass, jlong handle)
{
    return fromHandle<MappedFile>(handle)->length;
}

// A 0 handle is accepted and the answer is always true. Addresses obtained from getAddress must
// not be used afterwards.
JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_MemoryMappedFile_unmap(JNIEnv*, jclass, jlong handle)
{
    MappedFile::unmap(fromHandle<MappedFile>(handle));
    return JNI_TRUE;
}

JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_NamedSemaphore_createServerNative(JNIEnv* env, jclass,
                                                                                         jint initialCount)
{
    return semaphoreHandleOf(env, [&] { return Semaphore::createNamedServer(initialCount); });
}

JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_NamedSemaphore_createClientNative(JNIEnv* env, jclass,
                                                                                         jstring name)
{
    // The name is converted inside the lambda, so a decoding error also becomes an IOException. A
    // null name arrives as the empty String.
    return semaphoreHandleOf(env, [&] { return Semaphore::openNamedClient(host::jni::stringOf(env, name)); });
}

JNIEXPORT jstring JNICALL Java_com_quonta_host_platform_NamedSemaphore_getName(JNIEnv* env, jclass, jlong handle)
{
    return env->NewStringUTF(fromHandle<Semaphore>(handle)->getName().toStdString().c_str());
}

JNIEXPORT void JNICALL Java_com_quonta_host_platform_NamedSemaphore_dispose(JNIEnv*, jclass, jlong handle)
{
    // Deleting null does nothing, so a 0 handle is accepted. The other semaphore calls need a live
    // one.
    delete fromHandle<Semaphore>(handle);
}

// The result is always 0 and carries no information; acquire() has returned by then.
JNIEXPORT jint JNICALL Java_com_quonta_host_platform_NamedSemaphore_aquire(JNIEnv*, jclass, jlong handle)
{
    fromHandle<Semaphore>(handle)->acquire();
    return 0;
}

JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_NamedSemaphore_tryAquire(JNIEnv*, jclass, jlong handle)
{
    return fromHandle<Semaphore>(handle)->tryAcquire() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_quonta_host_platform_NamedSemaphore_timedAquire(JNIEnv*, jclass, jlong handle,
                                                                                     jdouble seconds)
{
    Semaphore* semaphore = fromHandle<Semaphore>(handle);
    const int32_t millis = host::platform::waitMillisecondsFor(seconds);
    // With no whole wait to make, one attempt decides and the clock is not read.
    if (millis == 0) {
        return semaphore->tryAcquire() ? JNI_TRUE : JNI_FALSE;
    }
    // acquireUntil takes a point in time, not a duration: now plus the wait in nanoseconds.
    // Widening comes before the multiplication because 3000 ms is already 3,000,000,000 ns, more
    // than 32 bits hold signed.
    const int64_t deadline = int64_t(base::core::System::currentTimeNanos(true)) + int64_t(millis) * 1000000;
    return semaphore->acquireUntil(deadline) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_quonta_host_platform_NamedSemaphore_release(JNIEnv*, jclass, jlong handle,
                                                                            jint count)
{
    fromHandle<Semaphore>(handle)->release(count);
}

JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_SharedMemory_createServerNative(JNIEnv*, jclass, jlong size)
{
    // The conversion to unsigned does not reject negative sizes: -1 asks for 2^64 - 1 bytes.
    return sharedMemoryHandleOf([&] { return SharedMemory::createWithUniqueName(uint64_t(size)); });
}

JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_SharedMemory_createClientNative(JNIEnv* env, jclass,
                                                                                       jstring name, jlong size)
{
    return sharedMemoryHandleOf([&] {
        // The smart pointer holds the block before open() runs, so a throw from open() releases it
        // on the way to sharedMemoryHandleOf, which prints the message and answers 0.
        SmartPtr<SharedMemory> block(new SharedMemory(host::jni::stringOf(env, name), uint64_t(size)));
        block->open();
        return block;
    });
}

JNIEXPORT jstring JNICALL Java_com_quonta_host_platform_SharedMemory_getSharedMemoryName(JNIEnv* env, jclass,
                                                                                          jlong handle)
{
    return env->NewStringUTF(fromHandle<SharedMemory>(handle)->getName().toStdString().c_str());
}

JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_SharedMemory_getSharedMemoryAddress(JNIEnv*, jclass,
                                                                                           jlong handle)
{
    // The handle stands for the SharedMemory object; this is the address of the shared bytes
    // themselves, usable until destroy.
    return toHandle(fromHandle<SharedMemory>(handle)->getDataPointer());
}

JNIEXPORT void JNICALL Java_com_quonta_host_platform_SharedMemory_destroy(JNIEnv*, jclass, jlong handle)
{
    // A 0 handle, the answer of a failed create, is skipped.
    if (SharedMemory* block = fromHandle<SharedMemory>(handle)) {
        // The handle holds the only reference: this unmaps and, for the
        // creator, removes the name.
        base::core::detail::releaseReference(block);
    }
}

// Here the handle is the memory's own address, with no record around it. The bytes start as zero,
// and 0 is answered when calloc gives nothing.
JNIEXPORT jlong JNICALL Java_com_quonta_host_platform_NativeMemoryBlock_allocateMemory(JNIEnv*, jclass, jint size)
{
    // Sign-extended: a negative size asks for more than any heap gives.
    return toHandle(std::calloc(size_t(int64_t(size)), 1));
}

// The buffer does not own the memory: collecting it in Java frees nothing, and the block must stay
// allocated as long as the buffer is used. The address is passed on as it is, without a check of
// `capacity` against the block's size.
JNIEXPORT jobject JNICALL Java_com_quonta_host_platform_NativeMemoryBlock_allocateByteBuffer(JNIEnv* env, jclass,
                                                                                              jlong address,
                                                                                              jlong capacity)
{
    return env->NewDirectByteBuffer(fromHandle<void>(address), capacity);
}

// Takes addresses from allocateMemory, each once; 0 does nothing. Mapped files and shared memory
// go back through their own unmap and destroy, since their bytes do not come from calloc.
JNIEXPORT void JNICALL Java_com_quonta_host_platform_NativeMemoryBlock_free(JNIEnv*, jclass, jlong address)
{
    std::free(fromHandle<void>(address));
}

} // extern "C"
