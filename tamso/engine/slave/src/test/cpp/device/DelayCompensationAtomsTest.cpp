// The delay-compensation atoms' processors, built from their atoms as the
// node builds them, and the processing-delay placeholders' nodes: events
// delayed by whole samples across blocks, a delay changed or dropped while
// events wait, audio shifted by exactly the delay, integers passed through,
// and the latencies a placeholder reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/processor/GenericPdcDelayProcessor.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/BoolDelayCompensationAtom.h"
#include "tmo/common_atoms/DelayCompensationAtom.h"
#include "tmo/common_atoms/NoteDelayCompensationAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/device/DelayCompensationAtomProcessors.h"
#include "tmo/device/ProcessingDelayPlaceholderComponent.h"
#include "tmo/device/ProcessingDelayPlaceholderNodes.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using test::AudioSource;
using test::EventSource;
using test::makeProcessor;

// Port type numbers for the sources and processors below. The placeholder nodes at the end report
// the same 12 and 13 for their note and latency inputs.
constexpr engine::PortType NOTES = 12;
constexpr engine::PortType INT_EVENTS = 13;
constexpr engine::PortType BOOL_VALUES = 26;

// Event times count in 256ths of a frame, so frame 50 is 50 * 256 and half a frame is 128. Fields
// not set here are zero.
engine::NoteEvent note(int32_t time, int32_t key)
{
    engine::NoteEvent e{};
    e.time = time;
    e.key = key;
    return e;
}

// (time, key) of every event the outport resolves to.
std::vector<std::pair<int32_t, int32_t>> notesOf(engine::Outport* port)
{
    std::vector<std::pair<int32_t, int32_t>> got;
    const auto* events = static_cast<const engine::EventBufferBase*>(port->resolveBuffer());
    // A port that resolves to no buffer counts as having no events.
    for (uint32_t i = 0; events != nullptr && i < events->count; ++i) {
        got.emplace_back(events->event<engine::NoteEvent>(i).time, events->event<engine::NoteEvent>(i).key);
    }
    return got;
}
using Notes = std::vector<std::pair<int32_t, int32_t>>;

class DelayCompensationAtomsTest : public ::testing::Test {
protected:
    // Runs before each test body, since the atoms are made from class definitions held by the
    // module instance.
    void SetUp() override { test::engineModel(); }

    template <class T>
    T* make(modrix::core::ClassDefinition* c)
    {
        held.push_back(test::makeWithRequiredTargets(c, nextId));
        return static_cast<T*>(held.back().get());
    }
    // A note delay processor built from an atom whose delay is `delay`.
    test::MadeProcessor<NoteDelayCompensationAtomProcessor> notes(int32_t delay)
    {
        auto* atom = make<NoteDelayCompensationAtom>(TamsoCommonAtomsModule::instance->noteDelayCompensationAtomClass.get());
        // The delay is set before the processor is made, because the processor takes its first
        // delay from the atom; later changes come as messages.
        atom->setCompensationDelay(delay);
        auto p = makeProcessor<NoteDelayCompensationAtomProcessor>({NOTES}, {NOTES}, atom);
        // The processor is given the address of the fixture's source, so each later input.set
        // shows at its input without connecting again.
        p->connectInport(0, &input.port);
        return p;
    }
    // One block of `frames` with `events` coming in; what comes out.
    template <class P>
    Notes block(P& p, uint32_t frames, std::vector<engine::NoteEvent> events = {})
    {
        input.set(std::move(events));
        engine.context()->chunkLength = frames;
        // Calls the routine directly, so it suits only a processor that has one. With a delay of 0
        // the routine is empty and the test reads the outport instead.
        p.processFunc.call(engine.context());
        return notesOf(p.getOutport(0));
    }

