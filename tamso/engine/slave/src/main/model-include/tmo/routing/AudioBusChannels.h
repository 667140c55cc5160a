#pragma once

// The channel count of an audio bus type: "mono" 1, "stereo" 2,
// "unsupported" 0. A bus whose type was never set (none) is the engine's
// default stereo bus.

#include <cstdint>

namespace tmo::core {

class AudioBusType;

uint32_t audioBusChannels(const AudioBusType* type) noexcept;

} // namespace tmo::core
