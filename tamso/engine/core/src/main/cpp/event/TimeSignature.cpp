/*
 * Checks time signatures and measures their bars in fixed-point position units.
 */
#include "engine/event/Events.h"

namespace engine {

const TimeSignatureValue TimeSignatureValue::kDefault = {{0, TimeSignature::kDefaultSignature}, 0, false};
const AutomationPoint AutomationPoint::kDefault = {0, -1, 0};

// The doubled grid must be a multiple of twice the denominator: exponent 2 needs a multiple of 8,
// so 16 passes, while exponent 4 needs 32 and refuses 24.
bool TimeSignature::isValid() const noexcept {
    std::uint32_t n = numerator();
    std::uint32_t exponent = denominatorExponent();
    if (n < 1 || n > 99 || exponent < 1 || exponent > 4)
        return false;
    std::uint32_t grid2 = doubledGrid();
    if (grid2 != 16 && grid2 != 24 && grid2 != 32 && grid2 != 48 && grid2 != 64 && grid2 != 96)
        return false;
    return grid2 % (2u << exponent) == 0;
}

std::int64_t TimeSignature::getBarDuration() const noexcept {
    // Numerator 3 with exponent 2 gives 3 << 32.
    return (std::int64_t(numerator()) << 34) >> denominatorExponent();
}

bool TimeSignature::isWholeBarsApart(const TimeSignature& a, const TimeSignature& b) noexcept {
    if (a.signature != b.signature || !a.isValid())
        return false;
    // The validity check above keeps the divisor from being zero.
    std::int64_t bar = a.getBarDuration();
    return (a.position - b.position) % bar == 0;
}

} // namespace engine
