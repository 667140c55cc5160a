#include "dsp/WindowTables.h"

#include <immintrin.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "dsp/AlignedMemory.h"

namespace dsp {

namespace {

constexpr double kPi = std::numbers::pi;

// Cosine-sum coefficients a0, a1, ... by window type; count 0 marks a type
// that is not a cosine sum.
struct CosineSum {
    int count;
    double a[11];
};

constexpr CosineSum kCosineSums[WindowTables::kTypes] = {
    {0, {}},                                                                  // 0 Rectangular
    {0, {}},                                                                  // 1 no window
    {0, {}},                                                                  // 2 Bartlett
    {0, {}},                                                                  // 3 Welch
    {0, {}},                                                                  // 4 Hanning
    {2, {0.54, -0.46}},                                                       // 5 Hamming
    {3, {0.35875, -0.5, 0.125}},                                              // 6 Nuttall3
    {4, {0.3125, -0.46875, 0.1875, -0.03125}},                                // 7 Nuttall4
    {3, {0.40897, -0.5, 0.09103}},                                            // 8 Nuttall3a
    {0, {}},                                                                  // 9 Kaiser, alpha 3
    {3, {0.4243801, -0.4973406, 0.0782793}},                                  // 10 Nuttall3b
    {4, {0.338946, -0.481973, 0.161054, -0.018027}},                          // 11 Nuttall4a
    {4, {0.35875, -0.48829, 0.14128, -0.01168}},                              // 12 Blackman-Harris
    {4, {0.355768, -0.487396, 0.144232, -0.012604}},                          // 13 Nuttall4b
    {0, {}},                                                                  // 14 Kaiser, alpha 4
    {4, {0.3635819, -0.4891775, 0.1365995, -0.0106411}},                      // 15 Nuttall4c
    {0, {}},                                                                  // 16 Kaiser, alpha 5
    {3, {0.26526, -0.5, 0.23474}},                                            // 17 SFT3F
    {3, {0.28235, -0.52105, 0.19659}},                                        // 18 SFT3M
    {3, {0.2810639, -0.5208972, 0.1980399}},                                  // 19 FTNI
    {4, {0.21706, -0.42103, 0.28294, -0.07897}},                              // 20 SFT4F
    {5, {0.1881, -0.36923, 0.28702, -0.13077, 0.02488}},                      // 21 SFT5F
    {4, {0.241906, -0.460841, 0.255381, -0.041872}},                          // 22 SFT4M
    {4, {1.0, -1.912510941, 1.079173272, -0.1832630879}},                     // 23 FTHP
    {4, {1.0, -1.90796, 1.07349, -0.18199}},                                  // 24 HFT70
    {5, {1.0, -1.93, 1.29, -0.388, 0.028}},                                   // 25 FTSRS
    {5, {0.209671, -0.407331, 0.281225, -0.092669, 0.0091036}},               // 26 SFT5M
    {5, {1.0, -1.942604, 1.340318, -0.440811, 0.043097}},                     // 27 HFT90D
    {5, {1.0, -1.9383379, 1.3045202, -0.402827, 0.0350665}},                  // 28 HFT95
    {6, {1.0, -1.9575375, 1.4780705, -0.6367431, 0.1228389, -0.0066288}},    // 29 HFT116D
    {7, {1.0, -1.96760033, 1.57983607, -0.81123644, 0.22583558, -0.02773848, 0.0009036}},  // 30 HFT144D
    {8, {1.0, -1.97441842, 1.65409888, -0.95788186, 0.3367342, -0.06364621, 0.00521942,
         -0.00010599}},                                                       // 31 HFT169D
    {9, {1.0, -1.97928042, 1.710288951, -1.081629853, 0.448734314, -0.112376628, 0.015122992,
         -0.000871252, 0.000011896}},                                         // 32 HFT196D
    {10, {1.0, -1.98298997309, 1.75556083063, -1.19037717712, 0.56155440797, -0.17296769663,
          0.03233247087, -0.00324954578, 0.0001380104, -0.00000132725}},      // 33 HFT223D
    {11, {1.0, -1.985844164102, 1.791176438506, -1.282075284005, 0.667777530266, -0.240160796576,
          0.056656381764, -0.008134974479, 0.00062454465, -0.000019808998, 0.000000132974}},  // 34 HFT248D
};

// I0(2x) by its power series: the sum of (x^k / k!)^2, stopping after the
// first term below 1e-22 of the sum (so x = 0 gives exactly 1).
double besselI0OfTwice(double x) noexcept
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1;; ++k) {
        double ratio = x / k;
        term *= ratio * ratio;
        sum += term;
        if (term < 1e-22 * sum) {
            return sum;
        }
    }
}

