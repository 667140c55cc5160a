// The root generic module node on the audio side: wiring components from
// their settings (compatible types, converters kept or deleted, constants,
// voice outports into a plain inport), voices and their ends, sleep after
// the silence timeout and what keeps it away, and "parallel_voices" against
// "straight" over stateful voices on 1, 2 and 8 workers, also with the root
// itself run on a worker by a container's parallel executor.

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/core/ThreadPool.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Oversampling.h"
#include "engine/core/OutportConverter.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/component/AtomNode.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/device/ProxyPortComponentNodes.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/device/SumProcessor.h"
#include "tmo/voice/PolyphonicNoteVoiceNode.h"
#include "engine/core/ProcessorCreator.h"
#include "support/FatalStop.h"
#include <tuple>

namespace tmo::core {
namespace {

// Blocks and outport buffers share this length. The sleep tests count in blocks, so a change here
// moves the block in which a module falls asleep.
constexpr uint32_t FRAMES = 128;

// A component node with ports of chosen types that remembers what it was
// connected to; its outports are real, one per voice when it has voices.
class ProbeNode : public ComponentNode {
public:
    ProbeNode(std::vector<uint32_t> inTypes, std::vector<uint32_t> outTypes, uint32_t voices = 1)
        : ComponentNode(nullptr), inTypes(std::move(inTypes)), outTypes(std::move(outTypes))
    {
        channelCount = voices;
        // The outports lie voice by voice, so port p of voice v is at v * outTypes.size() + p.
        // With two ports, port 1 of voice 3 is entry 7, which is what getVoiceOutport() computes.
        for (uint32_t v = 0; v < voices; ++v) {
            // The parameters have the same names as the members and have been moved from by the
            // initializers above, so the body must read the types through this.
            for (uint32_t type : this->outTypes) {
                outports.emplace_back(engine::Outport::create(engine::PortType(type), FRAMES));
            }
        }
        connected.assign(this->inTypes.size(), std::vector<const engine::Outport*>(voices, nullptr));
    }

    engine::Outport* getOutport(engine::uint port) override { return getVoiceOutport(port, 0); }
    engine::Outport* getVoiceOutport(uint32_t port, uint32_t voice) override
    {
        return outports[std::size_t(voice) * outTypes.size() + port].get();
    }
    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        // A plain connection fills the slots of all voices, so a test can read
        // connected[port][voice] whichever of the two connect methods was called.
        for (auto& slot : connected[port]) {
            slot = outport;
        }
        ++connects;
    }
    void connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport) override
    {
        connected[port][voice] = outport;
        ++connects;
    }
    // A probe with one voice counts as a plain component, and only one with several voices offers
    // voice ports. The wiring test for voices builds both kinds in one module.
    bool hasVoiceInports() const override { return channelCount > 1; }
    bool hasVoiceOutports() const override { return channelCount > 1; }
    uint32_t getInputPortCount() const override { return uint32_t(inTypes.size()); }
    uint32_t getOutputPortCount() const override { return uint32_t(outTypes.size()); }
    uint32_t getInputPortType(uint32_t index) const override { return inTypes[index]; }
    uint32_t getOutputPortType(uint32_t index) const override { return outTypes[index]; }
    const engine::Oversampling* getOutputOversampling() const override { return outRate; }
    // The voice count is fixed by the constructor, which has sized the outports and the connection
    // slots for it. A count set later is ignored, so a plain probe stays plain in a module of
    // several voices.
    void setChannelCount(uint32_t) override {}
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &ProbeNode::run);
    }
    void run(const engine::Context*) { ++runs; }

    void setConnections(std::vector<ComponentSettingsNode::Connection> connections);

    std::vector<uint32_t> inTypes;
    std::vector<uint32_t> outTypes;
    std::vector<std::unique_ptr<engine::Outport>> outports;
    std::vector<std::vector<const engine::Outport*>> connected;
    const engine::Oversampling* outRate = engine::getOversamplingOneX();
    int connects = 0;
    int runs = 0;
};

// Gives `node` settings with one connection per inport, as the model does.
void giveConnections(ComponentNode* node, std::vector<ComponentSettingsNode::Connection> connections)
{
    // The connections travel as a settings message. Tests follow it with connectionsChanged() and
    // a block before they look at what was wired.
    engine::ArgumentsToNode arguments;
    arguments.addSenderPointer(new ComponentSettingsNode(nullptr, false, std::move(connections)));
    node->processMessage(ComponentNode::SETTINGS_NODE_MESSAGE, &arguments);
}

// Defined outside the class because it needs giveConnections(), which is declared only after it.
void ProbeNode::setConnections(std::vector<ComponentSettingsNode::Connection> connections)
{
    giveConnections(this, std::move(connections));
}

// A root that may sleep, built without a model, with `voices` voices.
struct Module {
    explicit Module(uint32_t voices = 1) : node(std::make_unique<DeviceContentsNode>(nullptr, true))
    {
        context.chunkLength = FRAMES;
        context.sampleRate = 48000;
        node->setChannelCount(voices);
        node->activate();
    }
    // Takes ownership of the component and appends it to the root's list of components to execute,
    // so the order of the calls is the order of that list. Answers the same pointer, for the test
    // to keep using.
    ComponentNode* add(ComponentNode* component)
    {
        components.emplace_back(component);
        node->addChildNode(RootGenericModuleNode::COMPONENTS_TO_EXECUTE, component, components.size() - 1);
        return component;
    }
    void connectionsChanged() { node->processMessage(RootGenericModuleNode::CONNECTIONS_CHANGED_MESSAGE, nullptr); }
    // Constant outports for these inport types, as the model sends them.
    void reserve(const std::vector<uint32_t>& types)
    {
        engine::ArgumentsToNode arguments;
        arguments.addPointer(RootGenericModuleNode::makeConstantReserve(types));
        node->processMessage(RootGenericModuleNode::CONSTANT_RESERVE_MESSAGE, &arguments);
    }
    // Converters of these kinds, as the model sends them.
    void reserveConverters(const std::vector<RootGenericModuleNode::ConverterKind>& kinds)
    {
        engine::ArgumentsToNode arguments;
        arguments.addPointer(RootGenericModuleNode::makeConverterReserve(kinds));
        node->processMessage(RootGenericModuleNode::CONVERTER_RESERVE_MESSAGE, &arguments);
    }
    // The function is read from the node anew for each block, because the root replaces it: a
    // sleeping root has an empty one, and some tests go on calling block() then.
    void block() { node->processFunc.call(&context); }

