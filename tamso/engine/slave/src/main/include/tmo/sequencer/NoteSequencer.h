#pragma once

// NoteSequencer: plays one pass of a note clip's content. It walks the
// content's playback-event list (PlaybackRecord, sorted by position) with the
// content position: instrument clips become note events on its note outport
// (notes on and off, partial notes at a start inside a held note, note
// expressions as short ramps, the note operators, velocity and expression
// spreads, the groove's shuffle and accent); audio clips sound through three
// audio players into its stereo audio outport, shaped per frame by the clip's
// gain ramps and by the fades and crossfades the chain sets. Notes that
// continue across a re-start (a pending note-off for the same key) are not
// cut, nor is a sample that plays on at the same place.
//
// The note lane sequencer chain owns four and drives them from its block
// routine: startPlaying, then per block checkContent and processRange over
// the spans between the chain's clip events, stop or releaseAll at a stop and
// flushNoteOffs at the end of the block.
//
// Audio thread only; no allocation except the doubling of the outport's
// buffer and the gain delay line of `setDelay`. Records of an unknown type,
// and an expression index above 7, are broken invariants (the model side
// leaves such records out): they stop the process.

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/ZeroPages.h"
#include "engine/event/Events.h"
#include "engine/event/NoteState.h"
#include "engine/port/Outport.h"
#include "tmo/timestretch/AudioPlayerProcessor.h"
#include "tmo/timeline/PlaybackEvents.h"

namespace engine {
class MedaItem;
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
    static constexpr int32_t PLAYERS = 3;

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

    // The beats the frames [from, to) of the block advance (across a loop
    // wrap too).
    static engine::BeatTime beatsOfRange(const engine::Context* context, int32_t from, int32_t to) noexcept;

    NoteSequencer();
    ~NoteSequencer();
    NoteSequencer(const NoteSequencer&) = delete;
    NoteSequencer& operator=(const NoteSequencer&) = delete;

    void setOperatorState(OperatorState* state) noexcept { operators = state; }
    void setFillNode(BooleanValueAtomNode* node) noexcept { fillNode = node; }
    // The compensation delay in samples: the players' and the gain delay
    // line's (a new zeroed line). Throws std::bad_alloc.
    void setDelay(int32_t samples);

    // Starts a pass of `clip` at block time `time` (1/256 sample), the
    // block's beat `beat` standing for content position `contentPosition`;
    // with gain ramps (arrangement playback) the clip's gain ramps play from
    // `gainRampPosition`.
    void startPlaying(const engine::Context* context, int32_t time, engine::BeatTime beat, ClipEventNode* clip,
                      engine::BeatTime contentPosition, engine::BeatTime gainRampPosition, bool withGainRamps,
                      int32_t seed, int32_t pass);
    // Plays on from content position `contentPosition` at `time`: keys held
    // there continue (a pending note-off is taken back) or, at a transport
    // start or a located position with partial notes allowed, start; audio
    // notes sounding there start at their place (or play on).
    void playFrom(const engine::Context* context, int32_t time, engine::BeatTime beat, engine::BeatTime contentPosition,
                  engine::BeatTime gainRampPosition, bool adjust);
    // Once per block before any range: empties the outport and, when the
    // content's event list or the clip's gain ramps were replaced, re-reads
    // them from the same position.
    void checkContent(const engine::Context* context);
    // Plays the content over the samples [from, to) of the block.
    void processRange(const engine::Context* context, int32_t from, int32_t to);
    // Every held note gets a pending note-off at `time`; the state is
    // cleared. Sounding samples stop, or with `keepAudio` wait for the next
    // flush (a re-start may play them on).
    void releaseAll(const engine::Context* context, int32_t time, bool keepAudio = false);
    // Ends the pass's sound at `time`: its notes are released and its players
    // stopped; a hard stop also cuts the players' release tails.
    void stop(const engine::Context* context, int32_t time, bool hard);
    // The pending note-offs go out, in channel-then-key order; samples kept
    // for a re-start that did not come stop.
    void flushNoteOffs(const engine::Context* context);
    // The reporting member's timeline shows no play position any more.
    void hidePlayPosition() noexcept;
    // Stops the pass: no clip any more.
    void clearClip() noexcept;

