#pragma once

// ControlScriptNoteSourceNode: a note input fed by a controller script (root
// child kind 2). Per chunk it turns the MIDI messages of its note input (the
// MIDI provider's input id, none when -1) into notes and runs them through
// its note latch, its arpeggiator and its LED, in that order; what it exposes
// (`noteOutport`) is the arpeggiator's output. The latch, arpeggiator and LED
// are the nodes of the model's members, held as parts.
//
// The root gives it the project's total processing delay each chunk, runs it,
// and gathers its exposed notes into the omni source while "include in all
// inputs" is set (message 0; set until the first message, whatever the model
// holds) and the MIDI provider marks its input active.
//
// Threads: made and built on the "Object Manager" thread; messages and the
// block on the audio thread.

#include <atomic>
#include <cstdint>

#include "engine/event/MidiToNoteConverter.h"
#include "tmo/routing/NoteSourceNode.h"

namespace tmo::core {

class NoteLatchComponentNode;
class NoteLedAtomNode;
class NoteSourceArpeggiatorComponentNode;

// One bit per note-input id (0-511), written by the MIDI provider (which
// defines it) and read by the root on the audio thread: set while the input
// is active.
extern std::atomic<uint64_t> noteInputGatherBits[8];

// Whether `id` (any value) names a note input whose gather bit is set.
bool isNoteInputGathered(int32_t id) noexcept;

class ControlScriptNoteSourceNode : public BufferedNoteSourceNode {
public:
    enum Message : uint32_t { INCLUDE_IN_ALL_INPUTS_MESSAGE = 0 };
    // MIDI messages taken from the provider per call.
    static constexpr int32_t MESSAGES_PER_READ = 128;

    // Takes the input id from the model. Throws engine::BadAllocation.
    explicit ControlScriptNoteSourceNode(EngineObject* source);
    ~ControlScriptNoteSourceNode() override;

    // Chains the latch, the arpeggiator and the LED (see the file note).
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    void forgetPart(EngineObjectNode* part) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; allocates nothing.
    void process(const engine::Context* context);
    // Whether the root gathers this input into the omni source now.
    bool isGathered() const noexcept { return includeInAllInputs && isNoteInputGathered(noteInputId); }

    NoteLatchComponentNode* getLatch() const noexcept { return latch; }
    NoteSourceArpeggiatorComponentNode* getArpeggiator() const noexcept { return arpeggiator; }
    NoteLedAtomNode* getLed() const noexcept { return led; }

    int32_t compensationDelay = 0;
    bool includeInAllInputs = true;
    int32_t noteInputId = -1;

private:
    engine::MidiToNoteConverter converter;
    NoteLatchComponentNode* latch = nullptr;
    NoteSourceArpeggiatorComponentNode* arpeggiator = nullptr;
    NoteLedAtomNode* led = nullptr;
};

} // namespace tmo::core
