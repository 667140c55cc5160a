// An impulse file as the user's disk holds it: the bytes after a header of
// eight as a WAV or FLAC file (the header's first byte chooses), through the
// loader of the document's impulses, then, for what loads, an engine shaped by the header
// (mono folding, tuning, crop, envelope, block size) and three blocks of
// input through it. Nothing may read outside the data or leak, and what loads
// has a rate of 1 Hz to 2^31 - 1 Hz.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "dsp/AudioDecoderMethod.h"
#include "tmo/document/ImpulseFile.h"
#include "tmo/filter/ConvolutionEngine.h"

namespace {

constexpr std::size_t kHeader = 8;
// Longer impulses only cost time (and memory: the engine's line grows with
// the length): the fuzzer keeps to short ones.
constexpr std::uint64_t kMostSamples = 1u << 16;

std::string& inputPath(bool flac)
{
    static std::string paths[2];
    return paths[flac ? 1 : 0];
}

double fraction(std::uint8_t b) { return double(b) / 255.0; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (bool flac : {false, true}) {
        char name[] = "/tmp/fuzz-impulse-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            std::abort();
        }
        close(fd);
        unlink(name);
        inputPath(flac) = std::string(name) + (flac ? ".flac" : ".wav");
    }
    std::atexit([] {
        unlink(inputPath(false).c_str());
        unlink(inputPath(true).c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (inputPath(false).empty()) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    if (size < kHeader) {
        return 0;
    }
    const bool flac = (data[0] & 1) != 0;
    const std::string& path = inputPath(flac);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data + kHeader, 1, size - kHeader, file) != size - kHeader ||
        std::fclose(file) != 0) {
        std::abort();
    }
    const base::core::String name(path.c_str());
    // What the header declares, before the loader allocates by it.
    try {
        auto reader = dsp::AudioDecoderMethod::forFileName(name, true)->openFile(name, 0);
        if (reader->getFrameCount() * std::max<std::uint64_t>(reader->channelCount, 1) > kMostSamples) {
            return 0;
        }
    } catch (...) {
        // The loader meets the same failure and reports it.
    }
    const base::core::SmartPtr<engine::SampleData> decoded = tmo::core::loadImpulseFile(name);
    if (decoded == nullptr) {
        return 0;
    }
    if (decoded->sampleRate < 1) {
        std::abort();
    }
    if (decoded->frames == 0 || decoded->channels == 0) {
        return 0;
    }
    tmo::common_atoms::ImpulseShape shape;
    shape.mono = (data[0] & 2) != 0;
    shape.tune = (double(data[1]) - 128.0) / 10.0;
    shape.startTime = fraction(data[2]) * 0.5;
    shape.midTime = fraction(data[3]);
    shape.endTime = (data[0] & 4) != 0 ? 1.0 : fraction(data[4]);
    shape.startLevel = fraction(data[5]) * 2.0;
    shape.endLevel = fraction(data[6]) * 2.0;
    const std::uint32_t rate = (data[0] & 8) != 0 ? 48000 : 44100;
    const tmo::common_atoms::ImpulseFrames frames = tmo::common_atoms::shapeImpulse(*decoded, shape, rate);
    if (frames.length() == 0) {
        return 0;
    }
    const std::uint32_t block = 16u << (data[7] % 6); // 16 .. 512
    base::core::SmartPtr<tmo::common_atoms::ImpulseSpectrums> spectra(
        new tmo::common_atoms::ImpulseSpectrums(frames, block));
    tmo::common_atoms::ConvolutionProcessor engine(spectra, 1 + data[7] % 3);
    std::vector<float> input(2 * block), output(2 * block);
    for (std::uint32_t i = 0; i < 2 * block; ++i) {
        input[i] = float(int(i % 17) - 8) / 8.0f;
    }
    for (int run = 0; run < 3; ++run) {
        // Different channels, one channel, then silence.
        engine.process(input.data(), run == 1 ? 1 : 2, 2, run == 2, run != 0, output.data(), block, nullptr);
    }
    return 0;
}
