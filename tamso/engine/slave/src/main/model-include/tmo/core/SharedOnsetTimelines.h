#pragma once

// SharedOnsetTimelines: the onset timelines the document shares; kept alive by the document state's node. The engine adds its node (SharedOnsetTimelinesNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/SharedOnsetTimelinesBase.h"

namespace tmo::core {

class SharedOnsetTimelines : public SharedOnsetTimelinesBase {
public:
    SharedOnsetTimelines() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
