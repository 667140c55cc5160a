#pragma once

// PerUserEngineSettings: one logged-in user's engine settings, with that
// user's file preview players. Inserting and removing a player queues the
// matching child edit (kind 0) under the settings' node while it exists and a
// node manager is current. Object-manager thread, inside an event.

#include "tmo/core/PerUserEngineSettingsBase.h"

namespace tmo::core {

class PerUserEngineSettings : public PerUserEngineSettingsBase {
public:
    PerUserEngineSettings() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    void insertIntoFilePreviewPlayers(FilePreviewPlayer* item, uint64_t index) override;
    void removeFromFilePreviewPlayers(FilePreviewPlayer* item, uint64_t index, bool releasing) override;
};

} // namespace tmo::core
