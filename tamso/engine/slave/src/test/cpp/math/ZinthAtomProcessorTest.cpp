// The DSP-language atom's audio side over components whose entry points are
// plain functions of the test: the processors' ports from the port tables,
// what compiled code is handed per block and what is published after it,
// start and stop around deactivation, the oversampled sizes, shared voice
// state, the node's refusal of components for other settings, and event
// outputs that grow past what 16 bits count.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/ThreadAllocations.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ZeroPages.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/PortFixtures.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/math/ZinthAtom.h"
#include "tmo/math/ZinthAtomNode.h"
#include "tmo/math/ZinthAtomProcessor.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "zinth/ComponentInterface.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using zinth::ComponentInterface;

// What the test's "compiled code" saw and does.
struct Calls {
    // These count calls across the whole test, so a test checks them for exact numbers after each
    // step.
    int starts = 0;
    int stops = 0;
    // The elapsed argument of the latest start() call.
    uint32_t lastElapsed = 0;
    // As gain() received it in the latest block: bit 0 set means input 0 came compressed.
    uint64_t lastInputMask = 0;
    const void* lastInput = nullptr;
    // When set, gain() writes only the first 8 floats and reports output 0 as compressed.
    bool compressOutput = false;
    uint32_t eventsToWrite = 0;
    // gain() returns this as it stands; the tests here leave it at 2.
    int32_t status = 2;
};
// The entry points are plain functions, so what they record goes into this one global. SetUp()
// resets it. Nothing synchronizes it, so entry points that run on several threads at once must not
// touch it.
Calls calls;

void construct(void*, void*) {}
void destruct(void*) {}
void start(void*, uint32_t elapsed)
{
    ++calls.starts;
    calls.lastElapsed = elapsed;
}
void stop(void*)
{
    ++calls.stops;
}

// Doubles input 0 into output 0 (stereo, 256 frames), and writes events of
// 8 bytes to event output 0 when there is one, growing it as compiled code does.
int32_t gain(void*, const void* const* in, uint64_t inMask, void* const* out, uint64_t* outMask,
             zinth::EventPortRecord*, zinth::EventPortRecord* eventOut)
{
    calls.lastInputMask = inMask;
    calls.lastInput = in[0];
    const auto* x = static_cast<const float*>(in[0]);
    auto* y = static_cast<float*>(out[0]);
    // 512 floats are 256 frames of 2 channels. With compression on either side, only the first 8
    // floats, 32 bytes, are read and written.
    const int n = (inMask & 1) != 0 || calls.compressOutput ? 8 : 512;
    for (int i = 0; i < n; ++i) {
        y[i] = 2.0f * x[i];
    }
    // Only bit 0 is added, so whatever the caller put in the other bits stays.
    if (calls.compressOutput) {
        *outMask |= 1;
    }
    for (uint32_t e = 0; eventOut != nullptr && e < calls.eventsToWrite; ++e) {
        zinth::EventPortRecord& record = eventOut[0];
        // Room is checked before each write, so an output is grown only once it is full and
        // another event is waiting.
        if (record.count == record.capacity) {
            // A grow that returns storage may still have made no room, so the capacity is compared
            // again. The loop ends at the first refusal, which means a block that overflows asks
            // in vain just once, however many events are left.
            if (record.grow(&record) == nullptr || record.count == record.capacity) {
                break;
            }
        }
        // Each event carries its own number e in its first 4 bytes, which lets a test tell which
        // event stands where. The data pointer is read from the record again for every event,
        // because growing may have changed it.
        std::memcpy(static_cast<uint8_t*>(record.data) + std::size_t(record.count) * record.elementSize, &e, 4);
        ++record.count;
    }
    return calls.status;
}

