// Float samples to device integers at 256 frames, mono and stereo:
// the ASIO device's per-channel conversions (a mono engine buffer takes the
// vector loop, a channel of a stereo buffer the strided one), the WASAPI
// device's interleaved writes through the audio buffer's conversions, and
// VOLK's float-to-int16 and float-to-int32 kernels over the same samples.

#include <benchmark/benchmark.h>
#include <volk/volk.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/vector/AudioBuffer.h"
#include "tmo/hardware/AsioSampleConversion.h"

namespace {

using tmo::preferences::AsioSampleType;
// Sizes the input, the output buffers and the item counts alike. An item is one sample of one
// channel, so a stereo case reports 512 items per iteration and a mono case 256.
constexpr uint32_t frames = 256;

std::vector<float> samples(uint32_t channels)
{
    std::vector<float> out(size_t(frames) * channels);
    for (size_t i = 0; i < out.size(); ++i) {
        // The 1.05 gain pushes peaks past full scale, so the conversions meet samples they must
        // limit: in mono, indices 127 to 188 exceed 1.0. The sine runs over the flat index and
        // reaches only 2.55 rad in mono, where no sample is negative; the 512 stereo values reach
        // 5.11 rad and include the negative peak.
        out[i] = std::sin(float(i) * 0.01f) * 1.05f;
    }
    return out;
}

// ASIO: every channel of the engine buffer into its own driver buffer.
void AsioWrite(benchmark::State& state, AsioSampleType type, uint32_t channels)
{
    const std::vector<float> in = samples(channels);
    // Four bytes per frame fits the widest format registered below. The 16-bit and 24-bit cases
    // leave the tail of each buffer unused.
    std::vector<std::vector<uint8_t>> out(channels, std::vector<uint8_t>(frames * 4));
    for (auto _ : state) {
        for (uint32_t c = 0; c < channels; ++c) {
            // The start offset c with a stride of channels picks one channel out of interleaved
            // data. For stereo and c = 1 it reads indices 1, 3, 5 up to 511, the last element of
            // the input.
            tmo::preferences::asioWriteChannel(type, in.data() + c, channels, out[c].data(), frames);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames * channels);
}

// VOLK over the same number of samples (interleaved for stereo).
void VolkInt16(benchmark::State& state, uint32_t channels)
{
    const std::vector<float> in = samples(channels);
    std::vector<int16_t> out(in.size());
    for (auto _ : state) {
        // Full scale maps to 2^15, so 0.5 becomes 16384. The 1.05 peaks become about 34406, above
        // the int16 maximum of 32767, which brings the kernel's saturation into play.
        volk_32f_s32f_convert_16i(out.data(), in.data(), 32768.0f, unsigned(in.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void VolkInt32(benchmark::State& state, uint32_t channels)
{
    const std::vector<float> in = samples(channels);
    std::vector<int32_t> out(in.size());
    for (auto _ : state) {
        // 2^31 is exact as a float, while 2147483647 is not and would round to the same value. An
        // input of 1.0 therefore lands one past the int32 maximum and relies on the kernel's
        // limit.
        volk_32f_s32f_convert_32i(out.data(), in.data(), 2147483648.0f, unsigned(in.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// WASAPI: the engine buffer written interleaved into the endpoint block.
struct EngineBlock {
    explicit EngineBlock(uint32_t channels) : buffer(engine::AudioBuffer::create(frames, channels))
    {
        const std::vector<float> in = samples(channels);
        // Sets the number of channels the block carries to match the interleaved samples copied in
        // next, frames * channels floats in total.
        buffer->layout = channels;
        std::copy(in.begin(), in.end(), buffer->samples());
        for (uint32_t c = 0; c < channels; ++c) {
            // Builds the identity map, {0, 1} for stereo, with one entry for each channel that the
            // conversions are asked to write.
            map.push_back(int32_t(c));
        }
    }
    ~EngineBlock() { engine::AudioBuffer::destroy(buffer); }
    // Owned by this struct: made in the constructor and released through destroy, so keep a block
    // as a local object and do not copy it.
    engine::AudioBuffer* buffer;
    std::vector<int32_t> map;
};

void WasapiInt16(benchmark::State& state, uint32_t channels)
{
    EngineBlock block(channels);
    std::vector<int16_t> out(size_t(frames) * channels);
    for (auto _ : state) {
        block.buffer->toInterleavedInt16(out.data(), frames, channels, block.map.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames * channels);
}

void WasapiInt24(benchmark::State& state, uint32_t channels)
{
    EngineBlock block(channels);
    // Packed 24-bit output takes three bytes per sample with no padding byte, 1536 bytes for a
    // stereo block.
    std::vector<uint8_t> out(size_t(frames) * channels * 3);
    for (auto _ : state) {
        block.buffer->toInterleavedInt24(out.data(), frames, channels, block.map.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames * channels);
}

void WasapiInt32(benchmark::State& state, uint32_t channels)
{
    EngineBlock block(channels);
    std::vector<int32_t> out(size_t(frames) * channels);
    for (auto _ : state) {
        block.buffer->toInterleavedInt32(out.data(), frames, channels, block.map.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames * channels);
}

} // namespace

// Nine repetitions are run and only their aggregates are printed, so one disturbed run does not
// stand alone as the result.
BENCHMARK_CAPTURE(AsioWrite, Int16LSB_mono, AsioSampleType::int16LSB, 1u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(AsioWrite, Int16LSB_stereo, AsioSampleType::int16LSB, 2u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(AsioWrite, Int24LSB_mono, AsioSampleType::int24LSB, 1u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(AsioWrite, Int32LSB_mono, AsioSampleType::int32LSB, 1u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(AsioWrite, Int32LSB_stereo, AsioSampleType::int32LSB, 2u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(AsioWrite, Int32MSB_mono, AsioSampleType::int32MSB, 1u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(VolkInt16, mono, 1u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(VolkInt16, stereo, 2u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(VolkInt32, mono, 1u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(VolkInt32, stereo, 2u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WasapiInt16, mono, 1u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WasapiInt16, stereo, 2u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WasapiInt24, mono, 1u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WasapiInt24, stereo, 2u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WasapiInt32, mono, 1u)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(WasapiInt32, stereo, 2u)->Repetitions(9)->ReportAggregatesOnly();

BENCHMARK_MAIN();
