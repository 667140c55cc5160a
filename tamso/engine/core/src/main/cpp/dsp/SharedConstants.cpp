#include "engine/dsp/SharedConstants.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace engine {

namespace {

constexpr const char* kSourcePath = "tamso/engine/core/src/main/cpp/dsp/SharedConstants";
constexpr std::uint32_t kFloats = SharedConstants::kSincTables * SharedConstants::kSincPhases * SharedConstants::kSincStride;

alignas(32) float sincTableStorage[kFloats];

// The modified Bessel function of the first kind, order 0, by its power series (converges for every x used).
double besselI0(double x) noexcept {
    double sum = 1.0, term = 1.0;
    const double quarterSquare = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        term *= quarterSquare / (double(k) * k);
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

std::vector<double> kaiserWindow(std::uint32_t points) {
    std::vector<double> window(points);
    const double norm = besselI0(6.0);
    for (std::uint32_t k = 0; k < points; ++k) {
        const double x = 2.0 * k / double(points - 1) - 1.0;
        window[k] = besselI0(6.0 * std::sqrt(std::max(0.0, 1.0 - x * x))) / norm;
    }
    return window;
}

double sinc(double h) noexcept { return h == 0.0 ? 1.0 : std::sin(std::numbers::pi * h) / (std::numbers::pi * h); }

void fillTable(float* table, std::uint32_t taps, double e, const std::vector<double>& window) {
    if (taps != 16 && taps != 32 && taps != 64) {
        base::core::StringBuilder text;
        text << "invalid size. entrySize: " << std::int32_t(taps) << ", windowSize: " << std::int32_t(taps * 1024);
        base::core::abortWithPrefixedMessage("Illegal state: ", text.toString(), kSourcePath, __LINE__);
    }
    for (std::uint32_t p = 0; p < SharedConstants::kSincPhases; ++p) {
        float* row = table + std::size_t(p) * SharedConstants::kSincStride;
        for (std::uint32_t j = 0; j < taps; ++j) {
            const double h = e * (p / 1024.0 + taps / 2.0 - 1.0 - j);
            row[j] = float(e * window[(taps - 1 - j) * 1024 + p] * sinc(h));
        }
    }
}

struct SincTableBuilder {
    SincTableBuilder() {
        const std::vector<double> windows[3] = {kaiserWindow(16 * 1024), kaiserWindow(32 * 1024),
                                                kaiserWindow(64 * 1024)};
        for (std::uint32_t t = 0; t < SharedConstants::kSincTables; ++t) {
            const std::uint32_t taps = SharedConstants::tapCount(t);
            const std::vector<double>& window = windows[taps == 16 ? 0 : taps == 32 ? 1 : 2];
            fillTable(sincTableStorage + std::size_t(t) * SharedConstants::kSincPhases * SharedConstants::kSincStride,
                      taps, SharedConstants::cutoffFactor(t), window);
        }
    }
};

const SincTableBuilder builder;

} // namespace

const float* SharedConstants::sincTable() noexcept { return sincTableStorage; }

} // namespace engine
