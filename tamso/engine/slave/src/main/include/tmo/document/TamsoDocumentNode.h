#pragma once

// TamsoDocumentNode: the root of one project's audio graph, the node the
// engine runs once per chunk.
//
// Aims: one place that owns the order of a chunk (see `process`, in
// TamsoDocumentNodeProcess.cpp): transport, inputs, queued hardware and user
// input, cue values, tracks, destinations, device output with cue mixing,
// the transport's children, then the load statistics and the status block
// the user interface reads from shared memory.
//
// Ownership: the root owns every node that hangs directly under the document
// (the fixed nodes of its to-one members and nine child lists, one per child
// kind); deleting the root deletes them. Removing a child from a list does
// not delete it: deletions are the node manager's.
//
// Life cycle: constructed by the document's `instantiateNode` and built once
// (`build`) on the "Object Manager" thread; the engine object then activates
// it and the engine calls `preProcessChunk`, the process record and
// `postProcessChunk` per chunk on the audio thread (or the thread rendering
// offline). Children come and go only through node-manager batches applied
// in `preProcessChunk`.
//
// Real time: `process` allocates nothing except an accumulation buffer the
// first time a device channel is shared and a growing child list. User-input
// slots are made on the model thread, a chunk of 32 for each 32 atom nodes
// of a kind that can take input, and handed over with the node manager's
// batches before any of those nodes runs (provideUserInputSlots); input
// past the slots handed over is dropped and counted with the full event
// buffers' drops.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/processor/EventProcessors.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/control/ValueAtomUserInput.h"
#include "tmo/hardware/HardwareControllerEvent.h"
#include "tmo/engine/NodeChildContainer.h"
#include "tmo/master/TransportNode.h"

namespace engine {
class AudioBuffer;
class IoDevice;
} // namespace engine

namespace tmo::core {

class AbletonLinkComponentNode;
class ComputerKeyboardSourceNode;
class ControlScriptNoteSourceNode;
class CueMarkerTimelineNode;
class CyclicBufferAnalysisComponentNode;
class DecimalValueAtomNode;
class DirectMidiNoteDestinationNode;
class DocumentStateNode;
class EngineAudioFileManagerNode;
class EngineHardwareAudioDestinationNode;
class EngineHardwareAudioSourceNode;
class EngineRecordedFileNameProviderNode;
class EngineSharedMemoryHelperNode;
class HardwareControllerMappingsNode;
class MetronomeNode;
class MidiClockMasterComponentNode;
class MidiClockSlaveComponentNode;
class MidiTimecodeComponentNode;
class MonitoringAudioDestinationNode;
class MonitoringRouterNode;
class NodeManager;
class OmniNoteSourceNode;
class OnscreenKeyboardSourceNode;
class PerUserEngineSettingsNode;
class PortObserverNode;
class TamsoDocument;
class TrackGroupNode;
class TransportNode;
class TamsoDocumentNode : public ComponentNodeWithChildren, public ValueAtomUserInputRoot {
public:
    // Messages from the document.
    enum Message : uint32_t {
        launchQuantizationMessage = 0,
        totalProcessingDelayMessage = 1,
        crashAudioThreadMessage = 2,
        clearAllBuffersMessage = 3,
        soloAsCueMessage = 4,
        // From the model thread's slot hand-over, not from a member: a
        // user-input chunk (and the longer list it goes into, when full).
        userInputChunkMessage = 16,
    };
    // Report to the document: a real-time render's warp marker.
    static constexpr uint32_t WARP_MARKER_REPORT = 5;
    // Report to the document: full event buffers dropped events since the
    // last report (sent with a status update, so at most a few a second).
    static constexpr uint32_t EVENTS_DROPPED_REPORT = 6;

    static constexpr uint32_t LOAD_SLOTS = 16;
    static constexpr uint32_t MAX_OUTPUT_CHANNELS = 512;
    static constexpr uint32_t MAX_GATHERED_NOTE_BUFFERS = 1024;
    static constexpr uint32_t HARDWARE_EVENTS_PER_PASS = 16;
    static constexpr int32_t OVERLOAD_HOLD_CHUNKS = 50;
    // Bytes of the status block; a record smaller than this gets none.
    static constexpr uint32_t STATUS_BLOCK_SIZE = 56;
    static constexpr uint32_t USER_INPUT_SLOTS_PER_CHUNK = 32;
    static constexpr uint16_t USER_INPUT_EVENTS_PER_SLOT = 16;

