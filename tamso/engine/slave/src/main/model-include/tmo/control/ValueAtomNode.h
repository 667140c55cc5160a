#pragma once

// ValueAtomNode: the audio side of every value atom (a device parameter),
// the common base of the decimal, integer, indexed, boolean and MIDI
// parameter nodes and of plug-in parameter nodes.
//
// Aims: the value state every kind shares lives here (manual override, the
// automation flags, the time-alignment delay, the link to the owning track
// for automation recording), with the modulation mappings that act on the
// parameter (child nodes of kind 0, not owned) and the readout through which
// the user interface watches the value: an EngineSharedMemoryHelperNode
// embedded in this node, bound to the atom's helper object, whose message 0
// arrives here as message 20. The kinds hold the value itself and choose the
// process function; a node whose output is steady may sleep (`suspended`),
// and every change that can alter the output wakes it (`wake`).
//
// Life cycle: built on the model thread inside the atom's `instantiateNode`
// (flags from the atom with the jump bit set, the readout bound, the node
// registered with its track, which hands it the track's node now or when it
// is made); `build` makes
// the voice processors (the atom-node base), which `connectVoiceProcessor`
// links to the node. From then on the audio thread applies messages and
// child edits, runs the process function, is driven by automation chains
// (`attachAutomationChain`) and hardware controllers (`setValueFromController`
// before the node's block, then `flushControllerInput` from the root), and
// reports to the model through the node manager's return ring.
//
// Outport 0 carries the value in the form its kind gives it (a mono buffer
// for continuous values, value events for switches and choices).
//
// Node to model: 0 the value automation plays, 1 document value, 15 manual override, 16 playing clip
// automation, 30 begin and 31 end of a controller touch.

#include <cstddef>
#include <cstdint>

#include "tmo/component/AtomNode.h"
#include "tmo/control/DeviceModulationMappingNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/engine/NodeChildContainer.h"
#include "tmo/control/ValueAtomUserInput.h"

namespace engine {
class ArgumentsToObject;
class EventBufferBase;
struct Context;
}

namespace tmo::core {

class AutomationLaneSequencerChainBase;
class NodeManager;
class ParameterOwnerTrack;
class ParameterOwnerTrackNode;
class ValueAtom;
class ValueChangeRecorder;

class ValueAtomNode : public AtomNode, public ValueAtomUserInput {
public:
    // Model to node.
    static constexpr uint32_t HAS_AUTOMATION_MESSAGE = 10;
    static constexpr uint32_t HAS_TRACK_AUTOMATION_MESSAGE = 11;
    static constexpr uint32_t RESTORE_AUTOMATION_CONTROL_MESSAGE = 14;
    static constexpr uint32_t STARTED_ADJUSTING_MESSAGE = 17;
    static constexpr uint32_t FINISHED_ADJUSTING_MESSAGE = 18;
    static constexpr uint32_t ALIGNMENT_DELAY_MESSAGE = 19;
    static constexpr uint32_t READOUT_OBSERVATION_MESSAGE = 20;
    static constexpr uint32_t TRACK_LINK_MESSAGE = 21;
    static constexpr uint32_t ALLOW_AUTOMATION_MESSAGE = 23;
    // Node to model.
    static constexpr uint32_t AUTOMATION_PLAYBACK_REPORT = 0;
    static constexpr uint32_t DOCUMENT_VALUE_REPORT = 1;
    static constexpr uint32_t MANUAL_OVERRIDE_REPORT = 15;
    static constexpr uint32_t PLAYING_CLIP_AUTOMATION_REPORT = 16;
    static constexpr uint32_t BEGIN_TOUCH_REPORT = 30;
    static constexpr uint32_t END_TOUCH_REPORT = 31;

    static constexpr uint32_t MODULATION_CHILD_KIND = 0;

