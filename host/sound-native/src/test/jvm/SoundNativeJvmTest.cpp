/*
 * Drives the native sound and FFT entry points through their Java classes inside a real VM. The
 * sound tests write audio files with libsndfile or byte builders, open them through Java to get a
 * jlong handle, read into Java arrays and compare with the C++ decoders or a second reader. A
 * failed call leaves a Java exception that takeJavaException turns into text for comparison.
 * Handles that were opened are closed again by the tests, and one test wraps a scripted reader in
 * a handle to provoke failures no file would give on demand.
 */
#include "support/JavaVm.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "dsp/AudioDecoderMethod.h"
#include "support/FlacBytes.h"
#include "support/ScriptedFrameReader.h"
#include "support/WavBytes.h"

namespace {

using base::core::test::JavaClass;
using base::core::test::javaString;
using base::core::test::jniEnv;
using base::core::test::takeJavaException;
using host::soundnative::test::ScriptedFrameReader;

// Copies the UTF-16 units as they are, so a character outside the basic plane arrives as its
// surrogate pair. A null reference becomes "(null)", which keeps it distinct from an empty string
// in comparisons.
std::u16string javaUnits(jobject string)
{
    if (string == nullptr) {
        return u"(null)";
    }
    JNIEnv* env = jniEnv();
    const jsize length = env->GetStringLength(static_cast<jstring>(string));
    std::u16string units(size_t(length), u'\0');
    // jchar and char16_t are both unsigned 16-bit units, and the region call writes no terminator.
    env->GetStringRegion(static_cast<jstring>(string), 0, length, reinterpret_cast<jchar*>(units.data()));
    return units;
}

// Cuts each unit down to one char, which is lossless for ASCII such as the decoder names and
// extensions.
std::string narrow(std::u16string_view units) { return std::string(units.begin(), units.end()); }
// Widens byte by byte without decoding UTF-8, so the paths given to it must be ASCII.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A test signal: a different slow sine per channel, below full scale.
std::vector<float> signal(int channels, int frames)
{
    std::vector<float> samples(size_t(channels) * size_t(frames));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // Channel c runs at c + 1 times the base rate, so swapped or repeated channels change
            // the data. All channels start at 0 in frame 0.
            samples[size_t(f) * size_t(channels) + size_t(c)] = 0.8f * std::sin(0.01f * float(f) * float(c + 1));
        }
    }
    return samples;
}

// The name becomes the file name and the trace label, and format is libsndfile's container type
// combined with its sample encoding.
struct FileFormat {
    const char* name;
    const char* extension;
    int format;
};