    // A block of 32 user-input slots of one event type, reused for the life
    // of the root. Audio thread (or the thread building it).
    class ValueAtomUserInputBufferChunk : public base::core::Object {
    public:
        struct Slot {
            ValueAtomUserInput* atomNode = nullptr;
            engine::EventBufferBase* buffer = nullptr;
        };
        // Every slot gets a zero-filled buffer of `eventCode`'s kind with room
        // for 16 events. Throws engine::BadAllocation; then nothing is kept.
        explicit ValueAtomUserInputBufferChunk(uint32_t eventCode);
        ~ValueAtomUserInputBufferChunk() override;

        Slot slots[USER_INPUT_SLOTS_PER_CHUNK];
    };

    // One user-input list: its chunks and the slots filled in this chunk.
    struct UserInputList {
        uint32_t eventCode = 0;
        std::vector<base::core::SmartPtr<ValueAtomUserInputBufferChunk>> chunks;
        int32_t count = 0;
        // Model thread: the chunks made for the list (handed over or on their
        // way) and the room `chunks` has once they have all arrived.
        std::size_t madeChunks = 0;
        std::size_t reservedChunks = 0;
    };

    // Model thread. The document's root, with its shared-memory helper node
    // made at once; every other node comes with `build`.
    explicit TamsoDocumentNode(TamsoDocument* document);
    ~TamsoDocumentNode() override;

    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Applies every committed batch of the engine's node manager, in order.
    void preProcessChunk() override;
    // Tells the objects of the nodes detached during the chunk.
    void postProcessChunk() override;
    void collectTasks(const engine::Context* argument, std::vector<ComponentTask>& tasks) override;
    NodeChildContainerBase* getChildContainer(uint32_t kind) override;

    // Audio thread: empties every track's buffers.
    void clearAllBuffers();

    // Audio thread. A slot of the float (bool, int) user-input list for
    // `node`: every call takes a new slot. The returned buffer is empty.
    // Null, and the input counted as dropped, when every slot is taken.
    engine::EventBufferBase* queueUserInputFloatEvent(ValueAtomUserInput* node) override;
    engine::EventBufferBase* queueUserInputBoolEvent(ValueAtomUserInput* node) override;
    engine::EventBufferBase* queueUserInputIntEvent(ValueAtomUserInput* node) override;

    // Model thread, before `manager` commits a batch: queues a chunk message
    // for each 32 live atom nodes of a kind (UserInputSlotClaim) the lists
    // have no chunk for yet. Throws engine::BadAllocation.
    void provideUserInputSlots(NodeManager& manager);

    // Any thread: an overload was reported; the status block shows it for the
    // next 50 chunks that write it.
    void signalOverload() noexcept { overloadHoldCounter = OVERLOAD_HOLD_CHUNKS; }

    // The chunk's work; the record `chooseProcessFunc` answers. Audio thread.
    void process(const engine::Context* context);

    // The clock of the load statistics: ns on the high-resolution counter.
    // Tests replace it.
    int64_t (*clock)() = &defaultClock;
    static int64_t defaultClock();

    // ---- state, public for the engine object and tests ----

    TransportNode* getTransportNode() const noexcept { return transportNode; }
    TrackGroupNode* getTrackGroupNode() const noexcept { return trackGroupNode; }
    engine::Context& getMainContext() noexcept { return contexts[0]; }
    const engine::Context& getRootContext() const noexcept override { return contexts[0]; }
    HardwareControllerEventQueue& getHardwareEventQueue() noexcept { return hardwareEvents; }
    int32_t getTotalProcessingDelay() const noexcept { return totalProcessingDelay; }
    int32_t getOverloadHoldCounter() const noexcept { return overloadHoldCounter.load(); }
    float getAverageLoad() const noexcept { return averageLoad; }
    float getJitter() const noexcept { return jitter; }
    const UserInputList& getFloatUserInput() const noexcept { return floatInput; }
    const UserInputList& getBoolUserInput() const noexcept { return boolInput; }
    const UserInputList& getIntUserInput() const noexcept { return intInput; }

