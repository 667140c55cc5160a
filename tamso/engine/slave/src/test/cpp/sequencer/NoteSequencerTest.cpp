// Note clips played on scripted blocks: the note sequencer's notes, partial
// notes, operators, spreads and expressions, notes that continue across a
// re-start, and the chain that starts and stops its sequencers at the clip
// sequencer's events and hands on the notes of either slot.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ClipNodeFixtures.h"
#include "engine/event/EventBuffer.h"
#include "support/FatalStop.h"
#include "tmo/sequencer/NoteLaneSequencerChain.h"
#include "tmo/sequencer/NoteSequencer.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/configuration/EngineSettings.h"
#include "tmo/test/ScriptedContext.h"

namespace tmo::core {
namespace {

using test::ScriptedContext;

using test::beats;
using test::put;

// The type decides which fields the helpers below fill in: 1 is a note on, 2 a note off and 5 an
// expression. The death test passes 7 and writes no further fields.
PlaybackRecord record(double position, uint8_t type)
{
    return test::playbackRecord(position, type);
}

// A note on; `operators` is the operator word, its flag bits included.
PlaybackRecord noteOn(double position, int key, float velocity, float spread = 0, uint32_t operators = 0)
{
    // Byte 9 is zero and byte 10 the key, followed by four-byte values: velocity at 11, spread at
    // 15 and the operator word at 19. The offsets are unaligned, so the values go in through
    // put().
    PlaybackRecord r = record(position, 1);
    r.bytes[9] = 0;
    r.bytes[10] = uint8_t(key);
    put(r, 11, velocity);
    put(r, 15, spread);
    put(r, 19, operators);
    return r;
}

// The default release velocity of 0.25 differs from the 0.5 seen when the sequencer ends a note by
// itself, so an expected line tells which of the two made the note off.
PlaybackRecord noteOff(double position, int key, float velocity = 0.25f)
{
    PlaybackRecord r = record(position, 2);
    r.bytes[10] = uint8_t(key);
    put(r, 11, velocity);
    return r;
}

PlaybackRecord expression(double position, int key, int index, float start, float end, float duration)
{
    PlaybackRecord r = record(position, 5);
    r.bytes[10] = uint8_t(key);
    r.bytes[11] = uint8_t(index);
    put(r, 12, start);
    put(r, 24, end);
    put(r, 36, 0.0f);
    // 0 goes with a constant value, which the sequencer sends twice without a ramp; 1 goes with
    // differing ends, which it sends as a series of ramps.
    put(r, 40, start == end ? 0.0f : 1.0f);
    put(r, 44, duration);
    return r;
}

// The operator word packs its fields side by side: recurrence length in bits 0 to 2, mask from bit
// 3, condition kind from bit 11, chance percent from bit 15, and in bits 22 to 24 the flags
// without which a field is ignored.
constexpr uint32_t RECURRENCE_ON = 1u << 22;
constexpr uint32_t CONDITION_ON = 1u << 23;
constexpr uint32_t CHANCE_ON = 1u << 24;

// The length is stored less one, so it must be 1 to 8, and the mask must fit in eight bits or it
// runs into the condition kind. Length 4 with mask 0101 gives 3 | 5 << 3 = 43 below the flag.
uint32_t recurrence(int length, uint32_t mask)
{
    return RECURRENCE_ON | uint32_t(length - 1) | mask << 3;
}
uint32_t condition(int kind)
{
    return CONDITION_ON | uint32_t(kind) << 11;
}
// Seven bits lie between the percent's first bit and the flags, so 100 fits, while 128 would set
// RECURRENCE_ON.
uint32_t chance(int percent)
{
    return CHANCE_ON | uint32_t(percent) << 15;
}

// An instrument clip of `length` beats, not looping, playing `events`.
std::unique_ptr<ClipEventNode> clipOf(std::vector<PlaybackRecord> events, double length = 4.0)
{
    test::ClipShape shape;
    shape.audio = false;
    shape.looping = false;
    shape.clipEnd = length;
    shape.loopLength = length;
    shape.duration = length;
    std::unique_ptr<ClipEventNode> clip = test::makeClip(shape);
    // The cast is unchecked and rests on shape.audio being false above.
    static_cast<NoteClipContentTimelineNode*>(clip->contentNode)->playbackEvents =
        new PlaybackEventList(std::move(events));
    return clip;
}

// "frame kind key value" per note event, frames counted from `blockStart`.
void collect(const engine::EventBufferBase* buffer, int64_t blockStart, std::vector<std::string>& into)
{
    for (uint32_t i = 0; i < buffer->count; ++i) {
        const auto& e = buffer->event<engine::NoteEvent>(i);
        // The default stream format keeps six significant digits, so 0.8f prints as 0.8 and 128 /
        // 24000 as 0.00533333. The expected strings depend on it.
        std::ostringstream line;
        // Event times count 1/256 of a frame from the block start, and the division drops a
        // fraction: 25700 in the block at 512 gives 512 + 100 = 612.
        line << blockStart + e.time / 256 << " " << e.type << " " << e.key << " " << e.velocity;
        // Types 0 and 1 are note on and off. An expression has the type 2 plus its index, with its
        // value in `velocity` and the ramp length in samples in `stack`.
        if (e.type >= 2) {
            line << " ramp " << e.stack;
        }
        into.push_back(line.str());
    }
}

// What a test adds to each block's context (the groove's values).
using ContextShape = std::function<void(engine::Context&)>;

// Plays `clip` on one sequencer from content position `from` (pass `pass`),
// for `frames` frames in 512-frame blocks.
std::vector<std::string> play(ClipEventNode* clip, double from, int64_t frames, int32_t pass = 0,
                              bool transportStarts = true, NoteSequencer::OperatorState* operators = nullptr,
                              const ContextShape& shape = {})
{
    ScriptedContext transport;
    transport.playing = true;
    NoteSequencer sequencer;
    NoteSequencer::OperatorState own;
    // Conditions look up earlier results in this state. It is fresh unless the caller passes one;
    // the same object given to two calls lets the second follow on from the first.
    sequencer.setOperatorState(operators != nullptr ? operators : &own);
    std::vector<std::string> lines;
    // Only whole blocks are played, so the run is rounded up: 24000 frames take 47 blocks, or
    // 24064 frames, and an event exactly on frame 24000 is still collected.
    for (int64_t done = 0; done < frames; done += 512) {
        ScriptedContext::Flags flags;
        flags.start = done == 0 && transportStarts;
        const engine::Context* context = transport.next(512, flags);
        if (shape) {
            // This runs after next() has prepared the block and before checkContent(), so the
            // sequencer finds the groove or the accents from its first call on.
            shape(transport.context);
        }
        sequencer.checkContent(context);
        if (done == 0) {
            sequencer.startPlaying(context, 0, context->getBeatTimeAt(0), clip, beats(from), 0, false, 7, pass);
        }
        sequencer.processRange(context, 0, 512);
        // Releases can stay pending until this call, so it has to follow processRange() and
        // precede collect().
        sequencer.flushNoteOffs(context);
        collect(sequencer.getNoteOutport().getBuffer(), done, lines);
    }
    return lines;
}

// The setting is global to the process. The destructor puts it back when the test leaves its
// scope, so the values stored in between do not reach later tests.
struct PartialNotes {
    PartialNotes() : saved(engine_configuration::playPartialNotes.load()) {}
    ~PartialNotes() { engine_configuration::playPartialNotes.store(saved); }
    bool saved;
};

TEST(NoteSequencer, PlaysTheNotesOfTheContentAtTheirFrames)
{
    auto clip = clipOf({noteOn(0, 60, 0.8f), noteOff(1, 60), noteOn(2, 64, 0.8f), noteOff(3, 64)});
    // One beat is 24000 frames at 120 BPM and 48 kHz.
    EXPECT_EQ(play(clip.get(), 0, 4 * 24000),
              (std::vector<std::string>{"0 0 60 0.8", "24000 1 60 0.25", "48000 0 64 0.8", "72000 1 64 0.25"}));
    // Events of one block each at its own frame: a note off and the next
    // note on one beat (frame 448 of its block), and two notes 240 frames
    // apart in one block. Each is placed from the block's content position,
    // not from the event before it.
    auto legato = clipOf({noteOn(0, 60, 0.8f), noteOff(1, 60), noteOn(1, 67, 0.8f), noteOn(1.01, 69, 0.8f),
                          noteOff(2, 67), noteOff(2, 69)});
    EXPECT_EQ(play(legato.get(), 0, 3 * 24000),
              (std::vector<std::string>{"0 0 60 0.8", "24000 1 60 0.25", "24000 0 67 0.8", "24240 0 69 0.8",
                                        "48000 1 67 0.25", "48000 1 69 0.25"}));
}

TEST(NoteSequencer, StartsANoteBegunBeforeTheStartOnlyWhenLongEnoughAndAllowed)
{
    PartialNotes saved;
    struct Case {
        const char* what;
        bool allowed;
        bool transportStarts;
        double from;
        std::vector<std::string> expected;
    };
    // From 0.5, half of the one-beat note is left: it starts at frame 0 and ends 0.5 x 24000 =
    // 12000 frames later. From 0.8 only 0.2 beat is left, and neither the note nor its note off is
    // sent.
    const std::vector<Case> cases = {
        {"inside a long note", true, true, 0.5, {"0 0 60 0.8", "12000 1 60 0.25"}},
        {"too little of it left", true, true, 0.8, {}},
        {"partial notes off", false, true, 0.5, {}},
        {"the transport already playing", true, false, 0.5, {}},
    };
    auto clip = clipOf({noteOn(0, 60, 0.8f), noteOff(1, 60)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine_configuration::playPartialNotes.store(c.allowed);
        EXPECT_EQ(play(clip.get(), c.from, 24000, 0, c.transportStarts), c.expected);
    }
    // Shorter than half a beat: never started late.
    engine_configuration::playPartialNotes.store(true);
    // Starting at 0.05 leaves 0.35 of the 0.4 beat, so even a large share still to play does not
    // make this note start.
    auto shortNote = clipOf({noteOn(0, 60, 0.8f), noteOff(0.4, 60)});
    EXPECT_TRUE(play(shortNote.get(), 0.05, 24000).empty());
}

TEST(NoteSequencer, OperatorsDecideFromThePassTheDrawAndEarlierResults)
{
    struct Case {
        const char* what;
        uint32_t operators;
        std::vector<int32_t> playsInPasses; // of passes 0-3
    };
    // 0x7FFF fills the recurrence and condition bits but sets none of the three flags, so that
    // note plays in all four passes.
    const std::vector<Case> cases = {
        {"recurrence 4, mask 0101", recurrence(4, 0b0101), {0, 2}},
        {"first pass only", condition(1), {0}},
        {"later passes only", condition(2), {1, 2, 3}},
        {"chance 99", chance(99), {0, 1, 2, 3}},
        {"chance 100", chance(100), {0, 1, 2, 3}},
        {"no flags: the word is ignored", 0x7FFF, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto clip = clipOf({noteOn(0, 60, 0.8f, 0, c.operators), noteOff(0.5, 60)});
        std::vector<int32_t> played;
        for (int32_t pass = 0; pass < 4; ++pass) {
            // One block is enough: the note on falls on frame 0 and its note off on 12000, so any
            // line at all means that the operators let the note through.
            if (!play(clip.get(), 0, 512, pass).empty()) {
                played.push_back(pass);
            }
        }
        EXPECT_EQ(played, c.playsInPasses);
    }
    // A chance of 0 plays about one note in a hundred, always the same ones.
    std::vector<PlaybackRecord> many;
    // A note starts every 0.01 beat (240 frames) and lasts half of that, so each one ends before
    // the next on the same key. The 400 notes fill the 4 beats played.
    for (int i = 0; i < 400; ++i) {
        many.push_back(noteOn(i / 100.0, 60, 0.8f, 0, chance(0)));
        many.push_back(noteOff(i / 100.0 + 0.005, 60));
    }
    auto clip = clipOf(many, 8.0);
    const auto first = play(clip.get(), 0, 4 * 24000);
    EXPECT_EQ(play(clip.get(), 0, 4 * 24000), first);
    // Each note that passes adds two lines, on and off, so fewer than 40 lines means fewer than 20
    // notes.
    EXPECT_LT(first.size(), 40u);
    EXPECT_GT(first.size(), 0u) << "a few of 400 pass";
}

TEST(NoteSequencer, ConditionsFollowThePreviousResults)
{
    // The second note plays only when the first did not (kind 4, the previous moment).
    NoteSequencer::OperatorState operators;
    auto clip = clipOf({noteOn(0, 60, 0.8f, 0, condition(2)), noteOff(0.25, 60),
                        noteOn(0.5, 62, 0.8f, 0, condition(4)), noteOff(0.75, 62)});
    // In pass 0 condition 2 silences the first note, and that refusal lets the second play from
    // 0.5 x 24000 = 12000 to 18000.
    const auto firstPass = play(clip.get(), 0, 24000, 0, true, &operators);
    EXPECT_EQ(firstPass, (std::vector<std::string>{"12000 0 62 0.8", "18000 1 62 0.25"}));
    // With the same state in pass 1, the first note plays, and this newer result takes the place
    // of the refusal from pass 0, so the second stays silent.
    const auto laterPass = play(clip.get(), 0, 24000, 1, true, &operators);
    EXPECT_EQ(laterPass, (std::vector<std::string>{"0 0 60 0.8", "6000 1 60 0.25"}));
}

TEST(NoteSequencer, VelocitySpreadIsDrawnTheSameWayEveryTimeAndClamped)
{
    auto clip = clipOf({noteOn(0, 60, 0.5f, 0.5f), noteOff(0.5, 60), noteOn(1, 60, 0.95f, 1.0f), noteOff(1.5, 60)});
    const auto first = play(clip.get(), 0, 2 * 24000);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(play(clip.get(), 0, 2 * 24000), first);
    for (const std::string& line : first) {
        std::istringstream in(line);
        int64_t frame;
        int kind, key;
        float velocity;
        in >> frame >> kind >> key >> velocity;
        EXPECT_GE(velocity, 0.0f);
        EXPECT_LE(velocity, 1.0f);
    }
}

TEST(NoteSequencer, ExpressionsAreClampedAndRampedOrSentTwice)
{
    auto clip = clipOf({noteOn(0, 60, 0.8f), expression(0.25, 60, 0, 200.0f, 200.0f, 1.0f),
                        expression(0.5, 60, 2, -3.0f, -3.0f, 1.0f), expression(0.75, 60, 1, 0.0f, 1.0f, 1.0f),
                        noteOff(2, 60)});
    // The rise starts at 0.75 beat, frame 18000, and takes one beat from 0 to 1. Its first
    // 128-sample segment ends at 128 / 24000 = 0.00533333, the second at 256 / 24000 = 0.0106667.
    const auto lines = play(clip.get(), 0, 18000 + 1024);
    ASSERT_GE(lines.size(), 8u);
    // Constant values twice without a ramp; the rising gain at its start,
    // then a ramp to its value 128 samples on, segment by segment.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
              (std::vector<std::string>{"0 0 60 0.8", "6000 2 60 128 ramp 0", "6000 2 60 128 ramp 0",
                                        "12000 4 60 -1 ramp 0", "12000 4 60 -1 ramp 0", "18000 3 60 0 ramp 0",
                                        "18000 3 60 0.00533333 ramp 128", "18128 3 60 0.0106667 ramp 128"}));
}

TEST(NoteSequencer, ANoteHeldAcrossAReStartGoesOnWithoutANewNoteOn)
{
    ScriptedContext transport;
    transport.playing = true;
    NoteSequencer sequencer;
    NoteSequencer::OperatorState operators;
    sequencer.setOperatorState(&operators);
    auto clip = clipOf({noteOn(0, 60, 0.8f), noteOn(0.5, 60, 0.7f), noteOff(2, 60), noteOff(3, 60)});
    std::vector<std::string> lines;
    const engine::Context* context = transport.next(512);
    sequencer.checkContent(context);
    sequencer.startPlaying(context, 0, context->getBeatTimeAt(0), clip.get(), 0, 0, false, 0, 0);
    sequencer.processRange(context, 0, 512);
    sequencer.flushNoteOffs(context);
    collect(sequencer.getNoteOutport().getBuffer(), 0, lines);
    // Re-synchronised inside the note: its release is taken back.
    context = transport.next(512);
    sequencer.checkContent(context);
    // The release has to come before playFrom(), and the flush after both: the restart finds key
    // 60 sounding at its new position and withdraws the pending release, which an earlier flush
    // would already have sent.
    sequencer.releaseAll(context, 0);
    sequencer.playFrom(context, 0, context->getBeatTimeAt(0), sequencer.getContentPosition(), 0, true);
    sequencer.processRange(context, 0, 512);
    sequencer.flushNoteOffs(context);
    collect(sequencer.getNoteOutport().getBuffer(), 512, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"0 0 60 0.8"}));
    EXPECT_TRUE(sequencer.getNoteState().isHeld(0, 60));
    // A note-on for the held key ends it first, at the same time.
    for (int64_t done = 1024; done < 24000; done += 512) {
        context = transport.next(512);
        sequencer.checkContent(context);
        sequencer.processRange(context, 0, 512);
        sequencer.flushNoteOffs(context);
        collect(sequencer.getNoteOutport().getBuffer(), done, lines);
    }
    // The note off at 12000 has the sequencer's own velocity of 0.5. The clip's note offs lie at
    // 48000 and 72000, beyond the last block played.
    EXPECT_EQ(lines, (std::vector<std::string>{"0 0 60 0.8", "12000 1 60 0.5", "12000 0 60 0.7"}));
}

TEST(NoteSequencer, TheGroovesShuffleMovesNotesOfContentThatFollowsIt)
{
    // Two shuffle cycles per beat at full amount: the off-beat sixteenth
    // (0.25) moves by 1/8 beat, the eighth (0.5) stays.
    const ContextShape groove = [](engine::Context& c) {
        c.shuffleFactor = 2;
        c.shuffleAmount = 1;
    };
    auto clip = clipOf({noteOn(0.25, 60, 0.8f), noteOff(0.5, 60)});
    EXPECT_EQ(play(clip.get(), 0, 24000, 0, true, nullptr, groove),
              (std::vector<std::string>{"6000 0 60 0.8", "12000 1 60 0.25"}))
        << "the content does not follow the groove";
    // The groove in the context and this flag on the content are both needed. Together they move
    // 0.25 to 0.375 beat, frame 9000; the last run has the flag alone and moves nothing.
    static_cast<NoteClipContentTimelineNode*>(clip->contentNode)->shuffle = true;
    EXPECT_EQ(play(clip.get(), 0, 24000, 0, true, nullptr, groove),
              (std::vector<std::string>{"9000 0 60 0.8", "12000 1 60 0.25"}));
    EXPECT_EQ(play(clip.get(), 0, 24000), (std::vector<std::string>{"6000 0 60 0.8", "12000 1 60 0.25"}))
        << "no groove";
}

TEST(NoteSequencer, TheAccentAtTheNotesFrameIsAddedToItsVelocityAndClamped)
{
    // There is one accent per frame, so the length has to cover play()'s 512-frame block. Only
    // frame 100 is non-zero, which shows that the value is read at the note's own frame.
    std::vector<float> accents(512, 0.0f);
    accents[100] = 0.5f;
    const ContextShape accented = [&](engine::Context& c) { c.accents = accents.data(); };
    auto clip = clipOf({noteOn(0, 60, 0.6f), noteOff(0.001, 60)});
    auto* content = static_cast<NoteClipContentTimelineNode*>(clip->contentNode);
    // The velocity is 0.6 plus the accent times the value at the note's frame: 0.4 x 0.5 gives
    // 0.8, 1.0 x 0.5 gives 1.1, held to 1, and -1.0 x 0.5 gives 0.1. At frame 0 the value is 0 and
    // nothing is added.
    const struct {
        double accent;
        double from; // the note sounds at frame 100 from -100 frames
        const char* velocity;
    } cases[] = {{0.0, 0, "0.6"}, {0.4, 0, "0.6"}, {0.4, 100, "0.8"}, {1.0, 100, "1"}, {-1.0, 100, "0.1"}};
    for (const auto& c : cases) {
        content->accent = c.accent;
        const auto lines = play(clip.get(), -c.from / 24000.0, 512, 0, true, nullptr, accented);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::to_string(int(c.from)) + " 0 60 " + c.velocity) << c.accent;
    }
}

