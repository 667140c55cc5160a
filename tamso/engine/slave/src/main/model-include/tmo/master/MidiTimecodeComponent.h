#pragma once

// MidiTimecodeComponent: sends MIDI timecode. The engine adds its node (MidiTimecodeComponentNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/MidiTimecodeComponentBase.h"

namespace tmo::core {

class MidiTimecodeComponent : public MidiTimecodeComponentBase {
public:
    MidiTimecodeComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;

    // The node takes the rate as frames per second, whole frames per second
    // and the rate's number, on every change from the user interface.
    void setMidiTimecodeRate(MidiTimecodeRate* value) override;

    struct RateFigures {
        double framesPerSecond;
        int32_t wholeFrames;
    };
    // A number outside the table reads as 24 frames per second.
    static RateFigures figuresOf(int32_t number);
};

} // namespace tmo::core
