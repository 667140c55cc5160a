#pragma once

// MonitoringRouter: routes monitored inputs. The engine adds its node (MonitoringRouterNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/MonitoringRouterBase.h"

namespace tmo::core {

class MonitoringRouter : public MonitoringRouterBase {
public:
    MonitoringRouter() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
