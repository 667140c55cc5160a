/*
 * Loads wavetables from a binary file and turns them into a band-limited form for playback or into
 * magnitudes and phases of partials. The playback builder transforms each cycle, cuts its spectrum
 * to ever narrower bands and stores shorter and shorter levels, each with two bandwidths
 * interleaved. readFrames then blends between tables, bandwidths and neighbouring samples for up
 * to eight lanes, and depends on the power-of-two sizes and the repeated samples which that
 * builder sets up. The random phase tables are made on first use and shared by later builds. A
 * file or cycle size that cannot be used is reported on stderr and gives a null pointer.
 */
#include "tmo/oscillator/WavetableData.h"

#include <kiss_fftr.h>

#if defined(__AVX2__) || defined(__SSE4_1__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"

namespace tmo::core {

namespace {

// The builder reduces bin numbers with & 0x3FFF before indexing, so this has to stay equal to that
// mask plus one.
constexpr std::size_t kPhaseTableSize = 16384;
// Data built with spread stores this many versions of each table, so its memory grows in
// proportion.
constexpr std::uint32_t kUnisonVariants = 16;

// Both tables come from fixed seeds and a generator whose sequence the C++ standard defines, so
// each run gives a wavetable the same phases. A changed seed, size or order of draws changes the
// waveform of data built from them.
struct PhaseTables {
    std::vector<double> diffused;
    std::vector<double> unison; // 16 rows

