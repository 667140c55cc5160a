/*
 * Finds the decoder for a file name and opens files for it. The registry lists the known methods,
 * forFileName returns the first one whose supportsFileName accepts the path, and openFile builds
 * the input stream and passes it to that method's createFrameReader.
 */
#include "dsp/AudioDecoderMethod.h"

#include <cstring>

#include "base/core/BaseOffsetInputStream.h"
#include "base/core/BufferedInputStream.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "dsp/FlacAudioDecoderMethod.h"
#include "dsp/WavAudioDecoderMethod.h"

namespace dsp {

using base::core::SmartPtr;
using base::core::String;

AudioDecoderMethod::AudioDecoderMethod(const char* methodName, const char* extension)
    : name(methodName), defaultExtension(extension)
{
}

// Folds ASCII capitals of the path only, so the suffix must be given in lower case. For "Kick.WAV"
// and ".wav" the comparison starts at 8 - 4 = 4 and matches; a path shorter than the suffix does
// not match.
bool AudioDecoderMethod::pathEndsWith(const String& path, const char* suffix)
{
    const int suffixLength = static_cast<int>(std::strlen(suffix));
    const int start = path.length() - suffixLength;
    if (start < 0) {
        return false;
    }
    for (int i = 0; i < suffixLength; ++i) {
        char32_t c = path.charAt(start + i);
        if (c >= U'A' && c <= U'Z') {
            c += U'a' - U'A';
        }
        if (c != static_cast<char32_t>(static_cast<unsigned char>(suffix[i]))) {
            return false;
        }
    }
    return true;
}

SmartPtr<AudioFrameReader> AudioDecoderMethod::openFile(const String& path, uint64_t byteOffset) const
{
    SmartPtr<base::core::FileInputStream> file(new base::core::FileInputStream(path, &base::core::TextEncoding::UTF8));
    file->open();
    SmartPtr<base::core::InputStream> stream(new base::core::BufferedInputStream(file.get(), 1024));
    // With an offset, the reader gets a stream based at that byte, so audio embedded in a larger
    // file can be opened; offset 0 needs no wrapper.
    if (byteOffset != 0) {
        stream = new base::core::BaseOffsetInputStream(stream.get(), byteOffset, true);
    }
    return createFrameReader(stream.get());
}

const std::vector<const AudioDecoderMethod*>& AudioDecoderMethod::getRegisteredMethods()
{
    // Never destroyed; the order is stored in documents.
    static const auto* methods = new std::vector<const AudioDecoderMethod*>{
        &WavAudioDecoderMethod::instance(),
        &FlacAudioDecoderMethod::instance(),
    };
    return *methods;
}

// Registry order decides when several methods accept a name. Without a match the result is null,
// or an IOException if throwIfNone is set.
const AudioDecoderMethod* AudioDecoderMethod::forFileName(const String& path, bool throwIfNone)
{
    for (const AudioDecoderMethod* method : getRegisteredMethods()) {
        if (method->supportsFileName(path)) {
            return method;
        }
    }
    if (throwIfNone) {
        base::core::StringBuilder message;
        message << "No audio decoder found for file name " << path;
        throw base::core::IOException(message.toString());
    }
    return nullptr;
}

} // namespace dsp
