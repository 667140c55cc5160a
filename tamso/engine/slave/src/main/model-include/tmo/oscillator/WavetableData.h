#pragma once

// Wavetables: the raw cycles of a wavetable file, and the two immutable forms
// the wavetable atoms play from.
//
// A file loads once (loadWavetableFile) into WavetableData. From it the model
// thread builds PlaybackWavetableData (per cycle a mip-map of band-limited
// copies, each level's full band and half band interleaved, optionally in 16
// phase-spread variants for unison voices) and SpectralWavetableData (the
// magnitude and phase of the first partials of every cycle). All three are
// reference counted; the audio thread only reads them (readFrames), and
// whichever holder drops the last reference frees them.

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace tmo::core {

struct WavetableData final : base::core::Object {
    std::int32_t tableCount = 0;
    std::int32_t cycleSize = 0;
    std::vector<float> samples; // cycle t at t x cycleSize
};

// Reads the wavetable file at `path`. On any failure prints one line
// "Error loading wavetable <path>: <message>" on standard error and answers
// null. Model side; not real-time.
base::core::SmartPtr<WavetableData> loadWavetableFile(const std::string& path);

// "diffused", "original", "aligned".
enum class WavetablePhaseMode : std::int32_t { diffused = 0, original = 1, aligned = 2 };

struct PlaybackWavetableData final : base::core::Object {
    std::int32_t tableCount = 0;
    float tableCountAsFloat = 0.0f;
    std::int32_t cycleSize = 0;
    float cycleSizeAsFloat = 0.0f;
    std::int32_t levelCount = 0;
    std::int32_t variantCount = 1;
    std::int32_t tableStride = 0;   // floats per cycle of one variant: 4N + 8L
    std::int32_t variantStride = 0; // tableStride x T with spread, else 0
    std::vector<float> samples;

    // Float offset of level `level` of cycle `table` in variant `variant`.
    std::size_t levelOffset(std::uint32_t variant, std::int32_t table, std::int32_t level) const noexcept
    {
        return std::size_t(variant) * std::size_t(variantStride) + std::size_t(table) * std::size_t(tableStride) +
               std::size_t(8 * level) + std::size_t(4 * cycleSize - ((4 * cycleSize) >> level));
    }

    // One output sample for lanes 0 .. laneCount - 1 (1 .. 8) of `out`; later
    // lanes keep their content. Level values are at least 0; variants past
    // the data's read variant 0. Audio thread; reads only; never allocates.
    void readFrames(float out[8], const float level[8], const float tablePosition[8], const float phase[8],
                    std::uint32_t firstVariant, int laneCount, bool interpolateTables) const noexcept;
};

// Builds the playback form of `data`. Answers null, with one line on
// standard error, for a cycle size that is below 16 or no power of two (the
// mip-map halves the cycle down to two levels). Model side.
base::core::SmartPtr<PlaybackWavetableData> buildPlaybackWavetableData(const WavetableData& data,
                                                                       WavetablePhaseMode mode, bool unisonPhaseSpread);

struct SpectralWavetableData final : base::core::Object {
    std::int64_t tableCount = 0;
    std::uint64_t partialCount = 0;
    std::vector<float> magnitudes; // T x 2P, row t at t x P
    std::vector<float> phases;     // the same layout, in cycles
};

// Builds the spectral form of `data` with `partialCount` partials. Answers
// null, with one line on standard error, for an odd cycle size (no real
// transform exists for it). Model side.
base::core::SmartPtr<SpectralWavetableData> buildSpectralWavetableData(const WavetableData& data,
                                                                       std::uint64_t partialCount);

// The process's random phase tables (built once, on first use, any thread).
const double* diffusedPhaseTable() noexcept;               // 16384 values
const double* unisonPhaseOffsetTable(std::uint32_t row) noexcept; // 16 rows of 16384; row 0 zero

} // namespace tmo::core
