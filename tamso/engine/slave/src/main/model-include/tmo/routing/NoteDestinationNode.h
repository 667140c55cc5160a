#pragma once

// NoteDestinationNode: where routed notes are merged (a track's note input,
// a plug-in device's note input, a MIDI output).
//
// Per chunk its outport 0 carries the events of every listed source in list
// order, sorted by time when more than one source or any release note-off
// contributes (stably: equal times keep the order of appending). It tracks
// the keys held through it; when a source is disconnected it owes those
// keys a release: on the first chunk in which fewer than two sources remain
// it emits a note-off (time 0, velocity 0.5) for every held key, channel by
// channel and keys ascending, before any source's events, and forgets them.
// Note destinations read every listed source, active or not.
//
// Made on the "Object Manager" thread; run and read on the audio thread.

#include "engine/event/NoteState.h"
#include "engine/port/Outport.h"
#include "tmo/routing/DestinationIoBusNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class NoteDestinationNode : public DestinationIoBusNode {
public:
    static constexpr uint16_t INITIAL_EVENT_CAPACITY = 32;
    // Up to this many sources are merged in time order; beyond, appended and sorted.
    static constexpr std::size_t MERGE_LIMIT = 64;

    // Throws engine::BadAllocation.
    explicit NoteDestinationNode(EngineObject* destination);

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // The keys held through the leaving source are released later.
    void disconnectSource(uint32_t index) override;

    // Audio thread; allocates nothing.
    void process(const engine::Context* context);
    void addToPrefetchPlan(engine::PrefetchPlan& plan) const noexcept override;

    const engine::NoteState& getNoteState() const noexcept { return noteState; }
    bool isFlushPending() const noexcept { return flush; }

protected:
    bool acceptsSource(EngineObjectNode* node) const override;

    engine::NoteState noteState;
    bool flush = false;
    engine::EventOutport output;
};

} // namespace tmo::core
