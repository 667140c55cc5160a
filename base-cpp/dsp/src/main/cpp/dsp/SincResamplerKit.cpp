#include "dsp/SincResamplerKit.h"

#include <immintrin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <tuple>

namespace dsp {

namespace sinckit {

namespace {

// ---- the inner product: fused in the AVX2 build, product then sum in the SSE4.1 build ----
// The order of the additions is fixed, so a result depends only on its operands.
// n is a multiple of 4; `row` is 32-byte aligned, `x` may be anywhere.
inline double dot(const double* row, const double* x, std::size_t n) noexcept
{
#if defined(__AVX__)
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
#if defined(__FMA__)
        a0 = _mm256_fmadd_pd(_mm256_load_pd(row + i), _mm256_loadu_pd(x + i), a0);
        a1 = _mm256_fmadd_pd(_mm256_load_pd(row + i + 4), _mm256_loadu_pd(x + i + 4), a1);
        a2 = _mm256_fmadd_pd(_mm256_load_pd(row + i + 8), _mm256_loadu_pd(x + i + 8), a2);
        a3 = _mm256_fmadd_pd(_mm256_load_pd(row + i + 12), _mm256_loadu_pd(x + i + 12), a3);
#else
        a0 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i), _mm256_loadu_pd(x + i)), a0);
        a1 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i + 4), _mm256_loadu_pd(x + i + 4)), a1);
        a2 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i + 8), _mm256_loadu_pd(x + i + 8)), a2);
        a3 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i + 12), _mm256_loadu_pd(x + i + 12)), a3);
#endif
    }
    for (; i < n; i += 4) {
#if defined(__FMA__)
        a0 = _mm256_fmadd_pd(_mm256_load_pd(row + i), _mm256_loadu_pd(x + i), a0);
#else
        a0 = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(row + i), _mm256_loadu_pd(x + i)), a0);
#endif
    }
    const __m256d s = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
    const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
#else
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        a0 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i), _mm_loadu_pd(x + i)), a0);
        a1 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i + 2), _mm_loadu_pd(x + i + 2)), a1);
        a2 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i + 4), _mm_loadu_pd(x + i + 4)), a2);
        a3 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i + 6), _mm_loadu_pd(x + i + 6)), a3);
    }
    for (; i < n; i += 4) {
        a0 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i), _mm_loadu_pd(x + i)), a0);
        a1 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row + i + 2), _mm_loadu_pd(x + i + 2)), a1);
    }
    const __m128d h = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
    return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
#endif
}

// Two inner products at once, each summed exactly as dot() sums it, sharing the
// loads of what they have in common: one window under two rows (SameWindow), or
// one row over two windows.
template <bool SameWindow>
inline void dotPair(const double* row0, const double* row1, const double* x0, const double* x1, std::size_t n,
                    double& y0, double& y1) noexcept
{
#if defined(__AVX__)
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    __m256d b0 = a0, b1 = a0, b2 = a0, b3 = a0;
#if defined(__FMA__)
#define QUONTA_SINC_STEP(acc, r, x) acc = _mm256_fmadd_pd(r, x, acc)
#else
#define QUONTA_SINC_STEP(acc, r, x) acc = _mm256_add_pd(_mm256_mul_pd(r, x), acc)
#endif
    auto step = [&](std::size_t i, __m256d& a, __m256d& b) {
        if constexpr (SameWindow) {
            const __m256d x = _mm256_loadu_pd(x0 + i);
            QUONTA_SINC_STEP(a, _mm256_load_pd(row0 + i), x);
            QUONTA_SINC_STEP(b, _mm256_load_pd(row1 + i), x);
        } else {
            const __m256d r = _mm256_load_pd(row0 + i);
            QUONTA_SINC_STEP(a, r, _mm256_loadu_pd(x0 + i));
            QUONTA_SINC_STEP(b, r, _mm256_loadu_pd(x1 + i));
        }
    };
#undef QUONTA_SINC_STEP
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        step(i, a0, b0);
        step(i + 4, a1, b1);
        step(i + 8, a2, b2);
        step(i + 12, a3, b3);
    }
    for (; i < n; i += 4)
        step(i, a0, b0);
    auto sum = [](__m256d c0, __m256d c1, __m256d c2, __m256d c3) {
        const __m256d s = _mm256_add_pd(_mm256_add_pd(c0, c1), _mm256_add_pd(c2, c3));
        const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
        return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
    };
    y0 = sum(a0, a1, a2, a3);
    y1 = sum(b0, b1, b2, b3);
