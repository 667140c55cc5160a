#pragma once

// AbletonLinkComponent: network tempo sync. The engine adds its node (AbletonLinkComponentNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/AbletonLinkComponentBase.h"

namespace tmo::core {

class AbletonLinkComponent : public AbletonLinkComponentBase {
public:
    AbletonLinkComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;

    // The session takes a tempo request once it runs; until then the
    // request changes nothing.
    void requestSetTempo(double) override {}
};

} // namespace tmo::core