    // Value flags.
    enum ValueFlags : uint8_t {
        manualOverride = 0x01,
        hasTrackAutomation = 0x02,
        hasAutomation = 0x04,
        automationBeingWritten = 0x08, // playback does not drive the value while set
        hasModulationMappings = 0x10,
        hasPerVoiceMapping = 0x20,
        jump = 0x40, // the next block starts at the current value, unsmoothed
        playingClipAutomation = 0x80,
    };
    // Automation flags.
    enum AutomationFlags : uint8_t {
        allowAutomation = 0x01,
    };

    // Model thread, inside the atom's instantiateNode. `atom` is the value
    // atom (another engine object, or none, gives a node with the defaults).
    explicit ValueAtomNode(EngineObject* atom);
    // Clears the mapping list (the mappings are the node manager's) and
    // leaves the helper object naming no node.
    ~ValueAtomNode() override;

    // Audio thread. The value-atom messages (see the class comment); every
    // other id goes to the atom-node base.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Bit 6 set; the voice processors, the mappings and the readout follow.
    void activate() override;
    void deactivate() override;
    // Model thread. The settings node, then every mapping of the atom as a
    // child; a watched readout wakes the node and keeps the device awake.
    void refreshSettingsNode() override;
    // Kind 0 only; other kinds are ignored.
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;
    // The atom-node base's hook: connectVoiceProcessor.
    void prepareVoiceProcessor(engine::Processor* processor) override { connectVoiceProcessor(processor); }

    // ---- the kinds' operations (audio thread unless noted) ----
    virtual void connectVoiceProcessor(engine::Processor* processor) {}
    virtual void setVoiceModulationMode(bool polyphonic) {}
    // The chain that plays automation into this node (none: no lane plays):
    // held, told the alignment delay; the block's events are forgotten. A
    // kind that must wake for it adds that.
    virtual void attachAutomationChain(AutomationLaneSequencerChainBase* chain);
    virtual void detachAutomationChain();
    virtual void resetReportedAutomationValue() {}
    // Model or audio thread: a new chain for this node's value type, owned by
    // the caller. The chains are the sequencer's: the kinds of this area have
    // theirs made there (sequencer/ValueAtomAutomationChains.cpp).
    virtual AutomationLaneSequencerChainBase* createAutomationChain() { return nullptr; }
    // The automation lane that fed this parameter is gone: the chain is detached.
    virtual void clearAutomationLaneSequencerChain() { detachAutomationChain(); }
    virtual void onAutomationStateChanged() {}
    // True for every value-atom node.
    virtual bool isValueAtomNode() const { return true; }
    // The value the user sees, normalized to 0..1 and clamped (controller feedback).
    virtual double getNormalizedValue() { return 0; }
    // A hardware controller's value for this chunk, at `time` (24.8).
    virtual void setValueFromController(int32_t inputSourceId, double normalized, EngineObjectNode* mappingsNode,
                                        int32_t time)
    {
    }
    virtual bool isStepped() const { return false; }
    // Only for stepped kinds: the base stops the process (illegal state).
    // `lowBound` and `highBound`: the control's range as normalized values.
    virtual void stepValueFromController(int32_t inputSourceId, int32_t steps, double lowBound, double highBound,
                                         EngineObjectNode* mappingsNode, int32_t time);
    // The root, after the chunk's hardware input: apply the buffered values.
    virtual void flushControllerInput() {}
    // The root, at the end of the chunk: forget the borrowed buffer.
    virtual void dropControllerBuffer() {}
    virtual void onModulationStateChanged() {}

    // The root's names for the two controller calls.
    void applyUserInputEvents() final { flushControllerInput(); }
    void releaseUserInputBuffer() final { dropControllerBuffer(); }