    engine::Context context;
    std::vector<std::unique_ptr<ComponentNode>> components;
    // Declared last and so destroyed first, while the components and the context it works with are
    // still there.
    std::unique_ptr<DeviceContentsNode> node;
};

ComponentSettingsNode::Connection from(ComponentNode* source, int32_t outport = 0)
{
    // With a source the third value, the constant, plays no part.
    return {source, outport, 0.0};
}

ComponentSettingsNode::Connection constant(double value)
{
    // A null source makes the inport read the value instead of an outport.
    return {nullptr, 0, value};
}

// Which outport reaches the inport, by the types on both sides.
TEST(RootGenericModuleNodeTest, WiresCompatibleTypesDirectlyAndConvertsTheRest)
{
    // The engine is created first in each test, so that it is destroyed after the module that was
    // built on it.
    engine::test::TestEngine engine(48000, FRAMES);
    struct Row {
        uint32_t outType;
        uint32_t inType;
        bool direct;
    };
    // Audio type t has 1 << t channels, so types 0 and 1 are mono and stereo and need a converter
    // in both directions. The pair 12 and 0x8004 is listed both ways because compatibility is
    // tested for each direction.
    const Row rows[] = {
        {1, 1, true},          {12, 8, true},         {14, 9, true},          {25, 13, true},
        {0x8004, 12, true},    {12, 0x8004, true},    {0x8004, 0x8008, true}, {0, 1, false},
        {1, 0, false},         {9, 12, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.outType) + " -> " + std::to_string(row.inType));
        Module module;
        auto* source = static_cast<ProbeNode*>(module.add(new ProbeNode({}, {row.outType})));
        auto* target = static_cast<ProbeNode*>(module.add(new ProbeNode({row.inType}, {})));
        target->setConnections({from(source)});
        const RootGenericModuleNode::ConverterKind kind{row.outType, engine::getOversamplingOneX(), row.inType,
                                                        engine::getOversamplingOneX()};
        EXPECT_EQ(RootGenericModuleNode::needsConverter(kind), !row.direct);
        // A converter is offered for the direct rows as well. If the root took it where none is
        // needed, the count below would be 1 instead of 0.
        module.reserveConverters({kind});
        module.connectionsChanged();
        module.block();
        const engine::Outport* wired = target->connected[0][0];
        ASSERT_NE(wired, nullptr);
        // A direct connection hands over the source's own outport, while a converted one hands
        // over another outport that is not null.
        EXPECT_EQ(wired == source->getOutport(0), row.direct);
        EXPECT_EQ(module.node->getConverterCount(), row.direct ? 0u : 1u);
    }
}

// A converter made for a connection is kept while a connection uses it,
// shared by two targets of the same source and type, and deleted with the
// last connection that needed it.
TEST(RootGenericModuleNodeTest, ConvertersAreReusedAndDeletedWhenNoConnectionUsesThem)
{
    engine::test::TestEngine engine(48000, FRAMES);
    Module module;
    auto* source = static_cast<ProbeNode*>(module.add(new ProbeNode({}, {0})));
    auto* first = static_cast<ProbeNode*>(module.add(new ProbeNode({1}, {})));
    auto* second = static_cast<ProbeNode*>(module.add(new ProbeNode({1}, {})));
    first->setConnections({from(source)});
    second->setConnections({from(source)});
    const RootGenericModuleNode::ConverterKind monoToStereo{0, engine::getOversamplingOneX(), 1,
                                                            engine::getOversamplingOneX()};
    // Two converters are reserved though one is enough, so the shared outport below shows that the
    // root chose to share and was not merely short of a second one.
    module.reserveConverters({monoToStereo, monoToStereo});
    module.connectionsChanged();
    module.block();
    ASSERT_EQ(module.node->getConverterCount(), 1u);
    const engine::Outport* converted = first->connected[0][0];
    EXPECT_EQ(second->connected[0][0], converted);

    // Nothing has changed since the last wiring, so this pass must find the same converter again.
    // The pointer is compared below, since a count of 1 alone would also fit a swapped one.
    module.connectionsChanged();
    module.block();
    EXPECT_EQ(module.node->getConverterCount(), 1u);
    EXPECT_EQ(first->connected[0][0], converted) << "rewiring keeps the converter in use";

    // With constants in place of the source, no connection needs the converter any more. It joins
    // the one that was never used, which makes the reserve 2 again.
    first->setConnections({constant(0)});
    second->setConnections({constant(0)});
    module.connectionsChanged();
    module.block();
    EXPECT_EQ(module.node->getConverterCount(), 0u);
    EXPECT_EQ(module.node->getConverterReserveSize(), 2u) << "unused converters go back, none is freed";

    // A converter given back serves a later connection; past the reserve, the
    // inport stays unconnected rather than one being made on this thread.
    auto* twoOutports = static_cast<ProbeNode*>(module.add(new ProbeNode({}, {0, 0})));
    auto* third = static_cast<ProbeNode*>(module.add(new ProbeNode({1}, {})));
    // Three different outports now need a converter and two are in reserve, so nothing can be
    // shared. The first two targets in component order are served, and the third gets null.
    first->setConnections({from(source)});
    second->setConnections({from(twoOutports, 0)});
    third->setConnections({from(twoOutports, 1)});
    module.connectionsChanged();
    module.block();
    EXPECT_NE(first->connected[0][0], nullptr);
    EXPECT_NE(second->connected[0][0], nullptr);
    EXPECT_EQ(third->connected[0][0], nullptr);
    EXPECT_EQ(module.node->getConverterCount(), 2u);
}

