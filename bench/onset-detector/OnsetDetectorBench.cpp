// Onset detection over 60 s of 48 kHz mono (quiet noise with a burst every half second), in seconds of audio
// per second ("x real time" = items_per_second / 48000):
//   OnsetDetector        our plug-in, block 65536 (its preferred size), step = block
//   PercussionOnsets     the SDK examples' frequency-domain plug-in, block 1024, step 512, through the input-
//                        domain adapter
//   AubioOnset           aubio's default onset method, window 1024, hop 512
// Each run also counts the onsets found, so no detector is measured doing nothing.

#include <aubio/aubio.h>
#include <benchmark/benchmark.h>
#include <vamp-hostsdk/PluginLoader.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kFrames = std::size_t(kRate) * 60;

const std::vector<float>& minute() {
    static const std::vector<float> signal = [] {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> s(kFrames);
        for (float& x : s)
            x = 0.01f * uniform(random);
        for (std::size_t start = kRate / 4; start + 4800 < kFrames; start += kRate / 2)
            for (std::size_t j = 0; j < 4800; ++j)
                s[start + j] += 0.8f * float(std::exp(-double(j) / 800.0)) * uniform(random);
        return s;
    }();
    return signal;
}

std::unique_ptr<Vamp::Plugin> load(const char* key) {
    static const bool pathSet = setenv("VAMP_PATH", QUONTA_BENCH_VAMP_PATH, 1) == 0;
    (void)pathSet;
    std::unique_ptr<Vamp::Plugin> plugin(Vamp::HostExt::PluginLoader::getInstance()->loadPlugin(
        key, float(kRate), Vamp::HostExt::PluginLoader::ADAPT_ALL_SAFE));
    if (!plugin)
        throw std::runtime_error(std::string("cannot load ") + key);
    return plugin;
}

// Runs a plug-in over the minute in blocks of `block` frames `step` apart; returns the features of output 0.
std::size_t runPlugin(Vamp::Plugin& plugin, std::size_t block, std::size_t step) {
    const std::vector<float>& signal = minute();
    std::vector<float> buffer(block);
    const float* channels[] = {buffer.data()};
    std::size_t count = 0;
    for (std::size_t q = 0; q < signal.size(); q += step) {
        const std::size_t n = std::min(block, signal.size() - q);
        std::copy(signal.begin() + std::ptrdiff_t(q), signal.begin() + std::ptrdiff_t(q + n), buffer.begin());
        std::fill(buffer.begin() + std::ptrdiff_t(n), buffer.end(), 0.0f);
        count += plugin.process(channels, Vamp::RealTime::frame2RealTime(long(q), kRate))[0].size();
    }
    count += plugin.getRemainingFeatures()[0].size();
    return count;
}

void OnsetDetector(benchmark::State& state) {
    minute();
    std::unique_ptr<Vamp::Plugin> plugin = load("onset-detector:OnsetDetector");
    std::size_t onsets = 0;
    for (auto _ : state) {
        if (!plugin->initialise(1, 65536, 65536))
            state.SkipWithError("initialise refused");
        onsets = runPlugin(*plugin, 65536, 65536);
    }
    state.counters["onsets"] = double(onsets);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kFrames));
}

void PercussionOnsets(benchmark::State& state) {
    minute();
    std::size_t onsets = 0;
    for (auto _ : state) {
        // A fresh instance per run: the example plug-in keeps its history otherwise.
        std::unique_ptr<Vamp::Plugin> plugin = load("vamp-example-plugins:percussiononsets");
        if (!plugin->initialise(1, 512, 1024))
            state.SkipWithError("initialise refused");
        onsets = runPlugin(*plugin, 1024, 512);
    }
    state.counters["onsets"] = double(onsets);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kFrames));
}

void AubioOnset(benchmark::State& state) {
    const std::vector<float>& signal = minute();
    const uint_t hop = 512;
    std::size_t onsets = 0;
    for (auto _ : state) {
        aubio_onset_t* onset = new_aubio_onset("default", 1024, hop, kRate);
        fvec_t* input = new_fvec(hop);
        fvec_t* output = new_fvec(1);
        onsets = 0;
        for (std::size_t q = 0; q + hop <= signal.size(); q += hop) {
            std::copy(signal.begin() + std::ptrdiff_t(q), signal.begin() + std::ptrdiff_t(q + hop), input->data);
            aubio_onset_do(onset, input, output);
            onsets += output->data[0] != 0.0f;
        }
        del_fvec(output);
        del_fvec(input);
        del_aubio_onset(onset);
    }
    state.counters["onsets"] = double(onsets);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kFrames));
}

BENCHMARK(OnsetDetector)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(PercussionOnsets)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(AubioOnset)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
