// Interleaved engine block to port buffers (the device's writeOutput) and
// back (readInput), 2 and 16 channels at 64 and 256 frames: the device's
// kernels, VOLK's complex deinterleave/interleave (stereo only), and a plain
// frame-major loop.

#include <benchmark/benchmark.h>
#include <volk/volk.h>

#include <cstdint>
#include <vector>

#include "tmo/hardware/JackChannelCopy.h"

namespace {

namespace copy = tmo::preferences::jack_copy;

// Holds one interleaved block and one separate vector per channel. The to and from lists point at
// the same port storage, once writable and once const, because the two copy directions take
// differently qualified pointer arrays.
struct Buffers {
    Buffers(uint32_t channels, uint32_t frames)
        : channels(channels), frames(frames), interleaved(size_t(channels) * frames), ports(channels)
    {
        for (size_t i = 0; i < interleaved.size(); ++i) {
            // The ramp restarts every 977 samples and stays below 1: sample 976 is 976/977 and
            // sample 977 is 0 again.
            interleaved[i] = float(i % 977) / 977.0f;
        }
        for (auto& port : ports) {
            port.assign(frames, 0.25f);
            // Taken after assign has sized the port, since a later reallocation of that vector
            // would leave both pointers dangling.
            to.push_back(port.data());
            from.push_back(port.data());
        }
    }
    uint32_t channels, frames;
    std::vector<float> interleaved;
    std::vector<std::vector<float>> ports;
    std::vector<float*> to;
    std::vector<const float*> from;
};

// Gives four rows; range(0) is the channel count and range(1) the frame count, and the code that
// builds Buffers relies on that order.
void args(benchmark::internal::Benchmark* b)
{
    for (int channels : {2, 16}) {
        for (int frames : {64, 256}) {
            b->Args({channels, frames});
        }
    }
}

void stereoArgs(benchmark::internal::Benchmark* b)
{
    for (int frames : {64, 256}) {
        // The fixed 2 keeps the frame count at range(1), where the VOLK benchmarks read it.
        b->Args({2, frames});
    }
}

// Engine to ports, as the device writes its outputs.
void WriteOutputDevice(benchmark::State& state)
{
    Buffers b(uint32_t(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) {
        copy::fromInterleavedAll(b.interleaved.data(), b.channels, b.to.data(), b.frames);
        // Makes the compiler treat the port memory as read here, so that the stores of a pass
        // cannot be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * b.channels * b.frames);
}

void WriteOutputPlainLoop(benchmark::State& state)
{
    Buffers b(uint32_t(state.range(0)), uint32_t(state.range(1)));
    std::vector<float*> to(b.channels);
    for (uint32_t c = 0; c < b.channels; ++c) {
        to[c] = b.ports[c].data();
    }
    for (auto _ : state) {
        const float* in = b.interleaved.data();
        for (uint32_t f = 0; f < b.frames; ++f) {
            for (uint32_t c = 0; c < b.channels; ++c) {
                // With 16 channels, frame 2 of channel 3 comes from in[2 * 16 + 3], element 35.
                to[c][f] = in[f * b.channels + c];
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * b.channels * b.frames);
}

void WriteOutputVolk(benchmark::State& state)
{
    Buffers b(2, uint32_t(state.range(1)));
    for (auto _ : state) {
        // Each left/right pair is read as one complex number: the real part goes to port 0, the
        // imaginary part to port 1. The count is in complex points, so it is frames and not frames
        // * 2.
        volk_32fc_deinterleave_32f_x2(b.ports[0].data(), b.ports[1].data(),
                                      reinterpret_cast<const lv_32fc_t*>(b.interleaved.data()), b.frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * b.frames);
}

// Ports to engine, as the device reads its inputs.
void ReadInputDevice(benchmark::State& state)
{
    Buffers b(uint32_t(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) {
        copy::toInterleavedAll(b.from.data(), b.interleaved.data(), b.channels, b.frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * b.channels * b.frames);
}

void ReadInputPlainLoop(benchmark::State& state)
{
    Buffers b(uint32_t(state.range(0)), uint32_t(state.range(1)));
    std::vector<const float*> from(b.channels);
    for (uint32_t c = 0; c < b.channels; ++c) {
        from[c] = b.ports[c].data();
    }
    for (auto _ : state) {
        float* out = b.interleaved.data();
        for (uint32_t f = 0; f < b.frames; ++f) {
            for (uint32_t c = 0; c < b.channels; ++c) {
                // The same index as in WriteOutputPlainLoop, now on the writing side.
                out[f * b.channels + c] = from[c][f];
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * b.channels * b.frames);
}

void ReadInputVolk(benchmark::State& state)
{
    Buffers b(2, uint32_t(state.range(1)));
    for (auto _ : state) {
        volk_32f_x2_interleave_32fc(reinterpret_cast<lv_32fc_t*>(b.interleaved.data()), b.ports[0].data(),
                                    b.ports[1].data(), b.frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * b.frames);
}

BENCHMARK(WriteOutputDevice)->Apply(args);
BENCHMARK(WriteOutputPlainLoop)->Apply(args);
// Takes stereoArgs because the function ignores range(0): a 16-channel row would still copy two
// channels under a 16-channel label.
BENCHMARK(WriteOutputVolk)->Apply(stereoArgs);
BENCHMARK(ReadInputDevice)->Apply(args);
BENCHMARK(ReadInputPlainLoop)->Apply(args);
BENCHMARK(ReadInputVolk)->Apply(stereoArgs);

} // namespace

BENCHMARK_MAIN();
