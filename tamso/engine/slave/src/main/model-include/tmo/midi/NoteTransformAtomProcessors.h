#pragma once

// The processors of the three note-transform atoms, note filters that rewrite
// each note-on and let the filter's table of playing notes carry the rewrite
// to the note's note-off and expressions, so a note held while a parameter
// changes ends with the key it started with.
//
// - DiatonicNoteTransposeAtomProcessor moves a note by scale degrees within
//   the scale of a root (inport 1) and seven intervals (inports 2 to 8); a
//   note outside the scale passes (handling 1, inport 9), moves into it (2)
//   or is dropped (else); inport 10 the degrees.
// - NotePitchAtomProcessor shifts notes by the pitch of inport 1 in
//   semitones: the whole part as the key, the rest as a tuning expression
//   that follows the input while the note sounds.
// - PitchClassMappingAtomProcessor sends each pitch class above the root
//   (inport 1, taken modulo 12) to its target (inports 3 to 14), upward,
//   downward or to the nearest (inport 2).
//
// Each runs only with a note inport 0 and a note outport 0 (a layout from the
// peer may lack them). Parameters are read once a block (an event inport's last event, an audio
// inport's first sample), so they take effect from the next note on. Built
// on the model thread; run on the audio thread without allocating while at
// most 2048 notes are held.

#include <cstdint>
#include <vector>

#include "engine/processor/NoteProcessors.h"

namespace tmo::common_atoms {

// A parameter inport read by position: the last event's int32, or the first
// sample of an audio input; 0 while missing, unconnected or without events.
class ParameterInports {
public:
    void bind(engine::DynamicPortsProcessor& processor);
    double value(std::uint32_t index) const noexcept;
    std::int32_t integer(std::uint32_t index) const noexcept;

private:
    struct Entry {
        const engine::Inport* port = nullptr;
        bool audio = false;
    };
    std::vector<Entry> entries;
};

class DiatonicNoteTransposeAtomProcessor final : public engine::NoteFilterProcessor {
public:
    DiatonicNoteTransposeAtomProcessor(const engine::PortLayout* layout,
                                       const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // A fresh note-on at the transposed key; key -1 (dropped by the key range) for a note left out.
    engine::NoteEvent mapNoteOn(const engine::NoteEvent& event) override;

    // The key of `key` moved `steps` degrees in the scale of `root` and `intervals`, or -1 when it is
    // dropped; `handling` as inport 9.
    static std::int32_t transpose(std::int32_t key, std::int32_t root, const std::int32_t (&intervals)[7],
                                  std::int32_t handling, std::int32_t steps) noexcept;

private:
    ParameterInports parameters;
};

class NotePitchAtomProcessor final : public engine::NoteFilterProcessor {
public:
    NotePitchAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void handleNoteOn(const engine::NoteEvent& event) override;
    engine::NoteEvent mapNoteOn(const engine::NoteEvent& event) override;
    engine::NoteEvent mapOtherEvent(const engine::NoteEvent& event) override;
    // The pitch's change reaches every held note, then the block's events.
    void process(const engine::Context* context);

    double lastSentPitch = 0.0;

private:
    double pitch = 0.0; // this block's input
    ParameterInports parameters;
};

class PitchClassMappingAtomProcessor final : public engine::NoteFilterProcessor {
public:
    PitchClassMappingAtomProcessor(const engine::PortLayout* layout,
                                   const engine::ProcessorCreationArgument* argument);
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    engine::NoteEvent mapNoteOn(const engine::NoteEvent& event) override;

    // `key` mapped for `root`, `direction` and the twelve targets.
    static std::int32_t map(std::int32_t key, std::int32_t root, std::int32_t direction,
                            const std::int8_t (&targets)[12]) noexcept;

private:
    ParameterInports parameters;
};

} // namespace tmo::common_atoms
