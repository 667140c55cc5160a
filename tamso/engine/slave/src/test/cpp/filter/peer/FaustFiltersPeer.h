#pragma once

// Faust's biquad, all-pass comb and sliding mean (filters.dsp, generated in
// double precision at build time) behind a plain interface, for the same
// reason as the state-variable filter's peer: Faust's global class `dsp`.

#include <vector>

namespace faustpeer {

struct FilterPeerSettings {
    double b0, b1, b2, a1, a2; // fi.tf2
    int delay;                 // fi.allpass_comb, in samples
    double gain;
};

// The three outputs for `input` at 48 kHz: fi.tf2, fi.allpass_comb and
// ba.slidingMean(32), in that order.
std::vector<std::vector<double>> filters(const std::vector<float>& input, const FilterPeerSettings& settings);

} // namespace faustpeer
