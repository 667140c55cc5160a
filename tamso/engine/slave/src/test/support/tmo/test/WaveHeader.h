#pragma once

// Test support: what a rendered wave file's header says, read from its RIFF
// chunks, and a file's bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace tmo::test {

struct WaveHeader {
    std::string magic; // the first four bytes ("RIFF" once the file is finished)
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t sampleRate = 0;
    int64_t frames = -1; // the data chunk's frames; -1 without one
    // The warp-marker chunk's markers, in order.
    struct WarpMarker {
        double beats;
        double seconds;
    };
    std::vector<WarpMarker> warpMarkers;
};

// Fields stay at their defaults where the bytes hold no such chunk.
WaveHeader readWaveHeader(const std::vector<uint8_t>& bytes);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);

} // namespace tmo::test
