#pragma once

// MonophonicNoteVoiceAtomProcessor: one voice's control signals from a note
// stream, without voice allocation. It follows the latest note: note
// triggers on outport 0; pitch in semitones (1), velocity (2), gain from the
// type-3 expression in dB (3), the type-4 to type-6 expressions (4 to 6,
// channel pressure added to 6 while its expression idles). A stop event
// fades the gain out over 10 ms (raised cosine) and keeps it at 0 until the
// next note on brings it back.
//
// Threads: built on the model thread from the atom's port layout; blocks on
// the audio thread, allocating nothing.

#include <complex>
#include <cstdint>

#include "engine/event/NoteExpressionRamp.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
struct NoteEvent;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

class MonophonicNoteVoiceAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    static constexpr uint32_t GATE_RING = 256;
    enum FadeState : int32_t { OPEN = 0, FADING = 1, MUTED = 2 };

    MonophonicNoteVoiceAtomProcessor(const engine::PortLayout* layout,
                                     const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    struct GateItem {
        int32_t time;
        uint8_t start; // 1 start, 0 stop
    };

    int32_t currentKey = -1;
    int32_t triggerKey = 0;
    engine::NoteExpressionRamp pitch{};
    engine::NoteExpressionRamp expressions[4]{}; // types 3 to 6
    engine::MonoPitchRamp velocity{};
    GateItem gateItems[GATE_RING]{};
    uint64_t gateRead = 0;
    uint64_t gateWrite = 0;
    int32_t fadeState = OPEN;
    int32_t fadeLength = 0;
    int32_t fadePosition = 0;
    std::complex<double> fadePhasor{1.0, 0.0};
    std::complex<double> fadeStep{1.0, 0.0};
    float channelPressure = 0.0f;
    bool keytrack = true;

private:
    void handle(const engine::NoteEvent& event);
    void noteOn(const engine::NoteEvent& event);
    void noteOff(const engine::NoteEvent& event);
    void expression(engine::NoteExpressionRamp& ramp, const engine::NoteEvent& event, float target);
    bool gatePending() const noexcept { return gateRead != gateWrite; }
    const GateItem& lastPending() const noexcept { return gateItems[(gateWrite - 1) % GATE_RING]; }
    void pushGate(int32_t time, bool start) noexcept;
    void fadeGain(uint32_t frames, double rate);
};

} // namespace tmo::common_atoms
