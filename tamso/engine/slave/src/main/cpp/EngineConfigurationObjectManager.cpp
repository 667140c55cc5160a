/*
 * Has the current audio device check its audio thread for a timeout, inside an event of this
 * manager; without an engine configuration as root, or after shutdown, a tick does nothing.
 */
#include "tmo/core/EngineConfigurationObjectManager.h"

#include "engine/core/IoDevice.h"
#include "tmo/engine_configuration/EngineConfiguration.h"

namespace tmo::core {

void EngineConfigurationObjectManager::tick()
{
    auto* configuration = dynamic_cast<engine_configuration::EngineConfiguration*>(getRoot());
    if (configuration == nullptr || isShutDown()) {
        return;
    }
    beginEvent();
    if (engine::IoDevice* device = configuration->getCurrentDevice()) {
        device->checkAudioThreadTimeout();
    }
    endEvent();
}

} // namespace tmo::core
