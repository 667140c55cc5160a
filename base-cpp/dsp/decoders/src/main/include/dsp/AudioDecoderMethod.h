#pragma once

#include <cstdint>
#include <vector>

#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "dsp/AudioFrameReader.h"

namespace dsp {

// One audio file format: says whether a file name belongs to it and turns a
// byte stream into a frame reader.
//
// The system has exactly two methods, each one process-wide instance, in a
// fixed registry whose indices are stored in documents: 0 is WAV ("Wav"),
// 1 is FLAC ("FLAC"). The methods and the registry are immutable and may be
// used from any thread.
class AudioDecoderMethod {
public:
    virtual ~AudioDecoderMethod() = default;
    AudioDecoderMethod(const AudioDecoderMethod&) = delete;
    AudioDecoderMethod& operator=(const AudioDecoderMethod&) = delete;

    // Whether the path ends with one of this method's extensions (the dot
    // included; ASCII letters compared without case).
    virtual bool supportsFileName(const base::core::String& path) const = 0;

    // A reader for the audio that starts at byteOffset of the file at the
    // native path; every position the reader sees is relative to that offset.
    // Throws base::core::IOException "Could not open file for random access: "
    // with the path, or what createFrameReader throws.
    virtual base::core::SmartPtr<AudioFrameReader> openFile(const base::core::String& path,
                                                            uint64_t byteOffset) const;

    // A reader over stream, which is positioned at the start of the audio
    // file; the reader keeps the stream. Throws base::core::IOException (or a
    // subclass) when the header is rejected.
    virtual base::core::SmartPtr<AudioFrameReader> createFrameReader(base::core::InputStream* stream) const = 0;

    // Matched exactly by callers that select a method by name.
    const base::core::String name;
    // The extension, without the dot, of new files.
    const base::core::String defaultExtension;

    // Any thread. The registered methods in registry order (not owned); the
    // index into this list is what documents store.
    static const std::vector<const AudioDecoderMethod*>& getRegisteredMethods();

    // Any thread. The first registered method whose supportsFileName accepts
    // path; null when none does, or with throwIfNone an IOException
    // "No audio decoder found for file name " followed by the path.
    static const AudioDecoderMethod* forFileName(const base::core::String& path, bool throwIfNone);

protected:
    AudioDecoderMethod(const char* methodName, const char* extension);

    // Whether path ends with the lower-case ASCII `suffix`, mapping only A-Z
    // of the path to lower case.
    static bool pathEndsWith(const base::core::String& path, const char* suffix);
};

} // namespace dsp
