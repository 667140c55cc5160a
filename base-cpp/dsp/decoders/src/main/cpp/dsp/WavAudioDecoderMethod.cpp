/*
 * Parses the header of a WAV stream and hands the sample data to an uncompressed frame reader.
 * createFrameReader walks the chunk list and keeps what the format and ds64 chunks declare. It
 * stops at the data chunk, where the same stream, now at the first sample byte, goes to the new
 * reader. Both other chunks must therefore come before the data, ds64 only for the 64-bit header
 * types. A header that cannot be used ends in an IOException or a subclass of it.
 */
#include "dsp/WavAudioDecoderMethod.h"

#include <algorithm>
#include <cstring>

#include "base/core/RIFFInputStream.h"
#include "base/core/StringBuilder.h"
#include "dsp/UncompressedAudioFrameReader.h"

namespace dsp {
namespace {

using base::core::EOSException;
using base::core::IOException;
using base::core::RIFFInputStream;
using base::core::SmartPtr;
using base::core::String;

// Packs the first character into the top byte, so "RIFF" becomes 0x52494646, the order in which
// riffId is compared. The array bound of 5 admits only four characters plus the terminator.
constexpr uint32_t fourCc(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
           uint32_t(uint8_t(id[3]));
}

constexpr uint32_t kRiff = fourCc("RIFF");
constexpr uint32_t kRf64 = fourCc("RF64");
constexpr uint32_t kRrec = fourCc("RREC");
constexpr uint32_t kRr64 = fourCc("RR64");

constexpr uint32_t kReaderBufferFrames = 1024;

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
// The real tag then sits in the first group of the sub-format identifier.
constexpr uint16_t kTagExtensible = 0xFFFE;
// Bytes 8-15 of the sub-format identifiers of the PCM and float formats.
constexpr uint8_t kSubFormatTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The cast back to unsigned matters: the bytes FE FF must give 65534 to match kTagExtensible, not
// -2.
uint16_t readUInt16(RIFFInputStream& riff) { return static_cast<uint16_t>(riff.readInt16LE()); }
uint32_t readUInt32(RIFFInputStream& riff) { return static_cast<uint32_t>(riff.readInt32LE()); }

// Null means no direct decoder for this pair, which includes tag 0, the value readFormatChunk
// passes for an unknown sub-format.
const SampleDataFormat* formatFor(uint16_t tag, uint16_t bits)
{
    if (tag == kTagPcm) {
        switch (bits) {
        case 8: return &UInt8SampleDataFormat::instance();
        case 16: return &Int16LESampleDataFormat::instance();
        case 24: return &Int24LESampleDataFormat::instance();
        case 32: return &Int32LESampleDataFormat::instance();
        default: return nullptr;
        }
    }
    if (tag == kTagFloat) {
        switch (bits) {
        case 32: return &Float32LESampleDataFormat::instance();
        case 64: return &Float64LESampleDataFormat::instance();
        default: return nullptr;
        }
    }
    return nullptr;
}

[[noreturn]] void throwLimit(const char* what, uint32_t value, uint32_t limit)
{
    base::core::StringBuilder text;
    text << what << " " << uint64_t(value) << " above the limit of " << uint64_t(limit);
    throw IOException(text.toString());
}

struct Format {
    // Null also stands for "no format chunk read yet", which the data branch tests.
    const SampleDataFormat* sampleFormat = nullptr;
    uint32_t channelCount = 0;
    uint32_t sampleRate = 0;
    uint32_t blockAlign = 0;
};

// The format chunk as a whole: a chunk that is not usable fails the file and
// never leaves half its values behind.
Format readFormatChunk(RIFFInputStream& riff)
{
    const uint16_t tag = readUInt16(riff);
    Format format;
    format.channelCount = readUInt16(riff);
    format.sampleRate = readUInt32(riff);
    readUInt32(riff); // byte rate
    const uint16_t declaredBlockAlign = readUInt16(riff);
    const uint16_t bits = readUInt16(riff);
    uint16_t effectiveTag = tag;
    if (tag == kTagExtensible) {
        readUInt16(riff); // extension size
        readUInt16(riff); // valid bits per sample: the container width decides
        readUInt32(riff); // channel mask
        // The 16 identifier bytes are three little-endian numbers (4, 2 and 2 bytes) followed by 8
        // bytes compared as they are stored.
        const uint32_t group1 = readUInt32(riff);
        const uint16_t group2 = readUInt16(riff);
        const uint16_t group3 = readUInt16(riff);
        uint8_t tail[8];
        riff.readFully(tail, sizeof tail);
        const bool known = group2 == 0 && group3 == 0x0010 && std::memcmp(tail, kSubFormatTail, 8) == 0;
        // group1 is compared in all 32 bits before it is narrowed; otherwise 0x00010001 would pass
        // for PCM.
        effectiveTag = known && (group1 == kTagPcm || group1 == kTagFloat) ? static_cast<uint16_t>(group1) : 0;
    }
    format.sampleFormat = formatFor(effectiveTag, bits);
    // Tested before the counts, so an unsupported encoding gets its own exception type even when
    // the channel count is 0 as well.
    if (format.sampleFormat == nullptr) {
        throw AudioFormatNotDirectlySupportedException();
    }
    if (format.channelCount == 0) {
        throw IOException("Channel count is 0");
    }
    if (format.sampleRate == 0) {
        throw IOException("Sample rate is 0");
    }
    if (format.channelCount > WavAudioDecoderMethod::kMaxChannels) {
        throwLimit("Channel count", format.channelCount, WavAudioDecoderMethod::kMaxChannels);
    }
    if (declaredBlockAlign > WavAudioDecoderMethod::kMaxBlockAlign) {
        throwLimit("Block align", declaredBlockAlign, WavAudioDecoderMethod::kMaxBlockAlign);
    }
    // Held in 32 bits: channels times sample width can exceed 16 bits.
    format.blockAlign = std::max<uint32_t>(declaredBlockAlign, format.channelCount * format.sampleFormat->bytesPerSample);
    // blockAlign now covers at least one packed frame and is not 0, so the data branch can divide
    // by it. For 16-bit stereo a declared 0 becomes 4, while a declared 8 stays 8 and the reader
    // steps over 4 padding bytes per frame.
    return format;
}

} // namespace

AudioFormatNotDirectlySupportedException::AudioFormatNotDirectlySupportedException()
    : IOException(String("Audio format not directly supported"))
{
}

WavAudioDecoderMethod::WavAudioDecoderMethod() : AudioDecoderMethod("Wav", "wav") {}

const WavAudioDecoderMethod& WavAudioDecoderMethod::instance()
{
    // Never destroyed: readers and registry users may outlive static destruction.
    static const WavAudioDecoderMethod* method = new WavAudioDecoderMethod();
    return *method;
}

bool WavAudioDecoderMethod::supportsFileName(const String& path) const { return pathEndsWith(path, ".wav"); }

SmartPtr<AudioFrameReader> WavAudioDecoderMethod::createFrameReader(base::core::InputStream* stream) const
{
    // Where the file starts in the stream, to tell the end of the chunk list
    // from a chunk that claims more bytes than the stream holds.
    const bool knowsStart = stream->hasPosition();
    const uint64_t fileStart = knowsStart ? stream->getPosition() : 0;

    SmartPtr<RIFFInputStream> riff(new RIFFInputStream(stream));
    const uint32_t headerId = riff->riffId;
    if (headerId != kRiff && headerId != kRf64 && headerId != kRrec && headerId != kRr64) {
        throw IOException(String("Unsupported RIFF type in header"));
    }
    const bool is64 = headerId == kRf64 || headerId == kRr64;
    const bool isRecording = headerId == kRrec || headerId == kRr64;

    Format format;
    bool seenDs64 = false;
    uint64_t ds64SampleCount = 0;
    for (;;) {
        const uint64_t chunkStart = riff->getPosition();
        const String& id = riff->chunkId;
        if (id.compareTo("fmt ") == 0) {
            format = readFormatChunk(*riff);
        } else if (id.compareTo("ds64") == 0) {
            // The fields are read in sequence to reach the sample count; the two sizes are not
            // used.
            readUInt32(*riff); // RIFF size, low
            readUInt32(*riff); // RIFF size, high
            readUInt32(*riff); // data size, low
            readUInt32(*riff); // data size, high
            const uint32_t low = readUInt32(*riff);
            const uint32_t high = readUInt32(*riff);
            // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1
            // and low 0 give 4294967296 frames.
            ds64SampleCount = uint64_t(high) << 32 | low;
            seenDs64 = true;
        } else if (id.compareTo("data") == 0) {
            if (format.sampleFormat == nullptr) {
                throw IOException(String("No format chunk found before data chunk"));
            }
            uint64_t frameCount;
            if (is64) {
                if (!seenDs64) {
                    throw IOException(String("No ds64 chunk found for riff 64"));
                }
                frameCount = ds64SampleCount;
            } else {
                // Rounds down: 1001 bytes at a block align of 4 give 250 frames, and the odd byte
                // is left out.
                frameCount = riff->chunkSize / format.blockAlign;
            }
            // The recording reader recomputes its frame count from the stream length on every
            // call, so its read limit grows with the file. Without a length and a position, the
            // header's count stands.
            if (isRecording && stream->hasLength() && stream->hasPosition()) {
                return SmartPtr<AudioFrameReader>(new RecordingWavAudioFrameReader(
                    format.channelCount, format.sampleRate, true, frameCount, stream, *format.sampleFormat,
                    format.blockAlign, kReaderBufferFrames));
            }
            // The limit flag is true so that chunks after the data are not decoded as samples.
            return SmartPtr<AudioFrameReader>(new UncompressedAudioFrameReader(
                format.channelCount, format.sampleRate, true, frameCount, stream, *format.sampleFormat,
                format.blockAlign, kReaderBufferFrames));
        }
        // Copied first, because the skip moves riff on to the next chunk header.
        const uint32_t chunkSize = riff->chunkSize;
        // The end of the stream can mean a chunk cut short or simply the end of the list; the
        // handler tells them apart. Only the skip is guarded: an end inside the format or ds64
        // fields reaches the caller unchanged.
        try {
            riff->skipRestOfChunk();
        } catch (const EOSException&) {
            // Odd-sized chunks are followed by a pad byte. With the file at 0, a chunk start of 20
            // and a size of 15, the end is 36: a 30-byte stream rethrows, a 36-byte one reports
            // the missing data chunk.
            const uint64_t chunkEnd = fileStart + chunkStart + chunkSize + (chunkSize & 1);
            const bool overLong = knowsStart && stream->hasLength() && chunkEnd > stream->getLength();
            if (overLong) {
                throw;
            }
            throw IOException(String("No data chunk found in wav file"));
        }
    }
}

} // namespace dsp