#else
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    __m128d b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    auto step = [&](std::size_t i, __m128d& a, __m128d& b) {
        if constexpr (SameWindow) {
            const __m128d x = _mm_loadu_pd(x0 + i);
            a = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row0 + i), x), a);
            b = _mm_add_pd(_mm_mul_pd(_mm_load_pd(row1 + i), x), b);
        } else {
            const __m128d r = _mm_load_pd(row0 + i);
            a = _mm_add_pd(_mm_mul_pd(r, _mm_loadu_pd(x0 + i)), a);
            b = _mm_add_pd(_mm_mul_pd(r, _mm_loadu_pd(x1 + i)), b);
        }
    };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        step(i, a0, b0);
        step(i + 2, a1, b1);
        step(i + 4, a2, b2);
        step(i + 6, a3, b3);
    }
    for (; i < n; i += 4) {
        step(i, a0, b0);
        step(i + 2, a1, b1);
    }
    auto sum = [](__m128d c0, __m128d c1, __m128d c2, __m128d c3) {
        const __m128d h = _mm_add_pd(_mm_add_pd(c0, c1), _mm_add_pd(c2, c3));
        return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
    };
    y0 = sum(a0, a1, a2, a3);
    y1 = sum(b0, b1, b2, b3);
#endif
}

// ---- Kaiser window design ----

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 1000; ++k) {
        term *= q / (double(k) * double(k));
        sum += term;
        if (term < sum * 1e-22)
            break;
    }
    return sum;
}

double kaiserBeta(double attenuation)
{
    if (attenuation > 50.0)
        return 0.1102 * (attenuation - 8.7);
    if (attenuation > 21.0)
        return 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
    return 0.0;
}

// Samples of a Kaiser-windowed filter reaching `attenuation` over a transition
// of `transition` cycles per sample.
double kaiserLength(double attenuation, double transition)
{
    return (attenuation - 7.95) / (14.36 * transition) + 1.0;
}

// The designs reach a little beyond the promised attenuation: Kaiser's length
// rule is an estimate, good to a few decibels.
constexpr double kSteepMarginDb = 4.0;
constexpr double kHalfBandMarginDb = 10.0;

// The windowed sinc with cutoff wc (cycles per sample), half-width w, at offset t.
struct WindowedSinc {
    double wc, halfWidth, beta, norm;
    WindowedSinc(double cutoff, double w, double b) : wc(cutoff), halfWidth(w), beta(b), norm(besselI0(b)) {}
    double operator()(double t) const
    {
        const double r = t / halfWidth;
        if (r * r >= 1.0)
            return r * r > 1.0 + 1e-12 ? 0.0 : 2.0 * wc * sinc(2.0 * wc * t) / norm;
        return 2.0 * wc * sinc(2.0 * wc * t) * besselI0(beta * std::sqrt(1.0 - r * r)) / norm;
    }
    static double sinc(double x)
    {
        if (x == 0.0)
            return 1.0;
        const double px = std::numbers::pi * x;
        return std::sin(px) / px;
    }
};

std::uint32_t roundUp4(double n) { return std::uint32_t(std::ceil(n / 4.0)) * 4u; }

void normaliseRow(double* row, std::uint32_t taps, double sum)
{
    double s = 0.0;
    for (std::uint32_t t = 0; t < taps; ++t)
        s += row[t];
    for (std::uint32_t t = 0; t < taps; ++t)
        row[t] *= sum / s;
}

// ---- the process-wide cache ----

std::mutex gCacheMutex;
std::map<std::tuple<int, std::uint64_t, std::uint64_t, double, double>, std::shared_ptr<const StageTable>> gCache;

template <class Build>
std::shared_ptr<const StageTable> cached(std::tuple<int, std::uint64_t, std::uint64_t, double, double> key,
                                         Build build)
{
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto found = gCache.find(key);
    if (found != gCache.end())
        return found->second;
    std::shared_ptr<const StageTable> table = build();
    gCache.emplace(key, table);
    return table;
}

}  // namespace

// ---- stages ----

class Stage {
public:
    virtual ~Stage() = default;
    // Real-time safe: consumes n inputs, writes every output they complete, returns the count.
    virtual std::size_t run(const double* in, std::size_t n, double* out) noexcept = 0;
    virtual void clear() noexcept = 0;
    virtual std::size_t maxOutput(std::size_t maxIn) const noexcept = 0;
};

