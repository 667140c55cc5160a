/*
 * Writes float samples as a WAVE file in a choice of integer or float formats, changing to a
 * 64-bit header when the file outgrows 32-bit sizes. Opening writes a provisional header,
 * appending converts frames into a reused buffer and writes them after the earlier ones, and
 * closing adds the trailing chunks and rewrites the header with the final sizes. The count of
 * written frames is the shared state from which the data size, append position and header fields
 * are derived, so it advances only after a complete write.
 */
#include "engine/file/WaveSampleFile.h"

#include "engine/core/AlignedClass.h"

#include "base/core/Exception.h"
#include "base/core/VectorOutputStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <smmintrin.h>

namespace engine {

void SampleFileMetaChunk::copyTo(void* destination) const {
    if (!data.empty())
        std::memcpy(destination, data.data(), data.size());
}

namespace {

constexpr std::uint64_t kLargestRiffFile = 4294967295ull;
// Writes go to the system in pieces well below the 32-bit count of File::write.
constexpr std::size_t kLargestWrite = std::size_t(1) << 30;

// Stores the low 16 bits, least significant byte first, whatever the byte order of the host; the
// wider writers build on it.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
void put64(std::uint8_t* p, std::uint64_t v) {
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}
void putId(std::uint8_t* p, const char* id) { std::memcpy(p, id, 4); }

// x clamped to [lo, hi] and rounded to nearest, halves away from zero; NaN gives 0. The clamp comes first,
// so values far beyond full scale saturate however large they are. Adding the float just below one half
// before truncating rounds every float exactly so (a sum that lands on a tie goes to the even, larger
// neighbour); written without branches so that whole runs become vector code.
inline float clampRound(float x, float lo, float hi) {
    // NaN is the one value unequal to itself. It has to go before the clamp, whose comparisons are
    // false for NaN and would let it through to the integer cast.
    float v = x != x ? 0.0f : x;
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
    // The offset takes the sign of the value: 2.5 becomes just under 3, which rounds to 3.0 as a
    // float and truncates to 3, and -2.5 gives -3 in the same way.
    return std::trunc(v + std::copysign(0.49999997f, v));
}

// One sample into `out`, in the file's format.
template <int Code>
inline void convert(float x, std::uint8_t* out) {
    if constexpr (Code == SampleDescription::int8) {
        // Offset binary: 128 is zero.
        out[0] = std::uint8_t(int(clampRound(x * 128.0f, -128.0f, 127.0f)) + 128);
    } else if constexpr (Code == SampleDescription::int16) {
        std::int16_t v = std::int16_t(clampRound(x * 32768.0f, -32768.0f, 32767.0f));
        std::memcpy(out, &v, 2);
    } else if constexpr (Code == SampleDescription::int24) {
        std::int32_t v = std::int32_t(clampRound(x * 8388608.0f, -8388608.0f, 8388607.0f));
        out[0] = std::uint8_t(v);
        out[1] = std::uint8_t(v >> 8);
        out[2] = std::uint8_t(v >> 16);
    } else if constexpr (Code == SampleDescription::int32) {
        // The largest 32-bit integer, 2147483647, has no exact float; the nearest is 2147483648,
        // which would overflow the cast. Both ends are therefore settled by comparison before
        // converting. NaN fails both comparisons and becomes 0 in clampRound.
        const float y = x * 2147483648.0f;
        std::int32_t v;
        if (y >= 2147483648.0f)
            v = 2147483647;
        else if (y <= -2147483648.0f)
            v = -2147483647 - 1;
        else
            v = std::int32_t(clampRound(y, -2147483648.0f, 2147483648.0f));
        std::memcpy(out, &v, 4);
    } else {
        std::memcpy(out, &x, 4);
    }
}

// Four samples at once, exactly as clampRound: NaN to 0, clamp, add the signed near-half, truncate.
inline __m128i clampRound4(__m128 x, __m128 lo, __m128 hi) {
    // The ordered compare yields an all-zero mask for a NaN lane, so the AND turns that lane into
    // 0 and leaves the others as they are.
    __m128 v = _mm_and_ps(x, _mm_cmpord_ps(x, x));
    v = _mm_min_ps(_mm_max_ps(v, lo), hi);
    const __m128 half = _mm_or_ps(_mm_and_ps(v, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.49999997f));
    return _mm_cvttps_epi32(_mm_round_ps(_mm_add_ps(v, half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}

// A run of consecutive samples; 16- and 24-bit go four at a time.
template <int Code, int Bytes>
void convertRun(const float* in, std::size_t count, std::uint8_t* out) {
    // The index is shared with the scalar loop at the end, which finishes the up to three samples
    // left by a vector loop, or the whole run for formats without one.
    std::size_t i = 0;
    if constexpr (Code == SampleDescription::int16) {
        const __m128 scale = _mm_set1_ps(32768.0f), lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
        for (; i + 4 <= count; i += 4) {
            const __m128i v = clampRound4(_mm_mul_ps(_mm_loadu_ps(in + i), scale), lo, hi);
            // Packing narrows the four results to 16 bits, and the store writes just the low eight
            // bytes, so nothing beyond these four samples is touched. The clamp has already
            // brought the values into range.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 2), _mm_packs_epi32(v, v));
        }
    } else if constexpr (Code == SampleDescription::int24) {
        const __m128 scale = _mm_set1_ps(8388608.0f), lo = _mm_set1_ps(-8388608.0f), hi = _mm_set1_ps(8388607.0f);
        alignas(16) std::int32_t values[4];
        for (; i + 4 <= count; i += 4) {
            _mm_store_si128(reinterpret_cast<__m128i*>(values),
                            clampRound4(_mm_mul_ps(_mm_loadu_ps(in + i), scale), lo, hi));
            std::uint8_t* o = out + i * 3;
            for (int k = 0; k < 4; ++k, o += 3) {
                o[0] = std::uint8_t(values[k]);
                o[1] = std::uint8_t(values[k] >> 8);
                o[2] = std::uint8_t(values[k] >> 16);
            }
        }
    } else if constexpr (Code == SampleDescription::float32) {
        // Float samples are copied bit for bit, with no clamp or NaN handling, so values beyond
        // full scale survive in the file.
        std::memcpy(out, in, count * 4);
        return;
    }
    for (; i < count; ++i)
        convert<Code>(in[i], out + i * Bytes);
}

template <int Code, int Bytes, class Source>
void convertAll(const Source& source, std::uint32_t frames, std::uint32_t channels, std::uint8_t* out) {
    // Interleaved input already has the order of the file and is converted as a single run of
    // frames times channels. Planar input has to be gathered sample by sample, channel by channel
    // within a frame.
    if constexpr (Source::interleaved) {
        convertRun<Code, Bytes>(source.samples, std::size_t(frames) * channels, out);
    } else {
        for (std::uint32_t f = 0; f < frames; ++f)
            for (std::uint32_t c = 0; c < channels; ++c, out += Bytes)
                convert<Code>(source(f, c), out);
    }
}

struct Interleaved {
    static constexpr bool interleaved = true;
    const float* samples;
    std::uint32_t channels;
    float operator()(std::uint32_t f, std::uint32_t c) const { return samples[std::size_t(f) * channels + c]; }
};

struct Planar {
    static constexpr bool interleaved = false;
    const float* const* channels;
    float operator()(std::uint32_t f, std::uint32_t c) const { return channels[c][f]; }
};

} // namespace

// Returns the number of bytes written, so 10 samples at 24 bits give 30. The caller must provide
// that much room in `out`. A depth outside the listed ones writes nothing and returns 0.
std::size_t encodeSamples(const float* samples, std::size_t count, SampleDescription::AudioBitDepth bitDepth,
                          std::uint8_t* out) noexcept {
    switch (bitDepth) {
    case SampleDescription::int8:
        convertRun<SampleDescription::int8, 1>(samples, count, out);
        return count;
    case SampleDescription::int16:
        convertRun<SampleDescription::int16, 2>(samples, count, out);
        return count * 2;
    case SampleDescription::int24:
        convertRun<SampleDescription::int24, 3>(samples, count, out);
        return count * 3;
    case SampleDescription::int32:
        convertRun<SampleDescription::int32, 4>(samples, count, out);
        return count * 4;
    case SampleDescription::float32:
        convertRun<SampleDescription::float32, 4>(samples, count, out);
        return count * 4;
    }
    return 0;
}

WaveSampleFile::WaveSampleFile() {
    description.bitDepth = SampleDescription::AudioBitDepth(5);
    extraChunks.reserve(20);
}

WaveSampleFile::~WaveSampleFile() = default;

std::uint32_t WaveSampleFile::bytesPerSample() const noexcept {
    switch (description.bitDepth) {
    case SampleDescription::int8:
        return 1;
    case SampleDescription::int16:
        return 2;
    case SampleDescription::int24:
        return 3;
    case SampleDescription::int32:
    case SampleDescription::float32:
        return 4;
    }
    return 0;
}

std::uint64_t WaveSampleFile::dataSize() const noexcept {
    // Widening the first factor makes the whole product 64-bit; long recordings would otherwise
    // wrap at 4 GiB.
    return std::uint64_t(description.channelCount) * framesWritten * bytesPerSample();
}

void WaveSampleFile::open(const base::core::String& path, const SampleDescription& newDescription) {
    // Checked before any member changes, so a refused depth leaves the current description and
    // file as they were.
    if (newDescription.bitDepth < SampleDescription::int8 || newDescription.bitDepth > SampleDescription::float32)
        throw base::core::IOException(
            base::core::String("Unsupported bit depth: " + std::to_string(int(newDescription.bitDepth))));
    description = newDescription;
    framesWritten = 0;
    file.open(path, File::writeOnly, 1);
    // Writing the header now reserves its space and leaves the file position where the first
    // samples belong.
    writeHeader(false);
}

void WaveSampleFile::close() {
    if (!file.isOpen())
        return;
    // The trailing chunks are written first, since this step may add one and the header's total
    // counts them all. The header then goes out with its final sizes under the provisional id, and
    // the last pass replaces that id with the finished one.
    finishWriting();
    writeHeader(false);
    writeHeader(true);
    file.close();
}

void WaveSampleFile::flush() { file.flush(); }

void WaveSampleFile::writeHeader(bool final) {
    const std::uint64_t data = dataSize();
    // The size counts padding to an even length: 3 data bytes take 4, and a chunk with 5 bytes of
    // content takes 5 + 1 + 8 = 14 with its own header.
    std::uint64_t total = headerSize + data + (data & 1);
    for (const auto& chunk : extraChunks) {
        const std::uint64_t size = chunk->getSize();
        total += size + (size & 1) + 8;
    }
    const bool large = total > kLargestRiffFile;
    const std::uint32_t bytes = bytesPerSample();
    const std::uint32_t blockAlign = description.channelCount * bytes;

    std::uint8_t header[headerSize] = {};
    putId(header, large ? (final ? "RF64" : "RR64") : (final ? "RIFF" : "RREC"));
    put32(header + 4, large ? 0xFFFFFFFFu : std::uint32_t(total - 8));
    putId(header + 8, "WAVE");
    // The 28-byte payload fills offsets 20 to 48 in either case. A small file marks it as junk and
    // a large one stores 64-bit sizes there, so the samples need not move when the file grows past
    // the limit.
    putId(header + 12, large ? "ds64" : "JUNK");
    put32(header + 16, 28);
    if (large) {
        // The 64-bit fields carry the real sizes, while the 32-bit fields hold all ones to send a
        // reader here. The last four payload bytes stay zero, meaning that no table of further
        // chunk sizes follows.
        put64(header + 20, total - 8);
        put64(header + 28, data);
        put64(header + 36, framesWritten);
    }
    putId(header + 48, "fmt ");
    put32(header + 52, 16);
    // In the WAVE format, tag 3 means IEEE float and tag 1 integer PCM.
    put16(header + 56, description.bitDepth == SampleDescription::float32 ? 3 : 1);
    put16(header + 58, description.channelCount);
    put32(header + 60, description.sampleRate);
    // Bytes per second: stereo 24-bit has a block of 6 bytes, so 48000 Hz gives 288000.
    put32(header + 64, description.sampleRate * blockAlign);
    put16(header + 68, blockAlign);
    put16(header + 70, bytes * 8);
    putId(header + 72, "data");
    put32(header + 76, large ? 0xFFFFFFFFu : std::uint32_t(data));
    file.seek(0, File::fromStart);
    file.write(header, headerSize);
}

void WaveSampleFile::finishWriting() {
    const std::uint64_t data = dataSize();
    // Seeks to the end of the data instead of relying on the current position, so running this
    // again overwrites the same area.
    file.seek(std::int64_t(headerSize + data), File::fromStart);
    // RIFF chunks start at even offsets. The pad byte is not part of the size stored in the data
    // chunk.
    if (data & 1) {
        const std::uint8_t zero = 0;
        file.write(&zero, 1);
    }
    // A single point describes no line and is not saved. Two points give a content of 4 + 4 + 2 *
    // 16 = 40 bytes: a leading 1, the count, then the pairs.
    if (warpPoints.size() >= 2) {
        auto chunk = std::make_unique<QuontaWarpMarkerChunk>();
        base::core::VectorOutputStream out(&chunk->data, nullptr, base::core::LittleEndian);
        out.writeInt32(1, base::core::LittleEndian);
        out.writeInt32(std::int32_t(warpPoints.size()), base::core::LittleEndian);
        for (const auto& [beat, seconds] : warpPoints) {
            out.writeDouble(beat, base::core::LittleEndian);
            out.writeDouble(seconds, base::core::LittleEndian);
        }
        extraChunks.push_back(std::move(chunk));
        // Emptied once moved into a chunk, so that a repeated call does not add the same markers
        // twice.
        warpPoints.clear();
    }
    std::vector<std::uint8_t> bytes;
    for (const auto& chunk : extraChunks) {
        const std::uint32_t size = chunk->getSize();
        // Zero filling also sets the pad byte, which the copy below does not reach when the size
        // is odd.
        bytes.assign(8 + std::size_t(size) + (size & 1), 0);
        put32(bytes.data(), chunk->id);
        put32(bytes.data() + 4, size);
        chunk->copyTo(bytes.data() + 8);
        file.write(bytes.data(), std::uint32_t(bytes.size()));
    }
}

// Keeps the points strictly increasing in both values and thins out those on a straight line. A
// point that does not advance in both, or is NaN, is ignored.
void appendWarpPoint(std::vector<std::pair<double, double>>& points, double beat, double seconds) {
    if (!points.empty()) {
        const auto last = points.back();
        if (!(beat > last.first) || !(seconds > last.second))
            return;
        if (points.size() >= 2) {
            const auto before = points[points.size() - 2];
            if (last.first != before.first && beat != last.first) {
                // Where the line from the point before last to the new point passes at the last
                // point's beat. With (0, 0), (1, 0.5) and a new (2, 1.0) this is 0.5, so the
                // middle point is redundant and goes. A new (2, 1.2) gives 0.6, which is 0.1 off,
                // so it stays.
                const double onLine =
                    before.second + (seconds - before.second) * (last.first - before.first) / (beat - before.first);
                if (!(std::fabs(last.second - onLine) > 5e-5))
                    points.pop_back();
            }
        }
    }
    points.emplace_back(beat, seconds);
}

void WaveSampleFile::addWarpMarker(double beat, double seconds) { appendWarpPoint(warpPoints, beat, seconds); }

template <class Source>
void WaveSampleFile::appendFrames(const Source& source, std::uint32_t frames) {
    const std::uint32_t channels = description.channelCount;
    const std::uint32_t bytes = bytesPerSample();
    const std::size_t size = std::size_t(frames) * channels * bytes;
    // Appending where the last write ended needs no seek.
    const std::int64_t target = std::int64_t(headerSize + dataSize());
    // A failed write leaves the position at -1, which does not match and forces a seek. A closed
    // file also goes this way, so that the seek reports it as an IOException.
    if (file.position != file.baseOffset + target || !file.isOpen())
        file.seek(target, File::fromStart);
    try {
        // The buffer grows to the largest request so far and is not shrunk, so later calls of the
        // same size allocate nothing.
        if (conversion.size() < size)
            conversion.resize(size);
    } catch (const std::bad_alloc&) {
        throw BadAllocation();
    }
    std::uint8_t* out = conversion.data();
    switch (description.bitDepth) {
    case SampleDescription::int8:
        convertAll<SampleDescription::int8, 1>(source, frames, channels, out);
        break;
    case SampleDescription::int16:
        convertAll<SampleDescription::int16, 2>(source, frames, channels, out);
        break;
    case SampleDescription::int24:
        convertAll<SampleDescription::int24, 3>(source, frames, channels, out);
        break;
    case SampleDescription::int32:
        convertAll<SampleDescription::int32, 4>(source, frames, channels, out);
        break;
    case SampleDescription::float32:
        convertAll<SampleDescription::float32, 4>(source, frames, channels, out);
        break;
    }
    for (std::size_t done = 0; done < size;) {
        const std::size_t piece = std::min(size - done, kLargestWrite);
        file.write(out + done, std::uint32_t(piece));
        done += piece;
    }
    // Counted after the last piece is written. If a write throws, the count still ends at the
    // earlier frames, and the next append starts over at the same place.
    framesWritten += frames;
}

void WaveSampleFile::writeFrames(const float* interleaved, std::uint32_t frames) {
    appendFrames(Interleaved{interleaved, description.channelCount}, frames);
}

void WaveSampleFile::writePlanar(const float* const* channels, std::uint32_t frames) {
    appendFrames(Planar{channels}, frames);
}

} // namespace engine
