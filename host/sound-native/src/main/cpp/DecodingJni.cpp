// Entry points of NativeAudioDecoderMethod and NativeAudioFrameReader: the
// system's WAV and FLAC decoders for the Java user interface. Decoder handles
// are the addresses of the process-wide methods; a reader handle owns one
// reference to its frame reader until close. No native exception crosses
// into Java: each becomes the Java exception its kind maps to.

#include <jni.h>

#include <string>
#include <type_traits>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "dsp/AudioDecoderMethod.h"
#include "dsp/UncompressedAudioFrameReader.h"
#include "dsp/WavAudioDecoderMethod.h"
#include "host/jni/JavaStrings.h"
#include "host/soundnative/FrameReads.h"

using base::core::String;
using dsp::AudioDecoderMethod;
using dsp::AudioFrameReader;
using host::soundnative::ReadAmount;

namespace {

// Used where an exception is caught without its type being known, so that no message can be read
// from it.
const char* const kUnrecognized = "Unrecognized exception thrown by native code";

// Nothing is checked here: the value must be one that getAllDecoderPointers handed out.
const AudioDecoderMethod* methodOf(jlong handle)
{
    return reinterpret_cast<const AudioDecoderMethod*>(static_cast<intptr_t>(handle));
}

// Borrows the reader without counting a reference. The pointer is good for as long as the Java
// side has not closed the handle.
AudioFrameReader* readerOf(jlong handle)
{
    return reinterpret_cast<AudioFrameReader*>(static_cast<intptr_t>(handle));
}

// Raises a Java exception of the class; when the class cannot be found, says
// so on standard output and raises nothing (beyond the lookup's own error).
void throwJavaException(JNIEnv* env, const char* className, const std::string& message)
{
    jclass exceptionClass = env->FindClass(className);
    if (exceptionClass == nullptr) {
        // The failed lookup leaves an error pending, which would get in the way of later JNI
        // calls. Once it is cleared, Java sees the plain fallback value and no exception.
        env->ExceptionClear();
        // This function runs inside catch handlers, where a new C++ exception would escape into
        // the VM. Hence failures of the printing itself are swallowed.
        try {
            base::core::System::out()->println(
                (base::core::StringBuilder() << "Cannot throw Java exception for class " << className
                                             << " as class not found")
                    .toString());
            base::core::System::out()->flush();
        } catch (...) {
        }
        return;
    }
    // Only marks the exception as pending; C++ goes on running, and Java sees it when the native
    // method returns. Callers therefore return soon afterwards.
    env->ThrowNew(exceptionClass, message.c_str());
    env->DeleteLocalRef(exceptionClass);
}

void throwJavaException(JNIEnv* env, const char* className, const String& message)
{
    throwJavaException(env, className, message.toStdString());
}

// Runs f, turning what it throws into the Java exception of its kind: the
// IOException family as java/io/IOException, anything else as
// IllegalStateException. Answers fallback after throwing.
template <class R, class F>
R guarded(JNIEnv* env, R fallback, F&& f)
{
    // If getFrameCount fails with an IOException, for example, Java gets the 0 passed as fallback,
    // but the pending exception makes that value irrelevant.
    try {
        return f();
    } catch (const base::core::IOException& e) {
        throwJavaException(env, "java/io/IOException", e.getMessage());
    } catch (...) {
        throwJavaException(env, "java/lang/IllegalStateException", std::string(kUnrecognized));
    }
    return fallback;
}

// Supplies a dummy result of 0, because guarded needs a value to return and f has none.
template <class F>
void guardedVoid(JNIEnv* env, F&& f)
{
    guarded(env, 0, [&] {
        f();
        return 0;
    });
}

// Declared without a body, so readFrames for an array type that has no specialization below does
// not compile.
template <class Array>
struct ArrayAccess;
template <>
struct ArrayAccess<jfloatArray> {
    using Element = jfloat;
    // The VM may hand out the array's own memory or a copy, and answers null when it has no memory
    // for one. Either way the elements must be given back with release.
    static Element* get(JNIEnv* env, jfloatArray a) { return env->GetFloatArrayElements(a, nullptr); }
    // Mode 0 copies the elements back and frees them; JNI_ABORT frees them without copying.
    static void release(JNIEnv* env, jfloatArray a, Element* e, jint mode) { env->ReleaseFloatArrayElements(a, e, mode); }
};
template <>
struct ArrayAccess<jshortArray> {
    using Element = jshort;
    static Element* get(JNIEnv* env, jshortArray a) { return env->GetShortArrayElements(a, nullptr); }
    static void release(JNIEnv* env, jshortArray a, Element* e, jint mode) { env->ReleaseShortArrayElements(a, e, mode); }
};

// One read entry point: checks that the frames fit the array, reads into its
// elements from offset on, and gives them back copied on success and
// unchanged on failure. Answers the frames read (0 after throwing).
template <class Array>
jint readFrames(JNIEnv* env, jlong handle, Array buffer, jint offset, jint frames, ReadAmount amount, jint bits)
{
    AudioFrameReader* reader = readerOf(handle);
    if (buffer == nullptr) {
        throwJavaException(env, "java/lang/NullPointerException", std::string("No sample array"));
        return 0;
    }
    // A length in samples, not in frames.
    const jsize length = env->GetArrayLength(buffer);
    // The offset counts samples while frames count whole groups of channels: offset 4 and 3 stereo
    // frames touch the elements 4 to 9, so the array needs at least 10. The check has to come
    // before the read, as the native code writes through a bare pointer that the VM does not
    // guard.
    if (!host::soundnative::framesFitArray(offset, frames, reader->channelCount, length)) {
        throwJavaException(env, "java/lang/ArrayIndexOutOfBoundsException",
                           "Offset " + std::to_string(offset) + " and " + std::to_string(frames) + " frames of " +
                               std::to_string(reader->channelCount) + " channels do not fit an array of " +
                               std::to_string(length));
        return 0;
    }
    // Zero required frames are complete already, so the reader is not asked. For the other two
    // amounts a request for zero frames still goes to the reader, which decides the answer.
    if (frames == 0 && amount == ReadAmount::required) {
        return 0;
    }
    using Access = ArrayAccess<Array>;
    typename Access::Element* elements = Access::get(env, buffer);
    if (elements == nullptr) {
        return 0; // the VM left its OutOfMemoryError pending
    }
    // A failure is first noted as class and text and raised after the elements are released. That
    // way the three handlers share one place that gives the array back, and none can forget it.
    const char* failureClass = nullptr;
    String failureMessage;
    jint read = 0;
    try {
        // Decided while compiling, since the float version takes no bits argument. The float entry
        // points pass 0 for bits, and it is not used.
        if constexpr (std::is_same_v<Array, jfloatArray>) {
            read = host::soundnative::readInterleavedFrames(*reader, elements + offset, frames, amount);
        } else {
            read = host::soundnative::readInterleavedFrames(*reader, elements + offset, frames, amount, bits);
        }
    } catch (const base::core::EOSException& e) {
        // A required read promises the full number of frames, so running out is an end-of-file
        // error there; for the other amounts it counts as an ordinary I/O failure. This handler is
        // tried before the one for IOException, which has no such distinction.
        failureClass = amount == ReadAmount::required ? "java/io/EOFException" : "java/io/IOException";
        failureMessage = e.getMessage();
    } catch (const base::core::IOException& e) {
        failureClass = "java/io/IOException";
        failureMessage = e.getMessage();
    } catch (...) {
        failureClass = "java/lang/IllegalStateException";
        failureMessage = String(kUnrecognized);
    }
    if (failureClass != nullptr) {
        // Where the VM handed out a copy, the frames read before the failure are dropped with it
        // and do not reach the Java array.
        Access::release(env, buffer, elements, JNI_ABORT);
        throwJavaException(env, failureClass, failureMessage);
        return 0;
    }
    // Copies the samples back into the Java array; without this step Java might see none of them.
    Access::release(env, buffer, elements, 0);
    return read;
}

} // namespace

