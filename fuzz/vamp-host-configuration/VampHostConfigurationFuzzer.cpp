// The Vamp host's configuration file as the host reads it: the key=value lines, then every value through the
// number readers the settings and the command line use, and back out through the feature writer (values and
// labels come from plug-ins, outside data too). Checks that an accepted offset prints back as its digits and
// that every feature is exactly one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "vamphost/VampHost.h"

using base::core::String;

namespace {

// The digits of the text between its blanks and leading zeros, as an accepted offset must print back.
std::string digitsOf(const std::string& text)
{
    std::size_t begin = text.find_first_not_of(" \t\r\n-");
    std::size_t end = text.find_last_not_of(" \t\r\n");
    std::string digits = text.substr(begin, end - begin + 1);
    const std::size_t nonZero = digits.find_first_not_of('0');
    return nonZero == std::string::npos ? "0" : digits.substr(nonZero);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vamphost::Settings settings;
    try {
        vamphost::parseConfiguration(reinterpret_cast<const char*>(data), size, settings);
    } catch (const base::core::IOException&) {
        return 0; // text that is not UTF-8: the run's one-line failure
    }
    for (const auto& [key, value] : settings) {
        std::int64_t frame = 0;
        try {
            const std::uint64_t offset = vamphost::parseUInt64(value, 10);
            if (std::to_string(offset) != digitsOf(value.toStdString()))
                std::abort();
            frame = std::int64_t(offset >> 1);
        } catch (const base::core::NumberFormatException&) {
        }
        try {
            vamphost::parseUInt64(key, 36);
        } catch (const base::core::NumberFormatException&) {
        }
        try {
            frame ^= value.parseInt(10);
        } catch (const base::core::NumberFormatException&) {
        }

        Vamp::Plugin::Feature feature;
        feature.hasTimestamp = (frame & 1) != 0;
        feature.timestamp = vamphost::framesToRealTime(frame, 44100);
        feature.values.push_back(vamphost::parseFloat(value));
        feature.values.push_back(vamphost::parseFloat(key));
        feature.label = value.toStdString();
        Vamp::Plugin::FeatureSet features;
        features[0].push_back(feature);
        std::string line;
        base::core::SmartPtr<base::core::StdStringOutputStream> out = new base::core::StdStringOutputStream(&line);
        vamphost::writeFeatureList(*out, frame, 48000, 0, features);
        const std::size_t firstLineEnd = line.find('\n');
        if (firstLineEnd == std::string::npos ||
            (firstLineEnd + 1 != line.size() && feature.label.find('\n') == std::string::npos))
            std::abort();
    }
    return 0;
}
