// Eight voices of a sample player per run of 256 frames, for each kernel
// family, the plain mono key (0) and the stereo key (8), at read rates 0.5,
// 1.06, 2 and 8 over a looped 10 s float WAV; against eight libsamplerate
// callback converters (SRC_SINC_MEDIUM_QUALITY) fed the same frames, with the
// ratio changed every block as a modulated pitch would. "voices" is the
// number of 48 kHz voices one core keeps up with.

#include <benchmark/benchmark.h>

#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/core/String.h"
#include "dsp/AudioDecoderMethod.h"
#include "engine/media/MediaManager.h"
#include "tmo/sampling/SamplePlayerVoice.h"
#include "tmo/sampling/SamplerResourceData.h"

namespace {

using tmo::common_atoms::SampleKernelInputs;
using tmo::common_atoms::SamplePlayerVoice;
using tmo::common_atoms::SampleZoneStart;

constexpr uint32_t kBlock = 256;
constexpr uint32_t kVoices = 8;
constexpr double kRate = 48000;
constexpr int64_t kFileFrames = 480000;

// Returns interleaved frames. Channel c turns at 0.01 + 0.003 * c radians per frame, so left and
// right differ; the second sine is common to both. The peak stays within 0.4 + 0.1 = 0.5.
std::vector<float> source(int channels)
{
    std::vector<float> samples(std::size_t(kFileFrames) * std::size_t(channels));
    for (int64_t i = 0; i < kFileFrames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[std::size_t(i) * std::size_t(channels) + std::size_t(c)] =
                float(0.4 * std::sin(double(i) * (0.01 + 0.003 * c)) + 0.1 * std::sin(double(i) * 0.7));
        }
    }
    return samples;
}

