#pragma once

// NoteSequencer: plays one pass of a note clip's content. It walks the
// content's playback-event list (PlaybackRecord, sorted by position) with the
// content position and turns it into note events on its note outport: notes
// on and off, partial notes at a start inside a held note, note expressions as
// short ramps, the note operators (condition, recurrence, chance), velocity
// and expression spreads. Notes that continue across a re-start (a pending
// note-off for the same key) are not cut.
//
// The note lane sequencer chain owns four and drives them from its block
// routine: startPlaying, then per block checkContent and processRange over
// the spans between the chain's clip events, releaseAll at a stop and
// flushNoteOffs at the end of the block.
//
// Audio thread only; no allocation except the doubling of the outport's
// buffer. Records of an unknown type, and an expression index above 7, are
// broken invariants (the model side leaves such records out): they stop the
// process.

#include <cstdint>

#include "engine/event/Events.h"
#include "engine/event/NoteState.h"
#include "engine/port/Outport.h"
#include "tmo/core/PlaybackEvents.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class BooleanValueAtomNode;
class ClipEventNode;
class NoteClipContentTimelineNode;

class NoteSequencer {
public:
    static constexpr int32_t EXPRESSION_ENTRIES = 160;
    static constexpr int32_t RAMP_SAMPLES = 128;
    static constexpr int32_t FREE_SLOT = 9;

    // What the operators of one chain's sequencers decided, shared by them:
    // per moment (the sample counter of a note) the result for the whole
    // clip and per channel, and per key the last result.
    struct OperatorState {
        struct Moments {
            uint64_t moment = UINT64_MAX;
            bool now = false;      // played at `moment`
            bool previous = false; // played at the moment before
            // The result of the moment before `at`.
            bool before(uint64_t at) const noexcept { return at == moment ? previous : now; }
            void record(uint64_t at, bool played) noexcept;
        };
        Moments clip;
        Moments channels[16];
        bool keyPlayed[16][128] = {};
    };

    NoteSequencer();
    NoteSequencer(const NoteSequencer&) = delete;
    NoteSequencer& operator=(const NoteSequencer&) = delete;

    void setOperatorState(OperatorState* state) noexcept { operators = state; }
    void setFillNode(BooleanValueAtomNode* node) noexcept { fillNode = node; }

    // Starts a pass of `clip` at block time `time` (1/256 sample), the block's
    // beat `beat` standing for content position `contentPosition`.
    void startPlaying(const engine::Context* context, int32_t time, engine::BeatTime beat, ClipEventNode* clip,
                      engine::BeatTime contentPosition, int32_t seed, int32_t pass);
    // Plays on from content position `contentPosition` at `time`: keys held
    // there continue (a pending note-off is taken back) or, at a transport
    // start or a located position with partial notes allowed, start.
    void playFrom(const engine::Context* context, int32_t time, engine::BeatTime beat, engine::BeatTime contentPosition,
                  bool adjust);
    // Once per block before any range: empties the outport and, when the
    // content's event list was replaced, re-reads it from the same position.
    void checkContent(const engine::Context* context);
    // Plays the content over the samples [from, to) of the block.
    void processRange(const engine::Context* context, int32_t from, int32_t to);
    // Every held note gets a pending note-off at `time`; the state is cleared.
    void releaseAll(const engine::Context* context, int32_t time);
    // The pending note-offs go out, in channel-then-key order.
    void flushNoteOffs(const engine::Context* context);
    // The reporting member's timeline shows no play position any more.
    void hidePlayPosition() noexcept;
    // Stops the pass: no clip any more.
    void clearClip() noexcept;

    bool hasActiveNotes() const noexcept { return state.hasActiveNotes(); }
    bool holdsClip() const noexcept { return clip != nullptr; }
    ClipEventNode* getClip() const noexcept { return clip; }
    engine::BeatTime getContentPosition() const noexcept { return contentPosition; }
    int32_t getPassCounter() const noexcept { return passCounter; }
    const engine::NoteState& getNoteState() const noexcept { return state; }
    engine::EventOutport& getNoteOutport() noexcept { return notes; }

    // Set by the chain on the member whose timeline shows the play position.
    int32_t reporting = 0;

private:
    struct ExpressionEntry {
        int32_t channel = -1;
        int32_t key = -1;
        int32_t kind = 0;
        float value = 0;
        float slope = 0; // per beat
        int32_t countdown = 0; // samples until the next ramp segment
    };

    const PlaybackRecord& record(int32_t index) const;
    engine::BeatTime endOfContent() const noexcept;
    // `position` moved by the groove's shuffle when the content follows it.
    engine::BeatTime shifted(const engine::Context* context, engine::BeatTime position) const noexcept;
    void advanceNotes(const engine::Context* context, int32_t from, int32_t to);
    void processEvent(const engine::Context* context, int32_t time, const PlaybackRecord& event);
    bool playNoteOn(const engine::Context* context, int32_t time, const PlaybackRecord& event);
    bool passesOperators(const engine::Context* context, int32_t time, const PlaybackRecord& event);
    void expression(const engine::Context* context, int32_t time, const PlaybackRecord& event, engine::BeatTime offset);
    ExpressionEntry* takeEntry(int32_t channel, int32_t key, int32_t kind);
    void freeEntry(ExpressionEntry& entry) noexcept;
    void sendExpression(const engine::Context* context, ExpressionEntry& entry, float value, float slope, int32_t time);
    void sendExpressionRamp(const engine::Context* context, ExpressionEntry& entry, int32_t time);
    void advanceRamps(const engine::Context* context, int32_t from, int32_t to);
    void send(const engine::NoteEvent& event);
    int32_t sampleAtContentPosition(const engine::Context* context, int32_t from, int32_t to,
                                    engine::BeatTime target) const;

    engine::EventOutport notes;
    ClipEventNode* clip = nullptr;
    NoteClipContentTimelineNode* content = nullptr;
    const PlaybackEventList* events = nullptr;
    uint32_t eventsVersion = 0;
    engine::BeatTime contentPosition = 0;
    engine::BeatTime beatToContent = 0;
    engine::NoteState state;
    bool pendingNoteOff = false;
    engine::NoteEvent noteOffs[16][128];
    float lastVelocity[16][128] = {};
    int32_t cursor = -1;
    ExpressionEntry entries[EXPRESSION_ENTRIES];
    int32_t entryCount = 0;
    BooleanValueAtomNode* fillNode = nullptr;
    OperatorState* operators = nullptr;
    int32_t randomSeed = 0;
    int32_t passCounter = 0;
};

} // namespace tmo::core