    PhaseTables() : diffused(kPhaseTableSize), unison(kUnisonVariants * kPhaseTableSize, 0.0)
    {
        // The nearest float to 2 pi times 2^-64: one rounding of float(x) x it.
        const float scale = 6.2831855f * 5.42101086242752217e-20f;
        std::mt19937_64 diffusedDraws(56141);
        for (double& v : diffused) {
            // The 64-bit draw is rounded to float before it is scaled, which gives an angle from 0
            // to about 2 pi; widening to double comes last and adds no precision.
            v = double(float(diffusedDraws()) * scale);
        }
        std::mt19937_64 unisonDraws(1955);
        // Starts at the second row: row 0 keeps its zeros, so variant 0 has the phases of the
        // chosen mode with no offset.
        for (std::size_t i = kPhaseTableSize; i < unison.size(); ++i) {
            unison[i] = double(float(unisonDraws()) * scale);
        }
    }
};

const PhaseTables& phaseTables()
{
    // The first caller pays for the construction. The language runs it once even when several
    // threads arrive together, and the tables are constant afterwards, so they can be shared
    // without a lock.
    static const PhaseTables tables;
    return tables;
}

struct PlanDeleter {
    void operator()(kiss_fftr_cfg plan) const noexcept { kiss_fftr_free(plan); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, PlanDeleter>;

// kiss_fftr handles real cycles of even length only. Both builders see to that: playback levels
// are powers of two down to 8 samples, and the spectral builder refuses odd sizes.
Plan makePlan(std::int32_t size, bool inverse)
{
    return Plan(kiss_fftr_alloc(int(size), inverse ? 1 : 0, nullptr, nullptr));
}

bool isPowerOfTwo(std::int32_t n) noexcept
{
    // Clearing the lowest set bit leaves zero only for a power of two: 16 & 15 is 0, but 24 & 23
    // is 16. Zero would pass that test too, hence the sign check before it.
    return n > 0 && (n & (n - 1)) == 0;
}

std::int32_t levelCountOf(std::int32_t n) noexcept
{
    if (n < 5) {
        return 0;
    }
    // Halves the length until no more than 9 samples are left. A cycle of 2048 gives 9 levels, the
    // last with 8 samples; 16 gives 2 levels and 8 gives only 1.
    std::int32_t levels = 1;
    while (n > 9 && levels < 16) {
        n >>= 1;
        ++levels;
    }
    return levels;
}

// Reads exactly `count` bytes, or throws "End of stream".
void readComplete(base::core::FileInputStream& in, void* buffer, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    // One read may deliver fewer bytes than asked for, so the loop goes on from where the last one
    // stopped. A count of zero succeeds without touching the stream.
    while (count > 0) {
        const std::size_t got = in.read(bytes, count);
        if (got == 0) {
            throw base::core::EOSException();
        }
        bytes += got;
        count -= got;
    }
}

// Gathers the value byte by byte with the lowest first, so the result does not depend on the byte
// order of the machine: the bytes 00 08 read as 16 bits give 2048. The sign comes back only with
// the final cast from the unsigned type.
template <class T>
T readLittleEndian(base::core::FileInputStream& in)
{
    unsigned char bytes[sizeof(T)];
    readComplete(in, bytes, sizeof(T));
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= std::make_unsigned_t<T>(bytes[i]) << (8 * i);
    }
    return T(value);
}

void reportLoadError(const std::string& path, const std::string& message)
{
    std::fprintf(stderr, "Error loading wavetable %s: %s\n", path.c_str(), message.c_str());
}

// a x b + c: fused where the level has the instruction; a separate multiply
// and add elsewhere (a fused one without it is a slow library call).
inline float multiplyAdd(float a, float b, float c) noexcept
{
#ifdef __FMA__
    return std::fma(a, b, c);
#else
    return a * b + c;
#endif
}

// `value` within [lo, hi]; NaN gives lo.
float clampOrLow(float value, float lo, float hi) noexcept
{
    // The test against lo has to come first: it is false for NaN, which then never reaches the
    // upper bound.
    return value > lo ? (value < hi ? value : hi) : lo;
}

// Where one lane reads: its four tap pairs in the cycle (`here`) and in the
// cycle it blends toward (`next`, with `tableWeight`; `here` with weight 0
// when there is none, which leaves the points exactly as they are), the
// blend between the two levels of each pair and the fraction between taps.
struct LanePoints {
    // Points at eight floats: for each of four neighbouring taps the full-band value, then the
    // half-band value.
    const float* here;
    const float* next;
    float tableWeight;
    float levelFraction;
    float fraction;
};

LanePoints lanePoints(const PlaybackWavetableData& d, float level, float tablePosition, float phase,
                      std::uint32_t variant, bool interpolateTables) noexcept
{
    // With blending, position 1 lands exactly on the last table; without it, the range is divided
    // evenly among the tables. For 4 tables, position 0.5 gives 1.5 when blending, halfway between
    // tables 1 and 2, but 2 when stepping, which is table 2 alone. Position 1 when stepping gives
    // 4, which the clamp below brings back to 3.
    const float tableScale = interpolateTables ? float(d.tableCount - 1) : d.tableCountAsFloat;
    const float x = tableScale * clampOrLow(tablePosition, -1.0f, 2.0f);
    const float tableFloor = std::floor(x);
    const std::int32_t t = std::clamp(std::int32_t(tableFloor), 0, d.tableCount - 1);
    // Bounding the float before it becomes an integer matters, since converting a huge or infinite
    // float to an integer is undefined.
    const float levelValue = clampOrLow(level, 0.0f, 64.0f);
    const float levelFloor = std::floor(levelValue);
    // The highest pair starts at levelCount - 2, so at least two levels must exist; readFrames
    // checks this before any lane is read.
    const std::int32_t l = std::min(std::int32_t(levelFloor), d.levelCount - 2);
    const std::int32_t n = d.cycleSize >> l;
    float wrapped = phase - std::floor(phase);
    // A tiny negative phase such as -1e-9 leaves the subtraction as exactly 1.0, and an infinite
    // phase leaves it as NaN. Both are read as phase 0, which keeps the tap index within the
    // cycle.
    if (!(wrapped >= 0.0f && wrapped < 1.0f)) {
        wrapped = 0.0f;
    }
    const float p = float(n) * wrapped;
    const float k = std::floor(p);
    // The four taps begin one sample before the read point. At k = 0 that is -1, which becomes
    // 65535 in 16 bits and n - 1 after the mask, for example 7 in a cycle of 8. The mask wraps
    // properly only because n is a power of two.
    const std::uint32_t j = std::uint32_t(std::uint16_t(std::int32_t(k) - 1)) & std::uint32_t(n - 1);
    variant = std::uint16_t(variant);
    // Data built without spread holds a single variant, so all lanes of a unison fall back to it
    // here.
    if (variant >= std::uint32_t(d.variantCount)) {
        variant = 0;
    }
    LanePoints out;
    out.here = d.samples.data() + d.levelOffset(variant, t, l) + 2 * j;
    // The last table has no successor. Pointing `next` at `here` instead keeps the later loads
    // inside the samples.
    const bool blend = interpolateTables && t + 1 < d.tableCount;
    out.next = blend ? d.samples.data() + d.levelOffset(variant, t + 1, l) + 2 * j : out.here;
    out.tableWeight = blend ? x - tableFloor : 0.0f;
    out.levelFraction = levelValue - levelFloor;
    out.fraction = p - k;
    return out;
}

#if defined(__AVX2__) && defined(__FMA__)

// Eight lanes at once: each lane's four tap pairs (and the next cycle's)
// are one unaligned load; a transpose turns the eight loads into the taps
// of all lanes, and the rest is lane-parallel arithmetic.
void readLanes(const PlaybackWavetableData& d, float out[8], const float level[8], const float tablePosition[8],
               const float phase[8], std::uint32_t firstVariant, int lanes, bool interpolateTables) noexcept
{
    // In the clamps below the loaded value is the first operand of max_ps, which returns its
    // second operand when either is NaN. A NaN position thus becomes -1 and a NaN level 0; with
    // the operands swapped the NaN would pass through.
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    // Table: position x scale, its cycle clamped to the table, its fraction.
    const __m256 position =
        _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(tablePosition), _mm256_set1_ps(-1.0f)), _mm256_set1_ps(2.0f));
    // Follows the same rule as lanePoints. Which of the two runs depends on the lane count, so a
    // change to one has to be made in the other or voices will sound different in small groups.
    const __m256 x = _mm256_mul_ps(_mm256_set1_ps(interpolateTables ? float(d.tableCount - 1) : d.tableCountAsFloat),
                                   position);
    const __m256 xFloor = _mm256_floor_ps(x);
    const __m256i table = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(xFloor), _mm256_setzero_si256()),
                                           _mm256_set1_epi32(d.tableCount - 1));
    const __m256 tableFraction = _mm256_sub_ps(x, xFloor);
    // Level: within [0, 64] (NaN 0), its pair and the blend between them.
    const __m256 levelValue = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(level), zero), _mm256_set1_ps(64.0f));
    const __m256 levelFloor = _mm256_floor_ps(levelValue);
    const __m256i levelIndex = _mm256_min_epi32(_mm256_cvttps_epi32(levelFloor), _mm256_set1_epi32(d.levelCount - 2));
    const __m256 levelFraction = _mm256_sub_ps(levelValue, levelFloor);
    // Phase within [0, 1) (anything else 0), the first tap and the fraction.
    const __m256i n = _mm256_srlv_epi32(_mm256_set1_epi32(d.cycleSize), levelIndex);
    const __m256 rawPhase = _mm256_loadu_ps(phase);
    __m256 wrapped = _mm256_sub_ps(rawPhase, _mm256_floor_ps(rawPhase));
    // Ordered comparisons are false for NaN, so the mask turns both NaN and a rounded-up 1.0 into
    // zero without a branch.
    wrapped = _mm256_and_ps(wrapped, _mm256_and_ps(_mm256_cmp_ps(wrapped, zero, _CMP_GE_OQ),
                                                   _mm256_cmp_ps(wrapped, one, _CMP_LT_OQ)));
    const __m256 p = _mm256_mul_ps(_mm256_cvtepi32_ps(n), wrapped);
    const __m256 k = _mm256_floor_ps(p);
    const __m256 f = _mm256_sub_ps(p, k);
    // The first tap as in lanePoints: one before the read point, cut to 16 bits and wrapped by the
    // cycle length.
    const __m256i tap = _mm256_and_si256(
        _mm256_and_si256(_mm256_sub_epi32(_mm256_cvttps_epi32(k), _mm256_set1_epi32(1)), _mm256_set1_epi32(0xFFFF)),
        _mm256_sub_epi32(n, _mm256_set1_epi32(1)));

    alignas(32) std::int32_t tables[8], levels[8], taps[8];
    alignas(32) float weights[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(tables), table);
    _mm256_store_si256(reinterpret_cast<__m256i*>(levels), levelIndex);
    _mm256_store_si256(reinterpret_cast<__m256i*>(taps), tap);
    _mm256_store_ps(weights, tableFraction);
    __m256 rows[8];
    // All eight lanes are loaded whatever `lanes` says, so the input arrays must hold eight
    // values. Unused lanes still read within the table, because their indexes went through the
    // same clamps.
    for (int i = 0; i < 8; ++i) {
        std::uint32_t variant = std::uint16_t(firstVariant + std::uint32_t(i));
        if (variant >= std::uint32_t(d.variantCount)) {
            variant = 0;
        }
        // The load covers four tap pairs and can run three pairs past the end of the cycle, into
        // the copy of its start that the builder appends.
        const float* a = d.samples.data() + d.levelOffset(variant, tables[i], levels[i]) + 2 * taps[i];
        const __m256 here = _mm256_loadu_ps(a);
        if (interpolateTables && tables[i] + 1 < d.tableCount) {
            const __m256 next = _mm256_loadu_ps(d.samples.data() + d.levelOffset(variant, tables[i] + 1, levels[i]) +
                                                2 * taps[i]);
            rows[i] = _mm256_fmadd_ps(_mm256_set1_ps(weights[i]), _mm256_sub_ps(next, here), here);
        } else {
            rows[i] = here;
        }
    }
    // Transpose: column c holds float c of every lane's row (c = 2m full, 2m + 1 half of tap m).
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 t4 = _mm256_unpacklo_ps(rows[4], rows[5]);
    const __m256 t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
    const __m256 t6 = _mm256_unpacklo_ps(rows[6], rows[7]);
    const __m256 t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
    // After these shuffles each register holds column c of four rows in its low half and column c
    // + 4 in its high half.
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    // 0x20 joins the low halves into columns 0 to 3, and 0x31 joins the high halves into columns 4
    // to 7.
    const __m256 column[8] = {
        _mm256_permute2f128_ps(s0, s4, 0x20), _mm256_permute2f128_ps(s1, s5, 0x20),
        _mm256_permute2f128_ps(s2, s6, 0x20), _mm256_permute2f128_ps(s3, s7, 0x20),
        _mm256_permute2f128_ps(s0, s4, 0x31), _mm256_permute2f128_ps(s1, s5, 0x31),
        _mm256_permute2f128_ps(s2, s6, 0x31), _mm256_permute2f128_ps(s3, s7, 0x31),
    };
    __m256 y[4];
    for (int m = 0; m < 4; ++m) {
        // Blends from the full band toward the half band of the same level. The half band keeps
        // the same partials as the full band of the next shorter level, so the sound does not jump
        // when the level index moves on.
        y[m] = _mm256_fmadd_ps(levelFraction, _mm256_sub_ps(column[2 * m + 1], column[2 * m]), column[2 * m]);
    }
    // Catmull-Rom weights for the four taps. At f = 0 they are 0, 1, 0, 0, so the second tap comes
    // out unchanged; at f = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625. They add up to 1, so a
    // constant signal keeps its value.
    const __m256 f2 = _mm256_mul_ps(f, f);
    const __m256 f3 = _mm256_mul_ps(f2, f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 w0 = _mm256_sub_ps(_mm256_fnmadd_ps(half, f3, f2), _mm256_mul_ps(half, f));
    const __m256 w1 = _mm256_add_ps(_mm256_fmsub_ps(_mm256_set1_ps(1.5f), f3, _mm256_mul_ps(_mm256_set1_ps(2.5f), f2)), one);
    const __m256 w2 = _mm256_fmadd_ps(half, f, _mm256_fmadd_ps(_mm256_set1_ps(-1.5f), f3, _mm256_mul_ps(_mm256_set1_ps(2.0f), f2)));
    const __m256 w3 = _mm256_mul_ps(half, _mm256_sub_ps(f3, f2));
    const __m256 sample =
        _mm256_fmadd_ps(w0, y[0], _mm256_fmadd_ps(w1, y[1], _mm256_fmadd_ps(w2, y[2], _mm256_mul_ps(w3, y[3]))));
    // Only the first `lanes` results are stored: with 3, out[3] to out[7] keep what they held.
    const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_ps(out, keep, sample);
}

