// Every rule that moves a selector's selection, as one table: each case sets
// up a chain list and the model's settings, feeds events, and compares the
// selections after each step and the reports for the model. The generator's
// seed is fixed so the random modes repeat.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/event/EventBuffer.h"
#include "tmo/device/ChainSelection.h"

namespace tmo::core {
namespace {

using Lines = std::vector<std::string>;
using Mode = ChainSelection::Mode;

// The chain count is the length of holdsNotes, so a test adds or removes a chain by resizing that
// vector and sets a chain's flag to make it sound or fall silent.
struct Host final : ChainSelection::Host {
    std::size_t getChainCount() const override { return holdsNotes.size(); }
    bool chainHoldsNotes(std::size_t chain) const override { return holdsNotes[chain]; }
    void reportSelection(uint32_t id, const int32_t* value) override
    {
        // A report reads as its id and value, such as "244 2". A null value gives the id alone,
        // such as "251", so the pointer is tested before it is read.
        reports.push_back(std::to_string(id) + (value ? " " + std::to_string(*value) : ""));
    }
    std::vector<bool> holdsNotes;
    Lines reports;
};

engine::NoteEvent noteOn(int32_t key, int32_t channel = 0)
{
    // Value initialisation leaves the remaining fields zero, the time included; tests that need
    // another time set it afterwards.
    engine::NoteEvent e{};
    e.type = engine::NoteEvent::noteOn;
    e.key = key;
    e.channel = channel;
    return e;
}

engine::NoteEvent midi(uint32_t status, int32_t data1, int32_t data2, int32_t channel = 0)
{
    engine::NoteEvent e{};
    e.type = engine::NoteEvent::midiMessage;
    e.channel = channel;
    // The message is packed into noteId: status and channel in the low byte, then data1, then
    // data2. For example midi(0xB0, 74, 100, 2) gives 0x644AB2. The channel also stands in its own
    // field, so both places agree.
    e.noteId = int32_t((status | uint32_t(channel)) | uint32_t(data1) << 8 | uint32_t(data2) << 16);
    return e;
}

// One event as the selector's routing sees it: apply, then advance.
void play(ChainSelection& s, const engine::NoteEvent& e)
{
    // The result is dropped, so the advance is called even for a note that was a selection event.
    s.applySelectionEvent(e);
    s.advanceOnNoteOn(e);
}

// One row of the table. The steps push whatever they want compared into seen, so selections mixes
// chain indices with bools stored as 0 or 1. An empty reports list is also an expectation: the
// case fails if the selector reports anything.
struct Case {
    const char* what;
    std::size_t chains;
    ChainSelection::Settings settings;
    std::function<void(ChainSelection&, Host&, std::vector<int32_t>& seen)> steps;
    std::vector<int32_t> selections;
    Lines reports = {};
};

TEST(ChainSelectionTest, SelectionRules)
{
    // Settings other than mode and selection keep their defaults; cases that need more fill in
    // their own Settings.
    auto with = [](int32_t mode, int32_t selection = 0) {
        ChainSelection::Settings s;
        s.mode = mode;
        s.selection = selection;
        return s;
    };
    const std::vector<Case> cases = {
        {"keys, base key 60: 62 selects 2 and is a selection event; 64 and 59 are not", 4,
         [] { auto s = ChainSelection::Settings{}; s.mode = Mode::KEYS; s.baseKey = 60; return s; }(),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             // Adding 100 marks a key that was taken as a selection event. 62 - 60 = 2 is a chain,
             // 64 - 60 = 4 is one past the last of four, and 59 - 60 is negative, so the last two
             // leave chain 2 selected.
             for (int32_t key : {62, 64, 59}) {
                 seen.push_back(s.applySelectionEvent(noteOn(key)) ? 100 + key : key);
                 seen.push_back(s.getSelection());
             }
         },
         {162, 2, 64, 2, 59, 2}},
        {"cc with 1 chain: every value selects 0", 1, [] { auto s = ChainSelection::Settings{}; s.mode = Mode::CC; s.cc = 7; return s; }(),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             for (int32_t v : {0, 64, 127}) {
                 s.applySelectionEvent(midi(0xB0, 7, v));
                 seen.push_back(s.getSelection());
             }
         },
         {0, 0, 0}},
        {"cc with 3 chains: steps of 42, 126 and 127 clamp; another controller does nothing", 3,
         [] { auto s = ChainSelection::Settings{}; s.mode = Mode::CC; s.cc = 7; return s; }(),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             // The step is 127 / 3 = 42 in whole numbers: 41 gives 0, 42 gives 1, 84 gives 2, and
             // 127 gives 3, which is clamped to the last chain, 2.
             for (int32_t v : {41, 42, 84, 127}) {
                 s.applySelectionEvent(midi(0xB0, 7, v));
                 seen.push_back(s.getSelection());
             }
             seen.push_back(s.applySelectionEvent(midi(0xB0, 8, 0)));
             seen.push_back(s.getSelection());
         },
         {0, 1, 2, 2, 0, 2}},
        {"cc with 128 chains: 127 selects 127", 128, [] { auto s = ChainSelection::Settings{}; s.mode = Mode::CC; s.cc = 7; return s; }(),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             // In whole numbers 127 / 128 is 0, so this case needs a step of at least 1: 127 / 1
             // then selects chain 127.
             s.applySelectionEvent(midi(0xB0, 7, 127));
             seen.push_back(s.getSelection());
         },
         {127}},
        {"program 5 of 3 chains selects 2", 3, with(Mode::PROGRAM_CHANGE),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             seen.push_back(s.applySelectionEvent(midi(0xC0, 5, 0)));
             seen.push_back(s.getSelection());
         },
         {1, 2}},
        {"learning keys: channel and key reported, chain 0 selected; another channel is then ignored", 4,
         [] { auto s = ChainSelection::Settings{}; s.mode = Mode::KEYS; s.allChannels = false; s.midiLearn = true; s.selection = 3; return s; }(),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             // The learned key becomes the base key, so key 50 selects chain 0 although the
             // selection started at 3. Key 52 on channel 5 is refused, and on channel 4 it selects
             // 52 - 50 = 2. The later keys add no reports, so learning ends with the first event.
             seen.push_back(s.applySelectionEvent(noteOn(50, 4)));
             seen.push_back(s.getSelection());
             seen.push_back(s.applySelectionEvent(noteOn(52, 5)));
             seen.push_back(s.getSelection());
             seen.push_back(s.applySelectionEvent(noteOn(52, 4)));
             seen.push_back(s.getSelection());
         },
         {1, 0, 0, 0, 1, 2},
         {"246 4", "248 50", "251"}},
        {"learning a controller", 3, [] { auto s = ChainSelection::Settings{}; s.mode = Mode::CC; s.midiLearn = true; return s; }(),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             // The event that teaches the controller also selects with its own value: 100 / 42 =
             // 2.
             seen.push_back(s.applySelectionEvent(midi(0xB0, 74, 100, 2)));
             seen.push_back(s.getSelection());
         },
         {1, 2},
         {"246 2", "247 74", "251"}},
        {"manual override: the key is still a selection event, the selection stays", 4,
         [] { auto s = ChainSelection::Settings{}; s.mode = Mode::KEYS; s.baseKey = 60; s.manualOverride = true; s.selection = 0; return s; }(),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             seen.push_back(s.applySelectionEvent(noteOn(62)));
             seen.push_back(s.isSelectionEvent(noteOn(62)));
             seen.push_back(s.getSelection());
         },
         {1, 1, 0}},
        {"round robin over 3 from 0: 1, 2, 0, 1", 3, with(Mode::ROUND_ROBIN),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             // The selection is read after the advance, so the starting chain 0 shows up only once
             // the round wraps, at the third note.
             for (int i = 0; i < 4; ++i) {
                 play(s, noteOn(60));
                 seen.push_back(s.getSelection());
             }
         },
         {1, 2, 0, 1}},
        {"random other with 2 chains alternates", 2, with(Mode::RANDOM_OTHER),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             for (int i = 0; i < 5; ++i) {
                 play(s, noteOn(60));
                 seen.push_back(s.getSelection());
             }
         },
         {1, 0, 1, 0, 1}},
        {"free voice: all chains hold notes, the least recent; a silent chain 1 is taken", 3,
         with(Mode::FREE_VOICE, -1),
         [](ChainSelection& s, Host& host, std::vector<int32_t>& seen) {
             // These calls set the order of use to 1, 2, 0, which makes chain 1 the least recent
             // when all three hold notes.
             s.selectChain(1);
             s.selectChain(2);
             s.selectChain(0);
             host.holdsNotes = {true, true, true};
             play(s, noteOn(60));
             seen.push_back(s.getSelection());
             // Chain 1 has just been selected and is now the most recent, and chain 2 the least
             // recent. Getting 1 again shows that a silent chain comes before the order of use.
             host.holdsNotes = {true, false, true};
             play(s, noteOn(61));
             seen.push_back(s.getSelection());
         },
         {1, 1}},
        {"free voice: chains never selected count as least recent, in order from 0", 3, with(Mode::FREE_VOICE, 0),
         [](ChainSelection& s, Host& host, std::vector<int32_t>& seen) {
             host.holdsNotes = {true, true, true};
             // The starting selection counts as a use of chain 0, and this call uses chain 2, so
             // chain 1 is the only one never selected.
             s.selectChain(2);
             play(s, noteOn(60));
             seen.push_back(s.getSelection());
         },
         {1}},
        {"request 10 of 3: 2 reported at once, a second request sends nothing", 3, with(Mode::MANUAL),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             // Index 10 is clamped to 2 and reported. The following request for 2 names the chain
             // already selected, so reports keeps its single entry and hasSelectionChanged() gives
             // 0.
             s.processMessage(ChainSelection::REQUEST_INDEX_MESSAGE, 10);
             s.processMessage(ChainSelection::REQUEST_INDEX_MESSAGE, 2);
             seen.push_back(s.getSelection());
             seen.push_back(s.hasSelectionChanged());
         },
         {2, 0},
         {"244 2"}},
        {"inserts before and removals keep the selected chain; removing the last selected takes the new last", 3,
         with(Mode::MANUAL, 1),
         [](ChainSelection& s, Host& host, std::vector<int32_t>& seen) {
             s.makeReady();
             // The host's list is changed before the selector is told, here and in each edit
             // below, so getChainCount() already gives the new count during the call.
             host.holdsNotes.insert(host.holdsNotes.begin(), false);
             s.chainAdded(0);
             seen.push_back(s.getSelection());
             host.holdsNotes.push_back(false);
             // The chain is appended at index 4, behind the selected chain 2, so the selection
             // does not move.
             s.chainAdded(4);
             seen.push_back(s.getSelection());
             host.holdsNotes.erase(host.holdsNotes.begin());
             // Removing a chain in front shifts the selected one from 2 to 1.
             s.chainRemoved(0);
             seen.push_back(s.getSelection());
             s.selectChain(3);
             host.holdsNotes.pop_back();
             // Chain 3 was both selected and last. Three chains remain, so the selection falls to
             // index 2.
             s.chainRemoved(3);
             seen.push_back(s.getSelection());
             // The edits and selectChain() sent nothing themselves, so the one expected report
             // carries the final index.
             s.publishEffectiveIndex();
         },
         {2, 2, 1, 2},
         {"244 2"}},
        {"no chains: every mode leaves -1, reported once", 0, [] { auto s = ChainSelection::Settings{}; s.mode = Mode::CC; s.midiLearn = true; return s; }(),
         [](ChainSelection& s, Host&, std::vector<int32_t>& seen) {
             // Learning works without chains: channel 0 and controller 7 are reported, while the
             // selection stays -1.
             s.applySelectionEvent(midi(0xB0, 7, 64));
             seen.push_back(s.getSelection());
             for (int32_t mode : {Mode::FREE_VOICE, Mode::FREE_ROBIN, Mode::ROUND_ROBIN, Mode::RANDOM, Mode::RANDOM_OTHER}) {
                 s.processMessage(ChainSelection::MODE_MESSAGE, mode);
                 play(s, noteOn(60));
                 seen.push_back(s.getSelection());
             }
             s.publishEffectiveIndex();
             // The second call finds the index already reported and adds nothing.
             s.publishEffectiveIndex();
         },
         {-1, -1, -1, -1, -1, -1},
         {"246 0", "247 7", "251", "244 -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        host.holdsNotes.assign(c.chains, false);
        // Each case gets its own host and a selector seeded anew, so the cases do not depend on
        // their order in the table.
        ChainSelection selection(host, 1234, c.settings);
        std::vector<int32_t> seen;
        c.steps(selection, host, seen);
        EXPECT_EQ(seen, c.selections);
        EXPECT_EQ(host.reports, c.reports);
    }
}

