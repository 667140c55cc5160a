/*
 * Defines the shared, atomic pointer to the event host, initially null.
 */
#include "tmo/hardware/HardwareControllerEvent.h"

namespace tmo::core {

std::atomic<HardwareControllerEventHost*> hardwareControllerEventHost{nullptr};

} // namespace tmo::core