#elif defined(__SSE4_1__)

// Two halves of four lanes: per lane the index arithmetic and the loads of
// its four tap pairs (two four-float halves, and the next cycle's), then a
// transpose into the taps of the four lanes and lane-parallel arithmetic.
void readHalf(const PlaybackWavetableData& d, float out[4], const float level[4], const float tablePosition[4],
              const float phase[4], std::uint32_t firstVariant, bool interpolateTables) noexcept
{
    alignas(16) float levelFractions[4], fractions[4];
    __m128 low[4], high[4];
    for (int i = 0; i < 4; ++i) {
        const LanePoints at =
            lanePoints(d, level[i], tablePosition[i], phase[i], firstVariant + std::uint32_t(i), interpolateTables);
        levelFractions[i] = at.levelFraction;
        fractions[i] = at.fraction;
        // Applied without a branch: when there is no next table the weight is 0 and both pointers
        // are equal, so the loads are valid and the value stays as it is.
        const __m128 w = _mm_set1_ps(at.tableWeight);
        low[i] = _mm_loadu_ps(at.here);
        high[i] = _mm_loadu_ps(at.here + 4);
        low[i] = _mm_add_ps(low[i], _mm_mul_ps(w, _mm_sub_ps(_mm_loadu_ps(at.next), low[i])));
        high[i] = _mm_add_ps(high[i], _mm_mul_ps(w, _mm_sub_ps(_mm_loadu_ps(at.next + 4), high[i])));
    }
    // Columns: full and half of tap 0 and 1 from the low halves, of taps 2 and 3 from the high ones.
    _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
    _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
    const __m128 column[8] = {low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]};
    const __m128 levelFraction = _mm_load_ps(levelFractions);
    __m128 y[4];
    for (int m = 0; m < 4; ++m) {
        y[m] = _mm_add_ps(column[2 * m], _mm_mul_ps(levelFraction, _mm_sub_ps(column[2 * m + 1], column[2 * m])));
    }
    const __m128 f = _mm_load_ps(fractions);
    // The same Catmull-Rom weights as in the other two readers, written with separate multiplies
    // and adds.
    const __m128 f2 = _mm_mul_ps(f, f);
    const __m128 f3 = _mm_mul_ps(f2, f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 w0 = _mm_sub_ps(_mm_sub_ps(f2, _mm_mul_ps(half, f3)), _mm_mul_ps(half, f));
    const __m128 w1 =
        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.5f), f3), _mm_mul_ps(_mm_set1_ps(2.5f), f2)), _mm_set1_ps(1.0f));
    const __m128 w2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-1.5f), f3), _mm_add_ps(f2, f2)), _mm_mul_ps(half, f));
    const __m128 w3 = _mm_mul_ps(half, _mm_sub_ps(f3, f2));
    const __m128 sample = _mm_add_ps(
        _mm_mul_ps(w0, y[0]), _mm_add_ps(_mm_mul_ps(w1, y[1]), _mm_add_ps(_mm_mul_ps(w2, y[2]), _mm_mul_ps(w3, y[3]))));
    _mm_storeu_ps(out, sample);
}