TEST(NoteSequencer, TheReportingMemberShowsItsContentPositionUntilItStops)
{
    // Declared before the clip, so that it outlives the node that is given its address.
    float cell[4] = {};
    auto clip = clipOf({noteOn(0, 60, 0.8f), noteOff(1, 60)});
    auto* content = static_cast<NoteClipContentTimelineNode*>(clip->contentNode);
    content->sharedMemoryHelperNode =
        new EngineSharedMemoryHelperNode(nullptr, true, SharedMemoryRecord{reinterpret_cast<uint8_t*>(cell), sizeof cell});
    NoteLaneSequencerChain chain;
    engine::EventOutport events(NoteLaneSequencerChain::CLIP_EVENTS, 8);
    chain.connectInport(0, &events);
    ScriptedContext transport;
    transport.playing = true;
    engine::ClipEvent start{};
    start.kind = engine::ClipEvent::startClip;
    start.node = clip.get();
    start.contentPosition = beats(1.5);
    events.getBuffer()->append(start);
    chain.process(transport.next(512));
    EXPECT_FLOAT_EQ(cell[0], 1.5f) << "the position at the block start";
    // A start left in the port would be read again in the next block.
    events.getBuffer()->clear();
    chain.process(transport.next(512));
    EXPECT_FLOAT_EQ(cell[0], 1.5f + 512.0f / 24000.0f);
    engine::ClipEvent stop{};
    stop.kind = engine::ClipEvent::stopClip;
    events.getBuffer()->append(stop);
    chain.process(transport.next(512));
    EXPECT_FLOAT_EQ(cell[0], -1.0f);
}