// Inports without a source read their constant: audio as one compressed
// frame with the constant flag, integers truncated and booleans as one event
// in force from the block start; other types get nothing.
TEST(RootGenericModuleNodeTest, UnconnectedInportsReadTheirConstant)
{
    engine::test::TestEngine engine(48000, FRAMES);
    Module module;
    // Three audio types, one integer, two booleans and notes. Notes have no constant, so seven
    // types asked for give a reserve of six outports.
    auto* target = static_cast<ProbeNode*>(module.add(new ProbeNode({1, 0, 3, 25, 26, 0x18001, 12}, {})));
    target->setConnections({constant(0.5), constant(-0.25), constant(1.0), constant(7.9), constant(0.25),
                            constant(0.0), constant(1.0)});
    module.reserve(target->inTypes);
    EXPECT_EQ(module.node->getConstantReserveSize(), 6u) << "notes have no constant outport";
    module.connectionsChanged();
    module.block();

    for (uint32_t inport : {0u, 1u, 2u}) {
        SCOPED_TRACE(inport);
        auto* audio = static_cast<const engine::AudioOutport*>(target->connected[inport][0]);
        ASSERT_NE(audio, nullptr);
        const engine::AudioBuffer* buffer = audio->getBuffer();
        EXPECT_TRUE(buffer->isCompressed());
        // The channel count follows from the type: type 1 gives 2 channels, type 0 gives 1 and
        // type 3 gives 8.
        EXPECT_EQ(buffer->channels, 1u << target->inTypes[inport]);
        EXPECT_EQ(buffer->flags & engine::AudioBuffer::kConstantFlag, engine::AudioBuffer::kConstantFlag);
        const float expected = inport == 0 ? 0.5f : inport == 1 ? -0.25f : 1.0f;
        // A compressed buffer holds a single frame for the whole block, so only one sample for
        // each channel may be read here, not FRAMES of them.
        for (uint32_t c = 0; c < buffer->channels; ++c) {
            EXPECT_EQ(buffer->samples()[c], expected);
        }
    }
    // Gives the event buffer of an inport. The cast is valid only for the inports with event
    // types, here 3 to 5.
    auto events = [&](uint32_t inport) {
        return static_cast<const engine::EventOutport*>(target->connected[inport][0])->getBuffer();
    };
    ASSERT_EQ(events(3)->count, 1u);
    // The integer is cut, not rounded: 7.9 becomes 7.
    EXPECT_EQ(events(3)->event<engine::IntEvent>(0).value, 7);
    // The event carries the carried-over time instead of a frame, as its value holds from before
    // the first frame of the block.
    EXPECT_EQ(events(3)->timeAt(0), engine::kCarriedOver);
    ASSERT_EQ(events(4)->count, 1u);
    // A boolean is true for any value but zero, so 0.25 counts as true and is not cut to 0 first.
    EXPECT_TRUE(events(4)->event<engine::BoolEvent>(0).value);
    ASSERT_EQ(events(5)->count, 1u);
    EXPECT_FALSE(events(5)->event<engine::BoolEvent>(0).value);
    EXPECT_EQ(target->connected[6][0], nullptr) << "notes have no constant";
}

// Rewiring takes its constants from the reserves the model sent: the same
// outports again with their new values, and none (null) for an inport the
// reserves have no outport left for; it never makes one.
TEST(RootGenericModuleNodeTest, RewiringReusesReservedConstantsAndNeverMakesOne)
{
    engine::test::TestEngine engine(48000, FRAMES);
    Module module;
    auto* target = static_cast<ProbeNode*>(module.add(new ProbeNode({1, 1, 25}, {})));
    // Only one stereo and one integer constant are reserved for three inports. The first stereo
    // inport takes the one there is, and the second is left with null.
    module.reserve({1, 25});
    target->setConnections({constant(0.5), constant(0.25), constant(3)});
    module.connectionsChanged();
    module.block();
    const engine::Outport* first = target->connected[0][0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(target->connected[1][0], nullptr) << "one stereo constant reserved, two asked for";
    ASSERT_NE(target->connected[2][0], nullptr);

    target->setConnections({constant(-1), constant(0.25), constant(4)});
    module.connectionsChanged();
    module.block();
    // The outport is the same object with a new value, so a rewiring writes into the reserved
    // constants again and does not use them up.
    ASSERT_EQ(target->connected[0][0], first);
    // Sample 1 is the right channel of the compressed stereo frame, so this also shows that the
    // new value reaches more than the first channel.
    EXPECT_EQ(static_cast<const engine::AudioOutport*>(first)->getBuffer()->samples()[1], -1.0f);
    EXPECT_EQ(static_cast<const engine::EventOutport*>(target->connected[2][0])
                  ->getBuffer()
                  ->event<engine::IntEvent>(0)
                  .value,
              4);

    module.reserve({1});
    module.connectionsChanged();
    module.block();
    EXPECT_NE(target->connected[1][0], nullptr) << "a later reserve serves the next rewiring";
    // The second reserve adds to the first, 2 + 1. All three outports are connected by now and are
    // still counted, so the size covers the ones in use too.
    EXPECT_EQ(module.node->getConstantReserveSize(), 3u);
}

// With several voices: a voice inport takes each voice's outport; a plain
// inport takes a plain source, never a voice source; a source that is not
// one of the module's components counts as unconnected.
TEST(RootGenericModuleNodeTest, VoiceOutportsReachOnlyVoiceInports)
{
    engine::test::TestEngine engine(48000, FRAMES);
    Module module(4);
    auto* voiced = static_cast<ProbeNode*>(module.add(new ProbeNode({}, {0}, 4)));
    auto* plain = static_cast<ProbeNode*>(module.add(new ProbeNode({}, {0})));
    auto* voiceTarget = static_cast<ProbeNode*>(module.add(new ProbeNode({0, 0}, {}, 4)));
    auto* plainTarget = static_cast<ProbeNode*>(module.add(new ProbeNode({0, 0, 0}, {})));
    // Never added to the module, so its outport must not be wired even though a connection names
    // it as the source.
    ProbeNode stranger({}, {0});
    voiceTarget->setConnections({from(voiced), from(plain)});
    plainTarget->setConnections({from(voiced), from(plain), from(&stranger)});
    // There is one constant for the inport whose source is the stranger. Had the inport with the
    // voice source taken a constant as well, none would have been left for that one.
    module.reserve({0});
    module.connectionsChanged();
    module.block();

    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(voiceTarget->connected[0][v], voiced->getVoiceOutport(0, v));
        // A plain source has one outport, and each voice of the target reads that same one.
        EXPECT_EQ(voiceTarget->connected[1][v], plain->getOutport(0));
    }
    EXPECT_EQ(plainTarget->connected[0][0], nullptr);
    EXPECT_EQ(plainTarget->connected[1][0], plain->getOutport(0));
    const engine::Outport* unconnected = plainTarget->connected[2][0];
    ASSERT_NE(unconnected, nullptr);
    EXPECT_NE(unconnected, stranger.getOutport(0));
    EXPECT_TRUE(static_cast<const engine::AudioOutport*>(unconnected)->getBuffer()->flags &
                engine::AudioBuffer::kConstantFlag);
}

