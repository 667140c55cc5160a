// WaveSampleFile against libsndfile's sf_writef_float: one file of 256 blocks of 1024 stereo frames (a 5.5 s
// render) created, written and finished per iteration, in 16-bit, 24-bit and 32-bit float, into the system's
// temp folder (removed afterwards). Report MB/s of float input; compare ratios, the machine is shared.

#include "engine/file/WaveSampleFile.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kFrames = 1024;
constexpr int kBlocks = 256;

const std::vector<float>& frames() {
    static const std::vector<float> data = [] {
        std::vector<float> v(2 * kFrames);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = 0.8f * std::sin(float(i) * 0.013f);
        return v;
    }();
    return data;
}

std::string path() {
    return (std::filesystem::temp_directory_path() / ("quonta-wave-bench-" + std::to_string(::getpid()) + ".wav"))
        .string();
}

void bytes(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kBlocks * kFrames * 2 * std::int64_t(sizeof(float)));
}

void ours(benchmark::State& state) {
    const std::string file = path();
    engine::SampleDescription description;
    description.bitDepth = engine::SampleDescription::AudioBitDepth(state.range(0));
    description.channelCount = 2;
    description.sampleRate = 48000;
    for (auto _ : state) {
        engine::WaveSampleFile wav;
        wav.open(file, description);
        for (int b = 0; b < kBlocks; ++b)
            wav.writeFrames(frames().data(), kFrames);
        wav.close();
    }
    std::remove(file.c_str());
    bytes(state);
}

void libsndfile(benchmark::State& state) {
    const std::string file = path();
    const int formats[] = {0, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, 0, SF_FORMAT_FLOAT};
    for (auto _ : state) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | formats[state.range(0)];
        SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
        if (!sf) {
            state.SkipWithError(sf_strerror(nullptr));
            break;
        }
        for (int b = 0; b < kBlocks; ++b)
            sf_writef_float(sf, frames().data(), kFrames);
        sf_close(sf);
    }
    std::remove(file.c_str());
    bytes(state);
}

// Codes: 1 16-bit, 2 24-bit, 4 float.
BENCHMARK(ours)->Arg(1)->Arg(2)->Arg(4)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(libsndfile)->Arg(1)->Arg(2)->Arg(4)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