#endif

// One lane after the other: for a lane or two, where the vector forms
// would compute lanes nobody reads.
void readScalar(const PlaybackWavetableData& d, float out[8], const float level[8], const float tablePosition[8],
                const float phase[8], std::uint32_t firstVariant, int lanes, bool interpolateTables) noexcept
{
    // Touches only the first `lanes` inputs and outputs, unlike the vector forms, which load whole
    // groups.
    for (int i = 0; i < lanes; ++i) {
        const LanePoints at =
            lanePoints(d, level[i], tablePosition[i], phase[i], firstVariant + std::uint32_t(i), interpolateTables);
        const float* a = at.here;
        const float* b = at.next;
        float y[4];
        for (int m = 0; m < 4; ++m) {
            // Tables are blended first, then the two bandwidths, then the taps; the vector forms
            // keep the same order.
            const float full = multiplyAdd(at.tableWeight, b[2 * m] - a[2 * m], a[2 * m]);
            const float half = multiplyAdd(at.tableWeight, b[2 * m + 1] - a[2 * m + 1], a[2 * m + 1]);
            y[m] = multiplyAdd(at.levelFraction, half - full, full);
        }
        const float f = at.fraction;
        const float f2 = f * f, f3 = f2 * f;
        const float w0 = -0.5f * f3 + f2 - 0.5f * f;
        const float w1 = 1.5f * f3 - 2.5f * f2 + 1.0f;
        const float w2 = -1.5f * f3 + 2.0f * f2 + 0.5f * f;
        const float w3 = 0.5f * f3 - 0.5f * f2;
        out[i] = multiplyAdd(w0, y[0], multiplyAdd(w1, y[1], multiplyAdd(w2, y[2], w3 * y[3])));
    }
}

} // namespace