TEST(RootGenericModuleNodeDeathTest, AnUnknownMessageAndAnAudioToEventConnectionStopTheEngine)
{
    // In this style the child process runs the test binary anew up to the statement instead of
    // going on from a bare fork, which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    engine::test::TestEngine engine(48000, FRAMES);
    QUONTA_EXPECT_FATAL_STOP(
        {
            Module module;
            module.node->processMessage(9, nullptr);
        },
        "bad message id");
    QUONTA_EXPECT_FATAL_STOP(
        {
            Module module;
            auto* source = static_cast<ProbeNode*>(module.add(new ProbeNode({}, {1})));
            auto* target = static_cast<ProbeNode*>(module.add(new ProbeNode({12}, {})));
            target->setConnections({from(source)});
            module.connectionsChanged();
            module.block();
        },
        "cant make a audio<->event connection");
}

// ---- voices and sleep ----

// A component whose output is a constant level the test sets, and which may
// ask to keep the module awake.
class LevelNode : public ComponentNode {
public:
    LevelNode() : ComponentNode(nullptr), outport(FRAMES, 1) {}
    engine::Outport* getOutport(engine::uint) override { return &outport; }
    uint32_t getOutputPortCount() const override { return 1; }
    uint32_t getOutputPortType(uint32_t) const override { return 0; }
    void setChannelCount(uint32_t) override {}
    // The starts and ends are logged in call order, so a test can check both which voices were
    // touched and in which order.
    void activateVoice(engine::uint voice) override { started.push_back(int(voice)); }
    void deactivateVoice(engine::uint voice) override { ended.push_back(int(voice)); }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &LevelNode::run);
    }
    void run(const engine::Context*)
    {
        engine::AudioBuffer* buffer = outport.getBuffer();
        // Layout 0 marks a compressed buffer, so the one sample written next stands for the whole
        // block. The processors further down set the layout to the channel count and then write
        // each frame.
        buffer->layout = 0;
        buffer->samples()[0] = level;
    }
    engine::AudioOutport outport;
    float level = 0.0f;
    std::vector<int> started;
    std::vector<int> ended;
};

// A module whose output is one level node, read through an audio out proxy.
struct SleepyModule : Module {
    explicit SleepyModule(uint32_t voices = 1, double thresholdDb = -96.0) : Module(voices)
    {
        level = static_cast<LevelNode*>(add(new LevelNode()));
        // The proxy is the last component added here, and a later test relies on it when it takes
        // components.back() as the audio proxy.
        ComponentNode* proxy = add(new AudioProxyOutPortComponentNode(nullptr, 0));
        giveConnections(proxy, {from(level)});
        // The second proxy is the one for notes. It stays null here because a module with a notes
        // output does not fall asleep.
        node->setOutputProxies(proxy, nullptr);
        engine::ArgumentsToNode threshold;
        threshold.addDouble(thresholdDb);
        node->processMessage(RootGenericModuleNode::SLEEP_THRESHOLD_MESSAGE, &threshold);
        engine::ArgumentsToNode timeout;
        // The timeout is given in seconds. At 48000 samples per second 0.05 s is 2400 samples.
        timeout.addDouble(0.05);
        node->processMessage(RootGenericModuleNode::SLEEP_TIMEOUT_MESSAGE, &timeout);
        connectionsChanged();
    }
    // Owned by the components list of the base; this is only a typed way to reach it.
    LevelNode* level;
};

// The voice allocator of a polyphonic instrument, the polyphonic note voice
// atom's node, run by the root inside its block from a note stream the test
// writes: note-ons start the lowest free voice (held, its start offset, note
// id, channel and key), note-offs release it (counted from the release
// frame), and an end (here a note stream's "end the voices" event) is only
// requested and applies after its block.
struct Allocator {
    explicit Allocator(Module& module, uint32_t voices) : node(new common_atoms::PolyphonicNoteVoiceNode(nullptr))
    {
        // The ports and the processor are put together by hand and sent as a configuration
        // message. It goes out before the voice count and the settings, which then meet a node
        // that has its processor.
        auto* layout = new engine::PortLayout();
        layout->inportTypes = {12};
        layout->outportTypes = {14, 0, 0, 0, 0, 0, 0, 0, 12, 25, 0, 25};
        layout->oversampling = engine::getOversamplingOneX();
        auto* creator = engine::ProcessorCreatorSingleton<common_atoms::PolyphonicNoteVoiceProcessor>::getInstance();
        layout->creator = creator;
        // One processor serves all voices, so it is created with the full voice count and voice
        // index 0. The test atom further down makes one for each voice instead.
        const engine::ProcessorCreationArgument argument{int32_t(voices), 0};
        engine::ArgumentsToNode configuration;
        configuration.addPointer(layout);
        configuration.addPointer(new std::vector<engine::Processor*>{creator->create(layout, &argument)});
        node->processMessage(AbstractAtomNode::PORT_CONFIGURATION_MESSAGE, &configuration);
        node->setChannelCount(voices);
        // Both settings get the number of voices the node has, so neither of them is narrower than
        // the other.
        for (auto [id, value] : {std::pair{common_atoms::PolyphonicNoteVoiceProcessor::DESIRED_VOICES, voices},
                                 std::pair{common_atoms::PolyphonicNoteVoiceProcessor::SOFT_VOICE_LIMIT, voices}}) {
            engine::ArgumentsToNode setting;
            setting.addInt(int32_t(value));
            node->processMessage(id, &setting);
        }
        module.add(node);
        // The note stream comes from the test and from no component, so it is connected directly
        // and not through connection settings.
        node->connectInport(0, notes.get());
    }
    // The next block's note events: (frame, type, key, note id).
    void send(std::initializer_list<std::tuple<int32_t, int32_t, int32_t, int32_t>> events)
    {
        // The buffer is emptied here and nowhere else in this struct, so events stay in it until
        // the next send(). Call it before each block, or the old events are read again.
        engine::EventBufferBase& buffer = *notes->getBuffer();
        buffer.clear();
        for (auto [frame, type, key, noteId] : events) {
            engine::NoteEvent e{};
            e.time = engine::frameToTime(frame);
            e.type = type;
            e.key = key;
            e.velocity = 0.5f;
            e.stack = 0x100;
            e.noteId = noteId;
            buffer.append(e);
        }
    }