// Builds the WAV in memory, writes it out and opens it once per channel count; later runs get the
// cached pointer. channels indexes the three-slot cache directly, so it must stay below 3.
engine::MedaItem* openWave(int channels)
{
    static std::vector<engine::MedaItem*> opened(3, nullptr);
    if (opened[channels] != nullptr) {
        return opened[channels];
    }
    const std::vector<float> samples = source(channels);
    const uint32_t data = uint32_t(samples.size() * 4);
    std::vector<uint8_t> b;
    // Appends the low n bytes of v, lowest first, as RIFF needs: word(3, 2) gives 03 00.
    const auto word = [&](uint32_t v, int n) {
        for (int k = 0; k < n; ++k) {
            b.push_back(uint8_t(v >> (8 * k)));
        }
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36, plus the samples.
    word(36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    word(16, 4);
    // Format tag 3 is IEEE float, which goes with the 32 bits per sample written below.
    word(3, 2);
    word(uint32_t(channels), 2);
    word(uint32_t(kRate), 4);
    // Bytes per second, then bytes per frame: stereo gives 384000 and 8.
    word(uint32_t(kRate) * 4 * uint32_t(channels), 4);
    word(4 * uint32_t(channels), 2);
    word(32, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    word(data, 4);
    const auto* raw = reinterpret_cast<const uint8_t*>(samples.data());
    b.insert(b.end(), raw, raw + data);
    // The process id and the channel count keep parallel runs and the mono and stereo files apart.
    const std::string path = "/tmp/quonta-sampler-bench-" + std::to_string(getpid()) + "-" + std::to_string(channels) + ".wav";
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), file);
    std::fclose(file);
    engine::MediaQueue::instance().setRunning(false);
    opened[channels] = engine::MediaManager::requestOpenSample(base::core::String(path.c_str()), 0,
                                                              dsp::AudioDecoderMethod::getRegisteredMethods()[0]);
    std::remove(path.c_str());
    return opened[channels];
}

// Arguments: family, key (0 or 8), rate x 100.
void BM_SamplerVoices(benchmark::State& state)
{
    const uint32_t mode = uint32_t(state.range(0));
    const bool stereo = state.range(1) == 8;
    const double rate = double(state.range(2)) / 100.0;
    auto* data = new tmo::core::SingleSampleResourceData();
    // Held for the whole run and released at the end, after the voices that were started with it
    // are gone.
    data->incrementRefCount();
    engine::MedaItem* handle = openWave(stereo ? 2 : 1);
    handle->addReference();
    data->sample = handle;
    // In seconds, not frames: 480000 / 48000 = 10. The loop end takes the same value.
    data->sampleEnd = double(kFileFrames) / kRate;
    data->loopEnd = data->sampleEnd;
    data->loopMode = 1;
    data->keytrack = 1.0;
    data->rootKey = 60;
    std::vector<std::unique_ptr<SamplePlayerVoice>> voices;
    for (uint32_t v = 0; v < kVoices; ++v) {
        voices.emplace_back(new SamplePlayerVoice());
        SampleZoneStart start;
        // Equal to rootKey, so the key difference is zero and the pitch offset carries the read
        // rate.
        start.key = 60;
        start.mode = mode;
        start.startOffset = double(v) / kVoices;
        voices.back()->startZone(data, start, kRate);
    }
    // Rate as semitones: 0.5 gives -12, 2 gives 12 and 8 gives 36.
    const float semitones = float(12.0 * std::log2(rate));
    // The two values alternate by block. 0.01 semitone is a ratio of about 1.0006, close to the
    // 1.0005 step used for the libsamplerate converters.
    float pitch[2] = {semitones, semitones + 0.01f};
    const float zero = 0.0f;
    const float one = 1.0f;
    const float grain = 0.02f;
    std::vector<float> out(2 * kBlock);
    float position = 0;
    uint64_t block = 0;
    for (auto _ : state) {
        SampleKernelInputs in;
        in.pitchOffset = {&pitch[block & 1], 0};
        in.keyPitch = {&zero, 0};
        in.speedOrPosition = {&one, 0};
        in.grainSize = {&grain, 0};
        in.grainFactor = {&one, 0};
        in.grainJitter = {&zero, 0};
        // Starts false for each block and turns true once a voice reports true; the voices after
        // it are passed that state. The |= does not short-circuit, so every voice renders.
        bool sounded = false;
        for (auto& voice : voices) {
            sounded |= voice->render(false, 0, kBlock, out.data(), &position, in, sounded);
        }
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    // Seconds of voice audio made, divided by elapsed time through kIsRate. 100000 iterations make
    // 100000 * 8 * 256 / 48000 = 4267 s; done in 10 s, that is about 427 voices.
    state.counters["voices"] = benchmark::Counter(double(state.iterations()) * kVoices * kBlock / kRate,
                                                 benchmark::Counter::kIsRate);
    voices.clear();
    data->decrementRefCount();
}

// Read state of one converter. frames is borrowed and shared by all feeds, at counts frames rather
// than samples, and chunk owns the memory handed to libsamplerate, so it has to last until the
// next callback.
struct SrcFeed {
    const std::vector<float>* frames;
    int channels;
    std::size_t at;
    std::vector<float> chunk;
};

// libsamplerate calls this whenever it needs input. It always returns 512 frames, never 0, which
// would mean the end of the input.
long feed(void* context, float** data)
{
    auto& f = *static_cast<SrcFeed*>(context);
    const std::size_t frames = 512;
    const std::size_t total = f.frames->size() / std::size_t(f.channels);
    f.chunk.resize(frames * std::size_t(f.channels));
    for (std::size_t i = 0; i < frames; ++i) {
        // Wraps inside a chunk too, since 480000 is not a multiple of 512: from frame 479744, the
        // first 256 frames end the file and the other 256 come from its start.
        const std::size_t frame = (f.at + i) % total;
        for (int c = 0; c < f.channels; ++c) {
            f.chunk[i * std::size_t(f.channels) + std::size_t(c)] = (*f.frames)[frame * std::size_t(f.channels) + std::size_t(c)];
        }
    }
    f.at = (f.at + frames) % total;
    *data = f.chunk.data();
    return long(frames);
}

// Arguments: channels, rate x 100.
void BM_LibsamplerateVoices(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const double rate = double(state.range(1)) / 100.0;
    const std::vector<float> frames = source(channels);
    // Sized up front because each converter keeps the address of its feed; growing the vector
    // later would leave those pointers dangling.
    std::vector<SrcFeed> feeds(kVoices);
    std::vector<SRC_STATE*> converters;
    for (uint32_t v = 0; v < kVoices; ++v) {
        // Starts are 60000 frames apart, so the converters read different parts of the source.
        feeds[v] = SrcFeed{&frames, channels, std::size_t(v) * std::size_t(kFileFrames) / kVoices, {}};
        int error = 0;
        converters.push_back(src_callback_new(&feed, SRC_SINC_MEDIUM_QUALITY, channels, &error, &feeds[v]));
    }
    std::vector<float> out(std::size_t(channels) * kBlock);
    uint64_t block = 0;
    for (auto _ : state) {
        // libsamplerate's ratio is output over input, the inverse of the read rate: rate 2 gives
        // 0.5 on even blocks and about 0.49975 on odd ones.
        const double ratio = 1.0 / (rate * ((block & 1) != 0 ? 1.0005 : 1.0));
        for (SRC_STATE* converter : converters) {
            // Each converter overwrites out, so no mixing is timed here.
            src_callback_read(converter, ratio, kBlock, out.data());
        }
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.counters["voices"] = benchmark::Counter(double(state.iterations()) * kVoices * kBlock / kRate,
                                                 benchmark::Counter::kIsRate);
    for (SRC_STATE* converter : converters) {
        src_delete(converter);
    }
}

// 3 modes, 2 keys and 4 rates make 24 runs. Rates are in hundredths because benchmark arguments
// are integers.
void samplerArguments(benchmark::internal::Benchmark* b)
{
    for (int mode : {0, 1, 2}) {
        for (int key : {0, 8}) {
            for (int rate : {50, 106, 200, 800}) {
                b->Args({mode, key, rate});
            }
        }
    }
}

// Keep these rates equal to those in samplerArguments, so that each peer row has sampler rows to
// compare with.
void srcArguments(benchmark::internal::Benchmark* b)
{
    for (int channels : {1, 2}) {
        for (int rate : {50, 106, 200, 800}) {
            b->Args({channels, rate});
        }
    }
}

BENCHMARK(BM_SamplerVoices)->Apply(samplerArguments);
BENCHMARK(BM_LibsamplerateVoices)->Apply(srcArguments);

} // namespace

BENCHMARK_MAIN();