    engine::test::TestEngine engine{48000, 1024};
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    EventSource<engine::NoteEvent> input{NOTES};
    uint32_t nextId = 1;
    // Declared last and therefore released first, while the node manager and the engine above
    // still exist.
    std::vector<SmartPtr<modrix::core::ModelObject>> held;
};

TEST_F(DelayCompensationAtomsTest, NotesComeOutOnWholeSamplesAfterTheDelayAcrossBlocks)
{
    auto p = notes(100);
    EXPECT_EQ(p->getDelayTime(), 100);
    EXPECT_TRUE(p->isEnabled());
    // 50.5 -> 150 of the same block; 450 -> 38 of the next; equal times keep their order.
    EXPECT_EQ(block(*p, 512, {note(50 * 256 + 128, 1), note(450 * 256, 2), note(450 * 256, 3)}),
              (Notes{{150 * 256, 1}}));
    EXPECT_TRUE(p->hasPendingEvents());
    EXPECT_EQ(block(*p, 512), (Notes{{38 * 256, 2}, {38 * 256, 3}}));
    EXPECT_FALSE(p->hasPendingEvents());

    // 10 + 1,000 = 3 x 256 + 242.
    auto far = notes(1000);
    EXPECT_EQ(block(*far, 256, {note(10 * 256, 4)}), Notes{});
    // The note is due at frame 1010. The first three blocks cover frames 0 to 767 and stay empty,
    // but the note has to survive all of them.
    EXPECT_EQ(block(*far, 256), Notes{});
    EXPECT_EQ(block(*far, 256), Notes{});
    EXPECT_EQ(block(*far, 256), (Notes{{242 * 256, 4}}));
}

TEST_F(DelayCompensationAtomsTest, AShorterDelayGivesOutTheOverdueAtTimeZeroAndZeroPassesThrough)
{
    auto p = notes(1000);
    EXPECT_EQ(block(*p, 256, {note(10 * 256, 1), note(20 * 256, 2)}), Notes{});
    engine::ArgumentsToNode shorter;
    shorter.addInt(10);
    // The new delay also applies to notes already waiting. They were due at 1010 and 1020 and are
    // now due at 20 and 30, inside the block that has just ended, so the next block gives them out
    // at time 0 in their old order.
    p->processMessage(0, &shorter);
    EXPECT_EQ(block(*p, 256), (Notes{{0, 1}, {0, 2}}));
    // Delay 0: the pending notes are dropped and the input shows through.
    EXPECT_EQ(block(*p, 256, {note(250 * 256, 3)}), Notes{});
    // With the delay now at 10, frame 250 becomes 260, which is frame 4 of the next block, so the
    // note is still waiting when the next message arrives.
    EXPECT_TRUE(p->hasPendingEvents());
    engine::ArgumentsToNode none;
    none.addInt(0);
    p->processMessage(0, &none);
    EXPECT_FALSE(p->hasPendingEvents());
    EXPECT_TRUE(p->processFunc.isEmpty());
    input.set({note(5 * 256, 4)});
    // Nothing is run here: with no routine, the outport resolves to the input itself and the note
    // keeps its time.
    EXPECT_EQ(notesOf(p->getOutport(0)), (Notes{{5 * 256, 4}}));
    // A message without its value changes nothing.
    p->processMessage(0, nullptr);
    EXPECT_EQ(p->getDelayTime(), 0);
}

