/*
 * Turns a bus type into a channel count; no type means stereo, an unknown number means 0.
 */
#include "tmo/routing/AudioBusChannels.h"

#include "tmo/core/AudioBusType.h"

namespace tmo::core {

uint32_t audioBusChannels(const AudioBusType* type) noexcept
{
    if (type == nullptr) {
        return 2;
    }
    switch (type->getNumber()) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 0;
    }
}

} // namespace tmo::core
