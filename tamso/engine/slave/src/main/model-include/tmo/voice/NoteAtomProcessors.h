#pragma once

// The per-voice note atoms of modular instruments:
// - NoteGeneratorAtomProcessor makes notes from a gate (bool events, inport
//   0), a key (int events, 1) and a velocity (audio, 2): a gate that opens
//   starts a note on channel 0, one that closes ends it; a key change while
//   the gate stays open does not retrigger.
// - NoteRangeFilterAtomProcessor passes the notes whose key and velocity lie
//   in a range (or, inverted, outside it); the bounds arrive as int events
//   on inports 1 to 5 (low key, high key, low velocity, high velocity,
//   invert).
// - NoteTriggerAtomProcessor turns note ons into plain trigger events.
//
// Threads: built on the model thread from the atom's port layout (the
// trigger's ports are fixed); blocks on the audio thread.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/processor/NoteProcessors.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

class NoteGeneratorAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    NoteGeneratorAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    int32_t heldKey = -1;
};

class NoteRangeFilterAtomProcessor final : public engine::NoteFilterProcessor {
public:
    NoteRangeFilterAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // The range inports keep their bounds while unconnected.
    bool isInportOptional(engine::uint index) override { return index > 0; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);
};

class NoteTriggerAtomProcessor final : public engine::FixedPortsProcessor<NoteTriggerAtomProcessor, 1, 1> {
public:
    static constexpr uint16_t CAPACITY = 32;

    NoteTriggerAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

private:
    engine::EventInport input;
    engine::EventOutport output;
};

} // namespace tmo::common_atoms
