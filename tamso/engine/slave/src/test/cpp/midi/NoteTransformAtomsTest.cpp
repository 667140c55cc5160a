// The diatonic transpose, note pitch and pitch-class mapping atoms: the keys
// each makes, the tuning expressions of the note pitch atom, and held notes
// released with the key they started with while the parameters change.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "support/TestEngine.h"
#include "tmo/midi/NoteTransformAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using engine::NoteEvent;
using test::AudioSource;
using test::EventSource;
using test::makeProcessor;

// Checks three note processors at two levels. The static functions transpose and map are called
// directly with tables of keys, while whole processors are run block by block on a test engine.
// For a run, a test fills sources with events or constant values, connects their ports, calls
// updateProcessFunc, then processFunc, and reads outport 0 through sent. A processor keeps its
// held notes from one block to the next, so the order of the set and call lines matters: a
// note-off is only meaningful after the block that carried its note-on.
constexpr engine::PortType MONO = 0, NOTES = 12, INT_VALUES = 25;
constexpr std::int32_t MAJOR[7] = {2, 2, 1, 2, 2, 2, 1};

// The value lands in velocity, which is also where a pitchExpression event carries its tuning in
// semitones, so one helper builds both kinds. Time stays 0, the start of the block.
NoteEvent note(std::int32_t type, std::int32_t key, float value = 0.8f, std::int32_t channel = 0)
{
    NoteEvent e{};
    e.type = type;
    e.key = key;
    e.velocity = value;
    e.channel = channel;
    // The pitch atom's test expects this stack and the noteId of -1 to come out unchanged.
    e.stack = 256;
    e.noteId = -1;
    return e;
}

// A note pitch processor fed by `notes` and `pitch`.
test::MadeProcessor<NotePitchAtomProcessor> pitchAtom(EventSource<NoteEvent>& notes, AudioSource& pitch)
{
    // The processor is given pointers into the caller's sources, so both have to stay alive while
    // it runs. Later changes of a source are seen without connecting again.
    auto p = makeProcessor<NotePitchAtomProcessor>({NOTES, MONO}, {NOTES});
    p->connectInport(0, &notes.port);
    p->connectInport(1, &pitch.port);
    p->updateProcessFunc();
    return p;
}

// Copies the events out, so a result stays valid after the next block is processed. Reading
// consumes nothing: two calls after one block return the same events. The cast holds only for a
// processor whose outport 0 carries events.
std::vector<NoteEvent> sent(engine::Processor& p)
{
    std::vector<NoteEvent> out;
    const engine::EventBufferBase* b = static_cast<engine::EventOutport*>(p.getOutport(0))->getBuffer();
    for (std::uint32_t i = 0; i < b->count; ++i) {
        out.push_back(b->event<NoteEvent>(i));
    }
    return out;
}

TEST(NoteTransformAtomsTest, TheDiatonicTransposeMovesByDegreesFoldsAndDrops)
{
    struct Row {
        std::int32_t key, handling, steps, expected;
    };
    // Handling decides what happens to a key outside the scale: 0 drops it, 1 passes it through
    // whatever the steps, and 2 first moves it to a neighbour in the scale (61 to 62, 66 to 65).
    // Only one octave of folding is allowed: 124 plus three degrees is 129 and becomes 117, but
    // 127 plus 14 degrees is 151, still 139 after folding, and yields -1. Key 1 with -9 steps goes
    // to 2, then -13, and folds to -1, again out of range. Two billion steps would be about 3.4
    // billion semitones, more than an int32 holds.
    const Row rows[] = {
        {64, 1, 1, 65},    {64, 1, -1, 62},   {60, 1, -1, 59},   {71, 1, 1, 72},   {67, 1, 3, 72},
        {60, 1, 1, 62},    {61, 2, 0, 62},    {66, 2, 0, 65},    {61, 1, 5, 61},   {61, 0, 1, -1},
        // Folded into range by an octave, else dropped.
        {124, 1, 2, 127},  {124, 1, 3, 117},  {126, 1, 2, 126},  {127, 1, 14, -1}, {0, 1, -1, 11},
        {1, 2, -8, 0},     {1, 2, -9, -1},
        // A whole number of octaves in degrees costs one pass per cycle.
        {60, 1, 7 * 1000, -1}, {60, 1, 7, 72}, {62, 1, 2000000000, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DiatonicNoteTransposeAtomProcessor::transpose(row.key, 0, MAJOR, row.handling, row.steps),
                  row.expected)
            << row.key << " handling " << row.handling << " steps " << row.steps;
    }
    // Root D: D major's C# is the seventh degree.
    EXPECT_EQ(DiatonicNoteTransposeAtomProcessor::transpose(61, 2, MAJOR, 1, 1), 62);
    // Root 14 counts as D, just like 2, so one degree down from 62 is C# and not C.
    EXPECT_EQ(DiatonicNoteTransposeAtomProcessor::transpose(62, 14, MAJOR, 1, -1), 61);
}

