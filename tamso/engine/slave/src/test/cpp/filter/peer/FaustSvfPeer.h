#pragma once

// Faust's state-variable filters (fi.svf, generated in double precision at
// build time) behind a plain interface: Faust's code names a global class
// `dsp`, which the engine's `dsp` namespace would clash with.

#include <vector>

namespace faustpeer {

// The six outputs of fi.svf for `input` at 48 kHz: low, high, band, notch,
// allpass and bell, in that order.
std::vector<std::vector<double>> svf(const std::vector<float>& input, double hz, double q, double gainDb);

} // namespace faustpeer