namespace {

// The steep stage: ratio l/m, polyphase. Output k is the filter centred c input
// samples before input time k·m/l; it is complete once input floor(k·m/l) is in.
// With at most kMaxExactPhases phases every position has its own row; otherwise a
// bank of kBankPhases + 1 rows is interpolated linearly.
class SteepStage final : public Stage {
public:
    SteepStage(std::shared_ptr<const StageTable> table, std::uint64_t l, std::uint64_t m, bool bank,
               std::size_t maxIn)
        : table_(std::move(table)), l_(l), m_(m), bank_(bank), taps_(table_->taps),
          history_(taps_ - 1 + maxIn)
    {
    }

    std::size_t run(const double* in, std::size_t n, double* out) noexcept override
    {
        double* h = history_.data();
        std::memcpy(h + taps_ - 1, in, n * sizeof(double));
        const std::uint64_t total = consumed_ + n;
        const double* rows = table_->rows.data();
        std::size_t produced = 0;
        while (next_ < total) {
            const double* window = h + (next_ - consumed_);
            if (bank_) {
                const std::uint64_t position = phase_ * kBankPhases;
                const std::uint64_t row = position / l_;
                const double fraction = double(position % l_) / double(l_);
                double left, right;
                dotPair<true>(rows + row * taps_, rows + (row + 1) * taps_, window, window, taps_, left, right);
                out[produced++] = left + fraction * (right - left);
                advance();
                continue;
            }
            // The output after this one: with the same window (up) or the same row (whole-factor down),
            // both are formed in one pass.
            std::uint64_t nextPhase = phase_ + m_;
            const std::uint64_t following = next_ + nextPhase / l_;
            nextPhase %= l_;
            if (following < total && (following == next_ || nextPhase == phase_)) {
                if (following == next_)
                    dotPair<true>(rows + phase_ * taps_, rows + nextPhase * taps_, window, window, taps_,
                                  out[produced], out[produced + 1]);
                else
                    dotPair<false>(rows + phase_ * taps_, nullptr, window, h + (following - consumed_), taps_,
                                   out[produced], out[produced + 1]);
                produced += 2;
                advance();
                advance();
                continue;
            }
            out[produced++] = dot(rows + phase_ * taps_, window, taps_);
            advance();
        }
        std::memmove(h, h + n, (taps_ - 1) * sizeof(double));
        consumed_ = total;
        return produced;
    }

    void clear() noexcept override
    {
        std::fill(history_.begin(), history_.end(), 0.0);
        consumed_ = next_ = phase_ = 0;
    }

private:
    void advance() noexcept
    {
        phase_ += m_;
        next_ += phase_ / l_;
        phase_ %= l_;
    }

public:

    std::size_t maxOutput(std::size_t maxIn) const noexcept override
    {
        return std::size_t((unsigned __int128)maxIn * l_ / m_) + 2;
    }

private:
    std::shared_ptr<const StageTable> table_;
    std::uint64_t l_, m_;
    bool bank_;
    std::uint32_t taps_;
    AlignedBuffer<double> history_;
    std::uint64_t consumed_ = 0; // inputs taken
    std::uint64_t next_ = 0;     // input index the next output completes on
    std::uint64_t phase_ = 0;    // (k·m) mod l of the next output k
};

// Half-band ×2: output 2j is the row's inner product, output 2j+1 the input
// (a − 1)/2 samples back (the centre tap, 1); a delay of a output samples.
class HalfBandUpStage final : public Stage {
public:
    HalfBandUpStage(std::shared_ptr<const StageTable> table, std::uint32_t a, std::size_t maxIn)
        : table_(std::move(table)), a_(a), taps_(table_->taps), history_(taps_ - 1 + maxIn)
    {
    }

    std::size_t run(const double* in, std::size_t n, double* out) noexcept override
    {
        double* h = history_.data();
        std::memcpy(h + taps_ - 1, in, n * sizeof(double));
        const double* row = table_->rows.data();
        const std::size_t back = taps_ - 1 - (a_ - 1) / 2;
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = dot(row, h + i, taps_);
            out[2 * i + 1] = h[i + back];
        }
        std::memmove(h, h + n, (taps_ - 1) * sizeof(double));
        return 2 * n;
    }

    void clear() noexcept override { std::fill(history_.begin(), history_.end(), 0.0); }
    std::size_t maxOutput(std::size_t maxIn) const noexcept override { return 2 * maxIn; }

private:
    std::shared_ptr<const StageTable> table_;
    std::uint32_t a_;
    std::uint32_t taps_;
    AlignedBuffer<double> history_;
};

