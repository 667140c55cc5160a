#include "tmo/oscillator/WavetableData.h"

#include <kiss_fftr.h>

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

constexpr std::size_t kPhaseTableSize = 16384;
constexpr std::uint32_t kUnisonVariants = 16;

struct PhaseTables {
    std::vector<double> diffused;
    std::vector<double> unison; // 16 rows

    PhaseTables() : diffused(kPhaseTableSize), unison(kUnisonVariants * kPhaseTableSize, 0.0)
    {
        // The nearest float to 2 pi times 2^-64: one rounding of float(x) x it.
        const float scale = 6.2831855f * 5.42101086242752217e-20f;
        std::mt19937_64 diffusedDraws(56141);
        for (double& v : diffused) {
            v = double(float(diffusedDraws()) * scale);
        }
        std::mt19937_64 unisonDraws(1955);
        for (std::size_t i = kPhaseTableSize; i < unison.size(); ++i) {
            unison[i] = double(float(unisonDraws()) * scale);
        }
    }
};

const PhaseTables& phaseTables()
{
    static const PhaseTables tables;
    return tables;
}

struct PlanDeleter {
    void operator()(kiss_fftr_cfg plan) const noexcept { kiss_fftr_free(plan); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, PlanDeleter>;

Plan makePlan(std::int32_t size, bool inverse)
{
    return Plan(kiss_fftr_alloc(int(size), inverse ? 1 : 0, nullptr, nullptr));
}

bool isPowerOfTwo(std::int32_t n) noexcept
{
    return n > 0 && (n & (n - 1)) == 0;
}

std::int32_t levelCountOf(std::int32_t n) noexcept
{
    if (n < 5) {
        return 0;
    }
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
    while (count > 0) {
        const std::size_t got = in.read(bytes, count);
        if (got == 0) {
            throw base::core::EOSException();
        }
        bytes += got;
        count -= got;
    }
}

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
    return value > lo ? (value < hi ? value : hi) : lo;
}

} // namespace

const double* diffusedPhaseTable() noexcept
{
    return phaseTables().diffused.data();
}

const double* unisonPhaseOffsetTable(std::uint32_t row) noexcept
{
    return phaseTables().unison.data() + std::size_t(row % kUnisonVariants) * kPhaseTableSize;
}

