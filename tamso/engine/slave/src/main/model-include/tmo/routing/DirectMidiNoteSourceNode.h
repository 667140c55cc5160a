#pragma once

// DirectMidiNoteSourceNode: keeps a hardware MIDI input open while the
// source exists (the MIDI provider counts users per port, so several sources
// share one). It carries no events itself and has no process function.
//
// Made (opening the port) and deleted (closing it) on the "Object Manager"
// thread.

#include <cstdint>

#include "base/core/String.h"
#include "tmo/routing/NoteSourceNode.h"

namespace tmo::core {

class DirectMidiNoteSourceNode : public NoteSourceNode {
public:
    // Opens input `midi_device_index` when it is 0 to 511.
    explicit DirectMidiNoteSourceNode(EngineObject* source);
    ~DirectMidiNoteSourceNode() override;

    bool isExternalInput() const override { return true; }

    base::core::String deviceName;
    int32_t deviceIndex = -1;
    bool opened = false;
};

} // namespace tmo::core
