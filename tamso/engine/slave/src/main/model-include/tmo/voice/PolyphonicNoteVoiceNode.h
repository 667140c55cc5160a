#pragma once

// The audio side of the polyphonic note voice atom.
//
// PolyphonicNoteVoiceProcessor is the voice allocator (the expander of the
// processing core) of one root generic module: it gives the notes of the
// module's note stream to voices and reports every start, release and end
// into the module's voice states, which the root applies and the combiners
// read. Its twelve outputs per voice are the expander's.
//
// PolyphonicNoteVoiceNode runs it once per block in the module's own
// processing (never per voice), with the glide rate from the "glide_time"
// value atom's node, and writes the number of sounding voices into the
// shared-memory slot of "engine_shared_memory_helper" for the user
// interface. It owns those two helper nodes and names the node of the
// "voice_stack_spread" component, whose voice inputs it feeds.
//
// Threads: built on the model thread; messages, hooks and the block on the
// audio thread of the module. Nothing here allocates on the audio thread.

#include <cstdint>

#include "engine/processor/NoteVoiceExpanderProcessor.h"
#include "tmo/component/AtomNode.h"

namespace engine {
struct ProcessorCreationArgument;
}

namespace tmo::core {
class DecimalValueAtomNode;
class EngineSharedMemoryHelperNode;
}

namespace tmo::common_atoms {

class PolyphonicNoteVoiceNode;

class PolyphonicNoteVoiceProcessor final : public engine::NoteVoiceExpanderProcessor {
public:
    // Model to node, one argument each.
    enum Message : uint32_t {
        VOICE_STACKING = 0,          // int32
        DESIRED_VOICES = 1,          // int32
        SOFT_VOICE_LIMIT = 2,        // int32
        ALTERNATING_VOICES = 3,      // bool
        RETRIGGER_MODE = 4,          // int32: never 0, on note on 1, always 2
        VOICE_PRIORITY = 5,          // int32
        LEGATO_GLIDE = 6,            // bool
        STEAL_SAME_KEY = 7,          // bool
        STEAL_FADE_TIME = 8,         // int32
        IS_FOR_PLUGIN_DEVICE = 9,    // bool
        ALLOW_OVERLAPPING_NOTES = 10 // bool
    };
    // Outputs per voice, as the expander writes them.
    static constexpr uint32_t OUTPUTS = 12;
    enum Output : uint32_t {
        TRIGGERS = 0,
        PITCH = 1,
        VELOCITY = 2,
        STACK_SPREAD = 10,
    };

    // Model thread. One voice per voice of the module (the argument's count,
    // at least 1, at most the voice states' limit); the settings of the
    // layout's atom when it is a polyphonic note voice atom.
    PolyphonicNoteVoiceProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    void processMessage(engine::uint id, const engine::Arguments* arguments) override;

    // The voice-state hooks: each writes or reads the module's voice states,
    // and does nothing (answers false) without a node or outside a module;
    // a voice in use is assumed when the node is there but the states are not.
    void voiceStarted(engine::time_fx1616 time, engine::uint voice, int32_t noteId, int32_t channel,
                      int32_t key) override;
    void voiceReleased(engine::time_fx1616 time, engine::uint voice) override;
    void voiceEnded(engine::time_fx1616 time, engine::uint voice, bool otherKey) override;
    bool isVoiceReleased(engine::uint voice) override;
    bool isVoiceInUse(engine::uint voice) override;
    bool isVoiceHeld(engine::uint voice) override;

    // The node takes the processor (audio thread or while built).
    void attach(PolyphonicNoteVoiceNode* owner);

    PolyphonicNoteVoiceNode* node = nullptr;

private:
    // A single true-mono voice runs its stacked voices without notes: the
    // module must be running.
    void wakeWhenSingleVoice();
};

class PolyphonicNoteVoiceNode final : public core::AbstractAtomNode {
public:
    // Model thread: the atom's helper nodes are made (or taken) here.
    explicit PolyphonicNoteVoiceNode(core::EngineObject* atom);
    ~PolyphonicNoteVoiceNode() override;

    engine::Outport* getVoiceOutport(uint32_t port, uint32_t voice) override;
    // A note input feeds the allocator; its voices' stack-spread positions
    // feed the voice-stack-spread node's voice inputs.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport) override;
    bool hasVoiceInports() const override { return false; }
    void activate() override;
    void deactivate() override;
    void refreshSettingsNode() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void prepareVoiceProcessor(engine::Processor* processor) override;

    // The block: the glide time, the allocator, the voice-count readout.
    void process(const engine::Context* context);

    PolyphonicNoteVoiceProcessor* getProcessor() const noexcept;
    // The voice count last written to the shared-memory slot (-1 before any).
    int32_t getReportedVoices() const noexcept { return reportedVoices; }

private:
    void connectStackSpread();

    core::DecimalValueAtomNode* glideTimeNode = nullptr;
    core::EngineSharedMemoryHelperNode* sharedMemoryNode = nullptr;
    core::ComponentNode* voiceStackSpreadNode = nullptr;
    int32_t reportedVoices = -1;
};

} // namespace tmo::common_atoms
