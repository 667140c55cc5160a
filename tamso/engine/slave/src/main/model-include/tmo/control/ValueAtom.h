#pragma once

// ValueAtom: the model side of one automatable parameter, the base of every
// value-atom kind (decimal, boolean, indexed, integer, MIDI parameter).
//
// Aims: every change that matters to the audio thread reaches the atom's node
// as a numbered message or a child edit of the current event, and every
// report of the node returns to the user interface as an operation call or a
// published flag, never as a value change of its own.
//
// Model to node: 2 the value (each kind's setter, with the process-wide
// preset-assignment flag), 10 "has_automation", 11 "has_track_automation",
// 14/17/18 the three handled operations, 19 the alignment delay, 23
// "allow_automation"; "modulation_mappings" edits become child edits of kind
// 0. 10, 11, 23 and the operations go only to a node that exists; 2 and 19
// are handed to `sendMessageToNode`, which drops them without one.
//
// Node to model (`handleNodeMessage`): 0 and 1 are the kinds' own (value
// from automation playback, value from a hardware input); 15 and 16 publish
// "is_manual_override" and "is_playing_clip_automation"; 30 and 31 send the
// touch operations.
//
// Object-manager thread throughout, inside object-manager events.

#include <cstdint>

#include "tmo/core/ValueAtomBase.h"

namespace engine {
class ArgumentsToNode;
class Arguments;
}

namespace tmo::core {

class HardwareControlMappings;

class ValueAtom : public ValueAtomBase {
public:
    // Model to node.
    static constexpr uint32_t VALUE_MESSAGE = 2;
    static constexpr uint32_t HAS_AUTOMATION_MESSAGE = 10;
    static constexpr uint32_t HAS_TRACK_AUTOMATION_MESSAGE = 11;
    static constexpr uint32_t RESTORE_AUTOMATION_CONTROL_MESSAGE = 14;
    static constexpr uint32_t STARTED_ADJUSTING_MESSAGE = 17;
    static constexpr uint32_t FINISHED_ADJUSTING_MESSAGE = 18;
    static constexpr uint32_t ALIGNMENT_DELAY_MESSAGE = 19;
    static constexpr uint32_t TRACK_LINK_MESSAGE = 21;
    static constexpr uint32_t ALLOW_AUTOMATION_MESSAGE = 23;
    // Child kind of the modulation mappings' nodes.
    static constexpr uint32_t MODULATION_MAPPING_CHILD_KIND = 0;

    // Node to model.
    static constexpr uint32_t AUTOMATION_PLAYBACK_REPORT = 0;
    static constexpr uint32_t DOCUMENT_VALUE_REPORT = 1;
    static constexpr uint32_t MANUAL_OVERRIDE_REPORT = 15;
    static constexpr uint32_t PLAYING_CLIP_AUTOMATION_REPORT = 16;
    static constexpr uint32_t BEGIN_TOUCH_REPORT = 30;
    static constexpr uint32_t END_TOUCH_REPORT = 31;

    ValueAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // Store, then the flag to an existing node (10, 11, 23).
    void setHasAutomation(bool value) override;
    void setHasTrackAutomation(bool value) override;
    void setAllowAutomation(bool value) override;
    // Store, then message 19 (dropped without a node).
    void setAutomationPlaybackTimeAlignmentDelay(int32_t value) override;

    // The standard edit plus the child edit of the mapping's node (made on
    // first use) under the atom's node: after an insert, before a removal;
    // a clear queues its edit even for an empty list. The child edits are
    // queued only while a node manager is current and the atom has a node:
    // the node manager takes no missing parent.
    void insertIntoModulationMappings(DeviceModulationMapping* item, uint64_t index) override;
    void removeFromModulationMappings(DeviceModulationMapping* item, uint64_t index, bool releasing) override;
    void clearModulationMappings() override;

    // Messages 17, 18 and 14, without arguments, to an existing node.
    void notifyEngineStartedAdjusting() override;
    void notifyEngineFinishedAdjusting() override;
    void askEngineToRestoreAutomationControl() override;

    // Reports 15, 16, 30 and 31 (see the class comment), then the atom's
    // own; other ids are ignored. The arguments stay the caller's.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    // Track link: under a device-chain preview session the atom is marked
    // and never linked; under a track (both with nodes, the atom outside
    // preview sessions) message 21 hands the node the track's node.
    void attachedUnder(modrix::core::ModelObject& ancestor) override;
    // Leaving a device-chain preview session clears the mark.
    void detachedFrom(modrix::core::ModelObject& ancestor, bool release) override;
    bool isInPreviewSession() const noexcept { return mInPreviewSession; }

protected:
    // Message 2: `arguments` holds the forwarded value; the preset-assignment
    // flag is appended here. Takes ownership of `arguments`.
    void sendValueToNode(engine::ArgumentsToNode* arguments);
    // Whether a record for the node may be queued now: a node manager is
    // current and the atom has a node.
    bool canReachNode() const;
    // The hardware-control mappings that report 1 names in slot `index`: a
    // model object (tag 12) or the node of one (a pointer), else null.
    static HardwareControlMappings* mappingsArgument(const engine::Arguments& arguments, uint32_t index);

private:
    bool mInPreviewSession = false;

    void sendFlagToExistingNode(uint32_t messageId, bool value);
    void sendToExistingNode(uint32_t messageId);
};

} // namespace tmo::core