    common_atoms::PolyphonicNoteVoiceNode* node;
    std::unique_ptr<engine::EventOutport> notes{new engine::EventOutport(12, 16)};
};

TEST(RootGenericModuleNodeTest, VoicesStartAndEndThroughTheirStatesAndEndsApplyAfterTheirBlock)
{
    engine::test::TestEngine engine(48000, FRAMES);
    SleepyModule module(4);
    Allocator allocator(module, 4);
    // The allocator joined after the module's constructor had announced its connections, so they
    // are announced once more.
    module.connectionsChanged();
    RootGenericModuleNode& root = *module.node;
    const VoiceStates& states = root.getVoiceStates();
    using engine::NoteEvent;

    allocator.send({{5, NoteEvent::noteOn, 60, 1}, {9, NoteEvent::noteOn, 64, 2}});
    module.block();
    // Two notes in one block take the lowest free voices in order, key 60 voice 0 and key 64 voice
    // 1. The level node has heard of both by the end of that block.
    EXPECT_EQ(module.level->started, (std::vector<int>{0, 1}));
    EXPECT_EQ(states.activeVoices, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(states.current[0], VoiceStates::HELD);
    EXPECT_EQ(states.keys[0], 60);
    EXPECT_EQ(states.keys[1], 64);
    EXPECT_EQ(states.noteIds[1], 2);
    EXPECT_EQ(states.startOffsets[1], -1) << "reset after the block";

    // A release applies at once, counted from its frame; an end requested
    // in the next block lets the voice run that block through and applies
    // after it.
    allocator.send({{10, NoteEvent::noteOff, 60, 1}});
    module.block();
    EXPECT_EQ(states.current[0], VoiceStates::RELEASED);
    // The offset is the release frame negated, so a release at frame 10 gives -10.
    EXPECT_EQ(states.releaseOffsets[0], -10);
    EXPECT_TRUE(states.released.test(0));
    // A released voice still sounds. Only an end, requested below, makes it free and calls
    // deactivateVoice().
    EXPECT_TRUE(module.level->ended.empty());
    allocator.send({{0, NoteEvent::endVoice, 60, 1}});
    module.block();
    EXPECT_EQ(module.level->ended, (std::vector<int>{0}));
    // Only voice 1 is left in the list, and it keeps its index: the voices behind a freed one do
    // not move up.
    EXPECT_EQ(states.activeVoices, (std::vector<uint8_t>{1}));
    EXPECT_EQ(states.current[0], VoiceStates::FREE);

    // A second release of a voice already released changes nothing.
    allocator.send({{3, NoteEvent::noteOff, 64, 2}});
    module.block();
    allocator.send({{20, NoteEvent::noteOff, 64, 2}});
    module.block();
    EXPECT_EQ(states.current[1], VoiceStates::RELEASED);
    // The first release at frame 3 stands. If the second one had counted, this would be -20; the
    // value also shows that the offset is not moved on by later blocks.
    EXPECT_EQ(states.releaseOffsets[1], -3);
}

TEST(RootGenericModuleNodeTest, VoiceCountsAboveTheLimitRunTheLimit)
{
    engine::test::TestEngine engine(48000, FRAMES);
    Module module(200);
    // A module asked for 200 voices gets the maximum, and the voice states and the channel count
    // agree on it.
    EXPECT_EQ(module.node->getVoiceStates().voiceCount(), VoiceStates::MAX_VOICES);
    EXPECT_EQ(module.node->getChannelCount(), VoiceStates::MAX_VOICES);
    // An index past the limit is refused. The answer is FREE, and the list of active voices stays
    // empty.
    EXPECT_EQ(module.node->setVoiceState(200, VoiceStates::HELD), VoiceStates::FREE);
    EXPECT_TRUE(module.node->getVoiceStates().activeVoices.empty());
}

// -96 dB over 0.05 s at 48 kHz in 128-frame blocks: the first silent block
// starts the countdown of 2400 samples, the 19th after it ends it.
TEST(RootGenericModuleNodeTest, FallsAsleepAfterTheSilenceTimeout)
{
    engine::test::TestEngine engine(48000, FRAMES);
    SleepyModule module;
    RootGenericModuleNode& root = *module.node;
    root.forwardToParent();
    EXPECT_EQ(root.getSleepTimeout(), 2400);
    // The threshold is kept as an amplitude: 10 to the power of -96 / 20 is about 1.585e-5.
    EXPECT_NEAR(root.getSleepThreshold(), 1.585e-5f, 1e-8f);

    module.level->level = 0.5f;
    module.block();
    EXPECT_EQ(root.getAwakeState(), RootGenericModuleNode::AWAKE);
    // This is about -100 dB, so the module has to treat a faint signal as silence and not wait for
    // exact zeros.
    module.level->level = 1e-5f; // below the threshold
    module.block();
    EXPECT_EQ(root.getAwakeState(), RootGenericModuleNode::FALLING_ASLEEP);
    // 2400 samples are 18.75 blocks of 128. After these 18 blocks 2304 samples have gone by and 96
    // are left, so only the block after the loop ends the countdown.
    for (int block = 1; block < 19; ++block) {
        module.block();
        ASSERT_EQ(root.getAwakeState(), RootGenericModuleNode::FALLING_ASLEEP) << "block " << block;
    }
    module.block();
    EXPECT_EQ(root.getAwakeState(), RootGenericModuleNode::ASLEEP);
    // Asleep means both: there is no process function left to call, and the node is inactive.
    EXPECT_TRUE(root.processFunc.isEmpty());
    EXPECT_FALSE(root.active);

    // Sound while falling asleep wakes it fully; a wake-up message brings it back from sleep.
    root.processMessage(RootGenericModuleNode::WAKE_UP_MESSAGE, nullptr);
    EXPECT_EQ(root.getAwakeState(), RootGenericModuleNode::AWAKE);
    EXPECT_TRUE(root.active);
    // The level is still the faint one, so this block is silent and can start a new countdown. The
    // loud block after it has to bring the state back to awake.
    module.block();
    module.level->level = 0.5f;
    module.block();
    EXPECT_EQ(root.getAwakeState(), RootGenericModuleNode::AWAKE);
}

TEST(RootGenericModuleNodeTest, KeepAwakeComponentsInputsAndVoicesKeepSleepAway)
{
    engine::test::TestEngine engine(48000, FRAMES);
    // 40 blocks are 5120 samples, more than twice the timeout, so a module that may sleep is
    // asleep by then. The level stays at its initial 0, and blocks after that point call an empty
    // function.
    auto silentBlocks = [](SleepyModule& module, int count) {
        for (int i = 0; i < count; ++i) {
            module.block();
        }
        return module.node->getAwakeState();
    };
    {
        SleepyModule module;
        module.node->forwardToParent();
        module.level->keepsParentAwake = true;
        EXPECT_EQ(silentBlocks(module, 40), RootGenericModuleNode::AWAKE) << "keep-awake component";
    }
    {
        SleepyModule module;
        module.node->forwardToParent();
        // Input 1 stands for the notes. Input 0 is the one that wakes a sleeping module in the
        // last case.
        module.node->setInputActive(1, true);
        EXPECT_EQ(silentBlocks(module, 40), RootGenericModuleNode::AWAKE) << "notes arriving";
    }
    {
        SleepyModule module(2);
        module.node->forwardToParent();
        // The requested state is set along with the current one, so that no wish to free the voice
        // is pending when a block ends.
        module.node->getVoiceStates().requested[1] = VoiceStates::HELD;
        module.node->setVoiceState(1, VoiceStates::HELD);
        EXPECT_EQ(silentBlocks(module, 40), RootGenericModuleNode::AWAKE) << "a held voice";
    }
    {
        SleepyModule module;
        module.node->forwardToParent();
        NotesProxyOutPortComponentNode notes(nullptr, 12);
        // The audio proxy has to be named again, since both proxies are set in one call.
        module.node->setOutputProxies(module.components.back().get(), &notes);
        EXPECT_EQ(silentBlocks(module, 40), RootGenericModuleNode::AWAKE) << "a notes output";
    }
    // Switched off (-160 dB): one voice never sleeps, two still do.
    {
        SleepyModule module(1, -160.0);
        EXPECT_EQ(module.node->getAwakeState(), RootGenericModuleNode::AWAKE) << "woken when switched off";
        EXPECT_EQ(silentBlocks(module, 40), RootGenericModuleNode::AWAKE);
    }
    {
        // None of the two voices is held, so with the threshold switched off their being idle is
        // what lets the module sleep.
        SleepyModule module(2, -160.0);
        module.node->forwardToParent();
        EXPECT_EQ(silentBlocks(module, 40), RootGenericModuleNode::ASLEEP);
    }
    // An input that becomes active wakes a sleeping module.
    {
        SleepyModule module;
        module.node->forwardToParent();
        // The module must really be asleep first; otherwise the awake state below would prove
        // nothing about waking.
        ASSERT_EQ(silentBlocks(module, 40), RootGenericModuleNode::ASLEEP);
        module.node->setInputActive(0, true);
        EXPECT_EQ(module.node->getAwakeState(), RootGenericModuleNode::AWAKE);
        EXPECT_FALSE(module.node->processFunc.isEmpty());
    }
}

// ---- parallel voices ----

// A stateful per-voice oscillator: each voice keeps its own phase, so a
// voice run twice, run on another voice's state or skipped shows.
class OscillatorProcessor final : public engine::DynamicPortsProcessor {
public:
    OscillatorProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
        : increment(0.01f * float(argument != nullptr ? argument->voiceIndex + 1 : 1))
    {
        configurePorts(layout, argument);
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &OscillatorProcessor::run);
    }
    void run(const engine::Context* context)
    {
        engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(outports[0])->getBuffer();
        out->layout = out->channels;
        for (uint32_t f = 0; f < context->chunkLength; ++f) {
            out->samples()[f] = std::sin(phase);
            // The phase runs on from block to block and is never wrapped. A block that is skipped
            // or run twice shifts everything after it, so the error is still there in the last
            // block.
            phase += increment;
        }
    }
    float phase = 0.0f;
    float increment;
};

