#pragma once

// DocumentState: state the whole document shares (one for the project, one
// for previews). Its node keeps the node of its shared onset timelines.
// Object-manager thread.

#include "tmo/core/DocumentStateBase.h"

namespace tmo::core {

class DocumentState : public DocumentStateBase {
public:
    DocumentState() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