TEST(NoteTransformAtomsTest, ThePitchClassMappingGoesUpDownOrToTheNearest)
{
    std::int8_t targets[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Class 2 now leads to class 1, which lies one semitone below or eleven above. Mode 0 takes
    // the shorter way to 61, mode 1 goes up to 73 and mode 2 goes down to 61.
    targets[2] = 1;
    EXPECT_EQ(PitchClassMappingAtomProcessor::map(62, 0, 0, targets), 61);
    EXPECT_EQ(PitchClassMappingAtomProcessor::map(62, 0, 1, targets), 73);
    EXPECT_EQ(PitchClassMappingAtomProcessor::map(62, 0, 2, targets), 61);
    // Class 6 is six semitones from class 0 in both directions, so distance alone cannot decide in
    // mode 0.
    targets[0] = 6;
    EXPECT_EQ(PitchClassMappingAtomProcessor::map(60, 0, 0, targets), 66) << "a tritone goes up";
    EXPECT_EQ(PitchClassMappingAtomProcessor::map(60, 0, 2, targets), 54);
    EXPECT_EQ(PitchClassMappingAtomProcessor::map(61, 0, 0, targets), 61) << "a class onto itself stays";
    // Roots outside 0 to 11 count by their pitch class, also for the lowest keys.
    for (std::int32_t root : {12, 24, -12, 127, -128}) {
        // In C++ the remainder of a negative number is negative or zero: -128 % 12 is -8, and
        // adding 12 before the second remainder gives class 4. The altered targets for classes 0
        // and 2 are still in place, so a wrongly reduced root can show in the result.
        const std::int32_t r = ((root % 12) + 12) % 12;
        for (std::int32_t key : {0, 1, 5, 127}) {
            EXPECT_EQ(PitchClassMappingAtomProcessor::map(key, root, 0, targets),
                      PitchClassMappingAtomProcessor::map(key, r, 0, targets))
                << "root " << root << " key " << key;
        }
    }
}

// The note pitch atom on notes: keys, tuning expressions, the input's moves.
TEST(NoteTransformAtomsTest, ThePitchAtomShiftsKeysAndTunesTheRest)
{
    engine::test::TestEngine engine(48000, 128);
    struct Row {
        float pitch;
        std::int32_t key, expectedKey;
        bool tuned;
        float tuning;
    };
    // The key takes the nearest whole semitone and the tuning the signed rest: 1.5 gives two
    // semitones up and -0.5. A rest of 0.004 is too small to be sent, and NaN acts as no shift.
    // Unlike the diatonic transpose, this atom folds by as many octaves as it takes: 60 plus
    // 1000000 has pitch class 4, and 124 is the highest key of that class.
    const Row rows[] = {
        {1.3f, 60, 61, true, 0.3f},   {1.5f, 60, 62, true, -0.5f}, {0.004f, 60, 60, false, 0.0f},
        {5.0f, 126, 119, false, 0.0f}, {-7.0f, 2, 7, false, 0.0f}, {float(NAN), 60, 60, false, 0.0f},
        {1.0e30f, 60, 124, false, 0.0f}, // folded down from a million semitones
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pitch);
        // New sources and a new processor for each row keep the pitch and held notes of one row
        // out of the next.
        EventSource<NoteEvent> in(NOTES);
        AudioSource pitch(128);
        auto p = pitchAtom(in, pitch);
        pitch.constant(row.pitch);
        in.set({note(NoteEvent::noteOn, row.key)});
        p->processFunc.call(engine.context());
        const std::vector<NoteEvent> out = sent(*p);
        ASSERT_GE(out.size(), 1u);
        EXPECT_EQ(out[0].key, row.expectedKey);
        EXPECT_EQ(out[0].stack, 256);
        EXPECT_EQ(out[0].noteId, -1);
        std::size_t tunings = 0;
        for (const NoteEvent& e : out) {
            if (e.type == NoteEvent::pitchExpression && e.key == row.expectedKey && e.time == 0) {
                ++tunings;
                if (out.size() == 2 && row.tuned) {
                    EXPECT_NEAR(e.velocity, row.tuning, 1e-6f);
                }
            }
        }
        // A pitch change from 0 tunes the held notes as well; the first block's
        // note-on comes after that update, with its own expression.
        EXPECT_EQ(out.back().type == NoteEvent::pitchExpression, row.tuned);
    }

    // A move of the input while a note sounds re-tunes it; 0.005 sends nothing.
    EventSource<NoteEvent> in(NOTES);
    AudioSource pitch(128);
    auto p = pitchAtom(in, pitch);
    pitch.constant(0.2f);
    in.set({note(NoteEvent::noteOn, 60)});
    p->processFunc.call(engine.context());
    // Without new notes, whatever the next block sends can only come from the pitch move.
    in.set({});
    // A sounding note keeps its key even when the rest passes half a semitone: 0.7 is sent as a
    // tuning of key 60, where a new note would get key 61 and -0.3.
    pitch.constant(0.7f);
    p->processFunc.call(engine.context());
    std::vector<NoteEvent> out = sent(*p);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, NoteEvent::pitchExpression);
    EXPECT_EQ(out[0].key, 60);
    EXPECT_NEAR(out[0].velocity, 0.7f, 1e-6f);
    pitch.constant(0.705f);
    p->processFunc.call(engine.context());
    EXPECT_TRUE(sent(*p).empty());
    // A tuning expression of the source is kept with the note and followed.
    in.set({note(NoteEvent::pitchExpression, 60, 0.25f)});
    // The sum uses the present input of 0.705, although that move itself was too small to be sent.
    // With the last sent 0.7 the result would be 0.95, outside the tolerance.
    p->processFunc.call(engine.context());
    out = sent(*p);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 60);
    EXPECT_NEAR(out[0].velocity, 0.705f + 0.25f, 1e-6f);
    in.set({});
    pitch.constant(1.2f);
    p->processFunc.call(engine.context());
    out = sent(*p);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].velocity, 1.2f + 0.25f, 1e-6f);
}