const double* diffusedPhaseTable() noexcept
{
    return phaseTables().diffused.data();
}

const double* unisonPhaseOffsetTable(std::uint32_t row) noexcept
{
    // Rows repeat after 16, so row 16 is the row of zeros again. The caller may read
    // kPhaseTableSize values from the returned pointer.
    return phaseTables().unison.data() + std::size_t(row % kUnisonVariants) * kPhaseTableSize;
}

base::core::SmartPtr<WavetableData> loadWavetableFile(const std::string& path)
{
    try {
        base::core::FileInputStream in{base::core::String(path)};
        in.open();
        // The reads follow the file layout: four leading bytes, a 32-bit cycle size, a 16-bit
        // table count and 16-bit flags, then the samples. Their order cannot be changed.
        unsigned char header[4];
        readComplete(in, header, 4);
        const auto cycleSize = readLittleEndian<std::int32_t>(in);
        const auto tableCount = readLittleEndian<std::int16_t>(in);
        const auto flags = readLittleEndian<std::uint16_t>(in);
        // The unsigned subtraction tests both ends at once: 0 wraps to 4294967295 and negative
        // sizes also end up far above the limit, so only 1 to 4096 pass. Powers of two are not
        // demanded here but by the playback builder.
        if (std::uint32_t(cycleSize) - 1u >= 4096u) {
            throw std::runtime_error("Invalid cycle size " + std::to_string(cycleSize));
        }
        if (std::uint16_t(std::uint16_t(tableCount) - 1u) >= 4096u) {
            throw std::runtime_error("Invalid table size " + std::to_string(tableCount));
        }
        base::core::SmartPtr<WavetableData> data(new WavetableData());
        data->cycleSize = cycleSize;
        data->tableCount = tableCount;
        // With both limits met this is at most 4096 x 4096 = 16777216 samples.
        const std::size_t count = std::size_t(cycleSize) * std::size_t(tableCount);
        data->samples.resize(count);
        const bool sixteenBits = (flags & 4) != 0;
        std::vector<unsigned char> bytes(count * (sixteenBits ? 2 : 4));
        readComplete(in, bytes.data(), bytes.size());
        if (sixteenBits) {
            // Flag 8 selects the full scale of 16-bit samples: a stored 16384 becomes 0.5 with the
            // flag and 1.0 without it.
            const float scale = (flags & 8) != 0 ? 1.0f / 32768.0f : 1.0f / 16384.0f;
            for (std::size_t i = 0; i < count; ++i) {
                const auto v = std::int16_t(std::uint16_t(bytes[2 * i]) | std::uint16_t(bytes[2 * i + 1]) << 8);
                data->samples[i] = scale * float(v);
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t bits = std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 |
                                           std::uint32_t(bytes[4 * i + 2]) << 16 | std::uint32_t(bytes[4 * i + 3]) << 24;
                float v;
                std::memcpy(&v, &bits, 4);
                // Must come before the clamp, since std::clamp does not turn NaN into a number. A
                // single such value rejects the whole file.
                if (!std::isfinite(v)) {
                    throw std::runtime_error("Wavetable data must be finite");
                }
                data->samples[i] = std::clamp(v, -1.0f, 1.0f);
            }
        }
        in.close();
        return data;
    } catch (const base::core::Exception& e) {
        reportLoadError(path, e.getMessage().toStdString());
    } catch (const std::exception& e) {
        reportLoadError(path, e.what());
    }
    return nullptr;
}