// One stereo float input and one stereo float output, both at index 0 and both connected. The
// default rate and block size match the fixture's engine, which the node requires at factor 1;
// tests change single fields before they use the descriptor.
SmartPtr<ComponentInterface::Descriptor> descriptor(int32_t rate = 48000, int32_t block = 256)
{
    SmartPtr<ComponentInterface::Descriptor> d(new ComponentInterface::Descriptor());
    d->sampleRate = rate;
    d->blockSize = block;
    d->constructor = &construct;
    d->destructor = &destruct;
    d->start = &start;
    d->stop = &stop;
    d->process = &gain;
    d->instanceSize = 64;
    // The lists of indices, channel counts and sample types run in parallel: position i in each
    // describes the same port.
    d->audioInputIndices = {0};
    d->audioInputChannelCounts = {2};
    d->audioInputIsDouble = {false};
    d->audioOutputIndices = {0};
    d->audioOutputChannelCounts = {2};
    d->audioOutputIsDouble = {false};
    d->isInputConnected = {true};
    d->isOutputConnected = {true};
    return d;
}

class ZinthAtomProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The record is global, so counts and switches from the previous test would otherwise
        // carry over.
        calls = Calls{};
        test::engineModel();
        uint32_t nextId = 1;
        object = test::makeWithRequiredTargets(TamsoCommonAtomsModule::instance->zinthAtomClass.get(), nextId);
        // `object` keeps the atom alive; this is only a typed view of it.
        atom = static_cast<ZinthAtom*>(object.get());
    }
    // The atom's instance of a prototype with `d`, and a processor of it.
    std::unique_ptr<ZinthAtomProcessor, void (*)(ZinthAtomProcessor*)> processorOf(ComponentInterface::Descriptor* d)
    {
        prototype = new ComponentInterface();
        prototype->setDescriptor(d);
        // The atom gets its interface before the processor is created, so that the processor finds
        // an instance to take its voice from.
        atom->sendInterfaceToNode(prototype.get());
        engine::PortLayout layout;
        layout.oversampling = engine::getOversamplingOneX();
        layout.atom = atom;
        // No creation argument here: this is a single processor, not one of a numbered set of
        // voices.
        auto* made = engine::ProcessorCreatorSingleton<ZinthAtomProcessor>::getInstance()->create(&layout, nullptr);
        // run() calls processFunc directly, so it has to be set up before the processor is handed
        // out.
        made->updateProcessFunc();
        return {made, [](ZinthAtomProcessor* p) { delete p; }};
    }
    void run(ZinthAtomProcessor& p)
    {
        p.processFunc.call(engine.context());
        // Moves the sample counter on by one engine block, so that consecutive runs follow each
        // other without a gap. Without it, the elapsed samples checked in the start and stop test
        // would not add up.
        engine.context()->sampleFrame += 256;
    }
    static engine::AudioBuffer& out(ZinthAtomProcessor& p, uint32_t k = 0)
    {
        // The casts are unchecked: k must name an audio output, not an event output.
        return *static_cast<engine::AudioOutport*>(p.getOutport(k))->getBuffer();
    }

    engine::test::TestEngine engine{48000, 256};
    SmartPtr<modrix::core::ModelObject> object;
    ZinthAtom* atom = nullptr;
    SmartPtr<ComponentInterface> prototype;
};