// Half-band ÷2: output j = ½·(x[2j − a] + row · even inputs up to x[2j]), complete
// once x[2j] is in; a delay of a input samples. Even and odd inputs are kept apart.
class HalfBandDownStage final : public Stage {
public:
    HalfBandDownStage(std::shared_ptr<const StageTable> table, std::uint32_t a, std::size_t maxIn)
        : table_(std::move(table)), a_(a), taps_(table_->taps), oddKeep_((a + 1) / 2),
          even_(taps_ - 1 + maxIn / 2 + 1), odd_(oddKeep_ + maxIn / 2 + 1)
    {
    }

    std::size_t run(const double* in, std::size_t n, double* out) noexcept override
    {
        double* e = even_.data();
        double* o = odd_.data();
        const std::size_t lead = evenCount_ - oddCount_; // 0 or 1
        std::size_t newEven = 0, newOdd = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (nextIsEven_)
                e[taps_ - 1 + newEven++] = in[k];
            else
                o[oddKeep_ + newOdd++] = in[k];
            nextIsEven_ = !nextIsEven_;
        }
        const double* row = table_->rows.data();
        for (std::size_t j = 0; j < newEven; ++j)
            out[j] = 0.5 * (o[j + lead] + dot(row, e + j, taps_));
        std::memmove(e, e + newEven, (taps_ - 1) * sizeof(double));
        std::memmove(o, o + newOdd, oddKeep_ * sizeof(double));
        evenCount_ += newEven;
        oddCount_ += newOdd;
        return newEven;
    }

    void clear() noexcept override
    {
        std::fill(even_.begin(), even_.end(), 0.0);
        std::fill(odd_.begin(), odd_.end(), 0.0);
        evenCount_ = oddCount_ = 0;
        nextIsEven_ = true;
    }

    std::size_t maxOutput(std::size_t maxIn) const noexcept override { return maxIn / 2 + 1; }

private:
    std::shared_ptr<const StageTable> table_;
    std::uint32_t a_;
    std::uint32_t taps_;
    std::size_t oddKeep_;
    AlignedBuffer<double> even_;
    AlignedBuffer<double> odd_;
    std::uint64_t evenCount_ = 0, oddCount_ = 0;
    bool nextIsEven_ = true;
};

// The half-band row: taps g(2s − a), s = a … 0 (oldest input first), g the
// windowed sinc of cutoff ¼ over ±a; it sums to 1.
std::shared_ptr<const StageTable> halfBandTable(std::uint32_t a, double attenuation)
{
    return cached({1, a, 0, attenuation, 0.0}, [&] {
        auto table = std::make_shared<StageTable>();
        table->phases = 1;
        table->taps = roundUp4(a + 1);
        table->rows = AlignedBuffer<double>(table->taps);
        const WindowedSinc g(0.25, double(a), kaiserBeta(attenuation));
        for (std::uint32_t t = 0; t < table->taps; ++t) {
            const std::uint32_t s = table->taps - 1 - t;
            if (s <= a)
                table->rows[t] = g(2.0 * double(s) - double(a));
        }
        normaliseRow(table->rows.data(), table->taps, 1.0);
        return std::shared_ptr<const StageTable>(std::move(table));
    });
}

// The half-band's half-length a (odd) for a passband to fp over the stage's high rate.
std::uint32_t halfBandOrder(double passbandOverHighRate, double attenuation)
{
    const double transition = 0.5 - 2.0 * passbandOverHighRate;
    const double length = kaiserLength(attenuation, transition);
    std::uint32_t a = std::uint32_t(std::ceil((length - 1.0) / 2.0));
    if (a % 2 == 0)
        ++a;
    return std::max<std::uint32_t>(a, 3);
}

Fraction reduce(Fraction f)
{
    __int128 a = f.p < 0 ? -f.p : f.p, b = f.q;
    while (b != 0) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    if (a > 1) {
        f.p /= a;
        f.q /= a;
    }
    return f;
}

Fraction add(Fraction x, Fraction y) { return reduce({x.p * y.q + y.p * x.q, x.q * y.q}); }

}  // namespace

}  // namespace sinckit

using namespace sinckit;

