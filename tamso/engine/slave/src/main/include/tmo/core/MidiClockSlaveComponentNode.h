#pragma once

// MidiClockSlaveComponentNode: follows an external MIDI beat clock. The ticks
// of one MIDI input's clock queue become a smoothed per-sample tempo (four
// cascaded one-pole stages over the tick intervals, then an integrator that
// lets the output position catch up with the ticks, never above 400 beats
// per minute), and Start, Continue, Stop and Song Position Pointer become a
// run state and a pending position.
//
// While MIDI clock is the transport's sync source, the transport attaches the
// input's queue (`setFollowed`), calls the chosen process function itself
// once per chunk and then reads `clockState`, `tempos` and the pending song
// position (which it consumes).
//
// Built on the "Object Manager" thread; run on the audio thread. The queue is
// a single-producer single-consumer pair of rings: the MIDI input thread
// pushes while it is attached, this node is the only reader.

#include <array>
#include <cstdint>

#include "tmo/core/ComponentNode.h"

namespace MidiSystem {
class MidiInputDispatch;
}

namespace tmo::core {

class MidiClockSlaveComponentNode : public ComponentNode {
public:
    static constexpr int32_t MAX_FRAMES = 1024;

    enum Message : uint32_t { sourceMessage = 0, offsetMessage = 1, smoothnessMessage = 2 };
    enum ClockState : int32_t { stopped = 0, running = 2 };

    // Model thread. `sourceNode` is the selected direct MIDI source's node
    // (not owned; may be null).
    MidiClockSlaveComponentNode(EngineObject* component, EngineObjectNode* sourceNode, double offsetMs,
                                double sampleRate);
    explicit MidiClockSlaveComponentNode(EngineObject* component)
        : MidiClockSlaveComponentNode(component, nullptr, 0.0, 48000.0)
    {
    }
    ~MidiClockSlaveComponentNode() override;

    // The source's clock queue when the source has an open MIDI input,
    // else the empty choice. A queue that is left is detached.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Audio thread, once per chunk, by the transport; never allocates.
    void process(const engine::Context* context);

    // Audio thread, by the transport each chunk: attaches the input's queue
    // while the transport follows the clock, detaches it otherwise. A switch
    // drops what the queue holds.
    virtual void setFollowed(bool value);

    // For tests and the fuzzer: the queue the node reads, as the chosen
    // source's input would give it.
    void useQueue(MidiSystem::MidiInputDispatch* queue);

    // Written by the node on the audio thread, read by the root there.
    double publishedValue = 0;

    // What the transport reads each chunk, after running the process function.
    // The selected source has an open MIDI input.
    bool sourceActive = false;
    std::array<double, MAX_FRAMES> tempos{};
    int32_t clockState = stopped;
    bool songPositionPending = false;
    double songPosition = 0; // beats
    bool followed = false;

    EngineObjectNode* sourceNode = nullptr;
    MidiSystem::MidiInputDispatch* inputQueue = nullptr;
    int32_t offset = 0;
    std::array<double, 4> stages{110.0, 110.0, 110.0, 110.0};
    double tempo = 110.0;
    double fastFactor;
    double fineFactor;
    int32_t tickCount = 0;
    int64_t lastTickTime = 0;
    double tickPosition = 0.0;
    double target = 0.0;
    double emitted = 0.0;
    double smoothness = 0.5;
    double sampleRate;

private:
    void takeTick(int64_t time);
    void reseed(int64_t time);
    MidiSystem::MidiInputDispatch* queueOfSource() const noexcept;
};

} // namespace tmo::core
