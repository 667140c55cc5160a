#pragma once

// TrackRecorderNode: the node of a track's recorder. After the whole graph
// of a block has run, the track's `processRecorders` runs it: it reads the
// track sequencer's launcher events, the clip sequencer's clip-playback
// events and the selected input source, and records audio, notes and
// automation. The track node owns it and tells it the arm request, the
// source to record from and the document node.
//
// Made on the "Object Manager" thread; settings and the block run on the
// audio thread.

#include <cstdint>

#include "tmo/core/ComponentNode.h"

namespace engine {
class Outport;
}

namespace tmo::core {

class TamsoDocumentNode;
class TrackNode;

class TrackRecorderNode : public ComponentNode {
public:
    // What the recorder records into the arrangement clip or the slot.
    enum RecordingState : int32_t {
        notRecording = 0,
        recordingAudio = 1,
        recordingInstrument = 2,
    };

    explicit TrackRecorderNode(EngineObject* recorder) : ComponentNode(recorder) {}

    void setOwner(TrackNode* track) noexcept { owner = track; }
    void setDocumentNode(TamsoDocumentNode* node) noexcept { documentNode = node; }
    // Arm changes take effect at the next block.
    void requestArm(bool value) noexcept
    {
        armRequest = value;
        armChanged = true;
    }
    // The source to record from changes at the next block.
    void requestSource(EngineObjectNode* source) noexcept
    {
        pendingSource = source;
        sourceChanged = true;
    }
    void setLauncherEventInput(const engine::Outport* outport) noexcept { launcherEvents = outport; }
    void setClipPlaybackInput(const engine::Outport* outport) noexcept { clipPlayback = outport; }

    // The block routine, run after the graph.
    void process(const engine::Context* context) {}

    TrackNode* owner = nullptr;
    TamsoDocumentNode* documentNode = nullptr;
    bool armRequest = false;
    bool armChanged = false;
    EngineObjectNode* pendingSource = nullptr;
    bool sourceChanged = false;
    // The sources it records from now.
    EngineObjectNode* audioSource = nullptr;
    EngineObjectNode* noteSource = nullptr;
    const engine::Outport* launcherEvents = nullptr;
    const engine::Outport* clipPlayback = nullptr;
    int32_t arrangementClipState = notRecording;
    int32_t slotState = notRecording;
};

} // namespace tmo::core