SincResamplerKit::SincResamplerKit(double sourceRate, double destinationRate, int maxInputLength,
                                   double bandPercent, double attenuationDb)
{
    const auto whole = [](double rate) {
        return rate >= 1.0 && rate <= 4294967295.0 && std::floor(rate) == rate;
    };
    if (!whole(sourceRate) || !whole(destinationRate))
        throw std::invalid_argument("resampler rates must be positive whole numbers of hertz");
    if (maxInputLength < 1)
        throw std::invalid_argument("resampler maximal input length must be at least 1");
    if (!(bandPercent > 0.0 && bandPercent <= 50.0) || !(attenuationDb >= 20.0 && attenuationDb <= 250.0))
        throw std::invalid_argument("resampler transition band or attenuation out of range");

    const std::uint64_t in = std::uint64_t(sourceRate), out = std::uint64_t(destinationRate);
    const std::uint64_t g = std::gcd(in, out);
    l_ = out / g;
    m_ = in / g;
    maxInput_ = std::size_t(maxInputLength);

    // Powers of two go to half-band stages as long as the steep stage keeps at least a factor 2.
    std::uint64_t l = l_, m = m_;
    const bool up = l_ > m_;
    if (up) {
        while (l % 2 == 0 && l / 2 >= 2 * m) {
            l /= 2;
            ++halfBandStages_;
        }
    } else {
        while (m % 2 == 0 && 2 * l <= m / 2) {
            m /= 2;
            ++halfBandStages_;
        }
    }

    // The steep stage, in cycles per sample of its input.
    const double band = bandPercent / 100.0;
    const double lowerNyquist = 0.5 * std::min(1.0, double(l) / double(m));
    const double cutoff = lowerNyquist * (1.0 - band / 2.0);
    const double transition = lowerNyquist * band;
    const double steepAttenuation = attenuationDb + kSteepMarginDb;
    const std::uint32_t taps = roundUp4(std::max(kaiserLength(steepAttenuation, transition), 4.0));
    const bool bank = l > kMaxExactPhases;
    steepTaps_ = taps;
    const std::uint32_t rows = bank ? kBankPhases + 1 : std::uint32_t(l);
    // Centre in input samples: (taps·l − 1)/(2l) for the exact rows, taps/2 for the bank.
    const Fraction steepCentre = bank ? Fraction{taps, 2} : reduce(Fraction{__int128(taps) * l - 1, __int128(2) * l});
    const double centre = double(steepCentre.p) / double(steepCentre.q);
    auto steepTable = cached({0, l, m, band, steepAttenuation}, [&] {
        auto table = std::make_shared<StageTable>();
        table->phases = rows;
        table->taps = taps;
        table->rows = AlignedBuffer<double>(std::size_t(rows) * taps);
        const WindowedSinc kernel(cutoff, centre, kaiserBeta(steepAttenuation));
        for (std::uint32_t p = 0; p < rows; ++p) {
            const double offset = bank ? double(p) / kBankPhases : double(p) / double(l);
            double* row = table->rows.data() + std::size_t(p) * taps;
            for (std::uint32_t t = 0; t < taps; ++t)
                row[t] = kernel(offset + double(taps - 1 - t) - centre);
            normaliseRow(row, taps, 1.0);
        }
        return std::shared_ptr<const StageTable>(std::move(table));
    });

    // The half-band stages: passband to the lower rate's Nyquist frequency over each stage's high rate.
    const double halfBandAttenuation = attenuationDb + kHalfBandMarginDb;
    Fraction delay;
    std::size_t stageInput = maxInput_;
    if (up) {
        stages_.push_back(std::make_unique<SteepStage>(steepTable, l, m, bank, stageInput));
        delay = steepCentre;
        stageInput = stages_.back()->maxOutput(stageInput);
        for (int j = 0; j < halfBandStages_; ++j) {
            // High rate = in·(l/m)·2^(j+1); passband to in/2.
            const double passband = 0.5 * double(m) / (double(l) * double(1u << (j + 1)));
            const std::uint32_t a = halfBandOrder(passband, halfBandAttenuation);
            stages_.push_back(std::make_unique<HalfBandUpStage>(halfBandTable(a, halfBandAttenuation), a, stageInput));
            delay = add(delay, reduce({__int128(a) * m, __int128(l) << (j + 1)}));
            stageInput = stages_.back()->maxOutput(stageInput);
        }
    } else {
        for (int j = 0; j < halfBandStages_; ++j) {
            // High rate = in/2^j; passband to out/2 = in·l_/(2 m_).
            const double passband = 0.5 * double(l_) / double(m_) * double(1u << j);
            const std::uint32_t a = halfBandOrder(passband, halfBandAttenuation);
            stages_.push_back(
                std::make_unique<HalfBandDownStage>(halfBandTable(a, halfBandAttenuation), a, stageInput));
            delay = add(delay, Fraction{__int128(a) << j, 1});
            stageInput = stages_.back()->maxOutput(stageInput);
        }
        stages_.push_back(std::make_unique<SteepStage>(steepTable, l, m, bank, stageInput));
        delay = add(delay, reduce({steepCentre.p << halfBandStages_, steepCentre.q}));
    }
    for (std::size_t s = 0, n = maxInput_; s + 1 < stages_.size(); ++s) {
        n = stages_[s]->maxOutput(n);
        scratch_.emplace_back(n);
    }

    // A whole delay d admits a head Q whose first output comes with input d + 1 only when
    // some whole number lies in (d·L/M, (d+1)·L/M]; where it does not, feed zeros first.
    const __int128 L = l_, M = m_;
    const __int128 d0 = delay.p / delay.q;
    for (std::uint64_t extra = 0;; ++extra) {
        const __int128 d = d0 + extra;
        const __int128 first = (d + 1) * L / M; // floor
        if (first * M > d * L) {
            prefeed_ = extra;
            q_ = std::uint64_t(first - 1);
            latency_ = int(d);
            latencyFraction_ = double(delay.p - d0 * delay.q) / double(delay.q);
            break;
        }
    }

    const std::size_t lead = std::size_t((unsigned __int128)(prefeed_ + 4) * l_ / m_) + (std::size_t(4) << halfBandStages_);
    pending_ = AlignedBuffer<double>(2 * (stageInput + lead) + 64);
    zeros_ = AlignedBuffer<double>(std::size_t(std::min<std::uint64_t>(prefeed_, maxInput_)));
    clear();
}

