// The background time-stretch engine and its workers driven by outside
// values: the clip's warp flags, the look-ahead, the start and end positions,
// the onsets of its onset timeline (any 32.32 seconds), and per block its
// length, the seconds per beat, the pitch, the gains and the pan, over small
// float WAV files at three rates in mono and stereo; then the
// grid boundaries of the engine's reader. The engine never reads or writes
// outside its ring, never leaves a block half written, and every search ends.

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dsp/AudioDecoderMethod.h"
#include "engine/core/Context.h"
#include "engine/media/MediaManager.h"
#include "tmo/timestretch/BackgroundProcessingTimeStretchEngine.h"

namespace {

using tmo::core::BackgroundProcessingTimeStretchEngine;

std::vector<engine::MedaItem*>& samples()
{
    static std::vector<engine::MedaItem*> opened;
    return opened;
}

tmo::core::StretchTaskRunner offline{nullptr, true, 256};

// The clip's onset timeline.
struct Onsets final : tmo::core::OnsetList {
    std::vector<int64_t> times;
    std::size_t getOnsetCount() const noexcept override { return times.size(); }
    int64_t getOnsetTime(std::size_t index) const noexcept override { return times[index]; }
};

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/quonta-fuzz-time-stretch-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 0;
    }
    int n = 0;
    for (uint32_t rate : {44100u, 48000u, 96000u}) {
        for (uint16_t channels : {uint16_t(1), uint16_t(2)}) {
            const std::string path = std::string(folder) + "/" + std::to_string(n++) + ".wav";
            quonta::fuzz::writeFloatWave(path, rate, channels, 70000, 0.05);
            samples().push_back(engine::MediaManager::requestOpenSample(
                base::core::String(path.c_str()), 0, dsp::AudioDecoderMethod::getRegisteredMethods()[0]));
            // The files are read now (no media thread runs): they can go.
            std::remove(path.c_str());
        }
    }
    std::remove(folder);
    tmo::core::StretchTaskRunner::install(&offline);
    // The samples close when the process ends (nothing is left for the leak
    // check).
    std::atexit([] {
        for (engine::MedaItem* sample : samples()) {
            sample->releaseReference();
        }
        samples().clear();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (samples().empty()) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    quonta::fuzz::ByteReader in{data, size};
    engine::MedaItem* sample = samples()[in.take<uint8_t>() % samples().size()];
    const uint16_t flags = in.take<uint16_t>();
    const float engineRate = (in.take<uint8_t>() & 1) != 0 ? 44100.0f : 48000.0f;
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine(
        new BackgroundProcessingTimeStretchEngine(engineRate));
    engine->setLookahead(int32_t(in.take<uint16_t>()));
    engine->setAlgorithm(int32_t(flags >> 8 & 0xF), int32_t(flags >> 6 & 3));
    engine->setSample(sample, (flags & 1) != 0, finiteOr(in.take<float>(), 1.0f), finiteOr(in.take<float>(), 0.0f));
    const double start = in.take<double>();
    engine->setPlayPosition(std::isfinite(start) ? std::fmod(start, 10.0) : 0.0, 0);
    Onsets onsets;
    for (uint8_t n = in.take<uint8_t>() % 64; n > 0 && !in.done(); --n) {
        onsets.times.push_back(in.take<int64_t>());
    }
    engine->setTransientSettings(&onsets, int32_t(flags >> 4 & 3), int32_t(flags >> 12 & 0xF), (flags & 2) != 0);

    engine::Context context;
    context.chunkLength = 256;
    context.sampleRate = engineRate;
    context.advancing = true;
    static const double tempo = 120.0;
    context.tempo = &tempo;
    context.secondsPerBeat = 0.5;
    std::vector<float> out(512 + 2, 0.0f);
    for (int block = 0; block < 48 && !in.done(); ++block) {
        context.chunkCount = uint64_t(block) + 1;
        context.advancePerSample = int64_t(in.take<uint32_t>() >> 8);
        context.chunkAdvance = context.advancePerSample * 256;
        const uint8_t from = in.take<uint8_t>();
        const uint8_t to = in.take<uint8_t>();
        const uint32_t a = std::min(from, to);
        const uint32_t b = std::max<uint32_t>(std::max(from, to), a);
        engine->setPlayPosition(0, finiteOr(in.take<float>(), 0.0f));
        engine->setExpression(2 + (in.take<uint8_t>() % 12), finiteOr(in.take<float>(), 0.0f),
                              finiteOr(in.take<float>(), 0.0f));
        if ((in.take<uint8_t>() & 15) == 0) {
            engine->setEndTime(finiteOr(in.take<float>(), 0.0f));
        }
        out[512] = out[513] = 12345.0f;
        engine->process(&context, out.data(), a, b, (block & 1) != 0);
        if (out[512] != 12345.0f || out[513] != 12345.0f) {
            std::abort(); // wrote past the block
        }
    }
    engine->stop(&context);
    engine->stop(nullptr);

    // The grid boundaries of any tempo, speed and distance end.
    auto reader = std::make_unique<BackgroundProcessingTimeStretchEngine::Reader>();
    reader->reset(nullptr, false, 0, 1 + in.take<uint8_t>() % 4);
    reader->blockBeatTime = in.take<int64_t>();
    reader->beatsPerFrame = in.take<int64_t>();
    reader->speed = in.take<int64_t>();
    const int64_t position = in.take<int64_t>();
    const int64_t after = in.take<int64_t>();
    const int64_t boundary = reader->nextBoundary(position, after, in.take<int32_t>() & 0xFFFF);
    if (boundary != tmo::core::TimeStretchReader::NO_BOUNDARY && boundary <= after) {
        std::abort();
    }
    return 0;
}
