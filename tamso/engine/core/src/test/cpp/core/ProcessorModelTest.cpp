// The processor model: published records, their equality, the change path to the root, readiness of
// dynamic-ports processors, outport capacities and the processor factories.

#include "support/TestEngine.h"
#include "support/TestProcessors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace engine::test {
namespace {

// A processable with several bases: the record must reach the right `this`.
struct OtherBase {
    virtual ~OtherBase() = default;
    int padding[3] = {1, 2, 3};
};
class TwoBases : public OtherBase, public Processable {
public:
    int calls = 0;
    Outport* getOutport(uint) override { return nullptr; }
    void run(const Context*) { ++calls; }
    void other(const Context*) {}
};

TEST(ProcessorModelTest, RecordsAreEqualWhenObjectAndFunctionAre) {
    TwoBases a, b;
    using R = ProcessableAndProcessFunc;
    R run = R::of(&a, &TwoBases::run);
    struct Row {
        R left, right;
        bool equal;
    } rows[] = {
        {R{&a, nullptr}, R{&b, nullptr}, false}, // null functions, different objects
        {R{&a, nullptr}, R{&a, nullptr}, true},
        {R{}, R{}, true},
        {run, R::of(&a, &TwoBases::run), true},
        {run, R::of(&b, &TwoBases::run), false},
        {run, R::of(&a, &TwoBases::other), false},
        {run, R{&a, nullptr}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.equal, row.left == row.right) << &row - rows;

    run.call(nullptr);
    EXPECT_EQ(1, a.calls);
    R{&a, nullptr}.call(nullptr); // a null function is not called
    EXPECT_EQ(1, a.calls);
}

// source -> gain -> sink under a container root, built from port layouts by the factories.
class GraphTest : public ::testing::Test {
protected:
    TestEngine engine{48000, 64};
    PortLayout sourceLayout{ProcessorCreatorSingleton<ConstantSource>::getInstance(), {}, {0}, getOversamplingOneX()};
    PortLayout gainLayout{ProcessorCreatorSingleton<Gain>::getInstance(), {0, 0}, {0}, getOversamplingOneX()};
    PortLayout sinkLayout{ProcessorCreatorSingleton<Sink>::getInstance(), {0}, {}, getOversamplingOneX()};
    std::unique_ptr<Processor> source{sourceLayout.creator->create(&sourceLayout, nullptr)};
    std::unique_ptr<Processor> gainProcessor{gainLayout.creator->create(&gainLayout, nullptr)};
    std::unique_ptr<Processor> sinkProcessor{sinkLayout.creator->create(&sinkLayout, nullptr)};
    Gain& gain = static_cast<Gain&>(*gainProcessor);
    Sink& sink = static_cast<Sink&>(*sinkProcessor);
    Container root;

    void runBlock() { root.processFunc.call(engine.context()); }
};

TEST_F(GraphTest, LastRequiredConnectionMakesGraphRunOnce) {
    root.adopt(source.get());
    root.adopt(&gain);
    root.adopt(&sink);
    EXPECT_TRUE(gain.processFunc.isEmpty()); // not ready: a null record, skipped by the root
    EXPECT_EQ(0, root.invalidations);         // setParent does not tell the new parent
    sink.connectInport(0, gain.getOutport(0));
    runBlock();
    EXPECT_EQ(0.0f, sink.seen.back()); // the gain's silent outport, untouched

    int before = root.invalidations;
    gain.connectInport(0, source->getOutport(0));
    EXPECT_EQ(1, gain.readyCalls);
    EXPECT_EQ(before + 1, root.invalidations);
    runBlock();
    EXPECT_EQ(1.0f, sink.seen.back());

    // Re-connecting the same outport changes nothing; after its buffer was swapped it does.
    EXPECT_FALSE(gain.getInport(0)->connect(source->getOutport(0)));
    gain.connectInport(0, source->getOutport(0));
    EXPECT_EQ(1, gain.connectedCalls);
    Outport* sourceOut = source->getOutport(0);
    AudioBuffer* swapped = AudioBuffer::create(64, 1);
    AudioBuffer::destroy(static_cast<AudioBuffer*>(sourceOut->buffer));
    sourceOut->buffer = swapped;
    gain.connectInport(0, sourceOut);
    EXPECT_EQ(2, gain.connectedCalls);
    EXPECT_EQ(1, gain.readyCalls);
    EXPECT_EQ(before + 1, root.invalidations);
    runBlock();
    EXPECT_EQ(1.0f, sink.seen.back());
}

TEST_F(GraphTest, SuspendAndResumeReachRootOncePerRealChange) {
    root.adopt(source.get());
    root.adopt(&sink);
    sink.connectInport(0, source->getOutport(0));
    int changes = root.invalidations;

    source->updateProcessFunc(); // same choice: nobody is told
    EXPECT_EQ(changes, root.invalidations);

    source->suspended = true;
    source->updateProcessFunc();
    EXPECT_TRUE(source->processFunc.isEmpty());
    EXPECT_EQ(changes + 1, root.invalidations);
    source->updateProcessFunc();
    EXPECT_EQ(changes + 1, root.invalidations);
    static_cast<ConstantSource&>(*source).value = 0.25f;
    runBlock(); // the suspended source is skipped: its output keeps the last contents
    EXPECT_EQ(0.0f, sink.seen.back());

    source->suspended = false;
    source->updateProcessFunc();
    EXPECT_EQ(changes + 2, root.invalidations);
    runBlock();
    EXPECT_EQ(0.25f, sink.seen.back());
}

TEST_F(GraphTest, SetParentStoresChangedChoiceWithoutTellingParent) {
    gain.connectInport(0, source->getOutport(0)); // the choice changed while parentless
    EXPECT_EQ(1, gain.changedCalls);
    gain.processFunc = {}; // as if never published
    gain.setParent(&root);
    EXPECT_EQ(ProcessableAndProcessFunc::of(&gain, &Gain::process), gain.processFunc);
    EXPECT_EQ(0, root.invalidations);
    EXPECT_EQ(2, gain.changedCalls);
    gain.updateProcessFunc(); // unchanged: no notification
    EXPECT_EQ(2, gain.changedCalls);
    EXPECT_EQ(0, root.invalidations);
}

TEST(ProcessorReadinessTest, OnReadyAndOnNotReadyRunOnlyOnChange) {
    TestEngine engine;
    PortLayout sourceLayout{nullptr, {}, {0}, getOversamplingOneX()};
    PortLayout gainLayout{nullptr, {0, 0}, {0}, getOversamplingOneX()};
    ConstantSource source(&sourceLayout, nullptr);
    EXPECT_TRUE(source.ready); // no inports: ready from construction

    // Steps: +n connects inport n, -n disconnects it; expected ready, onReady and onNotReady counts after.
    struct Step {
        int port;
        bool connect;
        bool ready;
        int readyCalls, notReadyCalls;
    };
    const Step steps[] = {
        {1, true, false, 0, 0}, // optional first: nothing
        {0, true, true, 1, 0},  // last required
        {0, true, true, 1, 0},  // same outport again
        {1, false, true, 1, 0}, // optional away: still ready
        {0, false, false, 1, 1},
        {0, false, false, 1, 1},
        {0, true, true, 2, 1},
    };
    Gain gain(&gainLayout, nullptr);
    EXPECT_FALSE(gain.ready);
    for (const Step& step : steps) {
        if (step.connect) {
            gain.connectInport(uint(step.port), source.getOutport(0));
        } else {
            gain.getInport(uint(step.port))->disconnect();
            gain.inportDisconnected(uint(step.port));
        }
        EXPECT_EQ(step.ready, gain.ready) << &step - steps;
        EXPECT_EQ(step.readyCalls, gain.readyCalls) << &step - steps;
        EXPECT_EQ(step.notReadyCalls, gain.notReadyCalls) << &step - steps;
    }
}

class WideOutports : public DynamicPortsProcessor {
public:
    WideOutports(const PortLayout* layout, const ProcessorCreationArgument* argument) { configurePorts(layout, argument); }
    uint getOutportCapacity(uint index, uint capacity) override { return index == 1 ? capacity * 3 : capacity; }
};

TEST(ProcessorCapacityTest, AudioOutportHoldsOneChunkAtProcessorRate) {
    struct Row {
        double rate;
        std::uint32_t block;
        std::uint32_t oversampling;
        std::uint32_t frames;
    } rows[] = {
        {48000, 256, 0, 256}, {48000, 256, 2, 1024}, {48000, 128, 4, 2048},
        {44100, 256, 6, 512},  // the 88.2 kHz family rate
        {96000, 256, 5, 128},  // the base-family rate 48 kHz below the engine rate
        {44099.6, 100, 1, 200}, // the rate rounds to 44,100 first
    };
    for (const Row& row : rows) {
        TestEngine engine(row.rate, row.block);
        PortLayout layout{nullptr, {}, {1, 1, 12}, getOversampling(row.oversampling)};
        WideOutports processor(&layout, nullptr);
        auto* out = static_cast<AudioOutport*>(processor.getOutport(0));
        EXPECT_EQ(row.frames, out->getBuffer()->capacity) << row.rate << " " << row.oversampling;
        EXPECT_EQ(2u, out->getBuffer()->channels);
        EXPECT_EQ(row.frames * 3, static_cast<AudioOutport*>(processor.getOutport(1))->getBuffer()->capacity);
    }
    EXPECT_THROW(getOversampledSampleRate(50000, getOversampling(7)), std::runtime_error);
    Oversampling unknown{9};
    EXPECT_EQ(96000u, getOversampledSampleRate(48000, &unknown));
}

class ThrowingProcessor : public DynamicPortsProcessor {
public:
    ThrowingProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument) {
        configurePorts(layout, argument); // ports exist and are freed by the base when the throw comes
        throw std::runtime_error("refused");
    }
};

TEST(ProcessorFactoryTest, CreatesAlignedDistinctProcessorsPerVoice) {
    TestEngine engine;
    auto* creator = ProcessorCreatorSingleton<Gain>::getInstance();
    EXPECT_EQ(creator, ProcessorCreatorSingleton<Gain>::getInstance());
    PortLayout layout{creator, {0}, {0}, getOversamplingOneX()};
    std::vector<std::unique_ptr<Processor>> voices;
    for (int i = 0; i < 8; ++i) {
        ProcessorCreationArgument argument{8, i};
        voices.emplace_back(layout.creator->create(&layout, &argument));
    }
    for (int i = 0; i < 8; ++i) {
        auto& gain = static_cast<Gain&>(*voices[std::size_t(i)]);
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(&gain) % 64);
        EXPECT_EQ(i, gain.voiceIndex);
        EXPECT_EQ(8, gain.voiceCount);
    }
    EXPECT_NE(voices[0].get(), voices[1].get());

