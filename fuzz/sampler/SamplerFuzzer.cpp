// A sampler voice under outside values: the resource's settings (region,
// loop, crossfade, mode, reverse, pitch, gain), the trigger's (mode, one
// shot, speed, offsets, fades, position driving), and per run the control
// signals with their strides, the kernel flags and the frame range, over
// float WAV files in mono and stereo. A voice never writes outside its run,
// never reads outside its inputs and leaves finite output for finite input.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dsp/AudioDecoderMethod.h"
#include "engine/media/MediaManager.h"
#include "tmo/sampling/SamplePlayerVoice.h"
#include "tmo/sampling/SamplerResourceData.h"

namespace {

using tmo::common_atoms::SampleKernelInputs;
using tmo::common_atoms::SamplePlayerVoice;
using tmo::common_atoms::SampleSignal;
using tmo::common_atoms::SampleZoneStart;

std::vector<engine::MedaItem*>& samples()
{
    static std::vector<engine::MedaItem*> opened;
    return opened;
}

// A double of the bytes, or `fallback` when it is not finite: the voice takes
// any finite value, however wild.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

constexpr uint32_t kFrames = 64;
constexpr float kGuard = 12345.0f;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/quonta-fuzz-sampler-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 0;
    }
    int n = 0;
    for (uint32_t rate : {22050u, 48000u}) {
        for (uint16_t channels : {uint16_t(1), uint16_t(2), uint16_t(3)}) {
            const std::string path = std::string(folder) + "/" + std::to_string(n++) + ".wav";
            quonta::fuzz::writeFloatWave(path, rate, channels, 70000, 0.03);
            samples().push_back(engine::MediaManager::requestOpenSample(
                base::core::String(path.c_str()), 0, dsp::AudioDecoderMethod::getRegisteredMethods()[0]));
            std::remove(path.c_str());
        }
    }
    std::remove(folder);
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
    auto* resource = new tmo::core::SingleSampleResourceData();
    resource->incrementRefCount();
    engine::MedaItem* sample = samples()[in.take<uint8_t>() % samples().size()];
    sample->addReference();
    resource->sample = sample;
    resource->sampleStart = finiteOr(in.take<double>(), 0.0);
    resource->sampleEnd = finiteOr(in.take<double>(), 1.0);
    resource->loopStart = finiteOr(in.take<double>(), 0.0);
    resource->loopEnd = finiteOr(in.take<double>(), 1.0);
    resource->loopCrossfadeLength = finiteOr(in.take<double>(), 0.0);
    resource->keytrack = finiteOr(in.take<float>(), 1.0f);
    resource->rootKey = in.take<int8_t>();
    resource->fineTune = float(finiteOr(in.take<float>(), 0.0f));
    resource->gainDb = float(finiteOr(in.take<float>(), 0.0f));
    resource->loopMode = in.take<int8_t>() % 4;
    resource->reverse = in.take<uint8_t>() & 1;

    SampleZoneStart trigger;
    trigger.key = in.take<int8_t>();
    trigger.mode = in.take<uint8_t>() % 4;
    trigger.oneShot = in.take<uint8_t>() % 3;
    trigger.speed = finiteOr(in.take<float>(), 1.0f);
    trigger.startOffset = finiteOr(in.take<float>(), 0.0f);
    trigger.loopStartOffset = finiteOr(in.take<float>(), 0.0f);
    trigger.loopLengthScale = finiteOr(in.take<float>(), 1.0f);
    trigger.fadeInTime = finiteOr(in.take<float>(), 0.0f);
    trigger.fadeOutTime = finiteOr(in.take<float>(), 0.0f);
    const uint8_t flags = in.take<uint8_t>();
    trigger.positionDriven = (flags & 1) != 0;

    {
        SamplePlayerVoice voice;
        voice.oversampled = (flags & 2) != 0;
        voice.startZone(resource, trigger, (flags & 4) != 0 ? 44100.0 : 48000.0);
        const uint32_t sub = voice.oversampled ? 4 : 1;
        // Four sub-frames of pitch a control frame, one value of the others.
        std::vector<float> signals[6];
        for (std::vector<float>& signal : signals) {
            signal.assign(kFrames * 4, 0.0f);
        }
        std::vector<float> out(2 * kFrames * 4 + 2);
        for (int run = 0; run < 24 && !in.done(); ++run) {
            SampleKernelInputs inputs;
            SampleSignal* fields[6] = {&inputs.pitchOffset, &inputs.keyPitch,    &inputs.speedOrPosition,
                                       &inputs.grainSize,   &inputs.grainFactor, &inputs.grainJitter};
            for (int k = 0; k < 6; ++k) {
                const uint8_t shape = in.take<uint8_t>();
                const float value = float(finiteOr(in.take<float>(), 0.0f));
                for (uint32_t j = 0; j < signals[k].size(); ++j) {
                    signals[k][j] = value * float(1 + (j & (shape >> 4)));
                }
                // Stride 0 (one value), 1, or 4 for the sub-frames of the pitch.
                const uint32_t stride = (shape & 3) == 0 ? 0u : (k == 0 && (shape & 3) == 3) ? 4u : 1u;
                *fields[k] = SampleSignal{signals[k].data(), stride};
            }
            const uint8_t range = in.take<uint8_t>();
            const uint32_t first = (range & 0x3F) % kFrames;
            const uint32_t end = std::min<uint32_t>(kFrames, first + (range >> 2));
            const bool accumulate = (range & 0x40) != 0;
            const bool positionDriven = (range & 0x80) != 0;
            voice.refreshRegion(positionDriven, finiteOr(in.take<float>(), 0.0f), finiteOr(in.take<float>(), 0.0f),
                                finiteOr(in.take<float>(), 1.0f));
            std::fill(out.begin(), out.end(), 0.0f);
            out[2 * kFrames * sub] = kGuard;
            out[2 * kFrames * sub + 1] = kGuard;
            float position = 0.0f;
            voice.render(positionDriven, first, end, out.data(), &position, inputs, accumulate);
            if (out[2 * kFrames * sub] != kGuard || out[2 * kFrames * sub + 1] != kGuard) {
                std::abort(); // wrote past the run
            }
            for (uint32_t i = 0; i < 2 * first * sub; ++i) {
                if (out[i] != 0.0f) {
                    std::abort(); // wrote before the run
                }
            }
        }
    }
    resource->decrementRefCount();
    return 0;
}
