// The feature file: one text line per feature, and the time and number forms it and the log use.

#include "vamphost/VampHost.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vamphost {

Vamp::RealTime framesToRealTime(std::int64_t frame, std::uint32_t sampleRate) {
    if (sampleRate == 0)
        return Vamp::RealTime::zeroTime;
    if (frame < 0) {
        // The most negative frame has no positive twin; one frame less is off by far less than a nanosecond.
        const std::int64_t positive = frame == std::numeric_limits<std::int64_t>::min()
                                          ? std::numeric_limits<std::int64_t>::max()
                                          : -frame;
        return -framesToRealTime(positive, sampleRate);
    }
    const std::int64_t seconds = frame / sampleRate;
    const std::int64_t nanoseconds = (frame % sampleRate) * 1000000000 / sampleRate;
    return Vamp::RealTime(int(seconds), int(nanoseconds));
}

std::int64_t realTimeToFrame(const Vamp::RealTime& time, std::uint32_t sampleRate) {
    if (time < Vamp::RealTime::zeroTime)
        return -realTimeToFrame(-time, sampleRate);
    const double seconds = double(time.sec) + double(time.nsec) / 1000000000.0;
    return std::int64_t(seconds * double(sampleRate) + 0.5);
}

std::string formatTime(const Vamp::RealTime& time) {
    const bool negative = time.sec < 0 || (time.sec == 0 && time.nsec < 0);
    char text[40];
    std::snprintf(text, sizeof text, "%c%lld.%09lld", negative ? '-' : ' ', std::llabs((long long)time.sec),
                  std::llabs((long long)time.nsec));
    return text;
}

std::string formatValue(float value) {
    char text[256];
    std::snprintf(text, sizeof text, "%g", double(value));
    std::string result(text);
    if (result.find('.') == std::string::npos)
        result += ".0";
    return result;
}

void writeFeatureList(base::core::OutputStream& out, std::int64_t defaultFrame, std::uint32_t sampleRate,
                      int outputIndex, Vamp::Plugin::FeatureSet& features) {
    const Vamp::Plugin::FeatureList& list = features[outputIndex];
    if (list.empty())
        return;
    const Vamp::RealTime defaultTime = framesToRealTime(defaultFrame, sampleRate);
    std::string line;
    for (const Vamp::Plugin::Feature& feature : list) {
        line.clear();
        line += formatTime(feature.hasTimestamp ? feature.timestamp : defaultTime);
        if (feature.hasDuration) {
            line += ',';
            line += formatTime(feature.duration);
        }
        if (!feature.values.empty()) {
            line += ':';
            for (float value : feature.values)
                line += formatValue(value);
        }
        line += ' ';
        // The label's bytes up to its first zero byte, as the plug-in gave
        // them, but for line breaks: a feature is one line, so each CR or LF
        // becomes a space.
        const std::size_t labelStart = line.size();
        line.append(feature.label.c_str(), std::strlen(feature.label.c_str()));
        std::replace_if(line.begin() + std::ptrdiff_t(labelStart), line.end(),
                        [](char c) { return c == '\n' || c == '\r'; }, ' ');
        line += '\n';
        out.write(line.data(), line.size());
    }
}

} // namespace vamphost