    alignas(64) unsigned char storage[sizeof(Gain)];
    ASSERT_LE(sizeof(Gain), creator->getInstanceSize());
    Processor* inPlace = creator->constructAt(storage, &layout, nullptr);
    EXPECT_EQ(static_cast<void*>(storage), static_cast<void*>(inPlace));
    inPlace->~Processor();

    // The throwing constructor's memory and ports are released (the sanitizer build checks for leaks).
    PortLayout throwing{nullptr, {0, 12}, {0, 12}, getOversamplingOneX()};
    EXPECT_THROW(ProcessorCreatorSingleton<ThrowingProcessor>::getInstance()->create(&throwing, nullptr),
                 std::runtime_error);
    EXPECT_STREQ("engine::test::(anonymous namespace)::ThrowingProcessor",
                 ProcessorCreatorSingleton<ThrowingProcessor>::getInstance()->getTypeName());
}

TEST(PortLayoutTest, KeepsTypesBeyondFourInline) {
    PortTypeList types{0, 1, 2, 3, 8, 9, 10, 11, 12};
    types.push_back(13);
    PortTypeList copy = types;
    ASSERT_EQ(10u, copy.size());
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(PortType(i), copy[i]);
    for (std::uint32_t i = 4; i < 10; ++i)
        EXPECT_EQ(PortType(i + 4), copy[i]);
}

} // namespace
} // namespace engine::test
