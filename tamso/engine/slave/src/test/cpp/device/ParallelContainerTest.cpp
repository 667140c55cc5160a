// The parallel container of nested chains: notes distributed by channel
// filter and override, independent chains run side by side on the "audio"
// pool and summed in chain order, so that the output is the same byte for
// byte whatever the worker count, on the audio thread as under the parallel
// component executor on the same pool.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "ContainerTestSupport.h"
#include "document/ProjectFixture.h"
#include "tmo/device/ParallelNestedDeviceChainContainerNode.h"

namespace tmo::core {
namespace {

using namespace test;
using Setup = NestedDeviceChainNode::Setup;

// A value of -1 means no filter or no override. A chain with filter 5 takes notes on channel 5
// only, and one with override 9 takes the notes and gets them on channel 9.
Setup chainSetup(int32_t filter = -1, int32_t override = -1, bool dependent = false)
{
    Setup setup;
    setup.hasDedicatedNoteInput = true;
    setup.filterChannel = filter;
    setup.overrideChannel = override;
    setup.hasDependencies = dependent;
    return setup;
}

// The members are destroyed in reverse order, so the container goes before the chains' maker and
// before the two outports it is connected to. Keep the container declared after them.
struct Rack {
    explicit Rack(const std::vector<Setup>& setups)
    {
        container.build();
        container.connectInport(0, &audio);
        container.connectInport(1, &notes);
        container.activate();
        // Each chain gets a number of its own, 0.25, 0.32, 0.39 and so on, so that chains with the
        // same setup are still not made from equal arguments.
        for (std::size_t i = 0; i < setups.size(); ++i) {
            container.addChildNode(0, maker.make(setups[i], 0.25f + 0.07f * float(i)), i);
        }
        container.setParent(nullptr);
    }
    // This body runs before the members are destroyed, so the container is deactivated while its
    // inputs and chains still exist.
    ~Rack() { container.deactivate(); }

    // Call this before each block. The notes are cleared first, as otherwise the events of the
    // block before would be heard again; without events the block has audio only.
    void feed(uint32_t block, std::initializer_list<engine::NoteEvent> events = {})
    {
        writeRamp(audio, block);
        notes.getBuffer()->clear();
        for (const engine::NoteEvent& e : events) {
            notes.getBuffer()->append(e);
        }
    }

    Project project{int32_t(CHAIN_FRAMES)};
    ChainMaker maker;
    engine::AudioOutport audio{CHAIN_FRAMES, 2};
    engine::EventOutport notes{engine::port_type::kNoteEvents, 32};
    ParallelNestedDeviceChainContainerNode container{nullptr, false};
    ChainBlocks blocks;
};

// Eight chains: filters, overrides, two dependent ones; notes on several
// channels now and then.
const std::vector<Setup> eightChains = {chainSetup(),      chainSetup(5),        chainSetup(-1, 9), chainSetup(3),
                                        chainSetup(-1, -1, true), chainSetup(0, 2), chainSetup(-1, -1, true),
                                        chainSetup(5, 1)};

// Five times those: threads claim runs of several chains at a time.
std::vector<Setup> fortyChains()
{
    std::vector<Setup> setups;
    for (int i = 0; i < 5; ++i) {
        setups.insert(setups.end(), eightChains.begin(), eightChains.end());
    }
    return setups;
}

enum class Runner { audioThread, componentExecutor };

// Plays 60 blocks through a fresh rack and answers the bytes of its output, joined. With 0 workers
// there is no pool, which only the audio thread runner can do without, as the component executor
// is built on the pool.
std::vector<uint8_t> render(uint32_t workers, Runner runner, std::set<std::thread::id>* threads = nullptr,
                            const std::vector<Setup>& setups = eightChains)
{
    Rack rack(setups);
    PoolSwap pool(workers == 0 ? nullptr : makePool(workers));
    std::vector<uint8_t> bytes;
    for (uint32_t b = 0; b < 60; ++b) {
        // Notes start in blocks 1, 8, 15 and so on, and end three blocks later. Taking 3 from b
        // finds the same note again: block 8 starts key 68 on channel 2, and block 11 computes 8 %
        // 12 and 8 % 6 to end it.
        if (b % 7 == 1) {
            rack.feed(b, {noteOn(60 + int32_t(b % 12), int32_t(b % 6), 3), noteOn(40, 5, 10)});
        } else if (b % 7 == 4) {
            rack.feed(b, {noteOff(60 + int32_t((b - 3) % 12), int32_t((b - 3) % 6), 1), noteOff(40, 5, 2)});
        } else {
            rack.feed(b);
        }
        const engine::Context* context = rack.blocks.next();
        if (runner == Runner::audioThread) {
            rack.container.processFunc.call(context);
        } else {
            ParallelComponentExecutor executor(*pool.get());
            executor.add(&rack.container, context);
            executor.execute();
        }
        appendBytes(bytes, rack.container.getOutport(0), CHAIN_FRAMES);
    }
    // The thread ids of all chains go into one set, so the caller learns which threads took part,
    // not which chain ran where.
    if (threads != nullptr) {
        for (StatefulContents* contents : rack.maker.contentsOf) {
            threads->insert(contents->threads.begin(), contents->threads.end());
        }
    }
    return bytes;
}

TEST(ParallelContainer, SumsTheSameBytesForEveryWorkerCount)
{
    // The reference is rendered without a pool, and both runners are then held against it. Float
    // addition depends on its order, so chains summed in the order they finish could change the
    // bytes.
    for (const std::vector<NestedDeviceChainNode::Setup>& setups : {eightChains, fortyChains()}) {
        SCOPED_TRACE(setups.size());
        const std::vector<uint8_t> reference = render(0, Runner::audioThread, nullptr, setups);
        // Two empty results would compare equal, so an empty reference has to stop the test.
        ASSERT_FALSE(reference.empty());
        for (uint32_t workers : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(workers);
            EXPECT_EQ(render(workers, Runner::audioThread, nullptr, setups), reference);
            EXPECT_EQ(render(workers, Runner::componentExecutor, nullptr, setups), reference);
        }
    }
}

TEST(ParallelContainer, OneWorkerOrOneIndependentChainPostsNothing)
{
    std::set<std::thread::id> threads;
    render(1, Runner::audioThread, &threads);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});