base::core::SmartPtr<PlaybackWavetableData> buildPlaybackWavetableData(const WavetableData& data,
                                                                       WavetablePhaseMode mode, bool spread)
{
    const std::int32_t n0 = data.cycleSize;
    // 16 is the smallest power of two that yields the two levels readFrames needs, and the tap
    // wrapping relies on power-of-two lengths at each level.
    if (n0 < 16 || !isPowerOfTwo(n0)) {
        std::fprintf(stderr, "Wavetable cycle size %d cannot be played: it must be a power of two of at least 16\n",
                     int(n0));
        return nullptr;
    }
    base::core::SmartPtr<PlaybackWavetableData> out(new PlaybackWavetableData());
    out->tableCount = data.tableCount;
    out->tableCountAsFloat = float(data.tableCount);
    out->cycleSize = n0;
    out->cycleSizeAsFloat = float(n0);
    out->levelCount = levelCountOf(n0);
    out->variantCount = spread ? std::int32_t(kUnisonVariants) : 1;
    // Level l takes 2 * (n0 >> l) floats plus 8 repeated ones, and the halving lengths add up to
    // less than 2 * n0, so this holds them all. For 2048 the stride is 8264 floats, of which 8248
    // are filled.
    out->tableStride = 4 * n0 + 8 * out->levelCount;
    out->variantStride = spread ? out->tableStride * data.tableCount : 0;
    out->samples.assign(std::size_t(data.tableCount) * std::size_t(out->variantCount) * std::size_t(out->tableStride),
                        0.0f);

    // One plan per transform length, made ahead and reused for all tables and variants.
    const Plan forward = makePlan(n0, false);
    std::vector<Plan> inverse;
    for (std::int32_t l = 0; l < out->levelCount; ++l) {
        inverse.push_back(makePlan(n0 >> l, true));
    }
    const std::size_t bins = std::size_t(n0 / 2 + 1);
    std::vector<kiss_fft_cpx> x(bins), y(bins);
    // Serves first as input of the forward transform and then as output of the inverse ones. The
    // spectrum stays in x, so later variants do not need the overwritten samples.
    std::vector<float> cycle(static_cast<std::size_t>(n0));
    // KISS FFT does not normalise. Dividing by n0 once gives coefficients that suit an inverse
    // transform of any length, so the shorter levels keep the amplitude of the original cycle.
    const float scale = 1.0f / float(n0);
    const double* diffused = diffusedPhaseTable();
    const double halfPi = 1.5707963267948966;

    for (std::int32_t t = 0; t < data.tableCount; ++t) {
        std::copy_n(data.samples.begin() + std::ptrdiff_t(t) * n0, n0, cycle.begin());
        kiss_fftr(forward.get(), cycle.data(), x.data());
        for (std::int32_t v = 0; v < out->variantCount; ++v) {
            const double* offsets = unisonPhaseOffsetTable(std::uint32_t(v));
            y[0] = {x[0].r * scale, x[0].i * scale};
            for (std::size_t k = 1; k < bins; ++k) {
                // Here the phases are kept as they are, so the coefficients are copied without the
                // rounding of a trip through magnitude and angle.
                if (mode == WavetablePhaseMode::original && !spread) {
                    y[k] = {x[k].r * scale, x[k].i * scale};
                    continue;
                }
                const double magnitude = std::hypot(double(x[k].r), double(x[k].i));
                // In the remaining mode all partials get the angle pi / 2, which makes each of
                // them cross zero at the start of the cycle unless spread moves it.
                double angle = mode == WavetablePhaseMode::original ? std::atan2(double(x[k].i), double(x[k].r))
                               : mode == WavetablePhaseMode::diffused ? diffused[k & 0x3FFF]
                                                                      : halfPi;
                if (spread) {
                    // The offset depends on the variant and the bin but not on the table, so
                    // neighbouring tables are shifted alike when they are blended.
                    angle += offsets[k & 0x3FFF];
                }
                y[k] = {float(magnitude * std::cos(angle)) * scale, float(magnitude * std::sin(angle)) * scale};
            }
            for (std::int32_t l = 0; l < out->levelCount; ++l) {
                const std::int32_t n = n0 >> l;
                float* level = out->samples.data() + out->levelOffset(std::uint32_t(v), t, l);
                for (int band = 0; band < 2; ++band) {
                    // The cuts run from wide to narrow. For n0 = 2048, level 0 clears bins from
                    // 1024 and then from 512, and level 1 from 512 and then from 256. Since
                    // cleared bins are not restored, levels must be built in rising order and y
                    // filled anew for each variant.
                    std::fill(y.begin() + (band == 0 ? n / 2 : n / 4), y.end(), kiss_fft_cpx{0.0f, 0.0f});
                    kiss_fftri(inverse[std::size_t(l)].get(), y.data(), cycle.data());
                    for (std::int32_t i = 0; i < n; ++i) {
                        level[2 * i + band] = cycle[std::size_t(i)];
                    }
                }
                // Repeats the first four pairs behind the cycle, so a load that begins at the last
                // tap continues across the wrap without a second read.
                std::copy_n(level, 8, level + 2 * n);
            }
        }
    }
    return out;
}