TEST(NoteSequencerDeathTest, ARecordTheModelNeverBuildsStopsTheProcess)
{
    // The odd record follows a valid note and lies at frame 12000 of the 24000 played, so the
    // sequencer does get to it.
    auto gainRamp = clipOf({noteOn(0, 60, 0.8f), record(0.5, 7)});
    QUONTA_EXPECT_FATAL_STOP(play(gainRamp.get(), 0, 24000), "Fatal state: Unreachable");
    auto badIndex = clipOf({noteOn(0, 60, 0.8f), expression(0.25, 60, 8, 0, 0, 1)});
    QUONTA_EXPECT_FATAL_STOP(play(badIndex.get(), 0, 24000), "Fatal state: Unreachable");
}

// The chain: clip events on inport 0 start and stop its sequencers.
struct Chain {
    Chain() : events(NoteLaneSequencerChain::CLIP_EVENTS, 8) { chain.connectInport(0, &events); }

    void send(int32_t kind, int32_t slot, ClipEventNode* clip, int32_t frame = 0, bool keepPlaying = false)
    {
        engine::ClipEvent event{};
        // Event times are in 1/256 of a frame within the next block run, so the frame has to be
        // below 512.
        event.time = frame * 256;
        event.kind = kind;
        event.slot = slot;
        event.node = clip;
        event.flags[2] = keepPlaying ? 1 : 0;
        events.getBuffer()->append(event);
    }
    std::vector<std::string> run(int64_t frames)
    {
        std::vector<std::string> lines;
        for (int64_t done = 0; done < frames; done += 512) {
            chain.process(transport.next(512));
            collect(chain.notes.getBuffer(), done + at, lines);
            events.getBuffer()->clear();
        }
        // run() plays whole blocks, so `frames` must be a multiple of 512 for this count to agree
        // with the transport.
        at += frames;
        return lines;
    }