// A per-voice gain stage that also keeps state (a one-pole smoother).
class SmootherProcessor final : public engine::DynamicPortsProcessor {
public:
    SmootherProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    {
        configurePorts(layout, argument);
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &SmootherProcessor::run);
    }
    void run(const engine::Context* context)
    {
        const engine::AudioBuffer* in = static_cast<engine::AudioInport*>(inports[0])->getBuffer();
        engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(outports[0])->getBuffer();
        out->layout = out->channels;
        for (uint32_t f = 0; f < context->chunkLength; ++f) {
            // A compressed input has only its first sample, which is then used for each frame.
            // From a state of 0, an input of 1 gives states 0.1 and 0.19, and so outputs 0.05 and
            // 0.095.
            state = state * 0.9f + 0.1f * in->samples()[in->isCompressed() ? 0 : f];
            out->samples()[f] = state * 0.5f;
        }
    }
    float state = 0.0f;
};

// An atom node over processors made directly, one per voice.
template <class Processor>
class TestAtomNode : public AbstractAtomNode {
public:
    TestAtomNode(uint32_t voices, engine::PortTypeList inports, engine::PortTypeList outports)
        : AbstractAtomNode(nullptr)
    {
        // The layout is filled before the processors are made, as they are given a pointer to it.
        // It is a member of the node, so it also lasts until the destructor has deleted them.
        testLayout.inportTypes = inports;
        testLayout.outportTypes = outports;
        testLayout.oversampling = engine::getOversamplingOneX();
        channelCount = voices;
        // The flags for several channels and for one processor per voice are set only above one
        // voice. A node with one voice is an ordinary atom.
        flags = ready | (voices > 1 ? multipleChannels | perVoiceProcessors : 0);
        allVoices = false;
        for (uint32_t v = 0; v < voices; ++v) {
            const engine::ProcessorCreationArgument argument{int32_t(voices), int32_t(v)};
            processors.push_back(new Processor(&testLayout, &argument));
            processors.back()->setParent(this);
        }
    }
    ~TestAtomNode() override
    {
        // The processors were made with new in the constructor and are deleted here. The list is
        // emptied as well, so the base destructor that runs next finds none of them.
        for (engine::Processor* processor : processors) {
            delete processor;
        }
        processors.clear();
    }
    uint32_t getInputPortCount() const override { return uint32_t(testLayout.inportTypes.size()); }
    uint32_t getOutputPortCount() const override { return uint32_t(testLayout.outportTypes.size()); }
    uint32_t getInputPortType(uint32_t index) const override { return uint32_t(testLayout.inportTypes[index]); }
    uint32_t getOutputPortType(uint32_t index) const override { return uint32_t(testLayout.outportTypes[index]); }
    void setChannelCount(uint32_t) override {}
    // The constructor has already made the processors, so there is nothing left to build, and the
    // voice count cannot change any more.
    void build() override {}