void PlaybackWavetableData::readFrames(float out[8], const float level[8], const float tablePosition[8],
                                       const float phase[8], std::uint32_t firstVariant, int laneCount,
                                       bool interpolateTables) const noexcept
{
    // Without two levels and one table there is nothing to index, and `out` is left untouched, so
    // a caller has to check for this beforehand.
    if (levelCount < 2 || tableCount < 1) {
        return;
    }
    const int lanes = std::clamp(laneCount, 0, 8);
#if defined(__AVX2__) && defined(__FMA__)
    if (lanes > 2) {
        readLanes(*this, out, level, tablePosition, phase, firstVariant, lanes, interpolateTables);
        return;
    }
#elif defined(__SSE4_1__)
    if (lanes > 2) {
        // readHalf writes four results at a time. The local buffer takes the surplus, so that
        // `out` changes only in the lanes asked for.
        alignas(16) float samplesOut[8];
        for (int h = 0; h < lanes; h += 4) {
            readHalf(*this, samplesOut + h, level + h, tablePosition + h, phase + h, firstVariant + std::uint32_t(h),
                     interpolateTables);
        }
        std::copy_n(samplesOut, lanes, out);
        return;
    }
#endif
    readScalar(*this, out, level, tablePosition, phase, firstVariant, lanes, interpolateTables);
}