double kaiser(double alpha, double d) noexcept
{
    double h = kPi * alpha / 2.0;
    double e = d - 1.0;
    double s = std::sqrt(std::fma(-e, e, 1.0));
    return besselI0OfTwice(h * s) / besselI0OfTwice(h);
}

double cosineSum(const CosineSum& sum, double z) noexcept
{
    double m = std::fma(sum.a[1], std::cos(z * (2.0 * kPi)), sum.a[0]);
    for (int k = 2; k < sum.count; ++k) {
        m = std::fma(sum.a[k], std::cos(z * (2.0 * kPi * k)), m);
    }
    return m;
}

// The square root of set 1: the processor's estimate of 1 / sqrt(w) and one
// Newton step, 0.5·(w·r)·(3 − (w·r)·r), with the one fused multiply-add. The
// estimate differs between processor makers; the step leaves about 1e-7.
float squareRootFromEstimate(float w) noexcept
{
    if (std::fabs(w) < FLT_MIN) {
        return 0.0f;
    }
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(w)));
    float wr = w * r;
    return (0.5f * wr) * std::fma(-wr, r, 3.0f);
}

// Floats of one type's tables of every size: 4 + 8 + ... + 65536.
constexpr std::size_t kFloatsPerType = 2 * static_cast<std::size_t>(WindowTables::kMaxSize) - WindowTables::kMinSize;

// The size-n table starts n - 4 floats into its type's run.
std::size_t offsetOf(uint32_t set, uint32_t type, int32_t n) noexcept
{
    return (static_cast<std::size_t>(set) * WindowTables::kTypes + type) * kFloatsPerType +
           static_cast<std::size_t>(n - WindowTables::kMinSize);
}

alignas(64) const float kZeros[WindowTables::kMaxSize] = {};

class Tables {
public:
    Tables() : values_(static_cast<float*>(alignedAlloc64(WindowTables::kSets * WindowTables::kTypes *
                                                          kFloatsPerType * sizeof(float))))
    {
        for (uint32_t type = 0; type < WindowTables::kTypes; ++type) {
            for (int32_t n = WindowTables::kMinSize; n <= WindowTables::kMaxSize; n *= 2) {
                float* window = values_ + offsetOf(0, type, n);
                for (int32_t j = 0; j < n; ++j) {
                    window[j] = static_cast<float>(windowValue(type, j, n));
                }
            }
            for (int32_t n = WindowTables::kMinSize; n <= WindowTables::kMaxSize; n *= 2) {
                const float* window = values_ + offsetOf(0, type, n);
                float* root = values_ + offsetOf(1, type, n);
                for (int32_t j = 0; j < n; ++j) {
                    root[j] = squareRootFromEstimate(window[j]);
                }
            }
        }
    }

    // Kept to process exit: readers may run until the very end.
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;

    const float* at(uint32_t set, uint32_t type, int32_t n) const noexcept { return values_ + offsetOf(set, type, n); }

private:
    float* values_;
};

const Tables& tables()
{
    static const Tables* const instance = new Tables();
    return *instance;
}

// Fills the tables during static initialisation, before main and any other thread.
[[maybe_unused]] const bool kFilledBeforeMain = (tables(), true);

} // namespace

double windowValue(uint32_t type, int32_t j, int32_t n) noexcept
{
    double z = static_cast<double>(j) / static_cast<double>(n);
    double d = 2.0 * z;
    switch (type) {
    case 0:
        return 1.0;
    case 2:
        return d <= 1.0 ? d : 2.0 - d;
    case 3: {
        double e = d - 1.0;
        return std::fma(-e, e, 1.0);
    }
    case 4: {
        double c = std::cos(std::fma(kPi, z, -kPi / 2.0));
        return c * c;
    }
    case 9:
        return kaiser(3.0, d);
    case 14:
        return kaiser(4.0, d);
    case 16:
        return kaiser(5.0, d);
    default:
        if (type < WindowTables::kTypes && kCosineSums[type].count > 0) {
            return cosineSum(kCosineSums[type], z);
        }
        return 0.0;
    }
}

const float* WindowTables::get(uint32_t set, uint32_t type, int32_t n) noexcept
{
    if (set >= kSets || type >= kTypes || n < kMinSize || n > kMaxSize || (n & (n - 1)) != 0) {
        return kZeros;
    }
    return tables().at(set, type, n);
}

} // namespace dsp
