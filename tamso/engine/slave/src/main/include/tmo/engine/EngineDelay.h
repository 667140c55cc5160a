#pragma once

// The range of delays the engine's nodes accept from the model: 0 up to two
// seconds at the engine's rate, less one sample. Values come from the user
// interface as any int32 (or as sums and differences of such values); a
// delay line for anything longer would take gigabytes on the audio thread.

#include <cstdint>

namespace tmo::core {

// Any thread. `samples` computed in 64 bits by the caller; the engine's rate
// when one runs, else 48 kHz.
int32_t clampEngineDelay(int64_t samples) noexcept;

} // namespace tmo::core
