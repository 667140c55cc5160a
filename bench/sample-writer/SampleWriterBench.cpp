// The background sample writer against the libraries a recorder could use
// instead, on the same frames:
// - WriterThread: 2,621,440 stereo frames (a minute at 44.1 kHz) handed to
//   writeFrames in 512-frame blocks, written by the "Sample writer" thread as
//   24-bit WAV, waited for; against sf_writef_float (PCM_24) writing the same
//   frames from interleaved blocks. Reported as frames per second.
// - Producer: one 512-frame stereo block into writeFrames (a Write task every
//   eighth block, its pooled copies included) against jack_ringbuffer_write
//   of the same interleaved block. The writer thread drains to /dev/null.
// The machine is shared: compare the ratios, not the figures.

#include <benchmark/benchmark.h>
#include <jack/ringbuffer.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/core/SmallObjectPools.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/recording/SampleBackgroundWriter.h"

namespace {

constexpr uint32_t kBlock = 512;
constexpr int kBlocks = 5120;

engine::AudioBuffer* block()
{
    static engine::AudioBuffer* buffer = [] {
        engine::AudioBuffer* b = engine::AudioBuffer::create(kBlock, 2);
        b->layout = 2;
        for (uint32_t i = 0; i < 2 * kBlock; ++i) {
            b->samples()[i] = 0.8f * std::sin(float(i) * 0.013f);
        }
        return b;
    }();
    return buffer;
}

std::string path()
{
    return (std::filesystem::temp_directory_path() / ("quonta-sample-writer-bench-" + std::to_string(::getpid()) + ".wav"))
        .string();
}

engine::SampleDescription stereo24()
{
    engine::SampleDescription d;
    d.bitDepth = engine::SampleDescription::int24;
    d.channelCount = 2;
    d.sampleRate = 44100;
    return d;
}

void framesPerSecond(benchmark::State& state)
{
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * kBlocks * kBlock, benchmark::Counter::kIsRate);
}

void WriterThread(benchmark::State& state)
{
    const std::string file = path();
    tmo::core::SampleBackgroundWriter writer;
    for (auto _ : state) {
        writer.startWriting(base::core::String(file), stereo24(), false, 0, 0);
        for (int b = 0; b < kBlocks; ++b) {
            writer.writeFrames(*block(), 0, kBlock);
        }
        writer.stopWriting();
        tmo::core::SampleBackgroundWriter::waitForPendingTasks();
    }
    std::remove(file.c_str());
    framesPerSecond(state);
}

void Libsndfile(benchmark::State& state)
{
    const std::string file = path();
    for (auto _ : state) {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
        if (sf == nullptr) {
            state.SkipWithError(sf_strerror(nullptr));
            break;
        }
        for (int b = 0; b < kBlocks; ++b) {
            sf_writef_float(sf, block()->samples(), kBlock);
        }
        sf_close(sf);
    }
    std::remove(file.c_str());
    framesPerSecond(state);
}

void ProducerWriteFrames(benchmark::State& state)
{
    tmo::core::SampleBackgroundWriter writer;
    writer.startWriting(base::core::String("/dev/null"), stereo24(), false, 0, 0);
    int blocks = 0;
    for (auto _ : state) {
        writer.writeFrames(*block(), 0, kBlock);
        // Keeps the pool from growing while the writer thread lags.
        if (++blocks % 4096 == 0) {
            state.PauseTiming();
            tmo::core::SampleBackgroundWriter::waitForPendingTasks();
            state.ResumeTiming();
        }
    }
    writer.stopWriting();
    tmo::core::SampleBackgroundWriter::waitForPendingTasks();
}

void ProducerJackRingbuffer(benchmark::State& state)
{
    constexpr size_t bytes = kBlock * 2 * sizeof(float);
    jack_ringbuffer_t* ring = jack_ringbuffer_create(64 * bytes);
    for (auto _ : state) {
        if (jack_ringbuffer_write_space(ring) < bytes) {
            jack_ringbuffer_reset(ring);
        }
        benchmark::DoNotOptimize(
            jack_ringbuffer_write(ring, reinterpret_cast<const char*>(block()->samples()), bytes));
    }
    jack_ringbuffer_free(ring);
}

BENCHMARK(WriterThread)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Libsndfile)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ProducerWriteFrames)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ProducerJackRingbuffer)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    base::core::initSmallObjectPools(1024, 1024, 1024, 4096, 4096, 1024);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
