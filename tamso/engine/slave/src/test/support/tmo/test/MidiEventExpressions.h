#pragma once

// Test support: MIDI event expressions in the wire form the user interface
// sends for direct MIDI mappings (int32 codes, little-endian).

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tmo::test {

inline std::vector<unsigned char> midiEventExpression(std::initializer_list<int32_t> codes)
{
    std::vector<unsigned char> bytes;
    for (int32_t code : codes) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(uint8_t(uint32_t(code) >> shift));
        }
    }
    return bytes;
}

// status == 0xB0 && data1 == number
inline std::vector<unsigned char> controllerNumberExpression(int32_t number)
{
    return midiEventExpression({0, 3, 23, 21, 0xB0, 3, 24, 21, number});
}

// The event's second data byte.
inline std::vector<unsigned char> secondDataByteExpression() { return midiEventExpression({25}); }

} // namespace tmo::test
