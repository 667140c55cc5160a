#pragma once

// FilePreviewPlayer: plays file previews for one user. The engine adds its node (FilePreviewPlayerNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/FilePreviewPlayerBase.h"

namespace tmo::core {

class FilePreviewPlayer : public FilePreviewPlayerBase {
public:
    FilePreviewPlayer() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