TEST_F(ZinthAtomProcessorTest, InputsOutputsAndTheirCompressionCrossTheCallAsTheMasksSay)
{
    auto p = processorOf(descriptor().get());
    ASSERT_NE(p->getVoiceInstance(), nullptr);
    ASSERT_EQ(p->getNumInports(), 1u);
    ASSERT_EQ(p->getNumOutports(), 1u);
    EXPECT_EQ(out(*p).frameCapacity(), 256u);

    // Unconnected: a compressed silent input.
    run(*p);
    EXPECT_EQ(calls.lastInputMask, 1u);
    EXPECT_EQ(static_cast<const float*>(calls.lastInput)[7], 0.0f);
    EXPECT_FALSE(out(*p).isCompressed());

    engine::test::AudioSource source(2, 256);
    std::vector<float> ramp(512);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = float(i) / 512.0f;
    }
    source.set(ramp);
    p->getInport(0)->connect(source.port.get());
    // Connecting the port is followed by telling the processor, so that the next block takes its
    // samples from the source.
    p->inportConnected(0);
    run(*p);
    EXPECT_EQ(calls.lastInputMask, 0u);
    // The last of the 512 samples is 511/512, doubled to 1.99609375; it is reached only when the
    // whole block is processed.
    EXPECT_FLOAT_EQ(out(*p).samples()[511], 2.0f * 511.0f / 512.0f);
    EXPECT_EQ(out(*p).layout, 2u);

    // Marked compressed by the code: its first frame fills the first 32 bytes.
    calls.compressOutput = true;
    source.constant(0.25f);
    run(*p);
    EXPECT_TRUE(out(*p).isCompressed());
    // Only these 8 floats were written in this block; the rest of the buffer says nothing about
    // it.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out(*p).samples()[i], 0.5f) << i;
    }
}

TEST_F(ZinthAtomProcessorTest, AnOutputTheEntryLeavesUnconnectedKeepsItsState)
{
    SmartPtr<ComponentInterface::Descriptor> d = descriptor();
    d->isOutputConnected = {false};
    auto p = processorOf(d.get());
    // gain() sets the output's mask bit, yet the layout set below must survive, which shows that
    // the bit is ignored for an unconnected output.
    calls.compressOutput = true;
    out(*p).layout = 2;
    run(*p);
    EXPECT_EQ(out(*p).layout, 2u);
}

TEST_F(ZinthAtomProcessorTest, StopAtDeactivationAndStartWithTheSamplesSkipped)
{
    auto p = processorOf(descriptor().get());
    engine.context()->sampleFrame = 1000;
    run(*p);
    EXPECT_EQ(calls.starts, 1);
    EXPECT_EQ(calls.lastElapsed, 1000u) << "a new processor: the low bits of the sample counter";
    // This block begins at 1256, exactly where the first one ended, so the voice is not started
    // again.
    run(*p);
    EXPECT_EQ(calls.starts, 1);
    p->deactivate();
    EXPECT_EQ(calls.stops, 1);
    p->activate();
    // Two blocks from 1000 on ended at 1512. Skipping 768 puts the next one at 2280, and 2280 -
    // 1512 is the elapsed count expected below.
    engine.context()->sampleFrame += 768; // three blocks not processed
    run(*p);
    EXPECT_EQ(calls.stops, 1);
    EXPECT_EQ(calls.starts, 2);
    EXPECT_EQ(calls.lastElapsed, 768u);
}

TEST_F(ZinthAtomProcessorTest, ATwiceOversampledComponentGetsBlocksOfItsOwnRate)
{
    // Compiled for 96 kHz and 512 frames, delivered with factor 2 to an
    // engine at 48 kHz and 256 frames: accepted, with 512-frame outports.
    ZinthAtomNode node(atom);
    prototype = new ComponentInterface();
    SmartPtr<ComponentInterface::Descriptor> d = descriptor(96000, 512);
    prototype->setDescriptor(d.get());
    SmartPtr<ComponentInterface> instance = prototype->createInstance();
    // The factor scales both engine settings: 48000 * 2 = 96000 Hz and 256 * 2 = 512 frames, which
    // is what the component was compiled for.
    EXPECT_TRUE(node.setComponentInterface(instance.get(), 2.0));
    EXPECT_FALSE(node.setComponentInterface(instance.get(), 1.0)) << "not at the engine's own rate";
    engine::PortLayout layout;
    layout.oversampling = engine::getOversampling(1); // 2x
    EXPECT_EQ(engine::defaultOutportCapacity(layout.oversampling), 512u);

    // The atom sends none compiled for other settings: the node keeps nothing.
    atom->sendInterfaceToNode(prototype.get());
    EXPECT_EQ(atom->getCurrentInstance(), nullptr);
    EXPECT_FALSE(atom->getIsEngineReady());
}