    engine::PortLayout testLayout;
};

// Sums the voices' signals in voice order into one plain output.
class VoiceMixNode : public ComponentNode {
public:
    explicit VoiceMixNode(uint32_t voices) : ComponentNode(nullptr), inputs(voices, nullptr), outport(FRAMES, 1)
    {
        channelCount = voices;
    }
    engine::Outport* getOutport(engine::uint) override { return &outport; }
    void connectInport(engine::uint, const engine::Outport* source) override
    {
        // A plain source feeds all voices, so each voice that is not free adds the same signal
        // once.
        std::fill(inputs.begin(), inputs.end(), source);
    }
    void connectVoiceInport(uint32_t, uint32_t voice, const engine::Outport* source) override
    {
        inputs[voice] = source;
    }
    bool hasVoiceInports() const override { return true; }
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getOutputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t) const override { return 0; }
    uint32_t getOutputPortType(uint32_t) const override { return 0; }
    void setChannelCount(uint32_t) override {}
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &VoiceMixNode::run);
    }
    void run(const engine::Context* context)
    {
        engine::AudioBuffer* out = outport.getBuffer();
        out->layout = out->channels;
        // The voices are added to what is in the buffer, so it has to start from zero; with no
        // voice sounding the output is then silent.
        std::fill(out->samples(), out->samples() + context->chunkLength, 0.0f);
        for (uint32_t v = 0; v < inputs.size(); ++v) {
            // A free voice is not run, so its outport may still hold an old block and must not be
            // added.
            if (inputs[v] == nullptr || voiceStates->current[v] == VoiceStates::FREE) {
                continue;
            }
            const auto* in = static_cast<const engine::AudioOutport*>(inputs[v])->resolveAudio();
            for (uint32_t f = 0; f < context->chunkLength; ++f) {
                // Reads a sample for each frame and so needs sources that write full blocks, as
                // the smoothers do. The voices are added by index, which keeps the rounding the
                // same for each strategy.
                out->samples()[f] += in->samples()[f];
            }
        }
    }
    std::vector<const engine::Outport*> inputs;
    engine::AudioOutport outport;
};

enum class RootRunsOn { audioThread, executorWorker };

// Oscillators -> smoothers (per voice, `stages` pairs) -> voice mix; every
// voice held. Answers the mix's output over `blocks` blocks. The root runs
// on this thread, or as an entry of a container's parallel executor on a
// worker of the same pool whose helpers its own sections take.
std::vector<float> renderVoices(int32_t strategy, uint32_t voices, uint32_t workers, int blocks, uint32_t stages,
                                uint32_t* sections = nullptr, RootRunsOn runsOn = RootRunsOn::audioThread)
{
    engine::test::TestEngine engine(48000, FRAMES);
    // The pool is put in place before the module exists, so the module never meets another one.
    // The same pool later serves the executor.
    engine.audioPool = std::make_unique<base::core::ThreadPool>(base::core::String("audio"), workers,
                                                                base::core::Thread::ThreadPriority::Normal);
    Module module(voices);
    ComponentNode* previous = nullptr;
    for (uint32_t s = 0; s < stages; ++s) {
        auto* oscillator = module.add(new TestAtomNode<OscillatorProcessor>(voices, {}, {0}));
        auto* stage = module.add(new TestAtomNode<SmootherProcessor>(voices, {0}, {0}));
        // Each stage is a marked run of its own: a plain component between them.
        module.add(new ProbeNode({}, {}));
        // Only the first smoother reads an oscillator; each later one reads the smoother before
        // it, and the other oscillators run unheard. With two stages the signal goes oscillator,
        // smoother, smoother, mix, so a run has to be finished before the next one begins.
        giveConnections(stage, {from(previous != nullptr ? previous : oscillator)});
        previous = stage;
    }
    auto* mix = new VoiceMixNode(voices);
    module.add(mix);
    giveConnections(mix, {from(previous)});
    engine::ArgumentsToNode strategyArgument;
    strategyArgument.addInt(strategy);
    module.node->processMessage(RootGenericModuleNode::PROCESSING_STRATEGY_MESSAGE, &strategyArgument);
    for (uint32_t v = 0; v < voices; ++v) {
        // Requested and current state are both set to held, so the voices sound from the first
        // block to the last without a note stream.
        module.node->getVoiceStates().requested[v] = VoiceStates::HELD;
        module.node->setVoiceState(v, VoiceStates::HELD);
    }
    module.connectionsChanged();
    auto executor = std::make_unique<ParallelComponentExecutor>(*engine.audioPool);
    std::vector<float> rendered;
    for (int b = 0; b < blocks; ++b) {
        if (runsOn == RootRunsOn::executorWorker) {
            // The root is added again for each block, as an entry counts for one execute() only.
            executor->add(module.node.get(), &module.context);
            executor->execute();
        } else {
            module.block();
        }
        // Copied right after the block, because the mix writes the next block into the same
        // buffer.
        const float* samples = mix->outport.getBuffer()->samples();
        rendered.insert(rendered.end(), samples, samples + FRAMES);
    }
    // Read after the last block. The number is that of one block and not a total: two stages give
    // 2 even after 40 blocks.
    if (sections != nullptr) {
        *sections = module.node->getSectionsRun();
    }
    return rendered;
}

