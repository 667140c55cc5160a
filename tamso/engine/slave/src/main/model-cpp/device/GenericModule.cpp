/*
 * Passes a wake-up to the nearest GenericModule ancestor, skipping other objects; without one it
 * ends there.
 */
#include "tmo/device/GenericModule.h"

namespace tmo::core {

void GenericModule::doWakeUp()
{
    for (modrix::core::ModelObject* up = getParent(); up != nullptr; up = up->getParent()) {
        if (auto* module = dynamic_cast<GenericModule*>(up)) {
            module->doWakeUp();
            return;
        }
    }
}

} // namespace tmo::core