// Every atom: a note held while its parameter changes ends with its start key.
TEST(NoteTransformAtomsTest, HeldNotesAreReleasedWithTheKeyTheyStartedWith)
{
    engine::test::TestEngine engine(48000, 128);
    {
        engine::PortTypeList in{NOTES, INT_VALUES};
        for (int i = 0; i < 7; ++i) {
            in.push_back(MONO);
        }
        in.push_back(INT_VALUES);
        in.push_back(INT_VALUES);
        auto p = makeProcessor<DiatonicNoteTransposeAtomProcessor>(in, {NOTES});
        EventSource<NoteEvent> notes(NOTES);
        EventSource<engine::IntEvent> root(INT_VALUES), handling(INT_VALUES), steps(INT_VALUES);
        std::vector<std::unique_ptr<AudioSource>> intervals;
        p->connectInport(0, &notes.port);
        p->connectInport(1, &root.port);
        for (int i = 0; i < 7; ++i) {
            // The sources are held by pointer because the processor keeps the address of each
            // port: the vector may move its elements as it grows, but the sources stay where they
            // are.
            intervals.push_back(std::make_unique<AudioSource>(128));
            intervals.back()->constant(float(MAJOR[i]));
            p->connectInport(std::uint32_t(2 + i), &intervals.back()->port);
        }
        p->connectInport(9, &handling.port);
        p->connectInport(10, &steps.port);
        p->updateProcessFunc();
        root.set({{0, 0}});
        handling.set({{0, 2}});
        steps.set({{0, 1}});
        notes.set({note(NoteEvent::noteOn, 64)});
        p->processFunc.call(engine.context());
        ASSERT_EQ(sent(*p).size(), 1u);
        EXPECT_EQ(sent(*p)[0].key, 65);
        steps.set({{0, 3}});
        // Both events fall in one block after the steps changed. The note-off must still find 65
        // from the first block, while the new note-on goes three degrees up to 69. A release
        // computed afresh would send 69 and leave 65 sounding.
        notes.set({note(NoteEvent::noteOff, 64, 0.0f), note(NoteEvent::noteOn, 64)});
        p->processFunc.call(engine.context());
        const std::vector<NoteEvent> out = sent(*p);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].type, NoteEvent::noteOff);
        EXPECT_EQ(out[0].key, 65);
        EXPECT_EQ(out[1].key, 69);
    }
    {
        engine::PortTypeList in{NOTES, INT_VALUES, INT_VALUES};
        for (int i = 0; i < 12; ++i) {
            in.push_back(INT_VALUES);
        }
        auto p = makeProcessor<PitchClassMappingAtomProcessor>(in, {NOTES});
        EventSource<NoteEvent> notes(NOTES);
        std::vector<std::unique_ptr<EventSource<engine::IntEvent>>> values;
        p->connectInport(0, &notes.port);
        for (std::uint32_t i = 1; i < 15; ++i) {
            values.push_back(std::make_unique<EventSource<engine::IntEvent>>(INT_VALUES));
            // Ports 1 and 2 receive 0, and ports 3 to 14 the targets of classes 0 to 11, so port 5
            // belongs to class 2.
            const std::int32_t target = i >= 3 ? std::int32_t(i - 3) : 0;
            values.back()->set({{0, i == 5 ? 1 : target}}); // D goes to C#
            p->connectInport(i, &values.back()->port);
        }
        p->updateProcessFunc();
        notes.set({note(NoteEvent::noteOn, 62)});
        p->processFunc.call(engine.context());
        ASSERT_EQ(sent(*p).size(), 1u);
        EXPECT_EQ(sent(*p)[0].key, 61);
        values[0]->set({{0, 1}}); // root C#: D is its class 1, which stays
        // Mapped afresh with the new root, 62 would stay 62, so 61 can only come from the key
        // remembered at the note-on.
        notes.set({note(NoteEvent::noteOff, 62, 0.0f)});
        p->processFunc.call(engine.context());
        ASSERT_EQ(sent(*p).size(), 1u);
        EXPECT_EQ(sent(*p)[0].key, 61);
    }
    {
        EventSource<NoteEvent> notes(NOTES);
        AudioSource pitch(128);
        auto p = pitchAtom(notes, pitch);
        pitch.constant(2.0f);
        notes.set({note(NoteEvent::noteOn, 60)});
        p->processFunc.call(engine.context());
        pitch.constant(-3.0f);
        notes.set({note(NoteEvent::noteOff, 60, 0.0f)});
        p->processFunc.call(engine.context());
        const std::vector<NoteEvent> out = sent(*p);
        // The pitch move may re-tune the held note ahead of its release, so only the last event is
        // checked. A fresh shift by -3 would give 57 instead of 62.
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back().type, NoteEvent::noteOff);
        EXPECT_EQ(out.back().key, 62);
    }
}

} // namespace
} // namespace tmo::common_atoms
