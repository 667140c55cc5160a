#pragma once

// EngineRecordedFileNameProvider: names recorded files. The engine adds its node (EngineRecordedFileNameProviderNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/EngineRecordedFileNameProviderBase.h"

namespace tmo::core {

class EngineRecordedFileNameProvider : public EngineRecordedFileNameProviderBase {
public:
    EngineRecordedFileNameProvider() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
