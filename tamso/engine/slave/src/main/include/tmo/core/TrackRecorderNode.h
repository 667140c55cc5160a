#pragma once

// TrackRecorderNode: the node of a track's recorder. After the whole graph
// of a block has run, the track's `processRecorders` runs it: it reads the
// track sequencer's launcher events, the clip sequencer's clip-playback
// events and the selected input source, and records audio, notes and
// automation. The track node owns it and tells it the arm request, the
// source to record from and the document node.
//
// Value-atom nodes append their automation value changes to its list on
// the audio thread (a user's or a controller's change while automation may
// be recorded, the end of an adjustment or a touch, the end of a manual
// override); appending grows the list, "bad allocation" when memory runs out.
//
// Made on the "Object Manager" thread; settings and the block run on the
// audio thread.

#include <cstdint>
#include <vector>

#include "tmo/core/ComponentNode.h"
#include "tmo/core/TrackRecorderSampleBackgroundWriter.h"

namespace engine {
class Outport;
}

namespace tmo::core {

class EngineRecordedFileNameProviderNode;
class TamsoDocumentNode;
class TrackNode;
class ValueAtom;

// One automation value change, fields in the record's order.
struct AtomValueChange {
    // Kinds.
    static constexpr uint8_t CHANGE = 0;               // no absolute automation lane plays
    static constexpr uint8_t CHANGE_WHILE_PLAYING = 1; // the absolute lane plays
    static constexpr uint8_t TOUCH_ENDED = 3;          // an adjustment or a controller touch ended
    static constexpr uint8_t OVERRIDE_ENDED = 4;       // the manual override ended

    double value = 0;         // new normalized value, 0..1
    double previousValue = 0; // previous normalized value
    ValueAtom* atom = nullptr;
    int32_t time = 0;         // sample offset (24.8) or controller event time
    uint8_t kind = 0;
};

class TrackRecorderNode : public ComponentNode {
public:
    // What the recorder records into the arrangement clip or the slot.
    enum RecordingState : int32_t {
        notRecording = 0,
        recordingAudio = 1,
        recordingInstrument = 2,
    };

    static constexpr std::size_t VALUE_CHANGE_CAPACITY = 64;

    explicit TrackRecorderNode(EngineObject* recorder) : ComponentNode(recorder)
    {
        valueChanges.reserve(VALUE_CHANGE_CAPACITY);
    }
    // "Object Manager" thread (the tick that deletes nodes): waits until the
    // writer thread is done with both writers.
    ~TrackRecorderNode() override;

    // Model thread: binds the node of the model's recorded-file name provider.
    void build() override;
    // Audio thread: 48 the provider's node (argument 0), 49 the simulated
    // file failure of both writers (argument 0, int32).
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Audio thread.
    void appendValueChange(const AtomValueChange& change) { valueChanges.push_back(change); }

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
    std::vector<AtomValueChange> valueChanges;
    EngineRecordedFileNameProviderNode* fileNameProviderNode = nullptr;
    // Used in turn, so one can write its latency tail while the other records.
    TrackRecorderSampleBackgroundWriter writers[2];
    int32_t currentWriter = -1;
};

} // namespace tmo::core
