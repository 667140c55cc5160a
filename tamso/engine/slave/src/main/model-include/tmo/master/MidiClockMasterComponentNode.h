#pragma once

// MidiClockMasterComponentNode: sends MIDI beat clock (24 clocks a quarter
// note) with Start, Continue, Stop and Song Position Pointer, derived from
// the transport's per-sample history delayed by the document's processing
// delay, so the clock leaves with the audio it belongs to. The messages go
// into the node's outport, which the selected note source ("source_to_pull")
// exposes to MIDI destinations.
//
// The tick phase runs continuously, also while the transport stops (clocks
// are then sent only with "always_send_clock"); the sent clock follows the
// transport between 20 and 300 beats per minute and at most twice or half the
// transport's tempo, catching up a start between ticks without jumping.
//
// Built on the "Object Manager" thread (root child kind 7); run by the
// document node on the audio thread, only in real time (offline chunks empty
// the outport instead, `skipChunk`).

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class MidiClockMasterComponentNode : public ComponentNode {
public:
    enum Message : uint32_t {
        offsetMessage = 0,
        songPositionPointerMessage = 1,
        startStopMessage = 2,
        alwaysSendClockMessage = 3,
    };
    struct Settings {
        double offsetMs = 0.0;
        bool songPositionPointer = false;
        bool startStop = true;
        bool alwaysSendClock = true;
    };

    // Model thread. `sourceNode` (may be null) becomes a part of this node
    // and exposes its outport. Throws engine::BadAllocation.
    MidiClockMasterComponentNode(EngineObject* component, EngineObjectNode* sourceNode, const Settings& settings,
                                 double sampleRate);
    explicit MidiClockMasterComponentNode(EngineObject* component)
        : MidiClockMasterComponentNode(component, nullptr, Settings{}, 48000.0)
    {
    }
    ~MidiClockMasterComponentNode() override;

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void forgetPart(EngineObjectNode* part) override;

    // Audio thread; allocates nothing.
    void process(const engine::Context* context);
    // Audio thread, for a chunk rendered offline: nothing is sent, and what
    // the last real-time chunk sent is not sent again.
    void skipChunk() noexcept;

    engine::EventOutport outport;

    double ticksSent = -1.0;
    bool previousPlaying = false;
    double stopPosition = -1.0;
    int32_t offset = 0;
    double targetPhase = 0.0;
    double shiftedPhase = 0.0;
    double emittedPhase = 0.0;
    bool songPositionPointer = false;
    bool startStop = true;
    bool alwaysSendClock = true;
    int64_t startMarkerTime = -1;
    int64_t jumpMarkerTime = -1;
    double sampleRate;

private:
    void sendSongPositionAndContinue(int32_t frame, double position);
    void sendStartOrContinue(int32_t frame, double position);
    void tick(int32_t frame, double beatsPerSample, double secondsPerSample, uint32_t blockLength, bool playing);

    EngineObjectNode* sourceNode = nullptr;
};

} // namespace tmo::core
