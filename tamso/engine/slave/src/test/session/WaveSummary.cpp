/*
 * Measures an audio file in one pass and turns the figures into text. summariseWave fills a
 * WaveSummary, which silent() and describeWave then only read. A file that can't be opened leaves
 * readable false and error set, and describeWave prints that one line and stops. A single
 * threshold decides silence for the flag, the level text and the grouping of channels.
 */
#include "WaveSummary.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tmo::test {

namespace {

constexpr double SILENCE = 1e-6; // -120 dBFS

std::string formatName(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
        return "unknown";
    }
    return info.name;
}

std::string decibels(double level)
{
    // Also keeps zero away from log10. A channel with one short click can show a peak in dBFS and
    // still a silent RMS.
    if (level < SILENCE) {
        return "silent";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

std::string channelLine(const WaveSummary::Channel& channel)
{
    char linear[32];
    std::snprintf(linear, sizeof linear, "%.4f", channel.peak);
    return "peak " + decibels(channel.peak) + " (" + linear + "), RMS " + decibels(channel.rms);
}

} // namespace

bool WaveSummary::silent() const
{
    // True as well when there are no channels, as after a failed open; readable tells the two
    // apart.
    return std::all_of(channels.begin(), channels.end(), [](const Channel& c) { return c.peak < SILENCE; });
}

WaveSummary summariseWave(const std::string& path)
{
    WaveSummary summary;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // With no handle to ask, libsndfile reports the error of the failed open through null.
        summary.error = sf_strerror(nullptr);
        return summary;
    }
    summary.readable = true;
    // The container type and the sample encoding share one integer, so each is masked out and
    // looked up separately.
    summary.format = formatName(info.format & SF_FORMAT_TYPEMASK) + ", " + formatName(info.format & SF_FORMAT_SUBMASK);
    summary.channelCount = info.channels;
    summary.sampleRate = info.samplerate;
    summary.channels.resize(std::size_t(std::max(info.channels, 0)));
    std::vector<double> squares(summary.channels.size(), 0.0);
    std::vector<float> block(std::size_t(4096) * summary.channels.size());
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), 4096);
        if (got <= 0) {
            break;
        }
        for (sf_count_t f = 0; f < got; ++f) {
            for (std::size_t c = 0; c < summary.channels.size(); ++c) {
                // Samples are interleaved: in stereo, frame 3 of channel 1 is at 3 * 2 + 1 = 7.
                const double v = block[std::size_t(f) * summary.channels.size() + c];
                summary.channels[c].peak = std::max(summary.channels[c].peak, std::fabs(v));
                squares[c] += v * v;
            }
        }
        summary.frames += got;
    }
    sf_close(file);
    for (std::size_t c = 0; c < summary.channels.size(); ++c) {
        // Samples 0.5 and -0.5 sum to 0.5 in squares, giving sqrt(0.5 / 2) = 0.5; a file without
        // frames gets 0 instead of a division by zero.
        summary.channels[c].rms = summary.frames > 0 ? std::sqrt(squares[c] / double(summary.frames)) : 0.0;
    }
    return summary;
}

std::string describeWave(const std::string& name, const WaveSummary& summary, const std::string& indent)
{
    std::ostringstream text;
    if (!summary.readable) {
        text << indent << name << ": not readable (" << summary.error << ")\n";
        return text.str();
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s",
                  summary.sampleRate > 0 ? double(summary.frames) / summary.sampleRate : 0.0);
    text << indent << name << ": " << summary.format << ", " << summary.channelCount << " channels, "
         << summary.sampleRate << " Hz, " << summary.frames << " frames (" << seconds << ")\n";
    const std::size_t n = summary.channels.size();
    for (std::size_t c = 0; c < n;) {
        std::size_t end = c + 1;
        if (summary.channels[c].peak < SILENCE) {
            while (end < n && summary.channels[end].peak < SILENCE) {
                ++end;
            }
        }
        // c counts from 0 and end is one past the run, so end is already the last channel's number
        // counted from 1: c = 2, end = 6 prints "channels 3-6".
        text << indent << "  channel" << (end - c > 1 ? "s " : " ") << c + 1;
        if (end - c > 1) {
            text << "-" << end;
        }
        text << ": " << (summary.channels[c].peak < SILENCE ? "silent" : channelLine(summary.channels[c])) << "\n";
        c = end;
    }
    return text.str();
}

} // namespace tmo::test