TEST_F(DelayCompensationAtomsTest, BoolValuesAndTheDiscreteVariantsFirstValue)
{
    auto* atom = make<BoolDelayCompensationAtom>(TamsoCommonAtomsModule::instance->boolDelayCompensationAtomClass.get());
    atom->setCompensationDelay(64);
    auto p = makeProcessor<BoolDelayCompensationAtomProcessor>({BOOL_VALUES}, {BOOL_VALUES}, atom);
    EventSource<engine::BoolEvent> in(BOOL_VALUES);
    p->connectInport(0, &in.port);
    engine.context()->chunkLength = 128;
    // The first event is the value in force from before the block, the second a change at frame
    // 32.
    in.set({{engine::kCarriedOver, true}, {32 * 256, false}});
    p->processFunc.call(engine.context());
    const auto* out = static_cast<engine::EventOutport*>(p->getOutport(0))->resolveEvents();
    // The carried-over value is not delayed into the output; the other one is.
    ASSERT_EQ(out->count, 1u);
    // 32 + 64 = 96, still inside the block of 128 frames, so the change comes out in the same run.
    EXPECT_EQ(out->event<engine::BoolEvent>(0).time, 96 * 256);
    EXPECT_FALSE(out->event<engine::BoolEvent>(0).value);

    // The track's discrete kind passes its very first value at once, even a carried-over one.
    engine::GenericPdcDelayProcessor<engine::BoolEvent, engine::DiscreteParameterOutport> discrete;
    discrete.setEnabled(true);
    discrete.setDelayTime(64);
    discrete.connectInport(0, &in.port);
    in.set({{engine::kCarriedOver, true}, {32 * 256, false}});
    discrete.processFunc.call(engine.context());
    const auto* values = discrete.delayedOutput.getBuffer();
    // Only the first event is pinned down, so the count is a lower bound; the change at frame 32
    // may follow it.
    ASSERT_GE(values->count, 1u);
    EXPECT_EQ(values->event<engine::BoolEvent>(0).time, 0);
    EXPECT_TRUE(values->event<engine::BoolEvent>(0).value);
}

TEST_F(DelayCompensationAtomsTest, AudioShiftsByExactlyTheDelayAndIntegersPassThrough)
{
    auto* atom = make<DelayCompensationAtom>(TamsoCommonAtomsModule::instance->delayCompensationAtomClass.get());
    atom->setCompensationDelay(100);
    auto p = makeProcessor<DelayCompensationProcessor>({1}, {1}, atom);
    constexpr uint32_t FRAMES = 256;
    engine.context()->chunkLength = FRAMES;
    AudioSource in(FRAMES, 2);
    p->connectInport(0, &in.port);
    std::vector<float> heard;
    for (uint32_t b = 0; b < 4; ++b) {
        // A ramp that runs on over the blocks, so each sample tells its position: frame 0 is 1 and
        // frame 256 is 257. It starts at 1 to differ from silence, and the second channel is
        // negated so that swapped channels would show.
        in.frames([&](uint32_t i, uint32_t c) { return float(b * FRAMES + i + 1) * (c == 0 ? 1.0f : -1.0f); });
        p->processFunc.call(engine.context());
        const auto* out = static_cast<engine::AudioOutport*>(p->getOutport(0))->resolveAudio();
        for (uint32_t i = 0; i < FRAMES; ++i) {
            // The samples are interleaved and layout is the number of channels, so it serves as
            // the step from frame to frame.
            heard.push_back(out->samples()[std::size_t(out->layout) * i]);
            EXPECT_EQ(out->samples()[std::size_t(out->layout) * i + 1], -heard.back());
        }
    }
    for (uint32_t n = 0; n < heard.size(); ++n) {
        // Sample 100 must be 1, the first one put in, and sample 256 must be 157. A gap or a
        // repeat at a block border would shift the values after it.
        EXPECT_EQ(heard[n], n < 100 ? 0.0f : float(n - 100 + 1)) << n;
    }
    // An input of another channel count than the line is silence, not a read past it.
    AudioSource mono(FRAMES);
    mono.frames([](uint32_t i) { return float(i); });
    p->connectInport(0, &mono.port);
    p->processFunc.call(engine.context());
    const auto* out = static_cast<engine::AudioOutport*>(p->getOutport(0))->resolveAudio();
    // A compressed buffer holds one frame that stands for the whole block, so looking at its first
    // sample is enough to find silence on that channel.
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(out->samples()[0], 0.0f);

    auto integers = makeProcessor<IntDelayCompensationAtomProcessor>({INT_EVENTS}, {INT_EVENTS});
    EventSource<engine::IntEvent> values(INT_EVENTS);
    values.set({{256, 7}});
    // Before anything is connected the outport still resolves to a buffer, an empty one, so a
    // reader needn't handle null.
    EXPECT_EQ(static_cast<const engine::EventBufferBase*>(integers->getOutport(0)->resolveBuffer())->count, 0u);
    integers->connectInport(0, &values.port);
    // The processor is never run. The outport must give the source's own buffer, the same pointer
    // and not a copy.
    const auto* passed = static_cast<const engine::EventBufferBase*>(integers->getOutport(0)->resolveBuffer());
    ASSERT_EQ(passed, values.port.getBuffer());
}

