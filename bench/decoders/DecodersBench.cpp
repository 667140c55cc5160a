// Whole-file decoding to interleaved floats, in MB/s of file bytes: our readers
// (openFile, the 1024-byte buffered stream, reads of up to 4096 frames), the
// same files through libsndfile's sf_readf_float, and for FLAC a bare FLAC++
// file decoder whose write callback only converts to float (what our
// callbacks, streams and block copy cost on top of the library).
//
// The files (10 s at 44.1 kHz, each format in mono and in stereo) are written once to a temporary
// directory and stay in the page cache. On a shared machine compare minima:
//   decoders-bench --benchmark_repetitions=20 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <FLAC++/decoder.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/core/String.h"
#include "dsp/AudioDecoderMethod.h"
#include "support/FlacBytes.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

namespace {

// Per channel, whatever the channel count. The read loops compare their totals with it, and any
// other total marks the run as failed.
constexpr uint32_t kFrames = 441000;
// Counted in frames, not samples, so the read buffers hold twice as many floats: enough for
// stereo, half filled by mono.
constexpr uint32_t kChunk = 4096;

// The table in files() fills this by position, so the member order must match its rows. The path
// stays empty and the size 0 until the file is written.
struct BenchFile {
    const char* name;
    bool flac;
    // WAV format tag, 1 for integer PCM and 3 for float. The FLAC branch doesn't read it.
    uint16_t tag;
    uint16_t bits;
    uint16_t channels;
    std::string path;
    // Encoded size, the basis of the MB/s figure. FLAC rates therefore count compressed bytes and
    // don't compare directly with WAV rates for the same audio.
    size_t bytes = 0;
};

// The first call writes all the files. Each benchmark calls it before its timing loop, so
// generation is never measured.
std::vector<BenchFile>& files()
{
    static base::core::test::TempDir dir;
    static std::vector<BenchFile> all = [] {
        // Benchmark arguments index this list, so row order matters: the FLAC rows must stay at 3,
        // 4, 8 and 9, the ones BM_FlacBare is registered for.
        std::vector<BenchFile> list = {
            {"wav-int16", false, 1, 16, 2, {}},      {"wav-int24", false, 1, 24, 2, {}},
            {"wav-float32", false, 3, 32, 2, {}},    {"flac-16", true, 1, 16, 2, {}},
            {"flac-24", true, 1, 24, 2, {}},         {"wav-int16-mono", false, 1, 16, 1, {}},
            {"wav-int24-mono", false, 1, 24, 1, {}}, {"wav-float32-mono", false, 3, 32, 1, {}},
            {"flac-16-mono", true, 1, 16, 1, {}},    {"flac-24-mono", true, 1, 24, 1, {}},
        };
        for (BenchFile& f : list) {
            dsp::test::Bytes bytes;
            if (f.flac) {
                dsp::test::FlacSpec spec;
                spec.bits = f.bits;
                spec.channels = f.channels;
                spec.blockSize = 4096;
                // A signal that compresses like music rather than noise.
                std::vector<int32_t> samples(size_t(kFrames) * f.channels);
                // A fixed seed gives the same noise in every run.
                std::mt19937 rng(1);
                // Largest positive sample: 32767 for 16 bits, 8388607 for 24.
                const double full = std::ldexp(1.0, f.bits - 1) - 1;
                for (uint32_t i = 0; i < kFrames; ++i) {
                    // The peak is at most 0.5 + 0.2 + 0.005 = 0.705, so the scaled value can't
                    // overflow the sample range.
                    const double v = 0.5 * std::sin(i * 0.031) + 0.2 * std::sin(i * 0.0071) +
                                     0.01 * (double(rng()) / rng.max() - 0.5);
                    samples[size_t(i) * f.channels] = int32_t(v * full);
                    if (f.channels == 2) {
                        // The right channel is the exact negative of the left, since the cast
                        // truncates towards zero on both sides.
                        samples[2 * size_t(i) + 1] = int32_t(-v * full);
                    }
                }
                bytes = dsp::test::flacBytes(spec, samples);
            } else {
                dsp::test::WavSpec spec;
                spec.tag = f.tag;
                spec.bits = f.bits;
                spec.channels = f.channels;
                // Multiplying before dividing keeps 24-bit exact: 441000 * 2 * 24 / 8 = 2646000
                // bytes.
                dsp::test::Bytes payload(size_t(kFrames) * f.channels * f.bits / 8);
                std::mt19937 rng(2);
                if (f.tag == 3) {
                    // Floats are drawn as values from -0.5 to 0.5, because raw random bytes could
                    // form NaNs or infinities.
                    for (size_t i = 0; i < payload.size() / 4; ++i) {
                        const float v = float(double(rng()) / rng.max() - 0.5);
                        std::memcpy(&payload[i * 4], &v, 4);
                    }
                } else {
                    for (uint8_t& b : payload) {
                        b = uint8_t(rng());
                    }
                }
                bytes = dsp::test::wavBytes(spec, payload);
            }
            f.path = dir.file(f.name);
            f.bytes = bytes.size();
            dsp::test::writeFile(f.path, bytes);
        }
        return list;
    }();
    return all;
}

void BM_Ours(benchmark::State& state)
{
    const BenchFile& f = files()[size_t(state.range(0))];
    state.SetLabel(f.name);
    // The files on disk have no extension, so a made-up name selects the decoder.
    const auto* method = dsp::AudioDecoderMethod::forFileName(base::core::String(f.flac ? "x.flac" : "x.wav"), true);
    std::vector<float> out(size_t(kChunk) * 2);
    for (auto _ : state) {
        // Opening is inside the loop and counts towards the measured time.
        auto reader = method->openFile(base::core::String(f.path), 0);
        uint64_t frames = 0;
        while (uint32_t n = reader->readSomeInterleavedFloatFrames(out.data(), kChunk)) {
            frames += n;
        }
        if (frames != kFrames) {
            state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
}

void BM_Sndfile(benchmark::State& state)
{
    const BenchFile& f = files()[size_t(state.range(0))];
    state.SetLabel(f.name);
    std::vector<float> out(size_t(kChunk) * 2);
    for (auto _ : state) {
        // libsndfile needs the format field zeroed before opening a file for reading.
        SF_INFO info{};
        SNDFILE* file = sf_open(f.path.c_str(), SFM_READ, &info);
        uint64_t frames = 0;
        // Gives 107 full reads, one of 2728 frames, then 0, which ends the loop.
        while (sf_count_t n = sf_readf_float(file, out.data(), kChunk)) {
            frames += uint64_t(n);
        }
        sf_close(file);
        if (frames != kFrames) {
            state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
}

// The library drives this class: process_until_end_of_stream() hands each decoded block to
// write_callback. A fresh instance per iteration starts the frame count at 0.
class BareDecoder : public FLAC::Decoder::File {
public:
    // Holds only the latest block, as each callback overwrites it.
    std::vector<float> out;
    double scale = 0;
    uint64_t frames = 0;

protected:
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) override
    {
        const uint32_t n = frame->header.blocksize;
        const uint32_t channels = frame->header.channels;
        // Maps the largest positive sample to 1.0, so 16-bit divides by 32767.
        scale = 1.0 / (std::ldexp(1.0, int(frame->header.bits_per_sample) - 1) - 1);
        out.resize(size_t(n) * channels);
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t c = 0; c < channels; ++c) {
                // The library delivers one array per channel; this interleaves them. In stereo,
                // frame 3 of channel 1 lands at index 7.
                out[size_t(i) * channels + c] = float(buffer[c][i] * scale);
            }
        }
        frames += n;
        // Any other status would stop the decoding.
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    void error_callback(::FLAC__StreamDecoderErrorStatus) override {}
};

void BM_FlacBare(benchmark::State& state)
{
    const BenchFile& f = files()[size_t(state.range(0))];
    state.SetLabel(f.name);
    for (auto _ : state) {
        BareDecoder decoder;
        decoder.init(f.path);
        decoder.process_until_end_of_stream();
        if (decoder.frames != kFrames) {
            state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(decoder.out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
}

BENCHMARK(BM_Ours)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sndfile)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);
// Only the FLAC rows, stereo then mono, since this decoder can't read WAV.
BENCHMARK(BM_FlacBare)->DenseRange(3, 4)->DenseRange(8, 9)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
