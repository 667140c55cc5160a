#pragma once

// NoteLaneSequencerChain: the note and audio end of a track's playback chain:
// four note sequencers that play the clips the clip sequencer starts (clip
// events on inport 0), two per playback slot. Outport 0 carries the clips'
// audio (stereo, the four members summed), outport 1 their notes: the notes
// of all four sequencers in time order, so that a clip in either slot reaches
// the instrument. The track node gives the sequencers the transport's fill
// node and the track's sequencer delay, and runs the chain's own block
// routine each block.
//
// Per block the chain cuts the block at its clip events: starts (kinds 0 and
// 2) start the slot's current sequencer at the event's content position with
// its fade-in; an audio clip started while the current member still sounds
// starts on the pair's other member and the two crossfade, the old one
// stopping when the crossfade is over (at the exact frame). Stops (kinds 1
// and 3, unless the event's third flag is set) end the slot's passes at the
// event; fade-outs (kind 13) set their fade; a transport stop in the block
// cuts every pass of a stopped slot.
//
// Made on the "Object Manager" thread; settings and the block run on the
// audio thread.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/Processable.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/sequencer/NoteSequencer.h"

namespace engine {
struct ClipEvent;
struct Context;
}

namespace tmo::core {

class BooleanValueAtomNode;

class NoteLaneSequencerChain : public engine::Processable {
public:
    static constexpr uint32_t NOTE_SEQUENCER_COUNT = 4;
    static constexpr engine::PortType CLIP_EVENTS = 22;

    static constexpr engine::BeatTime NO_PENDING_STOP = INT64_MIN;

    NoteLaneSequencerChain();

    // 0 the clips' audio, 1 their notes.
    engine::Outport* getOutport(engine::uint index) override
    {
        return index == 0 ? static_cast<engine::Outport*>(&audio) : index == 1 ? &notes : nullptr;
    }
    void connectInport(engine::uint index, const engine::Outport* outport) override
    {
        if (index == 0 && outport != nullptr) {
            clipEvents.connect(outport);
        }
    }

    // The transport's "fill_mode" node, whose value the sequencers read.
    void setFillNode(BooleanValueAtomNode* node) noexcept;
    // Each sequencer's delay in samples (the track's sequencer delay). Throws
    // std::bad_alloc.
    void setDelay(int32_t samples);
    // The sequencers' gain delay lines for a delay, made on any thread
    // (NoteSequencer::makeGainLine); setDelay with them is the audio thread's
    // form, which leaves the replaced lines in `made` and allocates nothing.
    using GainLines = std::array<std::vector<float>, NOTE_SEQUENCER_COUNT>;
    static GainLines makeGainLines(int32_t samples);
    void setDelay(int32_t samples, GainLines& made) noexcept;

    // The chain's own block routine.
    void process(const engine::Context* context);

    NoteSequencer& member(int32_t index) noexcept { return sequencers[index]; }
    int32_t currentMember(int32_t pair) const noexcept { return current[pair]; }
    engine::BeatTime pendingStopOf(int32_t index) const noexcept { return pendingStop[index]; }

    engine::EventInport clipEvents;
    engine::AudioOutport audio;
    engine::EventOutport notes;
    BooleanValueAtomNode* fillNode = nullptr;
    int32_t delay = 0;

private:
    void processSpan(const engine::Context* context, int32_t from, int32_t to);
    void processMember(const engine::Context* context, int32_t index, int32_t from, int32_t to);
    void start(const engine::Context* context, const engine::ClipEvent& event);
    void stop(const engine::Context* context, const engine::ClipEvent& event);
    void fadeOut(const engine::ClipEvent& event);
    void stopMember(const engine::Context* context, int32_t index, int32_t time, bool hard);
    void setReporting(int32_t index) noexcept;
    void mixAudio(const engine::Context* context);
    void mergeNotes();

    NoteSequencer::OperatorState operators;
    NoteSequencer sequencers[NOTE_SEQUENCER_COUNT];
    int32_t current[2] = {0, 0};
    // Beats until a member must stop (a crossfade's old pass), or none.
    engine::BeatTime pendingStop[NOTE_SEQUENCER_COUNT] = {NO_PENDING_STOP, NO_PENDING_STOP, NO_PENDING_STOP,
                                                          NO_PENDING_STOP};
    engine::BeatTime referencePosition[2] = {0, 0};
};

} // namespace tmo::core
