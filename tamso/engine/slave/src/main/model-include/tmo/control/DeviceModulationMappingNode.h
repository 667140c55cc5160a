#pragma once

// DeviceModulationMappingNode: one modulation routing of a device on the
// audio side, from a modulation source atom to a destination parameter, with
// an amount, a transfer function, an optional auxiliary source that scales
// the modulation, a polyphony flag and a relative delay.
//
// It is never processed by itself. The destination parameter's node keeps
// its mappings as children of kind 0 and, while it computes its modulation
// buffer for a block, calls one apply operation per mapping: at full rate,
// one value per step of n samples (control-rate destinations), or for one
// voice. A mapping applies only while its modulation is enabled and its
// source is linked (the source atom's node links itself when it adds the
// mapping as its child).
//
// Threads: made on the "Object Manager" thread; messages, activation and the
// applies on the audio thread, per-voice applies also on workers of the
// audio pool. Per-voice applies read the source's voice outputs and the
// auxiliary source as it is, undelayed, and write nothing the mapping
// shares, so voices may apply one mapping in parallel. The stepped forms use
// the calling thread's scratch buffers (engine::ModulationScratch), which
// exist from the thread's start; a thread without them applies nothing
// stepped.

#include <cstdint>

#include "engine/core/PortLayout.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "tmo/engine/EngineObjectNode.h"

namespace engine {
class AudioBuffer;
struct Context;
}

namespace tmo::core {

class DelayHandover;
class HandedDelays;
class ModulationSourceAtomNode;

class DeviceModulationMappingNode : public EngineObjectNode {
public:
    // Model to node.
    enum Message : uint32_t {
        AMOUNT_MESSAGE = 0,            // double (finite; see DeviceModulationMapping)
        TRANSFER_FUNCTION_MESSAGE = 1, // int32, the enum value's number
        MODULATION_ENABLED_MESSAGE = 2,
        RELATIVE_DELAY_MESSAGE = 3,    // int32 samples, clamped to the engine's delay range
        POLYPHONIC_MESSAGE = 4,
        AUXILIARY_ACTIVE_MESSAGE = 5,
    };

    struct Settings {
        float amount = 0.0f;
        int32_t transferFunction = 0;
        bool modulationEnabled = true;
        bool polyphonic = false;
        bool auxiliaryActive = true;
        int32_t relativeDelay = 0;
    };

    // A mapping with the default settings (tests, stand-ins).
    explicit DeviceModulationMappingNode(EngineObject* mapping);
    DeviceModulationMappingNode(EngineObject* mapping, const Settings& settings);
    ~DeviceModulationMappingNode() override;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Its delete record: the sources it is linked to forget it.
    void onDetach() override;
    void activate() override;
    void deactivate() override;

    // dest += amount x T(source) (x auxiliary), over the block.
    virtual void applyModulation(const engine::Context* context, engine::AudioBuffer& destination);
    // The same with one value per `step` samples: ceil(block / step) values
    // of the source's first channel, taken at samples 0, step, 2 step, ...
    virtual void applyModulationDownsampled(const engine::Context* context, uint32_t step,
                                            engine::AudioBuffer& destination);
    // The same for one voice of the source, undelayed.
    virtual void applyVoiceModulation(const engine::Context* context, uint32_t voice, engine::AudioBuffer& destination);
    virtual void applyVoiceModulationDownsampled(const engine::Context* context, uint32_t voice, uint32_t step,
                                                 engine::AudioBuffer& destination);
    // destination := source + this voice's modulation.
    virtual void applyVoiceModulationTo(const engine::Context* context, uint32_t voice,
                                        const engine::AudioBuffer& source, engine::AudioBuffer& destination);

    // The source's (or the auxiliary source's) buffer for the block, delayed
    // by the relative delay; null without a source. Audio thread only.
    const engine::AudioBuffer* getSourceBuffer(const engine::Context* context);
    const engine::AudioBuffer* getScalingSourceBuffer(const engine::Context* context);

    // Whether the apply operations add anything now.
    bool applies() const noexcept { return modulationEnabled && sourceNode != nullptr; }
    bool scales() const noexcept { return auxiliaryActive && auxiliarySourceNode != nullptr; }
    float getAmount() const noexcept { return amount; }
    int32_t getTransferFunction() const noexcept { return transferFunction; }
    int32_t getRelativeDelay() const noexcept { return relativeDelay; }
    // Model thread: what message 3 brings for a relative delay of `samples`
    // (clamped here): the source's line, then the auxiliary source's.
    void addDelayParts(DelayHandover& handover, int32_t samples) const;
    bool isModulationEnabled() const noexcept { return modulationEnabled; }

    // Read by the destination's node: the mapping acts per voice.
    bool perVoice = false;
    // Set by the source atoms' nodes as they add (and, kind 1, remove) it.
    ModulationSourceAtomNode* sourceNode = nullptr;
    ModulationSourceAtomNode* auxiliarySourceNode = nullptr;

private:
    const engine::AudioBuffer* delayedBuffer(const engine::Context* context, ModulationSourceAtomNode* node,
                                             const engine::AudioBuffer*& cache, engine::FixedDelayProcessor& delay);
    // The auxiliary values a voice reads: its own voice of a polyphonic
    // auxiliary source, else the auxiliary source's one output; undelayed.
    const engine::AudioBuffer* voiceScale(uint32_t voice) const;
    // `handed`: the parts message 3 brought; without them the delays make
    // their own.
    void setRelativeDelay(int32_t samples, HandedDelays* handed = nullptr);

    float amount = 0.0f;
    int32_t transferFunction = 0;
    bool modulationEnabled = true;
    bool auxiliaryActive = true;
    const engine::AudioBuffer* cachedSource = nullptr;
    const engine::AudioBuffer* cachedAuxiliary = nullptr;
    int32_t relativeDelay = 0;
    engine::FixedDelayProcessor sourceDelay;
    engine::FixedDelayProcessor auxiliaryDelay;
};

} // namespace tmo::core
