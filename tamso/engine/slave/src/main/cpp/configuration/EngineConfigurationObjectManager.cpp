/*
 * Runs the configuration's periodic work inside one event, and does nothing after shutdown or when
 * the root has another type.
 */
#include "tmo/configuration/EngineConfigurationObjectManager.h"

#include "tmo/configuration/EngineConfiguration.h"

namespace tmo::core {

void EngineConfigurationObjectManager::tick()
{
    auto* configuration = dynamic_cast<engine_configuration::EngineConfiguration*>(getRoot());
    if (configuration == nullptr || isShutDown()) {
        return;
    }
    beginEvent();
    configuration->tick();
    endEvent();
}

} // namespace tmo::core
