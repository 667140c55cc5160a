/*
 * Defines the molvana tuning values as global atomics, so threads can change and read them without
 * data races.
 */
#include "engine/core/MolvanaTuning.h"

namespace engine::molvana {

std::atomic<double> onsetExtendMs{30.0};
std::atomic<double> fadeMs{7.0};
std::atomic<int32_t> soloSubband{-1};
std::atomic<double> subbandFilterLengthFactor{1.0};
std::atomic<bool> subbandAmplifierEnabled{true};
std::atomic<int32_t> subbandFadeTime{50};

} // namespace engine::molvana