TEST_F(ZinthAtomProcessorTest, SharedVoiceStateKeepsTheVoicesOnOneThread)
{
    ZinthAtomNode node(atom);
    EXPECT_TRUE(node.supportsParallelVoices());
    SmartPtr<ComponentInterface::Descriptor> d = descriptor();
    // A size other than zero is the only difference from the default descriptor, and it alone
    // turns parallel voices off.
    d->monoSize = 16;
    prototype = new ComponentInterface();
    prototype->setDescriptor(d.get());
    SmartPtr<ComponentInterface> instance = prototype->createInstance();
    ASSERT_TRUE(node.setComponentInterface(instance.get(), 1.0));
    EXPECT_FALSE(node.supportsParallelVoices());
    // The entry's own parallel flag plays no part.
    d->parallelVoiceProcessing = true;
    EXPECT_FALSE(node.supportsParallelVoices());
}

TEST_F(ZinthAtomProcessorTest, EventOutputsGrowByDoublingToTheLargestCountABufferHolds)
{
    SmartPtr<ComponentInterface::Descriptor> d = descriptor();
    d->eventOutputIndices = {1};
    d->eventOutputEventSizes = {8};
    d->eventOutputIsValue = {false};
    // One flag for each output, audio and event together, so the added event output needs a second
    // one.
    d->isOutputConnected = {true, true};
    auto p = processorOf(d.get());
    auto* events = static_cast<engine::EventOutport*>(p->getOutport(1))->getBuffer();
    ASSERT_NE(events, nullptr);
    // The same processor runs all three sizes, and each block counts its events from zero. 40000
    // is more than a signed 16-bit number holds, 70000 more than an unsigned one.
    for (uint32_t wanted : {100u, 40000u, 70000u}) {
        SCOPED_TRACE(wanted);
        calls.eventsToWrite = wanted;
        // The dropped count is a running total, so only its difference over the block is compared.
        const uint64_t droppedBefore = engine::EventBufferBase::droppedEvents();
        uint64_t mapped = 0;
        const uint64_t allocations = tmo::test::allocationsOnAThreadOfItsOwn([&] {
            // The mapping count belongs to the calling thread, so both readings are taken inside
            // the lambda, on the thread that runs the block.
            const uint64_t before = engine::zeroPageMappingsOnThisThread();
            run(*p);
            mapped = engine::zeroPageMappingsOnThisThread() - before;
        });
        // The output grows in the room its buffer was made with on the model thread.
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(mapped, 0u);
        // Full, it answers the same storage and counts the event the compiled code then drops.
        EXPECT_EQ(engine::EventBufferBase::droppedEvents() - droppedBefore, wanted > ZinthAtomProcessor::MAX_EVENTS ? 1u : 0u);
        const uint32_t expected = std::min(wanted, ZinthAtomProcessor::MAX_EVENTS);
        EXPECT_EQ(events->count, expected);
        EXPECT_GE(events->capacity, expected);
        // The last event written stands where the count says.
        uint32_t last = 0;
        // Events are numbered from 0. With 100 events of 8 bytes, this reads number 99 at byte
        // 792.
        std::memcpy(&last, events->data + std::size_t(expected - 1) * events->elementSize, 4);
        EXPECT_EQ(last, expected - 1);
    }
}

// These replace start() and stop() where voices run in parallel, since those write to the
// unsynchronized global record.
void quietStart(void*, uint32_t) {}
void quietStop(void*) {}

