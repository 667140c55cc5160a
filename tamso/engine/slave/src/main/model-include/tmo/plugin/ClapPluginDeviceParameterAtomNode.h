#pragma once

// ClapPluginDeviceParameterAtomNode: the node of a CLAP plug-in's parameter.
// It follows automation and controller input on a grid inside the block
// (64 samples at 44.1 and 48 kHz, 128 at 88.2 and 96, 256 at 176.4 and 192;
// 64 below 44.1 kHz) instead of one value per block, and sends modulation as
// events of their own where the plug-in takes them: for the whole parameter,
// or per voice (addressed by note id, channel and key) when the mappings are
// polyphonic. Otherwise modulation is folded into the value, clamped to 0..1.
//
// The process function is one of twelve, chosen from four bits: 8 has
// mappings, 4 has polyphonic mappings, 2 takes modulation events, 1 takes
// per-voice modulation events (see the source's table).
//
// Messages: 33 modulation support, 34 per-voice modulation support (each
// chooses the function again); the rest as the parameter node's.
//
// Threads: as the parameter node's. The per-voice buffers are the audio
// thread's scratch (engine::ModulationScratch), made at the thread's start.

#include <cstdint>

#include "tmo/plugin/PluginDeviceParameterAtomNode.h"

namespace tmo::core {

class ClapPluginDeviceParameterAtomNode : public PluginDeviceParameterAtomNode {
public:
    static constexpr uint32_t MODULATION_SUPPORT_MESSAGE = 33;
    static constexpr uint32_t POLYPHONIC_MODULATION_SUPPORT_MESSAGE = 34;
    // The functions, by name.
    enum Function : uint8_t { A0, A1, P0, P1, P2, P3, B0, B1, C0, C1, C2, C3 };

    // Model thread: the parameter node's state and both support flags.
    explicit ClapPluginDeviceParameterAtomNode(EngineObject* atom);

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // The function for a state (bits as in the class comment).
    static Function functionOf(uint32_t state) noexcept;
    uint32_t state() const noexcept;
    // Samples between grid points at `sampleRate`.
    static uint32_t gridStep(double sampleRate) noexcept;

    bool supportsModulationEvents = false;
    bool supportsPolyphonicModulationEvents = false;

    template <Function F>
    void process(const engine::Context* context);

private:
    // Walks the block's automation or controller events on the grid and
    // calls `send` (grid index, offset, value) at each grid point.
    template <class Send>
    void followAutomation(const engine::EventBufferBase& events, uint32_t frames, uint32_t step, Send send);
    const engine::EventBufferBase* eventSource() const noexcept;
    // Zeroes the thread's sum (and the active voices' buffers) and lets every
    // active mapping add its modulation, one value per grid point.
    uint32_t evaluateModulation(const engine::Context* context, uint32_t step, uint32_t values, Function function);
    uint32_t collectVoices(uint32_t values) noexcept;
    void sendVoiceModulations(int32_t offset, uint32_t k, bool zeroOnly) noexcept;
    void sendGlobalModulation(int32_t offset, float amount) noexcept;
    // A modulation left over from mappings or voices goes back to 0.
    void cancelModulation() noexcept;
    float voiceSum(uint32_t k) const noexcept;

    // Addresses of the voices active in this block, in table order.
    struct VoiceAddress {
        uint8_t slot;
        int32_t noteId;
        int32_t channel;
        int32_t key;
    };
    VoiceAddress voices[128] = {};
    uint32_t voiceCount = 0;
    // The value the last block ended at: where the next ramp starts.
    float runningValue = 0;
};

} // namespace tmo::core
