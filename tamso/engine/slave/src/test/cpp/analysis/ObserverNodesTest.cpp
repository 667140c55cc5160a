// Observers and activity LEDs: what each record shows for the events and
// values of a block, when it is written, and what deactivation leaves.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ReadoutFixtures.h"
#include "engine/event/Events.h"
#include "tmo/analysis/BooleanObserverAtom.h"
#include "tmo/analysis/BooleanObserverAtomNode.h"
#include "tmo/core/GainChangeMeterAtom.h"
#include "tmo/analysis/IntObserverAtom.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/analysis/NoteObserverAtom.h"
#include "tmo/analysis/PolyphonicObserverAtom.h"
#include "tmo/analysis/TriggerLedAtom.h"
#include "tmo/analysis/ValueLedAtom.h"
#include "tmo/analysis/IntObserverAtomNode.h"
#include "tmo/component/VoiceStates.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/analysis/NoteObserverAtomNode.h"
#include "tmo/analysis/PolyphonicObserverAtomNode.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/analysis/TriggerLedAtomNode.h"
#include "tmo/analysis/ValueLedAtomNode.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using engine::frameToTime;
using engine::kCarriedOver;

// Drives readout nodes one block at a time without a running engine. `looking` builds a node with
// a zero-filled record in plain memory and switches it on. The test then connects ports it has
// filled by hand, `run` calls the node's process function, and `at` reads the record back by byte
// offset past its 8-byte header. A node keeps its state from run to run, and a port keeps its
// events until the test clears them, so the order of runs and clears is part of each check. The
// model must be set up before the module instance is read, which `module` sees to.
TamsoCoreModule& module()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// Sends message 0 with true before any port is connected. The readout is held by pointer because
// it has to stay a single object: its destructor deletes the node, and the node's record points
// into its own `memory`.
template <class Node>
std::unique_ptr<test::Readout<Node>> looking(modrix::core::ClassDefinition* c, uint32_t bytes)
{
    auto readout = std::make_unique<test::Readout<Node>>(c, bytes);
    readout->look();
    return readout;
}

// Takes the kind as a plain number so that tests can also send kinds they know only by value. The
// key and channel go in unchecked, which the out-of-range tests rely on.
engine::NoteEvent note(int32_t type, int32_t frame, int32_t key, float value = 0.75f, int32_t channel = 0)
{
    engine::NoteEvent event{};
    event.time = frameToTime(frame);
    event.type = type;
    event.channel = channel;
    event.key = key;
    event.velocity = value;
    event.noteId = -1;
    return event;
}

// The integer observer is tried on both kinds of outport, the switch observer on the discrete one
// alone. In both discrete runs the later event of the block must not show.
TEST(ObserverNodes, IntegerAndSwitchObserversShowTheBlockStartOrTheLastEvent)
{
    struct Case {
        const char* name;
        bool discrete;
        std::vector<engine::IntEvent> events;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"discrete: the value at the block start", true, {{kCarriedOver, 3}, {frameToTime(100), 7}}, 3},
        {"plain events: the last", false, {{frameToTime(5), 5}, {frameToTime(90), 9}}, 9},
        {"plain events, none in the block", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto observer = looking<IntObserverAtomNode>(module().intObserverAtomClass.get(), 4);
        // The class of the outport decides which event counts: for 3 carried over and 7 at frame
        // 100 the discrete port gives 3, while a plain port with 5 and 9 gives 9.
        std::unique_ptr<engine::EventOutport> port(c.discrete ? new engine::DiscreteParameterOutport(25, 8)
                                                              : new engine::EventOutport(13, 8));
        for (const auto& event : c.events) {
            port->getBuffer()->append(event);
        }
        // The record starts out zeroed, so -1 is put there first. The 0 expected for a block
        // without events can then only come from a write by the node.
        observer->put<int32_t>(0, -1);
        observer->node->connectInport(0, port.get());
        ASSERT_TRUE(observer->run(test::blockContext(256)));
        EXPECT_EQ(observer->at<int32_t>(0), c.expected);
        // Disconnecting is enough to reset the record; no block runs in between.
        observer->node->connectInport(0, nullptr);
        EXPECT_EQ(observer->at<int32_t>(0), 0) << "no input shows 0";
    }

    auto observer = looking<BooleanObserverAtomNode>(module().booleanObserverAtomClass.get(), 1);
    engine::DiscreteParameterOutport port(26, 8);
    port.getBuffer()->append(engine::BoolEvent{kCarriedOver, true});
    // This event falls inside the block, so the record still shows the true that was carried over
    // to its start.
    port.getBuffer()->append(engine::BoolEvent{frameToTime(50), false});
    observer->node->connectInport(0, &port);
    ASSERT_TRUE(observer->run(test::blockContext(256)));
    EXPECT_EQ(observer->at<uint8_t>(0), 1);
    port.getBuffer()->clear();
    ASSERT_TRUE(observer->run(test::blockContext(256)));
    EXPECT_EQ(observer->at<uint8_t>(0), 1) << "a block without events leaves it";
    // The record still holds 1 from the block before, so the 0 read next is written by the
    // deactivation itself.
    observer->node->deactivate();
    EXPECT_EQ(observer->at<uint8_t>(0), 0);
}