// Eight voices of one compiled component, each doubling an input of its own,
// run side by side on 1, 2 and 8 threads: every voice's blocks equal those
// of the voices run one after another on one thread.
TEST_F(ZinthAtomProcessorTest, VoicesOfOneComponentOnParallelThreadsMatchOneThread)
{
    constexpr uint32_t VOICES = 8;
    constexpr int BLOCKS = 12;
    SmartPtr<ComponentInterface::Descriptor> d = descriptor();
    d->start = &quietStart;
    d->stop = &quietStop;
    d->process = [](void*, const void* const* in, uint64_t, void* const* out, uint64_t*, zinth::EventPortRecord*,
                    zinth::EventPortRecord*) -> int32_t {
        const auto* x = static_cast<const float*>(in[0]);
        auto* y = static_cast<float*>(out[0]);
        // No mask is looked at: every source in this test delivers a full, uncompressed block.
        for (int i = 0; i < 512; ++i) {
            y[i] = 2.0f * x[i];
        }
        return 2;
    };
    prototype = new ComponentInterface();
    prototype->setDescriptor(d.get());
    atom->sendInterfaceToNode(prototype.get());
    engine::PortLayout layout;
    layout.oversampling = engine::getOversamplingOneX();
    layout.atom = atom;

    auto render = [&](uint32_t threads) {
        // Voices and sources are made anew for each thread count, so no state of one render
        // reaches the next.
        std::vector<std::unique_ptr<ZinthAtomProcessor>> voices;
        std::vector<std::unique_ptr<engine::test::AudioSource>> sources;
        for (uint32_t v = 0; v < VOICES; ++v) {
            // The number of voices and this voice's own number, from 0 to 7.
            const engine::ProcessorCreationArgument argument{int32_t(VOICES), int32_t(v)};
            voices.emplace_back(
                engine::ProcessorCreatorSingleton<ZinthAtomProcessor>::getInstance()->create(&layout, &argument));
            voices.back()->updateProcessFunc();
            sources.push_back(std::make_unique<engine::test::AudioSource>(2, 256));
            std::vector<float> ramp(512);
            for (std::size_t i = 0; i < ramp.size(); ++i) {
                // Each voice gets its own slope, so samples that end up in the wrong voice show in
                // the comparison.
                ramp[i] = float(v + 1) * float(i) / 512.0f;
            }
            sources.back()->set(ramp);
            voices.back()->getInport(0)->connect(sources.back()->port.get());
            voices.back()->inportConnected(0);
        }
        // Sized before the threads start and never resized after. Each thread appends only to the
        // vectors of its own voices, so no lock is needed.
        std::vector<std::vector<float>> rendered(VOICES);
        std::vector<std::thread> workers;
        for (uint32_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                // Each thread advances a sample counter of its own. The engine's context is left
                // as it was, so every render starts from the same frame.
                engine::Context context = *engine.context();
                for (int b = 0; b < BLOCKS; ++b) {
                    // Deals the voices out without overlap: with 2 threads, one takes 0, 2, 4, 6
                    // and the other 1, 3, 5, 7.
                    for (uint32_t v = t; v < VOICES; v += threads) {
                        voices[v]->processFunc.call(&context);
                        const float* y = out(*voices[v]).samples();
                        // The block is copied at once, because the voice's next block overwrites
                        // the same buffer.
                        rendered[v].insert(rendered[v].end(), y, y + 512);
                    }
                    context.sampleFrame += 256;
                }
            });
        }
        // The workers use this function's locals by reference, so they must all end before it
        // returns.
        for (std::thread& worker : workers) {
            worker.join();
        }
        return rendered;
    };
    const std::vector<std::vector<float>> reference = render(1);
    // Pins the reference to a known value, 2 * 8 * 511/512 = 15.96875. Otherwise renders that are
    // all silent would match each other and pass.
    ASSERT_EQ(reference[VOICES - 1][511], 2.0f * float(VOICES) * 511.0f / 512.0f);
    for (uint32_t threads : {2u, 8u}) {
        SCOPED_TRACE(threads);
        // Compared bit for bit with no tolerance, since the same arithmetic runs whatever the
        // number of threads.
        EXPECT_EQ(render(threads), reference);
    }
}

} // namespace
} // namespace tmo::common_atoms
