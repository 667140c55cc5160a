#pragma once

// PreviewTrackGroup: the tracks a file preview plays. A track group in every
// respect; its node is a PreviewTrackGroupNode.

#include "tmo/core/PreviewTrackGroupBase.h"

namespace tmo::core {

class PreviewTrackGroup : public PreviewTrackGroupBase {
public:
    PreviewTrackGroup() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
