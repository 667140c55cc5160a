#pragma once

// Sample files for the sampler's tests: a float WAV written with libsndfile
// and opened through the media manager with its thread stopped, so every
// block request loads at once.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sndfile.h>

#include "base/core/String.h"
#include "dsp/AudioDecoderMethod.h"
#include "engine/media/MediaManager.h"
#include "support/TempDir.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/sampling/SamplerResourceData.h"

namespace tmo::sampler_test {

constexpr double kPi = 3.14159265358979323846;

// Outside an engine no node holds the nodes a test makes: they go with this,
// declared after their objects so that it goes first (holders listed first).
struct NodesOfTest {
    std::vector<core::EngineObject*> objects;
    ~NodesOfTest()
    {
        for (core::EngineObject* object : objects) {
            delete object->takeNode();
        }
    }
};

inline std::string writeWave(const std::string& path, int rate, int channels, int64_t frames,
                             const std::function<float(int channel, int64_t frame)>& value)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[std::size_t(i) * std::size_t(channels) + std::size_t(c)] = value(c, i);
        }
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

// One opened sample; the handle holds the fixture's reference.
struct OpenedSample {
    engine::MedaItem* handle = nullptr;

    OpenedSample(const std::string& path)
    {
        engine::MediaQueue::instance().setRunning(false);
        handle = engine::MediaManager::requestOpenSample(base::core::String(path.c_str()), 0,
                                                         dsp::AudioDecoderMethod::getRegisteredMethods()[0]);
    }
    ~OpenedSample() { handle->releaseReference(); }
    OpenedSample(const OpenedSample&) = delete;
    OpenedSample& operator=(const OpenedSample&) = delete;
};

// Resource data over `handle` (one reference of its own), playing the whole
// file with keytrack 1; the caller holds one reference.
inline core::SingleSampleResourceData* makeData(engine::MedaItem* handle, double seconds, int rootKey = 69)
{
    auto* data = new core::SingleSampleResourceData();
    data->incrementRefCount();
    if (handle != nullptr) {
        handle->addReference();
        data->sample = handle;
    }
    data->sampleEnd = seconds;
    data->loopEnd = seconds;
    data->keytrack = 1.0;
    data->rootKey = rootKey;
    return data;
}

// The level of `frequency` in `x` (interleaved stereo, channel 0), as an
// amplitude: a Goertzel filter over frames [from, to) with a Hann window.
inline double toneAmplitude(const std::vector<float>& x, std::size_t from, std::size_t to, double frequency,
                            double rate)
{
    const std::size_t n = to - from;
    const double w = 2 * kPi * frequency / rate;
    double re = 0;
    double im = 0;
    double windowSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n));
        const double v = double(x[2 * (from + i)]) * hann;
        re += v * std::cos(w * double(i));
        im -= v * std::sin(w * double(i));
        windowSum += hann;
    }
    return 2 * std::sqrt(re * re + im * im) / windowSum;
}

} // namespace tmo::sampler_test