TEST(ObserverNodes, TriggerLedStaysLitAHundredMillisecondsAfterTheLastTrigger)
{
    auto led = looking<TriggerLedAtomNode>(module().triggerLedAtomClass.get(), 4);
    engine::EventOutport port(8, 8);
    led->node->connectInport(0, &port);
    port.getBuffer()->append(engine::Event{frameToTime(10), 0});
    ASSERT_TRUE(led->run(test::blockContext(256)));
    // 5046 is 4800 samples, which is 100 ms at the 48000 Hz that `blockContext` defaults to, plus
    // the 246 frames from the trigger at frame 10 to the end of the 256-frame block.
    EXPECT_EQ(led->node->getLitSamples(), 5046.0f);
    EXPECT_EQ(led->at<int32_t>(0), 1);

    // Written only when it changes: a value put there in between stays while lit.
    led->put<int32_t>(0, 7);
    // Without the clear the same trigger would be seen again in each block and the LED would never
    // go dark.
    port.getBuffer()->clear();
    int darkAt = -1;
    // The bound of 25 blocks ends the loop even if the LED stays lit; `darkAt` is then still -1
    // and the check below fails.
    for (int chunk = 1; chunk <= 25 && darkAt < 0; ++chunk) {
        ASSERT_TRUE(led->run(test::blockContext(256)));
        if (led->at<int32_t>(0) == 0) {
            darkAt = chunk;
        } else {
            EXPECT_EQ(led->at<int32_t>(0), 7) << chunk;
        }
    }
    // After 19 blocks 5046 - 4864 = 182 samples are left, so the LED is still lit; the 20th block
    // takes the count to -74.
    EXPECT_EQ(darkAt, 20) << "5046 - 20 x 256 is the first count at or below zero";
}

