#pragma once

// Test support: what a rendered audio file holds, for a person to read: its
// format and length and, per channel, its peak and RMS level. Read with
// libsndfile, so any file it reads will do.

#include <cstdint>
#include <string>
#include <vector>

namespace tmo::test {

struct WaveSummary {
    struct Channel {
        double peak = 0; // largest magnitude, full scale 1
        double rms = 0;
    };
    bool readable = false;
    std::string error;  // why not, when not readable
    std::string format; // "WAV (Microsoft), 32 bit float"
    int channelCount = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    std::vector<Channel> channels;

    // No channel reaches -120 dBFS.
    bool silent() const;
};

WaveSummary summariseWave(const std::string& path);

// A few lines, each starting with `indent`: the file's name, format and
// length, then its channels' levels (runs of silent channels as one line).
std::string describeWave(const std::string& name, const WaveSummary& summary, const std::string& indent);

} // namespace tmo::test
