#pragma once

#include "base/core/Exception.h"
#include "dsp/AudioDecoderMethod.h"

namespace dsp {

// A well-formed audio file whose sample format the readers cannot decode
// (compressed, or an unusual width): "Audio format not directly supported".
class AudioFormatNotDirectlySupportedException : public base::core::IOException {
public:
    AudioFormatNotDirectlySupportedException();
    BASE_CORE_EXCEPTION_CLONE(AudioFormatNotDirectlySupportedException)
};

// WAV files: RIFF, RF64 (64-bit sizes in a "ds64" chunk), and the "RREC" and
// "RR64" files of the recorder, which are read while they grow. Integer PCM
// of 8, 16, 24 and 32 bits and IEEE float of 32 and 64 bits, also in the
// extensible format chunk.
//
// Hostile headers drive no large allocation: at most kMaxChannels channels and
// a block align of at most kMaxBlockAlign bytes are accepted, so a reader's
// buffer stays within 2 MiB; chunk lengths only drive skips.
class WavAudioDecoderMethod final : public AudioDecoderMethod {
public:
    static constexpr uint32_t kMaxChannels = 256;
    static constexpr uint32_t kMaxBlockAlign = kMaxChannels * 8;

    // Any thread; the process-wide instance (registry index 0, "Wav").
    static const WavAudioDecoderMethod& instance();

    // Paths ending in ".wav".
    bool supportsFileName(const base::core::String& path) const override;
    // Walks the chunks up to "data" and returns a reader positioned at its
    // first sample byte. Throws base::core::EOSException when the stream ends
    // inside the file header or a field, AudioFormatNotDirectlySupportedException
    // for other formats, and base::core::IOException for the other rejected
    // headers.
    base::core::SmartPtr<AudioFrameReader> createFrameReader(base::core::InputStream* stream) const override;

private:
    WavAudioDecoderMethod();
};

} // namespace dsp