// A new value is compared with the one last shown, not with the previous input, so small steps add
// up until they pass the threshold.
TEST(ObserverNodes, ValueLedsFollowTheValueInStepsAboveTwoThousandths)
{
    auto led = looking<ValueLedAtomNode>(module().valueLedAtomClass.get(), 4);
    test::AudioInput input(64, 1);
    led->node->connectInport(0, &input.port);
    std::vector<float> shown;
    for (int tick = 1; tick <= 6; ++tick) {
        input.setCompressed({0.0008f * float(tick)});
        ASSERT_TRUE(led->run(test::blockContext(64)));
        shown.push_back(led->at<float>(0));
    }
    // Ticks 1 and 2 (0.0008 and 0.0016) are too close to the 0 shown. Tick 3 (0.0024) is written,
    // 4 and 5 differ from it by at most 0.0016, and tick 6 by 0.0024. The expected values repeat
    // the input's float multiplication, so they can be compared exactly.
    EXPECT_EQ(shown, (std::vector<float>{0.0f, 0.0f, 0.0008f * 3, 0.0008f * 3, 0.0008f * 3, 0.0008f * 6}));
    // 0.5 is far beyond the threshold, so only the missing readout tick can keep it out of the
    // record.
    input.setCompressed({0.5f});
    ASSERT_TRUE(led->run(test::blockContext(64, false)));
    EXPECT_EQ(led->at<float>(0), 0.0008f * 6) << "written on readout ticks only";
    led->node->deactivate();
    EXPECT_EQ(led->at<float>(0), 0.0f);

    // The node class is the same as for the value LED; the atom class alone makes the idle value 1
    // instead of 0.
    auto meter = looking<ValueLedAtomNode>(module().gainChangeMeterAtomClass.get(), 4);
    EXPECT_TRUE(meter->node->processFunc.isEmpty()) << "no input";
    meter->node->deactivate();
    EXPECT_EQ(meter->at<float>(0), 1.0f) << "a gain-change meter idles at unity";
}

// The voice states of a polyphonic module's root as the readouts it
// executes hold them.
VoiceStates voiceStates(std::vector<uint8_t> current)
{
    // The size has to be taken before the move below, which leaves the argument's contents
    // unspecified.
    VoiceStates states(uint32_t(current.size()), nullptr);
    states.current = std::move(current);
    return states;
}

// Covers the observer with several voices, with none and with a single channel, then the value
// LED's sum over voices.
TEST(ObserverNodes, PolyphonicReadoutsShowTheSoundingVoices)
{
    VoiceStates voices = voiceStates({0, 1, 0, 0, 1, 0, 1, 0});
    // The nodes keep plain pointers to these ports. Holding each input by pointer keeps its
    // address fixed while the vector grows, and declaring the vector before the nodes makes it
    // outlive them.
    std::vector<std::unique_ptr<test::AudioInput>> inputs;
    auto input = [&](float value) {
        inputs.push_back(std::make_unique<test::AudioInput>(64, 1));
        inputs.back()->setCompressed({value});
        return &inputs.back()->port;
    };

    // The record has room for a count and three 4-byte words for each of eight voices: 1 + 3 x 8 =
    // 25 words.
    auto observer = looking<PolyphonicObserverAtomNode>(module().polyphonicObserverAtomClass.get(), 4 * 25);
    // The node reads the voice states through this pointer, so assigning to `voices` later changes
    // what the next run sees without a reconnection.
    observer->node->voiceStates = &voices;
    observer->node->setChannelCount(8);
    for (uint32_t v = 0; v < 8; ++v) {
        // Input 0 carries the voice number and input 1 the same plus 10, so a mixed-up voice or
        // input would show in the values.
        observer->node->connectVoiceInport(0, v, input(float(v)));
        observer->node->connectVoiceInport(1, v, input(10.0f + float(v)));
    }
    // Voice 200 lies beyond the eight channels, and inport 5 beyond the two inputs the record
    // shows. Both calls must be harmless, and their -1 must not turn up in the record.
    observer->node->connectVoiceInport(0, 200, input(-1.0f));
    observer->node->connectVoiceInport(5, 0, input(-1.0f));
    ASSERT_TRUE(observer->run(test::blockContext(64)));
    EXPECT_EQ(observer->at<int32_t>(0), 3);
    std::vector<float> values;
    // Sounding voices are packed without gaps, three words apart: voice 1 fills words 1 and 2,
    // voice 4 words 4 and 5, voice 6 words 7 and 8. Silent voices take no place.
    for (uint32_t index : {1, 2, 4, 5, 7, 8}) {
        values.push_back(observer->at<float>(4 * index));
    }
    EXPECT_EQ(values, (std::vector<float>{1, 11, 4, 14, 6, 16}));

    voices = voiceStates({});
    ASSERT_TRUE(observer->run(test::blockContext(64)));
    EXPECT_EQ(observer->at<int32_t>(0), 0) << "a module without voices";

    // With one channel the count is 1 although the list of voice states is still empty.
    observer->node->setChannelCount(1);
    observer->node->connectInport(1, nullptr);
    ASSERT_TRUE(observer->run(test::blockContext(64)));
    EXPECT_EQ(observer->at<int32_t>(0), 1);
    EXPECT_EQ(observer->at<float>(4), 0.0f);
    EXPECT_EQ(observer->at<float>(8), 0.0f) << "an unconnected input shows 0";

    // Looking away clears the count and also removes the process function, so a further `run`
    // would return false.
    observer->look(false);
    EXPECT_EQ(observer->at<int32_t>(0), 0);
    EXPECT_TRUE(observer->node->processFunc.isEmpty());

    // The value LED adds the first samples of the sounding voices' inputs;
    // an unconnected voice is skipped.
    voices = voiceStates({1, 1, 0, 1});
    auto led = looking<ValueLedAtomNode>(module().valueLedAtomClass.get(), 4);
    // Voices 0, 1 and 3 sound. Voice 1 has no input and voice 2 is connected but silent, so its
    // 100 must stay out: 0.25 + 0.5 = 0.75, exact in binary.
    led->node->voiceStates = &voices;
    led->node->setChannelCount(4);
    led->node->connectVoiceInport(0, 0, input(0.25f));
    led->node->connectVoiceInport(0, 2, input(100.0f));
    led->node->connectVoiceInport(0, 3, input(0.5f));
    ASSERT_TRUE(led->run(test::blockContext(64)));
    EXPECT_EQ(led->at<float>(0), 0.75f);
}

