#pragma once

// MidiClockSlaveComponentNode: follows an external MIDI beat clock: the
// selected direct MIDI source's input queue, read by a MidiClockFollower
// (smoothed per-sample tempo, run state and pending song position).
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

#include "tmo/component/ComponentNode.h"
#include "tmo/master/MidiClockFollower.h"

namespace tmo::core {

class MidiClockSlaveComponentNode : public ComponentNode, public MidiClockFollower {
public:
    enum Message : uint32_t { sourceMessage = 0, offsetMessage = 1, smoothnessMessage = 2 };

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

    // What the transport reads each chunk besides the follower's tempos,
    // clock state and song position: the selected source has an open MIDI
    // input.
    bool sourceActive = false;
    bool followed = false;

    EngineObjectNode* sourceNode = nullptr;
    MidiSystem::MidiInputDispatch* inputQueue = nullptr;
    double sampleRate;

private:
    MidiSystem::MidiInputDispatch* queueOfSource() const noexcept;
};

} // namespace tmo::core
