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

#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/control/ValueChangeRecorder.h"
#include "tmo/recording/TrackRecorderSampleBackgroundWriter.h"

namespace engine {
class ArgumentsToObject;
struct ClipEvent;
}

namespace tmo::core {

class ClipEventNode;
class EngineRecordedFileNameProviderNode;
class TamsoDocumentNode;
class TrackNode;

class TrackRecorderNode : public ComponentNode, public ValueChangeRecorder {
public:
    // What the recorder records into the arrangement clip or the slot.
    enum RecordingState : int32_t {
        notRecording = 0,
        recordingAudio = 1,
        recordingInstrument = 2,
    };

    static constexpr std::size_t VALUE_CHANGE_CAPACITY = 4096;
    // Notes held per recording mode; a note-on past them is not recorded, so
    // note-ons without note-offs cannot grow the lists on the audio thread.
    static constexpr std::size_t HELD_NOTE_CAPACITY = 256;
    // Note events waiting to be recorded; when full, the oldest is dropped.
    static constexpr uint32_t NOTE_RING_SIZE = 1024;
    // Overdub states.
    static constexpr int32_t NOT_OVERDUBBING = 0;
    static constexpr int32_t OVERDUBBING = 2;

    // A note being recorded: beats from its note-on to the end of the last
    // processed segment, its clip-relative start and its id.
    struct HeldNote {
        engine::BeatTime length;
        engine::BeatTime start;
        int32_t noteId;
    };

    explicit TrackRecorderNode(EngineObject* recorder);
    // "Object Manager" thread (the tick that deletes nodes): waits until the
    // writer thread is done with both writers.
    ~TrackRecorderNode() override;

    // Model thread: binds the node of the model's recorded-file name provider.
    void build() override;
    // Audio thread: 48 the provider's node (argument 0), 49 the simulated
    // file failure of both writers (argument 0, int32).
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; grows the list ("bad allocation" when memory runs out)
    // only past its 4096 reserved entries.
    void appendValueChange(const AtomValueChange& change) override { valueChanges.push_back(change); }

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
    // True (1) from the block where a clip or slot recording starts, false
    // (0) from where it stops; the last value is carried into each block.
    const engine::DiscreteParameterOutport& getRecordingOutport() const noexcept { return recordingOutport; }

    // The block routine, run after the graph. Audio thread; allocates only
    // from the lock-free pools, never locks (an offline render waits for the
    // writer thread after each write).
    void process(const engine::Context* context);

    // Audio thread: a note event for the ring (the input's notes are copied
    // in at the block start); the oldest unread event gives way when full.
    void pushNoteEvent(const engine::NoteEvent& event) noexcept;
    uint32_t pendingNoteEvents() const noexcept { return ringCount; }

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
    int32_t overdubState = NOT_OVERDUBBING;
    std::vector<AtomValueChange> valueChanges;
    std::vector<HeldNote> heldNotes[2];
    EngineRecordedFileNameProviderNode* fileNameProviderNode = nullptr;
    // Used in turn, so one can write its latency tail while the other records.
    TrackRecorderSampleBackgroundWriter writers[2];
    int32_t currentWriter = -1;

    bool recording = false;
    bool arrangementActive = false;
    bool armed = false;
    bool trackAutomationWriting = false;
    bool launcherClipAutomationWriting = false;
    // A launched clip is being written into the arrangement.
    bool launcherClipOnArrangement = false;
    bool audioFileOpen = false;
    engine::BeatTime audioFileLength = 0;
    engine::BeatTime arrangementHandledUpTo = 0;
    engine::BeatTime arrangementClipStart = 0;
    engine::BeatTime arrangementClipEnd = 0;
    // The launcher clip the track plays; launcher-relative times are
    // positions minus launcherClipStart.
    ClipEventNode* launcherClip = nullptr;
    engine::BeatTime launcherClipStart = 0;
    // Beats since the slot recording started.
    engine::BeatTime slotPosition = 0;
    int32_t launcherSeed = 0;
    int32_t nextNoteId = 0;
    int32_t arrangementAudioNoteId = -1;
    int32_t slotAudioNoteId = -1;
    // Frames handed to the open file's writer since it opened.
    uint64_t fileFramesOffered = 0;

private:
    enum class Reason {
        endOfBlock,
        recordOn,
        recordOff,
        loopJump,
        relocate,
        launcherEvent,
        clipPlaybackEvent,
        armChanged,
        sourceChanged
    };

    void report(uint32_t messageId, engine::ArgumentsToObject* arguments);
    void copyInputNotes();
    void captureAutomation(const engine::Context& context);
    void captureNotes(const engine::Context& context, int32_t segmentStart, int32_t segmentEnd, bool overdubActive);
    bool overdubActive(const engine::Context& context) const noexcept;
    void recordNoteEvent(int32_t mode, engine::BeatTime time, engine::BeatTime sinceSegmentStart,
                         const engine::NoteEvent& event);
    void addWarpMarkers(const engine::Context& context, int32_t segmentStart, int32_t segmentEnd);
    void writeAudio(const engine::Context& context, int32_t segmentStart, int32_t segmentEnd);
    void handleReason(const engine::Context& context, Reason reason, int32_t endOffset,
                      const engine::ClipEvent* launcherEvent);
    void handleLauncherEvent(const engine::Context& context, const engine::ClipEvent& event, engine::BeatTime e);
    void endBlock(const engine::Context& context);
    bool arrangementMayRecord() const noexcept { return recording && (arrangementActive || launcherClip == nullptr); }
    void startArrangementClip(const engine::Context& context, engine::BeatTime at);
    void startArrangementAudioClip(const engine::Context& context, engine::BeatTime at);
    // The open file's id with the beats and seconds already in it, else a
    // new file's (0 and 0).
    int32_t shareOrOpenAudioFile(const engine::Context& context, engine::BeatTime& beats, double& seconds);
    void stopArrangementClip(const engine::Context& context, engine::BeatTime at);
    void stopArrangementAudioPass(const engine::Context& context, engine::BeatTime at, bool finalPass);
    void openAudioFile(const engine::Context& context, int32_t fileId, int32_t sampleRate, int32_t channels);
    void closeAudioFile();
    void closeWriter(TrackRecorderSampleBackgroundWriter& writer);
    void releaseHeldNotes(int32_t mode);
    void startLaunchedClipOnArrangement(engine::BeatTime at, engine::BeatTime fadeIn);
    void stopLaunchedClipOnArrangement(engine::BeatTime at, engine::BeatTime fadeOut);
    void startSlotRecording(const engine::Context& context, engine::BeatTime at, void* slot);
    void stopSlotRecording(const engine::Context& context);
    void stopOverdub(engine::BeatTime launcherTime);
    void stopLauncherAutomationWrite(engine::BeatTime launcherTime);
    void postRecordingState(bool on);
    void reportTime(uint32_t messageId, engine::BeatTime time);
    double fileSeconds(const engine::Context& context) const noexcept;

    engine::NoteEvent noteRing[NOTE_RING_SIZE];
    uint32_t ringRead = 0;
    uint32_t ringCount = 0;
    uint32_t launcherIndex = 0;
    uint32_t clipPlaybackIndex = 0;
    // Sample offset of the reason being handled, and the amount its
    // position differs from the block's position there (a grid point that
    // lies exactly on it).
    int32_t reasonOffset = 0;
    engine::BeatTime reasonCorrection = 0;
    // The launcher-relative position of the segment's start.
    engine::BeatTime segmentLauncherTime = 0;
    engine::DiscreteParameterOutport recordingOutport{engine::port_type::kBoolValues, 32};
};

} // namespace tmo::core
