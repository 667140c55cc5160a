/*
 * Supports fuzz targets in two ways: it decides which fatal stops and failed assertions may pass,
 * and it writes seed and input files. The allow functions add message fragments to process-wide
 * lists, and the hooks they install search those lists by substring whenever the code under test
 * stops or asserts. Targets therefore declare their fragments before the first input runs. The
 * seed writers share one helper that throws on failure, while the input writers return false so
 * that a target can drop the input.
 */
#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/core/Assertions.h"
#include "base/core/String.h"

namespace quonta::fuzz {

namespace {

std::vector<std::string>& deliberateStops()
{
    // Allocated once and not deleted, so the list still exists if a hook runs while other statics
    // are being destroyed at exit.
    static auto* fragments = new std::vector<std::string>();
    return *fragments;
}

std::vector<std::string>& assertionReports()
{
    static auto* fragments = new std::vector<std::string>();
    return *fragments;
}

bool holdsAny(const base::core::String& message, const std::vector<std::string>& fragments)
{
    const std::string text = message.toStdString();
    for (const std::string& fragment : fragments) {
        if (text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

#ifdef QUONTA_FUZZING
void onFatalStop(const base::core::String& message)
{
    // Without a match this returns normally, leaving the stop to take its usual course.
    if (holdsAny(message, deliberateStops())) {
        throw DeliberateStop();
    }
}
#endif

int onFailedAssertion(const base::core::String&, const base::core::String& message, const char*, const char*, int,
                      bool* ignoreFlag)
{
    // With no fragments declared nothing matches, so every failed assertion aborts.
    if (!holdsAny(message, assertionReports())) {
        std::abort();
    }
    if (ignoreFlag != nullptr) {
        *ignoreFlag = true;
    }
    return 0;
}

void writeBytes(const std::string& folder, const std::string& name, const char* data, std::size_t size)
{
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

void allowDeliberateStops(std::initializer_list<const char*> messageFragments)
{
    // Fragments add up over calls. An empty one would match every message, because find returns 0
    // for it.
    for (const char* fragment : messageFragments) {
        deliberateStops().emplace_back(fragment);
    }
#ifdef QUONTA_FUZZING
    base::core::setFatalStopHookForFuzzing(&onFatalStop);
#endif
}

void allowAssertionReports(std::initializer_list<const char*> messageFragments)
{
    for (const char* fragment : messageFragments) {
        assertionReports().emplace_back(fragment);
    }
    base::core::pushAssertionHandler(&onFailedAssertion);
}

void writeSeed(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    writeBytes(folder, name, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void writeSeed(const std::string& folder, const std::string& name, const std::string& text)
{
    writeBytes(folder, name, text.data(), text.size());
}

bool writeInputFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // The size test comes first so that an empty input, whose data may be null, never reaches
    // fwrite.
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose is evaluated first, so the file is closed even after a short write, and a failure to
    // flush also gives false.
    return std::fclose(file) == 0 && written;
}

bool writeFloatWave(const std::string& path, std::uint32_t rate, std::uint16_t channels, std::uint32_t frames,
                    double step)
{
    std::vector<float> samples(std::size_t(frames) * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(std::sin(double(i) * step));
    }
    const std::uint32_t data = std::uint32_t(samples.size() * 4);
    std::vector<std::uint8_t> b;
    // Appends the low n bytes of v, lowest first as WAV requires: 44100 (0xAC44) in 4 bytes
    // becomes 44 AC 00 00.
    const auto word = [&](std::uint32_t v, int n) {
        for (int k = 0; k < n; ++k) {
            b.push_back(std::uint8_t(v >> (8 * k)));
        }
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    word(36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    word(16, 4);
    // Format 3 is IEEE float, which must agree with the 32 bits per sample below.
    word(3, 2);
    word(channels, 2);
    word(rate, 4);
    word(rate * 4 * channels, 4);
    word(4 * channels, 2);
    word(32, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    word(data, 4);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(samples.data());
    b.insert(b.end(), raw, raw + data);
    return writeInputFile(path, b.data(), b.size());
}

} // namespace quonta::fuzz
