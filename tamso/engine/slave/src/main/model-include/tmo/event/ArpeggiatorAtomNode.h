#pragma once

// ArpeggiatorAtomNode: the arpeggiator engine inside a modular device. Held
// notes come in on inport 0 and arpeggiated notes leave on outport 0; every
// setting is an input port, read once per block (the first frame of an
// audio input, the last value of a discrete one), and sixteen steps of
// velocity, gate, transposition and skipping are read for the step being
// played. Outport 1 shows the step once per block.
//
// Inports: 1 retrigger, 2 shuffle, 3 rate (steps per beat), 4 mode,
// 5 octaves counted from 1, 6 step count, 7 velocity amount, 8 gate amount,
// 9-24 step velocities, 25-40 step gates, 41-56 step transpositions,
// 57 pressure as velocity, 58 free running, 59 overlapping notes,
// 60 humanize, 61 terminate notes immediately, 62 transposition on,
// 63 pattern options, 64-79 step skips. An inport left unconnected reads
// the value the node starts with: factors of 1, a gate amount of 0.5, no
// transposition, humanize or skips, four steps per beat, one octave, one
// step. Modes outside 0-16 from a port are not modes and change nothing.
//
// Messages: 0 restart, 1 the scheduling flag ("fix_tamso_26939"), 2 the
// transport alignment delay. Made on the "Object Manager" thread; messages,
// connections and the block on the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/midi/AbstractArpeggiatorComponentNode.h"

namespace tmo::common_atoms {

class ArpeggiatorAtomNode final : public tmo::core::AbstractArpeggiatorComponentNode {
public:
    static constexpr uint32_t INPORTS = 80;
    enum Message : uint32_t { RESTART_MESSAGE = 0, FIX_FLAG_MESSAGE = 1, ALIGNMENT_DELAY_MESSAGE = 2 };

    explicit ArpeggiatorAtomNode(tmo::core::EngineObject* atom);

    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processAtom(const engine::Context* context);

    uint32_t getInputPortCount() const override { return INPORTS; }
    uint32_t getOutputPortCount() const override { return 2; }
    // The table's types; an index beyond it has no type.
    uint32_t getInputPortType(uint32_t index) const override;
    uint32_t getOutputPortType(uint32_t index) const override { return index == 1 ? 13 : 12; }

    void requestRelease() override;
    void resetStepPosition() override;
    bool isShuffleEnabled() override { return shuffle; }
    bool isPressureToVelocityEnabled() override { return usePressureToVelocity; }
    void getRate(engine::BeatTime& rate) override;
    double getGateLength() override;
    double transformVelocity(double velocity) override;
    int32_t transformKey(int32_t key) override;
    void advanceStep() override;
    bool isFreeRunning() override { return freeRunning; }
    bool resetsOnNewNotes() override { return retrigger; }
    bool terminatesNotesImmediately() override { return terminateNotesImmediately; }
    bool allowsOverlappingNotes() override { return overlappingNotes; }
    double getHumanize() override;
    bool realignsStepsToGrid() override { return fixFlag; }

    engine::EventOutport stepOutput{13, 32};
    int32_t atomStep = -1; // the step whose settings apply; -1 before the first
    int32_t stepCount = 1;
    double stepLength = 0.25; // beats
    bool retrigger = false;
    bool shuffle = false;
    bool usePressureToVelocity = false;
    bool freeRunning = false;
    bool overlappingNotes = false;
    bool transposeEnabled = true;
    bool terminateNotesImmediately = false;
    bool fixFlag = false;
    uint32_t skipMask = 0;

private:
    float audioAt(uint32_t port, float otherwise) const noexcept;
    int32_t intAt(uint32_t port, int32_t otherwise) const noexcept;
    bool boolAt(uint32_t port, bool otherwise) const noexcept;
    uint32_t currentStep() const noexcept;
    void setPatternFlag(bool& flag, bool value);

    const engine::AudioOutport* audioSources[INPORTS] = {};
    const engine::EventOutport* eventSources[INPORTS] = {};
};

} // namespace tmo::common_atoms
