#pragma once

// The object manager of the engine-configuration connection: its actions run
// on the shared "Object Manager" thread, and its 15 ms tick runs the
// configuration's periodic work (EngineConfiguration::tick: the queued
// hardware-controller events, the open device's audio-thread watchdog)
// inside an event, so whatever that work reports leaves at once.

#include "modrix/core/DefaultObjectManager.h"

namespace tmo::core {

class EngineConfigurationObjectManager : public modrix::core::DefaultObjectManager {
public:
    // "Object Manager" thread, about every 15 ms.
    void tick() override;
};

} // namespace tmo::core
