#pragma once

// FLAC files for the decoder tests, encoded in memory by the library's own
// encoder from integer samples the test chooses.

#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace dsp::test {

struct FlacSpec {
    uint32_t channels = 2;
    uint32_t bits = 16;
    uint32_t rate = 44100;
    uint32_t blockSize = 1152;
    // Without seeking, the encoder cannot go back to write the total sample
    // count: the stream information then says 0.
    bool seekable = true;
    std::vector<std::pair<std::string, std::string>> comments;
};

// Interleaved samples spanning the whole range of `bits` bits, with the
// extreme values at the start.
inline std::vector<int32_t> flacSamples(const FlacSpec& spec, uint32_t frames, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int64_t max = (int64_t(1) << (spec.bits - 1)) - 1;
    std::uniform_int_distribution<int64_t> dist(-max - 1, max);
    std::vector<int32_t> samples(size_t(frames) * spec.channels);
    for (size_t i = 0; i < samples.size(); ++i) {
        // A slow wave plus noise: compressible enough to be realistic.
        samples[i] = int32_t(i < 2 ? (i == 0 ? max : -max - 1) : dist(rng) / 4 + ((i / 64) % 2 ? max / 2 : -max / 2));
    }
    return samples;
}

class MemoryFlacEncoder : public FLAC::Encoder::Stream {
public:
    std::vector<uint8_t> bytes;
    size_t position = 0;
    bool seekable = true;

protected:
    ::FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t count, uint32_t,
                                                    uint32_t) override
    {
        if (position + count > bytes.size()) {
            bytes.resize(position + count);
        }
        std::memcpy(bytes.data() + position, buffer, count);
        position += count;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    ::FLAC__StreamEncoderSeekStatus seek_callback(FLAC__uint64 offset) override
    {
        if (!seekable) {
            return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
        }
        position = size_t(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    ::FLAC__StreamEncoderTellStatus tell_callback(FLAC__uint64* offset) override
    {
        if (!seekable) {
            return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
        }
        *offset = position;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
};

// The encoded file, or an empty vector when the encoder refused the settings.
inline std::vector<uint8_t> flacBytes(const FlacSpec& spec, const std::vector<int32_t>& samples)
{
    MemoryFlacEncoder encoder;
    encoder.seekable = spec.seekable;
    encoder.set_channels(spec.channels);
    encoder.set_bits_per_sample(spec.bits);
    encoder.set_sample_rate(spec.rate);
    encoder.set_blocksize(spec.blockSize);
    encoder.set_compression_level(5);
    encoder.set_blocksize(spec.blockSize);
    FLAC::Metadata::VorbisComment comment;
    FLAC::Metadata::Prototype* blocks[1] = {&comment};
    if (!spec.comments.empty()) {
        for (const auto& [name, value] : spec.comments) {
            comment.append_comment(FLAC::Metadata::VorbisComment::Entry(name.c_str(), value.c_str()));
        }
        encoder.set_metadata(blocks, 1);
    }
    if (encoder.init() != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        return {};
    }
    const uint32_t frames = uint32_t(samples.size() / spec.channels);
    if (!encoder.process_interleaved(samples.data(), frames) || !encoder.finish()) {
        return {};
    }
    return encoder.bytes;
}

// The offset of the first audio frame: after "fLaC" and every metadata block.
inline size_t flacAudioStart(const std::vector<uint8_t>& bytes)
{
    size_t p = 4;
    for (;;) {
        const bool last = (bytes[p] & 0x80) != 0;
        const size_t length = size_t(bytes[p + 1]) << 16 | size_t(bytes[p + 2]) << 8 | bytes[p + 3];
        p += 4 + length;
        if (last) {
            return p;
        }
    }
}

// Overwrites the total sample count of the stream information.
inline void setFlacTotalSamples(std::vector<uint8_t>& bytes, uint64_t total)
{
    // Bytes 18-25: rate (20 bits), channels (3), bits (5), total samples (36).
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
        word = word << 8 | bytes[18 + i];
    }
    word = (word & ~((uint64_t(1) << 36) - 1)) | (total & ((uint64_t(1) << 36) - 1));
    for (int i = 7; i >= 0; --i) {
        bytes[18 + i] = uint8_t(word);
        word >>= 8;
    }
}

} // namespace dsp::test
