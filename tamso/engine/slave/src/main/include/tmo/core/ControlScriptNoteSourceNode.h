#pragma once

// ControlScriptNoteSourceNode: a note input fed by a controller script (root
// child kind 2). The root gives it the project's total processing delay as
// its compensation delay each chunk, runs it, and gathers its buffer into the
// omni source when it is marked as gathered and the MIDI provider has set the
// gather bit of its note input. Audio thread, except construction.

#include <atomic>
#include <cstdint>

#include "tmo/core/NoteSourceNode.h"

namespace tmo::core {

// One bit per note-input id (0-511), written by the MIDI provider (which
// defines it) and read by the root on the audio thread: set while the input
// feeds the omni source.
extern std::atomic<uint64_t> noteInputGatherBits[8];

// Whether `id` (any value) names a note input whose gather bit is set.
bool isNoteInputGathered(int32_t id) noexcept;

class ControlScriptNoteSourceNode : public BufferedNoteSourceNode {
public:
    using BufferedNoteSourceNode::BufferedNoteSourceNode;

    int32_t compensationDelay = 0;
    bool gathered = false;
    int32_t noteInputId = -1; // 0-511 when set
};

} // namespace tmo::core
