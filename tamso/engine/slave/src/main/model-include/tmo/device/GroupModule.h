#pragma once

// GroupModule: a generic module that only groups components inside a
// modular device; its node is a GroupModuleNode.

#include "tmo/core/GroupModuleBase.h"

namespace tmo::core {

class GroupModule : public GroupModuleBase {
public:
    GroupModule() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