base::core::SmartPtr<WavetableData> loadWavetableFile(const std::string& path)
{
    try {
        base::core::FileInputStream in{base::core::String(path)};
        in.open();
        unsigned char header[4];
        readComplete(in, header, 4);
        const auto cycleSize = readLittleEndian<std::int32_t>(in);
        const auto tableCount = readLittleEndian<std::int16_t>(in);
        const auto flags = readLittleEndian<std::uint16_t>(in);
        if (std::uint32_t(cycleSize) - 1u >= 4096u) {
            throw std::runtime_error("Invalid cycle size " + std::to_string(cycleSize));
        }
        if (std::uint16_t(std::uint16_t(tableCount) - 1u) >= 4096u) {
            throw std::runtime_error("Invalid table size " + std::to_string(tableCount));
        }
        base::core::SmartPtr<WavetableData> data(new WavetableData());
        data->cycleSize = cycleSize;
        data->tableCount = tableCount;
        const std::size_t count = std::size_t(cycleSize) * std::size_t(tableCount);
        data->samples.resize(count);
        const bool sixteenBits = (flags & 4) != 0;
        std::vector<unsigned char> bytes(count * (sixteenBits ? 2 : 4));
        readComplete(in, bytes.data(), bytes.size());
        if (sixteenBits) {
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
    out->tableStride = 4 * n0 + 8 * out->levelCount;
    out->variantStride = spread ? out->tableStride * data.tableCount : 0;
    out->samples.assign(std::size_t(data.tableCount) * std::size_t(out->variantCount) * std::size_t(out->tableStride),
                        0.0f);

    const Plan forward = makePlan(n0, false);
    std::vector<Plan> inverse;
    for (std::int32_t l = 0; l < out->levelCount; ++l) {
        inverse.push_back(makePlan(n0 >> l, true));
    }
    const std::size_t bins = std::size_t(n0 / 2 + 1);
    std::vector<kiss_fft_cpx> x(bins), y(bins);
    std::vector<float> cycle(static_cast<std::size_t>(n0));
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
                if (mode == WavetablePhaseMode::original && !spread) {
                    y[k] = {x[k].r * scale, x[k].i * scale};
                    continue;
                }
                const double magnitude = std::hypot(double(x[k].r), double(x[k].i));
                double angle = mode == WavetablePhaseMode::original ? std::atan2(double(x[k].i), double(x[k].r))
                               : mode == WavetablePhaseMode::diffused ? diffused[k & 0x3FFF]
                                                                      : halfPi;
                if (spread) {
                    angle += offsets[k & 0x3FFF];
                }
                y[k] = {float(magnitude * std::cos(angle)) * scale, float(magnitude * std::sin(angle)) * scale};
            }
            for (std::int32_t l = 0; l < out->levelCount; ++l) {
                const std::int32_t n = n0 >> l;
                float* level = out->samples.data() + out->levelOffset(std::uint32_t(v), t, l);
                for (int band = 0; band < 2; ++band) {
                    std::fill(y.begin() + (band == 0 ? n / 2 : n / 4), y.end(), kiss_fft_cpx{0.0f, 0.0f});
                    kiss_fftri(inverse[std::size_t(l)].get(), y.data(), cycle.data());
                    for (std::int32_t i = 0; i < n; ++i) {
                        level[2 * i + band] = cycle[std::size_t(i)];
                    }
                }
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
    if (levelCount < 2 || tableCount < 1) {
        return;
    }
    const float tableScale = interpolateTables ? float(tableCount - 1) : tableCountAsFloat;
    const int lanes = std::clamp(laneCount, 0, 8);
    for (int i = 0; i < lanes; ++i) {
        const float x = tableScale * clampOrLow(tablePosition[i], -1.0f, 2.0f);
        const float tableFloor = std::floor(x);
        const std::int32_t t = std::clamp(std::int32_t(tableFloor), 0, tableCount - 1);
        const float tableFraction = x - tableFloor;
        const float levelValue = clampOrLow(level[i], 0.0f, 64.0f);
        const float levelFloor = std::floor(levelValue);
        const std::int32_t l = std::min(std::int32_t(levelFloor), levelCount - 2);
        const float levelFraction = levelValue - levelFloor;
        const std::int32_t n = cycleSize >> l;
        float wrapped = phase[i] - std::floor(phase[i]);
        if (!(wrapped >= 0.0f && wrapped < 1.0f)) {
            wrapped = 0.0f;
        }
        const float p = float(n) * wrapped;
        const float k = std::floor(p);
        const float f = p - k;
        const std::uint32_t j = std::uint32_t(std::uint16_t(std::int32_t(k) - 1)) & std::uint32_t(n - 1);
        std::uint32_t variant = std::uint16_t(firstVariant + std::uint32_t(i));
        if (variant >= std::uint32_t(variantCount)) {
            variant = 0;
        }
        const float* a = samples.data() + levelOffset(variant, t, l) + 2 * j;
        // Without a following cycle to blend toward, the blend reads the same
        // points with weight 0, which leaves them exactly as they are.
        const bool blend = interpolateTables && t + 1 < tableCount;
        const float* b = blend ? samples.data() + levelOffset(variant, t + 1, l) + 2 * j : a;
        const float weight = blend ? tableFraction : 0.0f;
        float y[4];
        for (int m = 0; m < 4; ++m) {
            const float full = multiplyAdd(weight, b[2 * m] - a[2 * m], a[2 * m]);
            const float half = multiplyAdd(weight, b[2 * m + 1] - a[2 * m + 1], a[2 * m + 1]);
            y[m] = multiplyAdd(levelFraction, half - full, full);
        }
        const float f2 = f * f, f3 = f2 * f;
        const float w0 = -0.5f * f3 + f2 - 0.5f * f;
        const float w1 = 1.5f * f3 - 2.5f * f2 + 1.0f;
        const float w2 = -1.5f * f3 + 2.0f * f2 + 0.5f * f;
        const float w3 = 0.5f * f3 - 0.5f * f2;
        out[i] = multiplyAdd(w0, y[0], multiplyAdd(w1, y[1], multiplyAdd(w2, y[2], w3 * y[3])));
    }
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
            const float re = (8.0f * bins[k].r) * scale;
            const float im = (8.0f * bins[k].i) * scale;
            const float u = re * re + im * im;
            float magnitude = 0.0f;
            if (u >= 1.17549435e-38f) {
                const float r = 1.0f / std::sqrt(u);
                const float s = u * r;
                magnitude = 0.5f * s * (3.0f - s * r);
            }
            const std::size_t at = std::size_t(t) * p + k;
            out->magnitudes[at] = magnitude;
            out->phases[at] = std::fma(std::atan2(im, re), 0.15915494f, 0.25f);
        }
    }
    return out;
}

} // namespace tmo::core