extern "C" {

JNIEXPORT jlongArray JNICALL Java_com_quonta_samplefile_NativeAudioDecoderMethod_getAllDecoderPointers(JNIEnv* env,
                                                                                                       jclass)
{
    const std::vector<const AudioDecoderMethod*>& methods = AudioDecoderMethod::getRegisteredMethods();
    std::vector<jlong> handles;
    for (const AudioDecoderMethod* method : methods) {
        // The address itself is the handle. No reference is taken, and Java has nothing to release
        // for it.
        handles.push_back(jlong(reinterpret_cast<intptr_t>(method)));
    }
    jlongArray result = env->NewLongArray(jsize(handles.size()));
    // A null array means that an OutOfMemoryError is pending, so the array must not be filled;
    // null goes back and Java gets the error.
    if (result != nullptr) {
        env->SetLongArrayRegion(result, 0, jsize(handles.size()), handles.data());
    }
    return result;
}

JNIEXPORT jstring JNICALL Java_com_quonta_samplefile_NativeAudioDecoderMethod_getName(JNIEnv* env, jclass,
                                                                                     jlong decoder)
{
    // The result type is spelled out because a bare nullptr as fallback would conflict with the
    // jstring the function answers.
    return guarded<jstring>(env, nullptr, [&] { return host::jni::newJavaString(env, methodOf(decoder)->name); });
}

JNIEXPORT jstring JNICALL Java_com_quonta_samplefile_NativeAudioDecoderMethod_getDefaultExtension(JNIEnv* env,
                                                                                                 jclass,
                                                                                                 jlong decoder)
{
    return guarded<jstring>(env, nullptr, [&] { return host::jni::newJavaString(env, methodOf(decoder)->defaultExtension); });
}

JNIEXPORT jboolean JNICALL Java_com_quonta_samplefile_NativeAudioDecoderMethod_supportsFileName(JNIEnv* env, jclass,
                                                                                              jlong decoder,
                                                                                              jstring fileName)
{
    return guarded<jboolean>(env, JNI_FALSE, [&] {
        // The comparison with the file name is left to the decoder; its bool is turned into the
        // JNI constants.
        return methodOf(decoder)->supportsFileName(host::jni::stringOf(env, fileName)) ? JNI_TRUE : JNI_FALSE;
    });
}

JNIEXPORT jlong JNICALL Java_com_quonta_samplefile_NativeAudioDecoderMethod_open(JNIEnv* env, jclass, jlong decoder,
                                                                                jstring path, jlong byteOffset)
{
    // Has its own handlers instead of guarded because an unsupported format gets an exception
    // class of its own. That handler must stay first, as handlers are tried in the order written.
    try {
        // Checked before the conversion to unsigned, where -1 would become 18446744073709551615
        // and look like a huge offset.
        if (byteOffset < 0) {
            throw base::core::IOException(String("Negative byte offset"));
        }
        base::core::SmartPtr<AudioFrameReader> reader =
            methodOf(decoder)->openFile(host::jni::stringOf(env, path), uint64_t(byteOffset));
        // Detaching hands the smart pointer's reference over to the Java handle. If it were kept,
        // the reader would lose that reference at the end of this block and the handle would
        // outlive it.
        return jlong(reinterpret_cast<intptr_t>(reader.detach()));
    } catch (const dsp::AudioFormatNotDirectlySupportedException& e) {
        throwJavaException(env, "com/quonta/samplefile/AudioFormatNotDirectlySupportedException", e.getMessage());
    } catch (const base::core::IOException& e) {
        throwJavaException(env, "java/io/IOException", e.getMessage());
    } catch (const base::core::Exception& e) {
        // Other exceptions of the library keep their message and also become an IOException,
        // unlike in guarded, where they end as an IllegalStateException with a fixed text.
        throwJavaException(env, "java/io/IOException",
                           (base::core::StringBuilder() << "Unexcepted native exception: " << e.getMessage())
                               .toString());
    } catch (...) {
        throwJavaException(env, "java/lang/IllegalStateException", std::string(kUnrecognized));
    }
    // Reached after a failure only; 0 stands for no reader.
    return 0;
}

JNIEXPORT jboolean JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_supportsSeek(JNIEnv* env, jclass,
                                                                                        jlong reader)
{
    return guarded<jboolean>(env, JNI_FALSE, [&] { return readerOf(reader)->supportsSeek() ? JNI_TRUE : JNI_FALSE; });
}

// Ends the handle: afterwards it must not be passed to a method here again, nor closed a second
// time, since its reference is gone.
JNIEXPORT void JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_close(JNIEnv* env, jclass, jlong handle)
{
    AudioFrameReader* reader = readerOf(handle);
    // The guard turns an exception from close into a pending Java exception, so control still gets
    // to the release below.
    guardedVoid(env, [&] { reader->close(); });
    // The handle's reference goes whether or not closing failed.
    base::core::detail::releaseReference(reader);
}

JNIEXPORT jlong JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_getFrameCount(JNIEnv* env, jclass,
                                                                                       jlong reader)
{
    return guarded<jlong>(env, 0, [&] { return jlong(readerOf(reader)->getFrameCount()); });
}

JNIEXPORT jint JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_getChannelCount(JNIEnv*, jclass,
                                                                                        jlong reader)
{
    // Reads a plain field, which cannot throw, so there is no guard and no use for the
    // environment.
    return jint(readerOf(reader)->channelCount);
}

JNIEXPORT jint JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_getSampleRate(JNIEnv*, jclass, jlong reader)
{
    return jint(readerOf(reader)->sampleRate);
}

JNIEXPORT void JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_readRequiredInterleavedFloatFrames(
    JNIEnv* env, jclass, jlong reader, jfloatArray buffer, jint offset, jint frames)
{
    // The count is dropped because Java's method answers nothing; a stream that ends too early
    // reaches Java as an EOFException.
    readFrames(env, reader, buffer, offset, frames, ReadAmount::required, 0);
}

JNIEXPORT jint JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_readAsManyInterleavedFloatFramesAsPossible(
    JNIEnv* env, jclass, jlong reader, jfloatArray buffer, jint offset, jint frames)
{
    // The answer counts frames and not samples: 3 stereo frames fill 6 elements. An end-of-stream
    // exception becomes an IOException here.
    return readFrames(env, reader, buffer, offset, frames, ReadAmount::asManyAsPossible, 0);
}

JNIEXPORT jint JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_readSomeInterleavedFloatFrames(
    JNIEnv* env, jclass, jlong reader, jfloatArray buffer, jint offset, jint frames)
{
    return readFrames(env, reader, buffer, offset, frames, ReadAmount::some, 0);
}

JNIEXPORT void JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_readRequiredInterleaved16BitFrames(
    JNIEnv* env, jclass, jlong reader, jshortArray buffer, jint offset, jint frames, jint bits)
{
    // The number of bits is passed on unchecked; readFrames hands it to the 16-bit version of the
    // read.
    readFrames(env, reader, buffer, offset, frames, ReadAmount::required, bits);
}

JNIEXPORT jint JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_readAsManyInterleaved16BitFramesAsPossible(
    JNIEnv* env, jclass, jlong reader, jshortArray buffer, jint offset, jint frames, jint bits)
{
    return readFrames(env, reader, buffer, offset, frames, ReadAmount::asManyAsPossible, bits);
}

JNIEXPORT jint JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_readSomeInterleaved16BitFrames(
    JNIEnv* env, jclass, jlong reader, jshortArray buffer, jint offset, jint frames, jint bits)
{
    return readFrames(env, reader, buffer, offset, frames, ReadAmount::some, bits);
}

JNIEXPORT void JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_seekToFrame(JNIEnv* env, jclass,
                                                                                    jlong reader, jlong frame)
{
    guardedVoid(env, [&] {
        // Refused before the conversion to unsigned, for the same reason as a negative offset in
        // open. Thrown inside the guard, it reaches Java as an IOException.
        if (frame < 0) {
            throw base::core::IOException(String("Negative frame position"));
        }
        readerOf(reader)->seek(uint64_t(frame));
    });
}

JNIEXPORT jboolean JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_isBeingRecorded(JNIEnv*, jclass,
                                                                                           jlong reader)
{
    // Asks for the object's run-time type, so the answer depends on which reader open created and
    // stays the same for the life of the handle.
    return dynamic_cast<dsp::RecordingWavAudioFrameReader*>(readerOf(reader)) != nullptr ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_getArtist(JNIEnv* env, jclass,
                                                                                     jlong reader)
{
    return guarded<jstring>(env, nullptr, [&] { return host::jni::newJavaString(env, readerOf(reader)->getArtist()); });
}

JNIEXPORT jstring JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_getAlbum(JNIEnv* env, jclass,
                                                                                    jlong reader)
{
    return guarded<jstring>(env, nullptr, [&] { return host::jni::newJavaString(env, readerOf(reader)->getAlbum()); });
}

JNIEXPORT jint JNICALL Java_com_quonta_samplefile_NativeAudioFrameReader_getTrackNumber(JNIEnv* env, jclass,
                                                                                       jlong reader)
{
    // Narrowed to a Java int. A 0 without a pending exception is the reader's own answer; after a
    // failure it is the fallback.
    return guarded<jint>(env, 0, [&] { return jint(readerOf(reader)->getTrackNumber()); });
}

} // extern "C"
