#pragma once

// Test support: a wavetable file as the loader reads it (a 4-byte header it
// skips, the cycle size, the cycle count, flags 0 for float samples, then
// the cycles one after the other).

#include <cstdint>
#include <fstream>
#include <string>

namespace tmo::test {

// `count` cycles of `size` float samples at `path`; sample i of cycle t is
// sample(t, i).
template <class Sample>
void writeWavetableFile(const std::string& path, std::int32_t size, std::int16_t count, Sample sample)
{
    std::ofstream out(path, std::ios::binary);
    const std::uint16_t flags = 0;
    out.write("vawt", 4);
    out.write(reinterpret_cast<const char*>(&size), 4);
    out.write(reinterpret_cast<const char*>(&count), 2);
    out.write(reinterpret_cast<const char*>(&flags), 2);
    for (std::int32_t t = 0; t < count; ++t) {
        for (std::int32_t i = 0; i < size; ++i) {
            const float v = float(sample(t, i));
            out.write(reinterpret_cast<const char*>(&v), 4);
        }
    }
}

} // namespace tmo::test
