#pragma once
// Files and helpers shared by the media tests: float WAV files whose samples are a known function of
// (channel, frame), a polling wait, and a per-thread allocation counter.

#include "engine/media/MediaManager.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace engine::test {

// Exactly representable in a float WAV, different per channel and frame, never 0 for frames ≥ 1.
inline float sampleValue(std::uint32_t channel, std::uint64_t frame) {
    return float((frame * 31 + channel * 7) % 2000 + 1) / 2048.0f;
}

inline dsp::test::Bytes floatFrames(std::uint32_t channels, std::uint64_t first, std::uint64_t count) {
    dsp::test::Bytes b(std::size_t(count * channels * 4));
    for (std::uint64_t i = 0; i < count; ++i)
        for (std::uint32_t c = 0; c < channels; ++c) {
            float v = sampleValue(c, first + i);
            std::memcpy(&b[std::size_t((i * channels + c) * 4)], &v, 4);
        }
    return b;
}

inline void writeFloatWav(const std::string& path, std::uint32_t channels, std::uint64_t frames) {
    dsp::test::WavSpec spec;
    spec.tag = 3;
    spec.bits = 32;
    spec.channels = std::uint16_t(channels);
    dsp::test::writeFile(path, dsp::test::wavBytes(spec, floatFrames(channels, 0, frames)));
}

inline bool waitFor(const std::function<bool()>& condition, int millis = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Operator-new calls made by the calling thread so far (replaced global operator new in the test program).
std::uint64_t threadAllocationCount();
// The next operator-new call for exactly `size` bytes, on any thread, throws std::bad_alloc (once).
void failNextAllocationOfSize(std::size_t size);
// Whether that failure has not happened yet.
bool allocationFailurePending();

} // namespace engine::test