    // One independent chain; then chains whose work is far below what a
    // helper must take over to be woken.
    for (int64_t minimumWork : {int64_t{0}, int64_t{1} << 40}) {
        SCOPED_TRACE(minimumWork);
        // With a minimum of 0 the rack has a single independent chain, and with 2^40 it has all
        // eight. In each round just one of the two reasons can keep the work on this thread,
        // although eight workers are there.
        Rack rack(minimumWork == 0 ? std::vector<NestedDeviceChainNode::Setup>{chainSetup(), chainSetup(-1, -1, true),
                                                                               chainSetup(-1, -1, true)}
                                   : eightChains);
        PoolSwap pool(makePool(8), minimumWork);
        for (uint32_t b = 0; b < 5; ++b) {
            rack.feed(b);
            rack.container.processFunc.call(rack.blocks.next());
        }
        // Each chain is checked by itself against a set with exactly this thread, so a chain that
        // never ran fails here too.
        for (StatefulContents* contents : rack.maker.contentsOf) {
            EXPECT_EQ(std::set<std::thread::id>(contents->threads.begin(), contents->threads.end()),
                      std::set<std::thread::id>{std::this_thread::get_id()});
        }
        EXPECT_TRUE(rack.container.keepsParentAwake);
    }
}

// A note on channel 5 reaches the chains filtering 5 and none, not 3; the
// override puts the copy (and a MIDI message's status) on channel 9.
TEST(ParallelContainer, NotesFollowFilterAndOverride)
{
    Rack rack({chainSetup(5), chainSetup(-1, 9), chainSetup(3)});
    engine::NoteEvent pedal{};
    pedal.type = engine::NoteEvent::midiMessage;
    pedal.channel = 5;
    // The status is the low byte, and its low four bits are the channel. The override to 9 turns
    // 0xB5 into 0xB9 and leaves the two bytes above, 0x40 and 0x7F, as they were.
    pedal.noteId = 0x7F40B5;
    rack.feed(0, {noteOn(60, 5), pedal});
    rack.container.processFunc.call(rack.blocks.next());
    const auto& received = rack.maker.contentsOf;
    ASSERT_EQ(received[0]->received.size(), 2u);
    EXPECT_EQ(received[0]->received[0].channel, 5);
    ASSERT_EQ(received[1]->received.size(), 2u);
    EXPECT_EQ(received[1]->received[0].channel, 9);
    EXPECT_EQ(received[1]->received[1].noteId, 0x7F40B9);
    EXPECT_TRUE(received[2]->received.empty());
    EXPECT_TRUE(rack.container.isNotesRouted(0));
    EXPECT_TRUE(rack.container.isNotesRouted(1));
    EXPECT_FALSE(rack.container.isNotesRouted(2));
}

TEST(ParallelContainer, NotesRoutedBitsFollowInsertsAndRemovals)
{
    Rack rack({chainSetup(), chainSetup(3), chainSetup()});
    rack.feed(0, {noteOn(60)});
    rack.container.processFunc.call(rack.blocks.next());
    auto bits = [&rack] {
        std::vector<bool> out;
        for (std::size_t i = 0; i < rack.container.getChainCount(); ++i) {
            out.push_back(rack.container.isNotesRouted(i));
        }
        return out;
    };
    EXPECT_EQ(bits(), (std::vector<bool>{true, false, true}));
    // The node is put back below, so the pointer has to outlive its removal from the container.
    NestedDeviceChainNode* first = rack.container.getChain(0);
    rack.container.removeChildNode(0, first, 0);
    // The bits move down with the chains: without its first entry, {true, false, true} leaves
    // {false, true}.
    EXPECT_EQ(bits(), (std::vector<bool>{false, true}));
    // An added chain's input is emptied at the next block.
    rack.container.addChildNode(0, first, 0);
    // The bit is set right after the insert, before a block has run. Only the next block, which
    // brings no notes, clears all three.
    EXPECT_EQ(bits(), (std::vector<bool>{true, false, true}));
    rack.feed(1);
    rack.container.processFunc.call(rack.blocks.next());
    EXPECT_EQ(bits(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(rack.container.getChain(0)->noteInputBuffer()->count, 0u);
}

TEST(ParallelContainer, NoChainsOutputSilenceAndKeepTheAwakeFlag)
{
    Rack rack({});
    // Set by hand before the block, so that the last check shows that a container without chains
    // leaves the flag alone.
    rack.container.keepsParentAwake = true;
    rack.feed(0, {noteOn(60)});
    rack.container.processFunc.call(rack.blocks.next());
    EXPECT_TRUE(rack.container.getOutput()->getBuffer()->isCompressed());
    EXPECT_EQ(leftAt(rack.container.getOutport(0), 0), 0.0f);
    EXPECT_TRUE(rack.container.keepsParentAwake);
}

} // namespace
} // namespace tmo::core