    // The fixed nodes (null while the document has no such member).
    TransportNode* transportNode = nullptr;
    // The node of the track group's arrangement cue markers: the arranger
    // loop the transport reads.
    CueMarkerTimelineNode* cueMarkerTimelineNode = nullptr;
    MetronomeNode* metronomeNode = nullptr;
    MidiTimecodeComponentNode* midiTimecodeNode = nullptr;
    EngineAudioFileManagerNode* audioFileManagerNode = nullptr;
    MonitoringAudioDestinationNode* previewDestinationNode = nullptr;
    MonitoringAudioDestinationNode* cueDestinationNode = nullptr;
    MonitoringRouterNode* monitoringRouterNode = nullptr;
    OmniNoteSourceNode* omniSourceNode = nullptr;
    ComputerKeyboardSourceNode* computerKeyboardNode = nullptr;
    OnscreenKeyboardSourceNode* onscreenKeyboardNode = nullptr;
    TrackGroupNode* trackGroupNode = nullptr;
    // The document's "solo_as_cue" and whether it changed since tracks last read it.
    bool soloAsCue = false;
    bool soloAsCueChanged = false;
    // "solo_as_cue" as bool values on its outport 0, which the tracks' mute
    // rules read; it runs at the start of every chunk.
    engine::BoolAttributeProcessor soloAsCueSource;
    void setSoloAsCue(bool value);
    DocumentStateNode* documentStateNode = nullptr;
    DocumentStateNode* previewDocumentStateNode = nullptr;
    EngineSharedMemoryHelperNode* sharedMemoryHelperNode = nullptr;
    CyclicBufferAnalysisComponentNode* cpuLoadNode = nullptr;
    AbletonLinkComponentNode* linkNode = nullptr;
    MidiClockSlaveComponentNode* midiClockSlaveNode = nullptr;
    DecimalValueAtomNode* cueMixNode = nullptr;
    DecimalValueAtomNode* cueLevelNode = nullptr;

    // The child lists, by kind.
    NodeChildContainer<EngineHardwareAudioSourceNode> hardwareAudioSources;          // 0
    NodeChildContainer<EngineHardwareAudioDestinationNode> hardwareAudioDestinations; // 1
    NodeChildContainer<ControlScriptNoteSourceNode> controlScriptNoteSources;       // 2
    NodeChildContainer<DirectMidiNoteDestinationNode> directMidiNoteDestinations;   // 3
    NodeChildContainer<PerUserEngineSettingsNode> perUserEngineSettings;            // 4
    NodeChildContainer<EngineRecordedFileNameProviderNode> recordedFileNameProviders; // 5
    NodeChildContainer<PortObserverNode> portObservers;                             // 6
    NodeChildContainer<MidiClockMasterComponentNode> midiClockMasters;              // 7
    NodeChildContainer<HardwareControllerMappingsNode> hardwareControllers;         // 8

protected:
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doClearChildNodes(uint32_t kind) override;

private:
    TamsoDocument* getDocument() const;
    engine::EventBufferBase* takeUserInputSlot(UserInputList& list, ValueAtomUserInput* node) noexcept;
    // Audio thread: the chunk a userInputChunkMessage hands over.
    void takeUserInputChunk(const engine::Arguments* arguments);
    void gatherNoteInputs();
    void dispatchHardwareEvents(const engine::Context* context);
    void applyUserInput();
    void releaseUserInput();
    void updateLoadStatistics(int64_t startNanos, const engine::Context* context);
    void writeStatusBlock(const engine::Context* context);
    // Audio thread: tells the document when full event buffers dropped
    // events since the last report.
    void reportDroppedEvents();
    void writeOutputs(engine::IoDevice& device, const engine::Context* context);
    void writeDestinationToDevice(engine::IoDevice& device, EngineHardwareAudioDestinationNode& destination,
                                  const engine::Context* context);
    void writeChannelsToDevice(engine::IoDevice& device, const engine::AudioBuffer& buffer,
                               const std::vector<int32_t>& indices, const engine::Context* context);
    void writeChannelToDevice(engine::IoDevice& device, const engine::AudioBuffer& buffer, uint32_t channel,
                              int32_t deviceChannel, const engine::Context* context);

    // Load statistics.
    int32_t loadIndex = 0;
    float loadRatios[LOAD_SLOTS] = {};
    uint64_t intervals[LOAD_SLOTS] = {};
    uint64_t previousStartMicros = 0;
    float averageLoad = 0;
    float jitter = 0;

    // Device output mixing.
    uint8_t writerCounts[MAX_OUTPUT_CHANNELS] = {};
    engine::AudioBuffer* accumulation[MAX_OUTPUT_CHANNELS] = {};
    // Work buffers of the cue mixing, one per channel count 1, 2, 4, 8, and
    // the mono buffer of a shared channel write; made with the root.
    engine::AudioBuffer* mixBuffers[4] = {};
    engine::AudioBuffer* previewBuffers[4] = {};
    engine::AudioBuffer* monoBuffer = nullptr;

    // Contexts: the main one, then one per oversampling type 1-8.
    engine::Context contexts[9];

    HardwareControllerEventQueue hardwareEvents;
    bool queueAttached = false;
    std::array<const engine::EventBufferBase*, MAX_GATHERED_NOTE_BUFFERS> gatheredNotes{};

    UserInputList floatInput;
    UserInputList boolInput;
    UserInputList intInput;

    std::atomic<int32_t> overloadHoldCounter{0};
    // Audio thread: the dropped-event count the last report covered.
    uint64_t reportedDroppedEvents = 0;
    int32_t totalProcessingDelay = 0;
};

} // namespace tmo::core
