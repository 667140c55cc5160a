#pragma once

// The choke table of a drum machine: which key silences which, as the drum
// pads node reads it. Made on the "Object Manager" thread from the model's
// "chokes", handed to the node with message 2, owned by the node from then on.

#include <cstdint>
#include <vector>

namespace tmo::core {

struct DrumChokeEntry {
    uint8_t sourceKey;
    uint8_t targetKey;

    bool operator==(const DrumChokeEntry&) const = default;
};

// Sorted by source key, then by target key; equal entries stay. Only entries
// whose keys both lie in 0 .. 127 are kept: the node's key sets hold 128 keys.
using DrumChokeTable = std::vector<DrumChokeEntry>;

} // namespace tmo::core
