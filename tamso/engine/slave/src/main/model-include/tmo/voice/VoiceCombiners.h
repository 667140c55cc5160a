#pragma once

// The voice combiners: the atoms after which a polyphonic device's signal is
// one signal again. Each node runs one reducer processor for all voices of
// the enclosing root generic module, in the module's own processing after
// the per-voice parts; the processors read the module's voice states.
//
// - AudioVoiceCombinerProcessor mixes the voices' audio and ends voices that
//   have died away: a released voice, or one whose gate (input 1) has closed
//   outside true mono, fades out over the fade-out time and is then freed.
// - AudioVoiceSumProcessor gives the sum, mean, minimum and maximum.
// - NoteVoiceCombinerAtomProcessor merges the voices' note streams in time
//   order (note-offs first at equal times) and closes the notes of released
//   voices.
//
// Outside a root generic module every voice counts as free. Up to MAX_VOICES
// voices are tracked; the voice states hold fewer.
//
// Threads: built on the model thread; messages and blocks on the audio
// thread of the module. The blocks allocate nothing.

#include <bitset>
#include <cstdint>
#include <vector>

#include "engine/processor/PolyphonicProcessors.h"
#include "tmo/component/AtomNode.h"

namespace engine {
class AudioBuffer;
class EventBufferBase;
struct ProcessorCreationArgument;
}

namespace tmo::core {
struct VoiceStates;
}

namespace tmo::common_atoms {

// The node of each combiner: voice inputs go to the reducer's voice
// inports; the node runs only while its last connection has a source.
class VoiceCombinerNode : public core::AbstractAtomNode {
public:
    explicit VoiceCombinerNode(core::EngineObject* atom) : AbstractAtomNode(atom) {}

    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport) override;
    bool hasVoiceOutports() const override { return false; }
    engine::Outport* getVoiceOutport(uint32_t port, uint32_t voice) override { return getOutport(port); }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void prepareVoiceProcessor(engine::Processor* processor) override;
};

class AudioVoiceCombinerAtomNode final : public VoiceCombinerNode {
public:
    using VoiceCombinerNode::VoiceCombinerNode;
};
class AudioVoiceSumAtomNode final : public VoiceCombinerNode {
public:
    using VoiceCombinerNode::VoiceCombinerNode;
};
class NoteVoiceCombinerAtomNode final : public VoiceCombinerNode {
public:
    using VoiceCombinerNode::VoiceCombinerNode;
};

class VoiceReducer : public engine::PolyphonicReducerProcessor {
public:
    static constexpr uint32_t MAX_VOICES = 320;

    // Model thread: the layout's ports for the argument's voice count (at
    // least 1, at most MAX_VOICES).
    VoiceReducer(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // Required inports are those of voice 0: the node wires every voice alike.
    bool isInportOptional(engine::uint index) override { return true; }

    core::AbstractAtomNode* node = nullptr;

protected:
    // The module's voice states, or null outside a module.
    core::VoiceStates* states() const noexcept;
    uint32_t trackedVoices() const noexcept;
    const engine::AudioBuffer* voiceAudio(uint32_t input, uint32_t voice) const noexcept;
};

class AudioVoiceCombinerProcessor final : public VoiceReducer {
public:
    static constexpr uint32_t FADE_OUT_TIME_MESSAGE = 1;
    // The level a gate buffer must leave to be open.
    static constexpr float GATE_THRESHOLD = 1.0f / 8388608.0f;

    AudioVoiceCombinerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    float fadeGains[MAX_VOICES];
    bool gateIsAudio = false;
    int32_t fadeOutTime = 10;

private:
    bool gateOpen(uint32_t voice, uint32_t frames) const noexcept;
    // out (=|+=) in x ramp, per frame, for any channel count.
    void mixFaded(engine::AudioBuffer& out, const engine::AudioBuffer& in, uint32_t frames, bool first) noexcept;

    std::vector<float> ramp;
};

class AudioVoiceSumProcessor final : public VoiceReducer {
public:
    enum Output : uint32_t { SUM = 0, MEAN = 1, MINIMUM = 2, MAXIMUM = 3 };

    AudioVoiceSumProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);
};

class NoteVoiceCombinerAtomProcessor final : public VoiceReducer {
public:
    NoteVoiceCombinerAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void deactivateVoice(engine::uint voice) override;
    void process(const engine::Context* context);

    // Per voice, the notes it holds: bit channel x 128 + key.
    std::vector<std::bitset<16 * 128>> heldNotes;

private:
    struct Cursor {
        const engine::EventBufferBase* events;
        uint32_t voice;
        uint32_t position;
        uint32_t nextFrame;
    };
    std::vector<Cursor> cursors;
};

} // namespace tmo::common_atoms
