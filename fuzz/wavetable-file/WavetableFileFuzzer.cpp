// A wavetable file as the user's disk holds it: bytes through the loader,
// then, for what loads, both builders (all six playback forms on small
// tables, a spectral count) and a sweep of the reader over levels, table
// positions and phases taken from the input's first bytes. The loader takes
// or refuses whole files; nothing reads outside the data.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tmo/oscillator/WavetableData.h"

namespace {

std::string& inputPath()
{
    static std::string path;
    return path;
}

float unitFrom(const uint8_t* data, size_t size, size_t index)
{
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
        bits = bits << 8 | (size != 0 ? data[(index * 4 + i) % size] : 0);
    }
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/fuzz-wavetable-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        std::abort();
    }
    close(fd);
    inputPath() = name;
    std::atexit([] { unlink(inputPath().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (inputPath().empty()) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::abort();
    }
    const auto table = tmo::core::loadWavetableFile(inputPath());
    if (!table) {
        return 0;
    }
    if (table->samples.size() != size_t(table->cycleSize) * size_t(table->tableCount)) {
        std::abort();
    }
    // Sixteen spread variants of a large table would take gigabytes: small tables only.
    if (table->samples.size() <= 8192) {
        for (int mode = 0; mode < 3; ++mode) {
            for (bool spread : {false, true}) {
                const auto playback =
                    tmo::core::buildPlaybackWavetableData(*table, tmo::core::WavetablePhaseMode(mode), spread);
                if (!playback) {
                    continue;
                }
                alignas(32) float out[8];
                alignas(32) float level[8];
                float position[8], phase[8];
                for (int sweep = 0; sweep < 4; ++sweep) {
                    for (int i = 0; i < 8; ++i) {
                        level[i] = unitFrom(data, size, size_t(24 * sweep + i));
                        position[i] = unitFrom(data, size, size_t(24 * sweep + 8 + i));
                        phase[i] = unitFrom(data, size, size_t(24 * sweep + 16 + i));
                    }
                    playback->readFrames(out, level, position, phase, uint32_t(sweep * 5), 8, sweep % 2 == 0);
                }
            }
        }
        tmo::core::buildSpectralWavetableData(*table, 16);
    }
    return 0;
}