TEST(RootGenericModuleNodeTest, ParallelVoicesSoundLikeStraightBitForBit)
{
    const std::vector<float> straight = renderVoices(RootGenericModuleNode::STRAIGHT, 8, 1, 40, 2);
    // Guards against comparing silence with silence. The last sample of the last block must still
    // carry a signal.
    ASSERT_GT(std::abs(straight.back()), 0.0f);
    for (uint32_t workers : {1u, 2u, 8u}) {
        SCOPED_TRACE(workers);
        uint32_t sections = 0;
        const std::vector<float> parallel =
            renderVoices(RootGenericModuleNode::PARALLEL_VOICES, 8, workers, 40, 2, &sections);
        EXPECT_EQ(sections, 2u);
        // Compares the bits and not the values, so even 0.0 against -0.0 would fail.
        EXPECT_EQ(std::memcmp(parallel.data(), straight.data(), straight.size() * sizeof(float)), 0);
        const std::vector<float> onWorker = renderVoices(RootGenericModuleNode::PARALLEL_VOICES, 8, workers, 40, 2,
                                                         nullptr, RootRunsOn::executorWorker);
        EXPECT_EQ(std::memcmp(onWorker.data(), straight.data(), straight.size() * sizeof(float)), 0)
            << "the root on a worker of the executor";
    }
}

TEST(RootGenericModuleNodeTest, ParallelVoicesRunInPlaceForOneVoiceAndBeyondSixteenSections)
{
    // Starts from a number that no run here yields, so the 0 expected below must have been written
    // by the render.
    uint32_t sections = 99;
    const std::vector<float> oneStraight = renderVoices(RootGenericModuleNode::STRAIGHT, 1, 4, 4, 1);
    const std::vector<float> oneParallel = renderVoices(RootGenericModuleNode::PARALLEL_VOICES, 1, 4, 4, 1, &sections);
    EXPECT_EQ(sections, 0u) << "one voice posts nothing";
    EXPECT_EQ(oneParallel, oneStraight);

    // 17 stages make 17 runs, one more than the sections there are. Each stage feeds the next, so
    // the run called in place must also come after the 16 sections, or the sound would differ.
    const std::vector<float> manyStraight = renderVoices(RootGenericModuleNode::STRAIGHT, 3, 4, 4, 17);
    const std::vector<float> manyParallel =
        renderVoices(RootGenericModuleNode::PARALLEL_VOICES, 3, 4, 4, 17, &sections);
    EXPECT_EQ(sections, RootGenericModuleNode::MAX_SECTIONS) << "the 17th run is called in place";
    EXPECT_EQ(std::memcmp(manyParallel.data(), manyStraight.data(), manyStraight.size() * sizeof(float)), 0);
}

// ---- the sum atom's processor ----

TEST(SumProcessorTest, AddsItsConnectedInputsAndIsSilentWithoutAny)
{
    engine::test::TestEngine engine(48000, FRAMES);
    engine::PortLayout layout;
    layout.inportTypes = {1, 1, 1};
    layout.outportTypes = {1};
    layout.oversampling = engine::getOversamplingOneX();
    SumProcessor sum(&layout, nullptr);
    engine::Context context;
    context.chunkLength = FRAMES;
    engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(sum.getOutport(0))->getBuffer();
    // The output is set to a full block beforehand, so the checks below show that the processor
    // itself turned it into a compressed, silent one.
    out->layout = out->channels;
    sum.chooseProcessFunc(nullptr).call(&context);
    EXPECT_TRUE(out->isCompressed());
    EXPECT_TRUE(out->isSilent(FRAMES));

    engine::AudioOutport a(FRAMES, 2);
    engine::AudioOutport b(FRAMES, 2);
    // A compressed stereo frame fills one 32-byte vector: left, right, repeated.
    for (uint32_t lane = 0; lane < 8; ++lane) {
        a.getBuffer()->samples()[lane] = lane % 2 == 0 ? 0.25f : -0.5f;
    }
    // One input is compressed and the other is a full block, so the sum has to spread the single
    // frame of the first over all frames of the second.
    b.getBuffer()->layout = 2;
    for (uint32_t i = 0; i < FRAMES * 2; ++i) {
        b.getBuffer()->samples()[i] = float(i % 2) * 0.125f;
    }
    sum.getInport(0)->connect(&a);
    // Input 1 between the two stays unconnected and has to be passed over.
    sum.getInport(2)->connect(&b);
    // The function is asked for again because the earlier choice was made while no input was
    // connected.
    sum.chooseProcessFunc(nullptr).call(&context);
    ASSERT_FALSE(out->isCompressed());
    // Samples 10 and 11 are left and right of frame 5: 0.25 + 0 and -0.5 + 0.125. These floats are
    // exact, so the comparison can be exact too.
    EXPECT_EQ(out->samples()[10], 0.25f);
    EXPECT_EQ(out->samples()[11], -0.375f);
}

} // namespace
} // namespace tmo::core