SincResamplerKit::~SincResamplerKit() = default;

int SincResamplerKit::getMaxOutputLength(int maxInputLength) const noexcept
{
    const unsigned __int128 total = (unsigned __int128)std::uint64_t(maxInputLength) * l_;
    return int(total / m_ + (total % m_ != 0 ? 1 : 0));
}

std::size_t SincResamplerKit::runCascade(const double* input, std::size_t length) noexcept
{
    const double* in = input;
    std::size_t n = length;
    for (std::size_t s = 0; s + 1 < stages_.size(); ++s) {
        n = stages_[s]->run(in, n, scratch_[s].data());
        in = scratch_[s].data();
    }
    const std::size_t produced = stages_.back()->run(in, n, pending_.data() + pendingLength_);
    pendingLength_ += produced;
    return produced;
}

namespace {

// Drops the stream samples below `index` from the pending buffer.
void discardBelow(std::uint64_t index, double* pending, std::uint64_t& start, std::size_t& length) noexcept
{
    if (index <= start)
        return;
    const std::size_t drop = std::size_t(std::min<std::uint64_t>(index - start, length));
    std::memmove(pending, pending + drop, (length - drop) * sizeof(double));
    length -= drop;
    start += drop;
}

}  // namespace

int SincResamplerKit::process(const double* input, int length, double*& output) noexcept
{
    assert(length >= 0 && std::size_t(length) <= maxInput_);
    discardBelow(delivered_ + q_, pending_.data(), pendingStart_, pendingLength_);
    runCascade(input, std::size_t(length));
    discardBelow(delivered_ + q_, pending_.data(), pendingStart_, pendingLength_);

    const unsigned __int128 total = (unsigned __int128)remainder_ + (unsigned __int128)std::uint64_t(length) * l_;
    dueCount_ += std::uint64_t(total / m_);
    remainder_ = std::uint64_t(total % m_);
    inputCount_ += std::uint64_t(length);

    const std::uint64_t target = dueCount_ > q_ ? dueCount_ - q_ : 0;
    const int count = int(target - delivered_);
    output = pending_.data() + (delivered_ + q_ - pendingStart_);
    delivered_ = target;
    return count;
}

void SincResamplerKit::clear() noexcept
{
    for (auto& stage : stages_)
        stage->clear();
    inputCount_ = remainder_ = dueCount_ = delivered_ = 0;
    pendingStart_ = 0;
    pendingLength_ = 0;
    std::fill(pending_.begin(), pending_.end(), 0.0);
    // The zeros that move the delay to a whole count with a usable head.
    std::uint64_t left = prefeed_;
    while (left > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, maxInput_));
        runCascade(zeros_.data(), n);
        discardBelow(q_, pending_.data(), pendingStart_, pendingLength_);
        left -= n;
    }
}

}  // namespace dsp
