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

// Entry j of a filter weighs sinc(h_j) with h_j = e (p/1024 + N/2 - 1 - j): along a row the angle pi h falls by
// pi e per tap, so its sine follows by rotation (two products per tap instead of a sine; the rounding stays far
// below float resolution over 64 taps). Built at start-up, this keeps the 17 MB of tables cheap.
void fillTable(float* table, std::uint32_t taps, double e, const std::vector<double>& window) {
    if (taps != 16 && taps != 32 && taps != 64) {
        base::core::StringBuilder text;
        text << "invalid size. entrySize: " << std::int32_t(taps) << ", windowSize: " << std::int32_t(taps * 1024);
        base::core::abortWithPrefixedMessage("Illegal state: ", text.toString(), kSourcePath, __LINE__);
    }
    const double pi = std::numbers::pi;
    const double stepSine = std::sin(pi * e), stepCosine = std::cos(pi * e);
    for (std::uint32_t p = 0; p < SharedConstants::kSincPhases; ++p) {
        float* row = table + std::size_t(p) * SharedConstants::kSincStride;
        const double h0 = e * (p / 1024.0 + taps / 2.0 - 1.0);
        double sine = std::sin(pi * h0), cosine = std::cos(pi * h0);
        for (std::uint32_t j = 0; j < taps; ++j) {
            const double h = e * (p / 1024.0 + taps / 2.0 - 1.0 - j);
            const double sinc = h == 0.0 ? 1.0 : sine / (pi * h);
            row[j] = float(e * window[(taps - 1 - j) * 1024 + p] * sinc);
            const double next = sine * stepCosine - cosine * stepSine;
            cosine = cosine * stepCosine + sine * stepSine;
            sine = next;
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
