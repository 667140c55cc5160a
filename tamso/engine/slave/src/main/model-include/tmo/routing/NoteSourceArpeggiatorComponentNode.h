#pragma once

// NoteSourceArpeggiatorComponentNode: the arpeggiator a note source
// carries, the arpeggiator engine with its settings from the component's
// attributes. It takes them all from the model when it is made (a loaded
// arpeggiator plays its own mode, not the engine's "flow") and each later
// change as the attribute's message:
//   3 enabled, 4 rate (beats per step), 5 shuffle, 6 gate length, 7 mode,
//   8 pressure to velocity, 9 octaves, 10 free running, 11 overlapping
//   notes, 12 humanize, 13 terminate notes immediately;
// 0 releases every note (the base's).
//
// Made on the "Object Manager" thread; messages and the block on the audio
// thread.

#include <cstdint>

#include "tmo/midi/AbstractArpeggiatorComponentNode.h"

namespace tmo::core {

class NoteSourceArpeggiatorComponentNode : public AbstractArpeggiatorComponentNode {
public:
    enum Message : uint32_t {
        ENABLED_MESSAGE = 3,
        RATE_MESSAGE = 4,
        SHUFFLE_MESSAGE = 5,
        GATE_LENGTH_MESSAGE = 6,
        MODE_MESSAGE = 7,
        PRESSURE_TO_VELOCITY_MESSAGE = 8,
        OCTAVES_MESSAGE = 9,
        FREE_RUNNING_MESSAGE = 10,
        OVERLAPPING_NOTES_MESSAGE = 11,
        HUMANIZE_MESSAGE = 12,
        TERMINATE_IMMEDIATELY_MESSAGE = 13,
    };

    explicit NoteSourceArpeggiatorComponentNode(EngineObject* component);

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    bool isShuffleEnabled() override { return shuffle; }
    bool isPressureToVelocityEnabled() override { return pressureToVelocity; }
    void getRate(engine::BeatTime& value) override { value = stepLength; }
    double getGateLength() override { return gateLength; }
    bool isFreeRunning() override { return freeRunning; }
    bool terminatesNotesImmediately() override { return terminateImmediately; }
    bool allowsOverlappingNotes() override { return overlappingNotes; }
    double getHumanize() override { return humanize; }

    // A rate in beats as the step length in 32.32 beats, truncated (a NaN
    // or out-of-range value at the nearer bound the engine keeps to).
    static int64_t stepLengthOf(double beats) noexcept;

    bool shuffle = false;
    bool pressureToVelocity = true;
    bool freeRunning = false;
    bool overlappingNotes = true;
    bool terminateImmediately = false;
    int64_t stepLength = ONE_BEAT / 4;
    double gateLength = 0.5;
    double humanize = 0.0;
};

} // namespace tmo::core
