#pragma once

// DrumPads: the container of a drum machine, one nested chain per pad, and
// the chokes between keys. Every edit of "chokes" (insert, removal, clear)
// and every key edit of a choke sends the node a fresh choke table
// (message 2), so the node never keeps silencing with a choke that is gone.
//
// Threads: the "Object Manager" thread.

#include <memory>

#include "tmo/device/DrumChokeTable.h"
#include "tmo/core/DrumPadsBase.h"

namespace tmo::core {

class DrumPads : public DrumPadsBase {
public:
    static constexpr uint32_t CHOKE_TABLE_MESSAGE = 2;

    DrumPads() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;

    void insertIntoChokes(DrumChoke* item, uint64_t index) override;
    void removeFromChokes(DrumChoke* item, uint64_t index, bool releasing) override;
    void clearChokes() override;

    // The table of the current "chokes" (see DrumChokeTable).
    std::unique_ptr<DrumChokeTable> createChokeTable() const;
    // Posts a new table to the node when one can be delivered.
    void sendChokeTable();
};

} // namespace tmo::core