    bool hasActiveNotes() const noexcept { return state.hasActiveNotes(); }
    // No clip, no held note and no player sounding.
    bool isIdle() const noexcept { return clip == nullptr && !hasActiveNotes() && activePlayers == 0; }
    bool holdsClip() const noexcept { return clip != nullptr; }
    bool isAudioClip() const noexcept { return audioClip; }
    ClipEventNode* getClip() const noexcept { return clip; }
    engine::BeatTime getContentPosition() const noexcept { return contentPosition; }
    int32_t getPassCounter() const noexcept { return passCounter; }
    const engine::NoteState& getNoteState() const noexcept { return state; }
    engine::EventOutport& getNoteOutport() noexcept { return notes; }
    engine::AudioOutport& getAudioOutport() noexcept { return audio; }
    // Something was added to the audio outport in this block.
    bool producedAudio() const noexcept { return audioProduced; }
    // The players that sound (bit i: player i).
    uint32_t getActivePlayers() const noexcept { return activePlayers; }
    AudioPlayerProcessor* player(int32_t index) const noexcept { return players[index].get(); }

    // The envelope the chain sets for fades and crossfades (gains 0-1 and
    // their change per beat).
    struct Fade {
        float gain = 1;
        float slope = 0;
    };
    Fade fade;
    Fade crossfade;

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
    bool playAudioNoteOn(const engine::Context* context, int32_t time, const PlaybackRecord& event, int32_t index);
    void startPlayingPartialAudioEvent(const engine::Context* context, int32_t time, int32_t index);
    bool passesOperators(const engine::Context* context, int32_t time, const PlaybackRecord& event);
    // The expression's value and slope per beat `offset` beats into it.
    void expressionValueAt(const engine::Context* context, const PlaybackRecord& event, engine::BeatTime offset,
                           float& value, float& slope) const;
    void expression(const engine::Context* context, int32_t time, const PlaybackRecord& event, engine::BeatTime offset);
    ExpressionEntry* takeEntry(int32_t channel, int32_t key, int32_t kind);
    void freeEntry(ExpressionEntry& entry) noexcept;
    void sendExpression(const engine::Context* context, ExpressionEntry& entry, float value, float slope, int32_t time);
    void sendExpressionRamp(const engine::Context* context, ExpressionEntry& entry, int32_t time);
    void advanceRamps(const engine::Context* context, int32_t from, int32_t to);
    void renderAudio(const engine::Context* context, int32_t from, int32_t to);
    void applyGainRamps(const engine::Context* context, int32_t from, int32_t to);
    void applyGainEnvelope(const engine::Context* context, int32_t from, int32_t to);
    void stopPlayer(const engine::Context* context, int32_t index);
    void send(const engine::NoteEvent& event);
    int32_t sampleAtContentPosition(const engine::Context* context, int32_t from, int32_t to,
                                    engine::BeatTime target) const;

    std::unique_ptr<AudioPlayerProcessor> players[PLAYERS];
    engine::EventOutport notes;
    engine::AudioOutport audio;
    ClipEventNode* clip = nullptr;
    NoteClipContentTimelineNode* content = nullptr;
    bool audioClip = false;
    bool instrumentClip = false;
    const PlaybackEventList* events = nullptr;
    uint32_t eventsVersion = 0;
    const PlaybackEventList* gainRamps = nullptr;
    uint32_t gainRampsVersion = 0;
    engine::BeatTime contentPosition = 0;
    engine::BeatTime beatToContent = 0;
    engine::BeatTime gainRampPosition = 0;
    engine::NoteState state;
    uint32_t activePlayers = 0;
    bool pendingNoteOff = false;
    // A note-off per channel and key, valid where its pending bit is set: the
    // slots, on zero pages of their own, stay untouched (and not resident)
    // until a note-off is stored, and a flush scans 256 bytes of bits instead
    // of 96 KB of slots.
    engine::ZeroPagesOf<engine::NoteEvent[16][128]> noteOffs;
    std::bitset<128> noteOffPending[16];
    // The samples of the players, and those kept for a re-start by releaseAll.
    engine::MedaItem* samples[PLAYERS] = {};
    engine::MedaItem* kept[PLAYERS] = {};
    AudioNoteFlags playerFlags[PLAYERS];
    // The last velocity per channel and key, on zero pages: resident only
    // where notes played.
    engine::ZeroPagesOf<float[16][128]> lastVelocity;
    float clipGain = 1;
    float gainSlope = 0; // per beat
    int32_t cursor = -1;
    int32_t gainRampCursor = -1;
    bool gainRampsOn = false;
    bool audioProduced = false;
    ExpressionEntry entries[EXPRESSION_ENTRIES];
    int32_t entryCount = 0;
    int32_t delay = 0;
    // Gain factors, applied `delay` frames after they are made.
    std::vector<float> gainLine = std::vector<float>(16, 0.0f);
    uint32_t gainLineWrite = 0;
    BooleanValueAtomNode* fillNode = nullptr;
    OperatorState* operators = nullptr;
    int32_t randomSeed = 0;
    int32_t passCounter = 0;
};

} // namespace tmo::core