base::core::SmartPtr<SpectralWavetableData> buildSpectralWavetableData(const WavetableData& data,
                                                                       std::uint64_t partialCount)
{
    const std::int32_t n = data.cycleSize;
    if (n < 2 || n % 2 != 0 || partialCount == 0 || partialCount > (1u << 20)) {
        std::fprintf(stderr, "Wavetable cycle size %d has no spectrum of %llu partials: it must be even\n", int(n),
                     static_cast<unsigned long long>(partialCount));
        return nullptr;
    }
    const Plan forward = makePlan(n, false);
    const std::size_t p = std::size_t(partialCount);
    // The transform fills n / 2 + 1 bins while the loop below reads up to bin partialCount. With n
    // = 64 and 100 partials there are 101 entries, of which 33 are filled and the others stay
    // zero.
    std::vector<kiss_fft_cpx> bins(std::max(std::size_t(n), 2 * p) / 2 + 1, kiss_fft_cpx{0.0f, 0.0f});
    base::core::SmartPtr<SpectralWavetableData> out(new SpectralWavetableData());
    out->tableCount = data.tableCount;
    out->partialCount = partialCount;
    out->magnitudes.assign(std::size_t(data.tableCount) * 2 * p, 0.0f);
    out->phases.assign(out->magnitudes.size(), 0.0f);
    const float scale = 1.0f / float(n);
    std::vector<float> cycle(static_cast<std::size_t>(n));
    for (std::int32_t t = 0; t < data.tableCount; ++t) {
        std::copy_n(data.samples.begin() + std::ptrdiff_t(t) * n, n, cycle.begin());
        kiss_fftr(forward.get(), cycle.data(), bins.data());
        for (std::size_t k = 0; k <= p; ++k) {
            // A sine of amplitude 1 has a bin magnitude of n / 2, so after this scaling it is
            // stored as 4.
            const float re = (8.0f * bins[k].r) * scale;
            const float im = (8.0f * bins[k].i) * scale;
            const float u = re * re + im * im;
            float magnitude = 0.0f;
            // The bound is the smallest normal float. Silent bins keep magnitude 0; with u = 0 the
            // reciprocal would be infinite and the product NaN.
            if (u >= 1.17549435e-38f) {
                const float r = 1.0f / std::sqrt(u);
                const float s = u * r;
                // One Newton step that sharpens s, the square root of u, using its reciprocal r.
                magnitude = 0.5f * s * (3.0f - s * r);
            }
            const std::size_t at = std::size_t(t) * p + k;
            out->magnitudes[at] = magnitude;
            // Converts the angle to turns and adds a quarter, so that it is the phase of a sine
            // instead of a cosine. The range is -0.25 to 0.75, and a cycle that holds a plain sine
            // gives 0.
            out->phases[at] = std::fma(std::atan2(im, re), 0.15915494f, 0.25f);
        }
    }
    return out;
}

} // namespace tmo::core