// The pass hands each index event its notes: those up to the next index
// event's time (a note at exactly that time included), the rest after the
// last one; in keys mode notes of one time select before any is routed.
TEST(ChainSelectionTest, ThePassInterleavesIndexEventsAndNotes)
{
    Host host;
    host.holdsNotes.assign(4, false);
    // The expected "from -1" relies on these defaults starting with no chain selected.
    ChainSelection::Settings settings;
    ChainSelection selection(host, 1, settings);
    std::unique_ptr<engine::EventBufferBase> index(engine::EventBufferBase::create(25, 8));
    index->append(engine::IntEvent{engine::kCarriedOver, 0});
    // Times count 256ths of a frame, so 10 << 8 is frame 10.
    index->append(engine::IntEvent{10 << 8, 2});
    std::vector<engine::NoteEvent> notes = {noteOn(60), noteOn(61), noteOn(62)};
    notes[0].time = 5 << 8;
    // This note has exactly the time of the second index event and still goes to chain 0; the one
    // at frame 11 is the first to go to chain 2.
    notes[1].time = 10 << 8;
    notes[2].time = 11 << 8;
    Lines routed;
    selection.runPass(
        index.get(), notes.data(), uint32_t(notes.size()),
        [&](const engine::IntEvent& e, int32_t before) {
            // Both callbacks write to the same list, so the comparison checks the order of index
            // events and notes as well as their targets.
            routed.push_back("index " + std::to_string(e.value) + " from " + std::to_string(before));
        },
        [&](const engine::NoteEvent& e) {
            routed.push_back(std::to_string(e.key) + " to " + std::to_string(selection.getSelection()));
        });
    EXPECT_EQ(routed, (Lines{"index 0 from -1", "60 to 0", "61 to 0", "index 2 from 0", "62 to 2"}));

    // Keys mode: the selection key at frame 3 selects chain 1 and is not
    // routed; the note of the same time already goes to chain 1.
    selection.processMessage(ChainSelection::MODE_MESSAGE, Mode::KEYS);
    // With base key 36 and four chains, key 37 selects chain 1, while 70 - 36 = 34 is out of range
    // and leaves 70 an ordinary note.
    selection.processMessage(ChainSelection::BASE_KEY_MESSAGE, 36);
    index->clear();
    index->append(engine::IntEvent{engine::kCarriedOver, 2});
    // The selection key comes second on purpose: routing strictly in array order would send 70 to
    // chain 2, the value of the index event.
    notes = {noteOn(70), noteOn(37)};
    notes[0].time = notes[1].time = 3 << 8;
    routed.clear();
    selection.runPass(index.get(), notes.data(), 2, [](const engine::IntEvent&, int32_t) {},
                      [&](const engine::NoteEvent& e) {
                          routed.push_back(std::to_string(e.key) + " to " + std::to_string(selection.getSelection()));
                      });
    EXPECT_EQ(routed, (Lines{"70 to 1"}));

    // No index events: nothing is handled.
    routed.clear();
    // The notes from the pass above are kept, so key 70, which was routed there, now shows that a
    // pass without index events drops even an ordinary note.
    index->clear();
    selection.runPass(index.get(), notes.data(), 2, [](const engine::IntEvent&, int32_t) {},
                      [&](const engine::NoteEvent&) { routed.push_back("routed"); });
    EXPECT_TRUE(routed.empty());
}

TEST(ChainSelectionTest, UniformDrawsStayInRangeAndRepeatForASeed)
{
    Host host;
    // Two selectors with one seed must draw the same sequence; sharing the host does not matter,
    // as the draws are all that is compared.
    ChainSelection a(host, 99, {});
    ChainSelection b(host, 99, {});
    std::vector<int> counts(3, 0);
    for (int i = 0; i < 3000; ++i) {
        // The bound is inclusive, so drawUniform(2) gives 0, 1 or 2, one for each entry of counts.
        const uint32_t x = a.drawUniform(2);
        // This has to be an ASSERT: a larger value would index past the end of counts below.
        ASSERT_LE(x, 2u);
        // b draws exactly once per round, which keeps the two sequences in step.
        ASSERT_EQ(x, b.drawUniform(2));
        ++counts[x];
    }
    for (int n : counts) {
        // An even spread gives about 1000 of the 3000 draws to each value, so 800 leaves room for
        // chance but catches a clearly lopsided draw. The fixed seed makes the counts the same on
        // each run.
        EXPECT_GT(n, 800);
    }
    // A bound of 0 leaves 0 as the single possible result.
    EXPECT_EQ(a.drawUniform(0), 0u);
}

} // namespace
} // namespace tmo::core
