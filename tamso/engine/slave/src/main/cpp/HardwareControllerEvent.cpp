/*
 * Process-wide atomic pointer to the event host, null until one is set.
 */
#include "tmo/core/HardwareControllerEvent.h"

namespace tmo::core {

std::atomic<HardwareControllerEventHost*> hardwareControllerEventHost{nullptr};

} // namespace tmo::core