// A placeholder component that keeps its reports instead of sending them.
class KeptReports : public ProcessingDelayPlaceholderComponent {
public:
    // Takes the place of the component's own handling of a reported latency, so the test sees each
    // report in order.
    void setLatencyFromEngine(int32_t frames) override { reports.push_back(frames); }
    std::vector<int32_t> reports;
};

TEST_F(DelayCompensationAtomsTest, APlaceholderReportsEachNewLatencyAndPassesItsSignal)
{
    SmartPtr<KeptReports> component(new KeptReports());
    AudioProcessingDelayPlaceholderComponentNode node(component.get());
    AudioSource audio(256, 2);
    audio.constant(0.5f);
    node.connectInport(0, &audio.port);
    // Without a latency input: no routine, the signal passes.
    node.updateProcessFunc();
    EXPECT_TRUE(node.processFunc.isEmpty());
    EXPECT_EQ(static_cast<engine::AudioOutport*>(node.getOutport(0))->resolveAudio(), audio.port.getBuffer());
    EXPECT_EQ(node.getInputPortType(0), 1u);
    EXPECT_EQ(node.getInputPortType(1), 13u);
    EXPECT_EQ(node.getInputPortType(2), 30u);
    // The type is given for output index 5 too, so it doesn't depend on the index being 0.
    EXPECT_EQ(node.getOutputPortType(5), 1u);

    EventSource<engine::IntEvent> latency(INT_EVENTS);
    node.connectInport(1, &latency.port);
    // Connecting the latency input is enough to give the node a routine; updateProcessFunc isn't
    // called again.
    ASSERT_FALSE(node.processFunc.isEmpty());
    // Seven blocks, of which two lead to a report. The first gives 128, not the earlier 64, and
    // the last gives 0, which is a valid latency. The event with value 32 has a time far beyond
    // any block and is left out, and the empty block reports nothing.
    const std::vector<engine::IntEvent> blocks[] = {
        {{0, 64}, {512, 128}},           // the last one of the block
        {{engine::kCarriedOver, 128}},   // carried over: no new value
        {{0, 70000}},                    // out of range
        {{0, -1}},
        {{0x7FFFFFFF, 32}},
        {},
        {{256, 0}},
    };
    for (const auto& events : blocks) {
        latency.set(events);
        node.processFunc.call(engine.context());
    }
    // The node runs in the processing call and its reports wait in a queue; they are handed to the
    // component here, so the list is read only afterwards.
    manager.processNodeToComponentQueue();
    EXPECT_EQ(component->reports, (std::vector<int32_t>{128, 0}));

    NoteProcessingDelayPlaceholderComponentNode notes(component.get());
    EXPECT_EQ(notes.getInputPortType(0), 12u);
    EXPECT_EQ(notes.getOutputPortType(0), 12u);
    input.set({note(0, 60)});
    notes.connectInport(0, &input.port);
    // The note kind passes its input through unrun as well, with the time and key unchanged.
    EXPECT_EQ(notesOf(notes.getOutport(0)), (Notes{{0, 60}}));
}

} // namespace
} // namespace tmo::common_atoms