    // ---- shared operations (audio thread) ----
    // With automation allowed and a change: bit 0, report 15, reset of the
    // reported automation value. Ending the override records a kind-4 change
    // under a recorder whether or not it changed.
    void setIsManualOverride(bool value);
    // On a change: report 16 and bit 7.
    void setIsPlayingClipAutomation(bool value);
    // Report 1: input source id, value, the mappings node (or none).
    void sendDocumentValue(int32_t inputSourceId, double value, EngineObjectNode* mappingsNode);
    // A kind-3 change under a recorder, then report 31.
    void endTouchByController(EngineObjectNode* controlNode);
    // Bits 4 and 5 from the mappings; tells the kind what changed; wakes.
    void updateModulationState();
    // Clears the sleep flag and chooses the process function anew (only when asleep).
    void wake();
    // Sets the sleep flag and publishes no process function.
    void sleep();
    // Appends a value change to the track's recorder, when there is one.
    void recordValueChange(double value, double previousValue, int32_t time, uint8_t kind);
    // The value automation plays, to the atom (report 0; `arguments` taken over).
    void reportAutomationPlayback(engine::ArgumentsToObject* arguments) { report(AUTOMATION_PLAYBACK_REPORT, arguments); }
    // Whether the chain plays absolute automation in `context` now (lane 0
    // holds the value while the transport advances).
    bool absoluteAutomationPlays(const engine::Context* context) const noexcept;
    // The automation chain cleared bit 3 (nobody writes the value any more). Nothing here.
    virtual void releaseAutomationWrite() {}
    // The time-alignment delay of the automation (message 19), passed on to the chain.
    void applyTimeAlignmentDelay(int32_t frames) noexcept;

    // Model thread while the node is built or the track's node is made
    // (ParameterOwnerTrack::registerParameterNode), audio thread with message 21.
    void setOwnerTrackNode(ParameterOwnerTrackNode* node) noexcept { ownerTrackNode = node; }
    ParameterOwnerTrackNode* getOwnerTrackNode() const noexcept { return ownerTrackNode; }
    ValueChangeRecorder* getTrackRecorder() const noexcept;
    ValueAtom* getValueAtom() const noexcept { return valueAtom; }

    uint8_t getValueFlags() const noexcept { return valueFlags; }
    uint8_t getAutomationFlags() const noexcept { return automationFlags; }
    int32_t getTimeAlignmentDelay() const noexcept { return timeAlignmentDelay; }
    const SharedNodeChildContainer<DeviceModulationMappingNode>& getMappings() const noexcept { return mappings; }
    EngineSharedMemoryHelperNode& getReadout() noexcept { return readout; }

    // Fields the automation chain and the recorder work on (audio thread).
    uint8_t valueFlags = jump;
    uint8_t automationFlags = 0;
    int32_t timeAlignmentDelay = 0;
    // The block's automation events (the chain's output, offered by its step
    // and read once), and the chain playing into this node.
    const engine::EventBufferBase* blockAutomationEvents = nullptr;
    AutomationLaneSequencerChainBase* automationChain = nullptr;

protected:
    // The project's root node: the first above `from`, else above this node,
    // else the running engine's.
    ValueAtomUserInputRoot* findDocumentNode(EngineObjectNode* from) const noexcept;
    // The running engine's main context, or none.
    static const engine::Context* rootContext() noexcept;
    // The context of the node's last block, else the running engine's.
    const engine::Context* currentContext() const noexcept
    {
        return processingContext != nullptr ? processingContext : rootContext();
    }
    bool isAutomationAllowed() const noexcept { return (automationFlags & allowAutomation) != 0; }
    // The manager through which reports go: the one applying a batch on this
    // thread, else the one current when the node was built.
    NodeManager* reportManager() const noexcept;
    void report(uint32_t messageId, engine::ArgumentsToObject* arguments);

    ValueAtom* valueAtom;
    ParameterOwnerTrackNode* ownerTrackNode = nullptr;
    // Set by the kinds' process functions.
    const engine::Context* processingContext = nullptr;

public:
    // Model thread: the track whose node this node waits for (it is in that
    // track's list), or none.
    ParameterOwnerTrack* waitingForTrack = nullptr;

protected:
    SharedNodeChildContainer<DeviceModulationMappingNode> mappings;
    EngineSharedMemoryHelperNode readout;

private:
    ValueAtomNode(ValueAtom* atom, EngineObject* object);
    void readoutObservationChanged();
    void alignMappingActivation(DeviceModulationMappingNode* mapping);

    NodeManager* builtUnder;
};

} // namespace tmo::core