    ScriptedContext transport;
    engine::EventOutport events;
    NoteLaneSequencerChain chain;
    int64_t at = 0;
};

TEST(NoteLaneSequencerChain, PlaysClipsInBothSlotsAndStopsThemAtTheirEvents)
{
    auto a = clipOf({noteOn(0, 60, 0.8f), noteOff(2, 60)});
    auto b = clipOf({noteOn(0, 64, 0.8f), noteOff(2, 64)});
    Chain c;
    c.transport.playing = true;
    c.send(engine::ClipEvent::startClip, 0, a.get());
    c.send(engine::ClipEvent::startClip, 1, b.get(), 100);
    EXPECT_EQ(c.run(512), (std::vector<std::string>{"0 0 60 0.8", "100 0 64 0.8"}));
    EXPECT_EQ(c.chain.currentMember(1), 0);
    // A stop that keeps the slot playing changes nothing; a plain one releases.
    c.send(engine::ClipEvent::stopClip, 0, a.get(), 10, true);
    c.send(engine::ClipEvent::stopClip, 1, b.get(), 20);
    // The stop at frame 20 of the second block gives 512 + 20 = 532. The velocity of 0.5 marks a
    // release by the stop, since the clip's own note off lies at beat 2.
    EXPECT_EQ(c.run(512), (std::vector<std::string>{"532 1 64 0.5"}));
    EXPECT_TRUE(c.chain.member(0).holdsClip());
    EXPECT_FALSE(c.chain.member(2).holdsClip());
    // A new pass over the playing one: the note it no longer holds ends.
    auto other = clipOf({noteOn(1, 67, 0.8f), noteOff(2, 67)});
    // This start takes over slot 0 with no stop before it. Key 60 ends at 1024 + 30 = 1054, while
    // the new clip's first note, at beat 1, lies beyond the block.
    c.send(engine::ClipEvent::startClip, 0, other.get(), 30);
    EXPECT_EQ(c.run(512), (std::vector<std::string>{"1054 1 60 0.5"}));
    EXPECT_FALSE(c.chain.member(0).getNoteState().isHeld(0, 60));
}

} // namespace
} // namespace tmo::core
