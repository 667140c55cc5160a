#pragma once
// engine::SharedConstants — read-only tables built once during static initialisation, before any engine
// thread runs, and shared by every voice afterwards.
//
// sincTable: the polyphase windowed-sinc filters of the sample interpolator. 65 tables x 1024 phases x 64
// floats (17,039,360 bytes, 32-byte aligned); table t, phase p starts at float (t x 1024 + p) x 64 and uses
// its first tapCount(t) entries. Table t = 16 a + b (a = 0 .. 3, b = 0 .. 15) serves rates from
// 2^a (1 + b/16) on with the cut-off factor 16 / (2^a (16 + b)); table 64 serves rates of 16 and above with
// 1/16. Each filter is a Kaiser window (beta 6) over tapCount x 1024 points times the scaled sinc.

#include <cstdint>

namespace engine {

struct SharedConstants {
    static constexpr std::uint32_t kSincTables = 65;
    static constexpr std::uint32_t kSincPhases = 1024;
    static constexpr std::uint32_t kSincStride = 64;

    // Any thread; complete before main() starts.
    static const float* sincTable() noexcept;

    // 16 for table 0, 32 for tables 1 and 2, 64 for the others.
    static constexpr std::uint32_t tapCount(std::uint32_t table) noexcept {
        return table == 0 ? 16 : table <= 2 ? 32 : 64;
    }
    // 16 / (2^a (16 + b)) for table 16 a + b; 1/16 for table 64.
    static constexpr double cutoffFactor(std::uint32_t table) noexcept {
        return table >= 64 ? 1.0 / 16 : 16.0 / (double(1u << (table / 16)) * (16 + table % 16));
    }
};

} // namespace engine
