// Converting one rendered block for the stream (1024 stereo frames, a full-scale
// sine with some samples past the range) with the WAV writer's encoder, against
// libsamplerate's conversions of the same samples. libsamplerate writes 32-bit
// integers for the 24-bit case; the encoder writes the three bytes the stream
// carries.

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/file/WaveSampleFile.h"

namespace {

constexpr int SAMPLES = 1024 * 2;

std::vector<float> block()
{
    std::vector<float> samples(SAMPLES);
    for (int i = 0; i < SAMPLES; ++i) {
        samples[std::size_t(i)] = 1.1f * float(std::sin(i * 0.01));
    }
    return samples;
}

void EncoderInt16(benchmark::State& state)
{
    const std::vector<float> in = block();
    std::vector<std::uint8_t> out(SAMPLES * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            engine::encodeSamples(in.data(), SAMPLES, engine::SampleDescription::int16, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(EncoderInt16);

void LibsamplerateShort(benchmark::State& state)
{
    const std::vector<float> in = block();
    std::vector<short> out(SAMPLES);
    for (auto _ : state) {
        src_float_to_short_array(in.data(), out.data(), SAMPLES);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(LibsamplerateShort);

void EncoderInt24(benchmark::State& state)
{
    const std::vector<float> in = block();
    std::vector<std::uint8_t> out(SAMPLES * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            engine::encodeSamples(in.data(), SAMPLES, engine::SampleDescription::int24, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(EncoderInt24);

void LibsamplerateInt(benchmark::State& state)
{
    const std::vector<float> in = block();
    std::vector<int> out(SAMPLES);
    for (auto _ : state) {
        src_float_to_int_array(in.data(), out.data(), SAMPLES);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(LibsamplerateInt);

} // namespace