// The cases fit a wait of total minus absolute delay: 512 - 0 frames are two blocks of 256, so the
// note shows in block 2 counted from 0, while 512 - 512 shows it at once.
TEST(ObserverNodes, NoteObserverShowsNotesWhenTheyAreHeard)
{
    struct Case {
        const char* name;
        int32_t absoluteDelay;
        int32_t totalDelay;
        int visibleInChunk;
    };
    const std::vector<Case> cases = {
        {"no delays", 0, 0, 0},
        {"processing delay 512", 0, 512, 2},
        {"both 512", 512, 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto observer = looking<NoteObserverAtomNode>(module().noteObserverAtomClass.get(),
                                                      NoteObserverAtomNode::RECORD_BYTES);
        // Message 1 gives the node its absolute delay; the total delay comes with each block's
        // context instead.
        observer->sendInt(1, c.absoluteDelay);
        engine::EventOutport port(12, 8);
        observer->node->connectInport(0, &port);
        port.getBuffer()->append(note(engine::NoteEvent::noteOn, 0, 69));
        int visibleAt = -1;
        for (int chunk = 0; chunk < 5 && visibleAt < 0; ++chunk) {
            engine::Context context = test::blockContext(256);
            context.totalProcessingDelay = c.totalDelay;
            ASSERT_TRUE(observer->run(context));
            // The note is delivered in the first block only, so if it shows later the node itself
            // has kept it.
            port.getBuffer()->clear();
            // The held bits are two 64-bit words. Key 69 is bit 69 - 64 = 5 of the second word, at
            // byte 8.
            if ((observer->at<uint64_t>(8) >> 5 & 1) != 0) {
                visibleAt = chunk;
            }
        }
        EXPECT_EQ(visibleAt, c.visibleInChunk);
    }
}

TEST(ObserverNodes, NoteObserverRecordFollowsEachKind)
{
    auto observer =
        looking<NoteObserverAtomNode>(module().noteObserverAtomClass.get(), NoteObserverAtomNode::RECORD_BYTES);
    engine::EventOutport port(12, 16);
    observer->node->connectInport(0, &port);
    // Each call is one block holding just the given events. A failing ASSERT_TRUE leaves only this
    // lambda, not the test.
    auto run = [&](std::vector<engine::NoteEvent> events) {
        port.getBuffer()->clear();
        for (const auto& event : events) {
            port.getBuffer()->append(event);
        }
        ASSERT_TRUE(observer->run(test::blockContext(256)));
    };
    // The record holds two words of held bits at 0, two of ended bits at 16, then tables of 128
    // floats at 32, 544, 1056 and 1568, each 512 bytes after the last. Key 100 is bit 36 of the
    // second word.
    auto heldBit = [&](int key) { return observer->at<uint64_t>(8 * (key / 64)) >> (key % 64) & 1; };
    auto endedBit = [&](int key) { return observer->at<uint64_t>(16 + 8 * (key / 64)) >> (key % 64) & 1; };
    auto value = [&](uint32_t table, int key) { return observer->at<float>(table + 4 * key); };

    // Kinds 0, 2, 5 and 6 each fill a table of their own. The four values differ and are powers of
    // two, so a swapped table would show and exact comparison holds.
    run({note(0, 0, 3, 0.5f), note(2, 1, 3, 0.25f), note(5, 2, 3, 0.125f), note(6, 3, 3, 0.0625f), note(0, 4, 100)});
    EXPECT_EQ(heldBit(3), 1u);
    EXPECT_EQ(heldBit(100), 1u);
    EXPECT_EQ(value(32, 3), 0.5f);
    EXPECT_EQ(value(544, 3), 0.25f);
    EXPECT_EQ(value(1056, 3), 0.125f);
    EXPECT_EQ(value(1568, 3), 0.0625f);

    // Kind 1 clears the held bit without setting the ended bit, unlike kind 8; the kind 3 that
    // follows on the same key sets neither.
    run({note(8, 0, 3), note(1, 1, 100), note(3, 2, 100, 0.9f)});
    EXPECT_EQ(heldBit(3), 0u);
    EXPECT_EQ(endedBit(3), 1u) << "kind 8 ends the key";
    EXPECT_EQ(heldBit(100), 0u);
    EXPECT_EQ(endedBit(100), 0u);

    run({note(0, 0, 3, 1.0f)});
    EXPECT_EQ(heldBit(3), 1u);
    EXPECT_EQ(endedBit(3), 0u);
    EXPECT_EQ(value(544, 3), 0.0f) << "a note-on clears the key's expressions";

    // Plug-in output may carry anything: keys and channels outside the MIDI
    // ranges index nothing.
    const std::vector<uint8_t> before = observer->memory;
    run({note(0, 0, 128), note(0, 0, -1), note(2, 0, 1000), note(0, 0, 5, 1.0f, 16), note(0, 0, 5, 1.0f, -3)});
    // Compares the header and the 8 spare bytes behind the record too, so a write just past its
    // end is also noticed.
    EXPECT_EQ(observer->memory, before);

    auto led = looking<NoteLedAtomNode>(module().noteLedAtomClass.get(), 4);
    led->node->connectInport(0, &port);
    // Runs the observer on an empty block only to clear the port they share; the LED would
    // otherwise also get the notes of the previous step.
    run({});
    port.getBuffer()->append(note(0, 0, 300));
    port.getBuffer()->append(note(0, 0, 5, 1.0f, 40));
    ASSERT_TRUE(led->run(test::blockContext(256)));
    EXPECT_EQ(led->at<int32_t>(0), 0) << "out-of-range notes light nothing";
    port.getBuffer()->clear();
    // Channel 15 is the highest in range, so the same key that did nothing on channel 40 now
    // lights the LED.
    port.getBuffer()->append(note(0, 0, 5, 1.0f, 15));
    ASSERT_TRUE(led->run(test::blockContext(256)));
    EXPECT_EQ(led->at<int32_t>(0), 1);
    port.getBuffer()->clear();
    // The release has to name the same key and channel as the note that lit the LED.
    port.getBuffer()->append(note(1, 10, 5, 0.0f, 15));
    ASSERT_TRUE(led->run(test::blockContext(256)));
    EXPECT_EQ(led->at<int32_t>(0), 0);
}

} // namespace
} // namespace tmo::core