// The order matters: tests pick entry 0 as 16-bit WAV and entry 3 as 16-bit FLAC.
const FileFormat kFormats[] = {
    {"wav16", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"wav24", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"wavfloat", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"flac16", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"flac24", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
};

// Gives the sound tests a temporary directory and the two Java classes, with helpers that hide
// method names and JNI signatures. open answers 0 when it fails and leaves the exception pending
// for the test to take; a nonzero handle has to go back through close.
class SoundNativeJvmTest : public base::core::test::JvmTest {
protected:
    // Writes the test signal at 48000 Hz and returns the path. The file name depends on the format
    // alone, so a second file of the same format in one test replaces the first.
    std::string write(const FileFormat& format, int channels, int frames)
    {
        const std::string path = dir.file((std::string(format.name) + "." + format.extension).c_str());
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = channels;
        info.format = format.format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        // EXPECT is used because gtest's ASSERT macros return without a value, which a function
        // returning a string cannot do.
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        const std::vector<float> samples = signal(channels, frames);
        // The count is in frames: libsndfile takes frames times channels floats from the buffer.
        sf_writef_float(file, samples.data(), frames);
        // Closing flushes the data and completes the header, so it has to come before the path is
        // opened for reading.
        sf_close(file);
        return path;
    }

    // Index 0 is the WAV decoder and 1 the FLAC decoder. The handles are fetched afresh on each
    // call, and the index must be 0 or 1.
    jlong decoder(int index)
    {
        auto array = static_cast<jlongArray>(methods.call<jobject>("getAllDecoderPointers", "()[J"));
        jlong handles[2] = {};
        jniEnv()->GetLongArrayRegion(array, 0, 2, handles);
        return handles[index];
    }
    jlong open(jlong method, const std::string& path, jlong byteOffset = 0)
    {
        return methods.call<jlong>("open", "(JLjava/lang/String;J)J", method, javaString(wide(path)), byteOffset);
    }
    // Builds the Java method name from the amount: "Some" gives readSomeInterleavedFloatFrames,
    // while "AsMany" gives readAsManyInterleavedFloatFramesAsPossible with the extra ending.
    jint readFloats(const char* amount, jlong reader, jfloatArray array, jint offset, jint frames)
    {
        const std::string name = std::string("read") + amount + "InterleavedFloatFrames" +
                                 (std::string(amount) == "AsMany" ? "AsPossible" : "");
        if (std::string(amount) == "Required") {
            // The required read is void in Java, so the helper answers the frames asked for even
            // when the call threw. Success shows in the absence of an exception, not in this
            // number.
            readers.call(name.c_str(), "(J[FII)V", reader, array, offset, frames);
            return frames;
        }
        return readers.call<jint>(name.c_str(), "(J[FII)I", reader, array, offset, frames);
    }
    void close(jlong reader) { readers.call("close", "(J)V", reader); }

    // Returns a copy; a later read into the Java array does not change it.
    static std::vector<float> elements(jfloatArray array)
    {
        std::vector<float> values(size_t(jniEnv()->GetArrayLength(array)));
        jniEnv()->GetFloatArrayRegion(array, 0, jsize(values.size()), values.data());
        return values;
    }
    // The fill value lets a test tell untouched elements from written ones.
    static jfloatArray floats(size_t count, float fill)
    {
        jfloatArray array = jniEnv()->NewFloatArray(jsize(count));
        const std::vector<float> values(count, fill);
        jniEnv()->SetFloatArrayRegion(array, 0, jsize(count), values.data());
        return array;
    }

    base::core::test::TempDir dir;
    JavaClass methods{"com/quonta/samplefile/NativeAudioDecoderMethod"};
    JavaClass readers{"com/quonta/samplefile/NativeAudioFrameReader"};
};

// Also pins the order that decoder(0) and decoder(1) rely on in the other tests.
TEST_F(SoundNativeJvmTest, ListsTheTwoDecoders)
{
    auto array = static_cast<jlongArray>(methods.call<jobject>("getAllDecoderPointers", "()[J"));
    // Stops the test here if the count differs, because the loop below asks for both entries.
    ASSERT_EQ(jniEnv()->GetArrayLength(array), 2);
    const char* names[] = {"Wav", "FLAC"};
    const char* extensions[] = {"wav", "flac"};
    for (int i = 0; i < 2; ++i) {
        const jlong method = decoder(i);
        EXPECT_EQ(narrow(javaUnits(methods.call<jobject>("getName", "(J)Ljava/lang/String;", method))), names[i]);
        EXPECT_EQ(narrow(javaUnits(methods.call<jobject>("getDefaultExtension", "(J)Ljava/lang/String;", method))),
                  extensions[i]);
    }
    const char* signature = "(JLjava/lang/String;)Z";
    // The upper-case extension has to match as well.
    EXPECT_TRUE(methods.call<jboolean>("supportsFileName", signature, decoder(0), javaString(u"/a/b.WAV")));
    EXPECT_FALSE(methods.call<jboolean>("supportsFileName", signature, decoder(0), javaString(u"/a/b.flac")));
    EXPECT_TRUE(methods.call<jboolean>("supportsFileName", signature, decoder(1), javaString(u"song.flac")));
}

// Takes the C++ decoder's output as the truth, so what is tested is the way through Java: array
// offset, frame count, channel layout and bit depth. Each comparison opens its own readers,
// because reading moves a reader forward.
TEST_F(SoundNativeJvmTest, ReadsEqualTheDecodersOwnReads)
{
    constexpr int channels = 2, frames = 5000, offset = 3;
    for (const FileFormat& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string path = write(format, channels, frames);
        // The same index picks the decoder in the C++ registry and in the Java pointer array, so
        // both sides decode with the same method.
        const int index = std::string(format.extension) == "wav" ? 0 : 1;
        const dsp::AudioDecoderMethod* method = dsp::AudioDecoderMethod::getRegisteredMethods()[size_t(index)];

        // Floats, written from an array offset on, against the decoder read directly.
        base::core::SmartPtr<dsp::AudioFrameReader> direct = method->openFile(base::core::String(path.c_str()), 0);
        std::vector<float> expected(size_t(channels) * frames);
        for (size_t done = 0; done < size_t(frames);) {
            // One read may deliver fewer frames than asked, so the position advances by what
            // arrived; done counts frames and is multiplied by the channels to reach the sample.
            done += direct->readSomeInterleavedFloatFrames(expected.data() + done * channels, uint32_t(frames - done));
        }
        const jlong reader = open(decoder(index), path);
        ASSERT_NE(reader, 0) << takeJavaException();
        EXPECT_EQ(readers.call<jlong>("getFrameCount", "(J)J", reader), frames);
        EXPECT_EQ(readers.call<jint>("getChannelCount", "(J)I", reader), channels);
        EXPECT_EQ(readers.call<jint>("getSampleRate", "(J)I", reader), 48000);
        // Room for 10003 floats: 3 in front and 5000 stereo frames. The fill of -5 lies outside
        // the signal's range of 0.8 either way, so an element that was not written stands out.
        jfloatArray array = floats(size_t(channels) * frames + offset, -5.0f);
        readFloats("Required", reader, array, offset, frames);
        std::vector<float> got = elements(array);
        EXPECT_EQ(got[0], -5.0f);
        // Exact equality is right here, as both sides come from the same decoder and no arithmetic
        // should lie between.
        EXPECT_EQ(std::vector<float>(got.begin() + offset, got.end()), expected);
        close(reader);

        // 16-bit samples of several depths, against the decoder's own 16-bit reads.
        for (jint bits : {16, 12, 8, 20}) {
            base::core::SmartPtr<dsp::AudioFrameReader> direct16 =
                method->openFile(base::core::String(path.c_str()), 0);
            std::vector<int16_t> expected16(size_t(channels) * frames);
            for (size_t done = 0; done < size_t(frames);) {
                done += direct16->readSomeInterleaved16BitFrames(expected16.data() + done * channels,
                                                                 uint32_t(frames - done), uint32_t(bits));
            }
            const jlong reader16 = open(decoder(index), path);
            // The array has room for 10 frames more than the file holds. The read below asks for
            // 5010 and has to stop at 5000 without an exception.
            jshortArray shorts = jniEnv()->NewShortArray(jsize(channels * (frames + 10) + offset));
            EXPECT_EQ(readers.call<jint>("readAsManyInterleaved16BitFramesAsPossible", "(J[SIII)I", reader16, shorts,
                                         jint(offset), jint(frames + 10), bits),
                      frames);
            std::vector<int16_t> got16(size_t(channels) * frames);
            // Skips the 3 elements in front, so a read that ignored the offset would give shifted
            // samples.
            jniEnv()->GetShortArrayRegion(shorts, offset, jsize(got16.size()), got16.data());
            EXPECT_EQ(got16, expected16) << bits;
            close(reader16);
        }
    }
}

// Opens a WAV file that sits inside a larger one and expects the same samples as from the file
// alone.
TEST_F(SoundNativeJvmTest, OpensAFileFromAByteOffset)
{
    const std::string path = write(kFormats[0], 1, 100);
    std::ifstream in(path, std::ios::binary);
    // The WAV header starts at byte 77, behind filler that is no header itself, so an ignored
    // offset could not go unnoticed.
    std::string bytes = std::string(77, 'J') + std::string(std::istreambuf_iterator<char>(in), {});
    const std::string embedded = dir.file("embedded.wav");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(embedded, std::ios::binary) << bytes;

    const jlong whole = open(decoder(0), path);
    const jlong inner = open(decoder(0), embedded, 77);
    ASSERT_NE(inner, 0) << takeJavaException();
    jfloatArray a = floats(100, 0.0f), b = floats(100, 0.0f);
    readFloats("Required", whole, a, 0, 100);
    readFloats("Required", inner, b, 0, 100);
    EXPECT_EQ(elements(a), elements(b));
    close(whole);
    close(inner);
}

TEST_F(SoundNativeJvmTest, TheEndOfTheData)
{
    const std::string path = write(kFormats[3], 2, 10);
    const jlong reader = open(decoder(1), path);
    // 40 floats hold 20 stereo frames, so the 11 asked for below fit the array and the failure
    // comes from the data, which ends after 10.
    jfloatArray array = floats(40, 7.0f);

    // Required across the end: EOFException, the array as it was.
    readFloats("Required", reader, array, 0, 11);
    EXPECT_EQ(takeJavaException(), "java.io.EOFException: End of stream");
    // The C++ loop stores frames in its own destination before it throws, so this shows that such
    // partial data does not reach the Java array.
    EXPECT_EQ(elements(array), std::vector<float>(40, 7.0f));

    // Seeking to frame 6 of 10 leaves 4 frames, whatever the failed read consumed.
    readers.call("seekToFrame", "(JJ)V", reader, jlong(6));
    EXPECT_EQ(readFloats("AsMany", reader, array, 0, 8), 4);
    EXPECT_EQ(readFloats("AsMany", reader, array, 0, 8), 0);
    // At the end a single read answers 0 just as the looping one does; running out is an exception
    // for the required read.
    EXPECT_EQ(readFloats("Some", reader, array, 0, 8), 0);
    // Zero frames required read nothing.
    readFloats("Required", reader, array, 0, 0);
    EXPECT_EQ(takeJavaException(), "");
    close(reader);
}

// Each row breaks the bounds rule in a different way, and the reader must not have moved
// afterwards.
TEST_F(SoundNativeJvmTest, ArraysTooSmallAreRefusedBeforeReading)
{
    const std::string path = write(kFormats[0], 2, 100);
    const jlong reader = open(decoder(0), path);
    jfloatArray array = floats(20, 1.0f);
    struct Row {
        const char* amount;
        jint offset, frames;
    };
    // The array holds 10 stereo frames. Eleven need 22 elements, 10 from offset 1 need 21, and
    // 0x7FFFFFFF frames need 4294967294, a count that would wrap to -2 in 32 bits. Offset 21 is
    // past the end even for zero frames.
    const Row rows[] = {{"Required", 0, 11}, {"AsMany", 1, 10}, {"Some", -1, 1}, {"Some", 0, -1},
                        {"AsMany", 0, 0x7FFFFFFF}, {"Required", 21, 0}};
    for (const Row& row : rows) {
        // For "Required" the helper echoes the frame count; the other two calls answer 0 when an
        // exception is pending.
        EXPECT_EQ(readFloats(row.amount, reader, array, row.offset, row.frames), row.amount == std::string("Required") ? row.frames : 0);
        // rfind with position 0 looks for the text at the very start, so this is a prefix test
        // that leaves the rest of the message open.
        EXPECT_EQ(takeJavaException().rfind("java.lang.ArrayIndexOutOfBoundsException: ", 0), 0u)
            << row.amount << " " << row.offset << " " << row.frames;
    }
    EXPECT_EQ(elements(array), std::vector<float>(20, 1.0f));
    // Nothing was read: the first frames are still there.
    readFloats("Required", reader, array, 0, 10);
    jfloatArray fresh = floats(20, 0.0f);
    // A second reader on the same file supplies what the first 10 frames should be, so a refused
    // call that had consumed data would show as a difference.
    const jlong again = open(decoder(0), path);
    readFloats("Required", again, fresh, 0, 10);
    EXPECT_EQ(elements(array), elements(fresh));
    close(reader);
    close(again);
}

// Separates a file that is understood but not decodable, which has its own Java exception, from
// files that are missing or malformed, which give an IOException.
TEST_F(SoundNativeJvmTest, BadFilesGiveTheirMappedExceptions)
{
    // An ADPCM WAV file: well formed, but not a format the readers decode.
    dsp::test::WavSpec adpcm;
    adpcm.tag = 2;
    adpcm.bits = 4;
    adpcm.blockAlign = 4;
    dsp::test::writeFile(dir.file("adpcm.wav"), dsp::test::wavBytes(adpcm, dsp::test::Bytes(16, 0)));
    std::ofstream(dir.file("text.flac")) << "not audio at all";
    struct Row {
        int decoder;
        std::string path;
        const char* exception;
    };
    // The expected texts are compared as prefixes; for an IOException the message after the colon
    // is left open. The last path gains an x and so names a file that was not written.
    const Row rows[] = {
        {0, dir.file("adpcm.wav"),
         "com.quonta.samplefile.AudioFormatNotDirectlySupportedException: Audio format not directly supported"},
        {0, dir.file("missing.wav"), "java.io.IOException: "},
        {1, dir.file("text.flac"), "java.io.IOException: "},
        {0, dir.file("adpcm.wav") + "x", "java.io.IOException: "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(open(decoder(row.decoder), row.path), 0);
        EXPECT_EQ(takeJavaException().rfind(row.exception, 0), 0u) << row.path;
    }
    // The same file at offset 0 reports an unsupported format, so this message shows that a
    // negative offset takes precedence over what the file contains.
    EXPECT_EQ(open(decoder(0), dir.file("adpcm.wav"), -1), 0);
    EXPECT_EQ(takeJavaException(), "java.io.IOException: Negative byte offset");
}

// Checks the recording mark and the tags across three readers: a WAV with a changed header id, an
// ordinary WAV and a tagged FLAC.
TEST_F(SoundNativeJvmTest, RecordingFilesAndTags)
{
    dsp::test::WavSpec recording;
    // This id is the one field changed from the default spec, and isBeingRecorded is expected to
    // be true for this file alone.
    recording.headerId = "RREC";
    dsp::test::writeFile(dir.file("recording.wav"), dsp::test::wavBytes(recording, dsp::test::Bytes(40, 1)));
    const std::string wav = write(kFormats[0], 1, 10);
    dsp::test::FlacSpec tagged;
    // The artist is given as UTF-8 bytes with two-byte characters and one four-byte character. The
    // last needs a surrogate pair in Java, D83C DFB8, which a conversion through NewStringUTF
    // would not produce from these bytes, as that call expects modified UTF-8.
    tagged.comments = {{"ARTIST", "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xB8"}, {"ALBUM", ""}, {"TRACKNUMBER", "7"}};
    const std::string flac = dir.file("tagged.flac");
    dsp::test::writeFile(flac, dsp::test::flacBytes(tagged, dsp::test::flacSamples(tagged, 100, 1)));

    const jlong recordingReader = open(decoder(0), dir.file("recording.wav"));
    const jlong wavReader = open(decoder(0), wav);
    const jlong flacReader = open(decoder(1), flac);
    ASSERT_NE(recordingReader, 0) << takeJavaException();
    EXPECT_TRUE(readers.call<jboolean>("isBeingRecorded", "(J)Z", recordingReader));
    EXPECT_FALSE(readers.call<jboolean>("isBeingRecorded", "(J)Z", wavReader));
    EXPECT_FALSE(readers.call<jboolean>("isBeingRecorded", "(J)Z", flacReader));

    const char* text = "(J)Ljava/lang/String;";
    // Missing tags must give an empty string rather than null, which javaUnits would show as
    // "(null)". The track number is 0 then.
    EXPECT_EQ(javaUnits(readers.call<jobject>("getArtist", text, wavReader)), u"");
    EXPECT_EQ(javaUnits(readers.call<jobject>("getAlbum", text, wavReader)), u"");
    EXPECT_EQ(readers.call<jint>("getTrackNumber", "(J)I", wavReader), 0);
    EXPECT_EQ(javaUnits(readers.call<jobject>("getArtist", text, flacReader)), u"Gr\u00fc\u00df \U0001F3B8");
    // An ALBUM comment that is present but empty looks the same as a missing one.
    EXPECT_EQ(javaUnits(readers.call<jobject>("getAlbum", text, flacReader)), u"");
    EXPECT_EQ(readers.call<jint>("getTrackNumber", "(J)I", flacReader), 7);
    for (jlong reader : {recordingReader, wavReader, flacReader}) {
        close(reader);
    }
}

// Makes the scripted reader throw each kind of C++ exception under a Java call and checks the Java
// exception, the returned value and the untouched array.
TEST_F(SoundNativeJvmTest, NativeExceptionsBecomeJavaOnes)
{
    // A reader of the test's own, handed to Java as a handle owning one reference.
    auto* reader = new ScriptedFrameReader(1, 100);
    // This reference belongs to the handle, and the close call further down gives it up.
    base::core::detail::addReference(reader);
    // Going through intptr_t keeps the pointer's value when it is widened to a 64-bit jlong.
    const jlong handle = jlong(reinterpret_cast<intptr_t>(reader));
    jfloatArray array = floats(10, 2.0f);
    struct Row {
        ScriptedFrameReader::Failure failure;
        const char* amount;
        const char* exception;
    };
    // The same end-of-stream exception becomes an EOFException for the required read and a plain
    // IOException for the others' sake in "AsMany", where running out is no error by itself. The
    // foreign failure is a std::runtime_error, whose own text is replaced by a fixed one.
    const Row rows[] = {
        {ScriptedFrameReader::Failure::io, "Required", "java.io.IOException: Disk gone"},
        {ScriptedFrameReader::Failure::io, "Some", "java.io.IOException: Disk gone"},
        {ScriptedFrameReader::Failure::endOfStream, "Required", "java.io.EOFException: End of stream"},
        {ScriptedFrameReader::Failure::endOfStream, "AsMany", "java.io.IOException: End of stream"},
        {ScriptedFrameReader::Failure::foreign, "AsMany",
         "java.lang.IllegalStateException: Unrecognized exception thrown by native code"},
    };
    for (const Row& row : rows) {
        // The reader clears the failure as it throws, so it has to be set again before each call.
        reader->nextFailure = row.failure;
        EXPECT_EQ(readFloats(row.amount, handle, array, 0, 5), row.amount == std::string("Required") ? 5 : 0);
        EXPECT_EQ(takeJavaException(), row.exception);
        // The fill of 2 has to survive each failure.
        EXPECT_EQ(elements(array), std::vector<float>(10, 2.0f));
    }
    reader->nextFailure = ScriptedFrameReader::Failure::io;
    readers.call("seekToFrame", "(JJ)V", handle, jlong(3));
    EXPECT_EQ(takeJavaException(), "java.io.IOException: Disk gone");
    reader->nextFailure = ScriptedFrameReader::Failure::foreign;
    // A call that returns an object answers null when its native side throws.
    EXPECT_EQ(readers.call<jobject>("getArtist", "(J)Ljava/lang/String;", handle), nullptr);
    EXPECT_EQ(takeJavaException(), "java.lang.IllegalStateException: Unrecognized exception thrown by native code");

    // close ends the handle's reference; the test's own keeps the reader.
    base::core::detail::addReference(reader);
    close(handle);
    EXPECT_TRUE(reader->closed);
    // Must stay behind the check of closed, because the reader may be destroyed once this
    // reference is gone.
    base::core::detail::releaseReference(reader);
}

// Supplies the FFT class and array helpers; these tests work on arrays alone and need no files.
class FftJvmTest : public base::core::test::JvmTest {
protected:
    static jfloatArray floats(const std::vector<float>& values)
    {
        jfloatArray array = jniEnv()->NewFloatArray(jsize(values.size()));
        jniEnv()->SetFloatArrayRegion(array, 0, jsize(values.size()), values.data());
        return array;
    }
    static std::vector<float> elements(jfloatArray array)
    {
        std::vector<float> values(size_t(jniEnv()->GetArrayLength(array)));
        jniEnv()->GetFloatArrayRegion(array, 0, jsize(values.size()), values.data());
        return values;
    }
    JavaClass fft{"com/quonta/fft/FFT"};
};

TEST_F(FftJvmTest, TransformsOnTheJavaArrays)
{
    jfloatArray ones = floats(std::vector<float>(8, 1.0f)), bins = floats(std::vector<float>(10, 3.0f));
    // Eight ones sum to 8 in bin 0, and the bins array has 10 elements, hence the 0.8 expected
    // below.
    fft.call("forward", "([F[F)V", ones, bins);
    std::vector<float> expected(10, 0.0f);
    expected[0] = 0.8f;
    const std::vector<float> got = elements(bins);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(got[i], expected[i], 1e-7f) << i;
    }

    jfloatArray impulse = floats({1, 0, 0, 0}), impulseBins = floats(std::vector<float>(6));
    fft.call("forward", "([F[F)V", impulse, impulseBins);
    // Real and imaginary parts alternate: three bins of 1/6 and 0 for four samples.
    EXPECT_EQ(elements(impulseBins), (std::vector<float>{1 / 6.0f, 0, 1 / 6.0f, 0, 1 / 6.0f, 0}));

    const std::vector<float> input = {0.25f, 1.0f, -0.5f, 0.75f};
    jfloatArray signal = floats(input), signalBins = floats(std::vector<float>(6)), back = floats(std::vector<float>(4));
    fft.call("forward", "([F[F)V", signal, signalBins);
    // The bins are the first argument here and the samples the second, the reverse of the time and
    // frequency roles in forward.
    fft.call("backward", "([F[F)V", signalBins, back);
    const std::vector<float> result = elements(back);
    for (size_t i = 0; i < 4; ++i) {
        // The round trip multiplies by n / (n + 2), here 4/6, so the sample 0.75 returns as 0.5.
        EXPECT_NEAR(result[i], input[i] * 4.0f / 6.0f, 1e-6f);
    }
}

TEST_F(FftJvmTest, RefusesLengthsItCannotTransformAndLeavesTheArrays)
{
    struct Row {
        const char* direction;
        size_t inputLength, outputLength;
    };
    // The backward rows mirror the forward ones, since there the output is the time side. Lengths
    // 7 and 9 fail for being odd alone, 0 and 2 for being empty, and 8 and 9 because 10 floats are
    // needed.
    const Row rows[] = {
        {"forward", 7, 9}, {"forward", 0, 2}, {"forward", 8, 9},
        {"backward", 9, 7}, {"backward", 2, 0}, {"backward", 9, 8},
    };
    for (const Row& row : rows) {
        jfloatArray input = floats(std::vector<float>(row.inputLength, 4.0f));
        jfloatArray output = floats(std::vector<float>(row.outputLength, 5.0f));
        fft.call(row.direction, "([F[F)V", input, output);
        EXPECT_EQ(takeJavaException().rfind("java.lang.IllegalArgumentException: ", 0), 0u)
            << row.direction << " " << row.inputLength << " " << row.outputLength;
        // Both arrays are compared, as the refusal has to come before either one is written.
        EXPECT_EQ(elements(input), std::vector<float>(row.inputLength, 4.0f));
        EXPECT_EQ(elements(output), std::vector<float>(row.outputLength, 5.0f));
    }
}

} // namespace
