// Modulation on the audio side: a mapping node reading a modulation source
// atom's node (its settings from the model's messages, the auxiliary source,
// the relative delay, the stepped form and the per-voice forms run by
// parallel voices), the source's voice mix, its child links, and what the
// mapping's model object posts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "document/ProjectFixture.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/vector/ModulationMapping.h"
#include "tmo/control/DeviceModulationMapping.h"
#include "tmo/control/DeviceModulationMappingNode.h"
#include "tmo/core/DeviceModulationTransferFunctionType.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/control/ModulationSourceAtomNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/NamedObjects.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using test::Project;

// Every block in these tests is 64 frames long. A relative delay of 32 is therefore half a block,
// and a delayed ramp has to cross a block border to come out right.
constexpr uint32_t FRAMES = 64;

// A modulation source with `voices` voice processors, each fed by an outport
// of the test's; the voices marked in `active` are playing.
class VoicedSource : public ModulationSourceAtomNode {
public:
    // All processors share one static layout, so the pointer each of them receives stays valid
    // whatever the life of a single source. Each voice starts out active.
    explicit VoicedSource(uint32_t voices) : ModulationSourceAtomNode(nullptr)
    {
        static const engine::PortLayout layout{nullptr, engine::PortTypeList{0}, engine::PortTypeList{0}};
        for (uint32_t v = 0; v < voices; ++v) {
            processors.push_back(new ModulationSourceAtomProcessor(&layout, nullptr));
        }
        channelCount = voices;
        active.assign(voices, 1);
    }
    // The mask is handed out by address, so a test changes which voices play by assigning to
    // `active`, with no further call.
    const std::vector<uint8_t>* getVoiceMask() const override { return &active; }
    void feed(uint32_t voice, engine::Outport* outport) { processors[voice]->connectInport(0, outport); }

    std::vector<uint8_t> active;
};

// A mono outport holding one value for the whole block, or a ramp.
struct Signal {
    // The constructor leaves the port holding a constant. A test that needs changing samples calls
    // ramp() afterwards, and set() brings the constant back.
    explicit Signal(float value, uint32_t channels = 1) : port(1024, channels) { set(value); }
    void set(float value)
    {
        // Only the first eight samples are written, so the value stands for the whole block only
        // in the compressed form. That is why the buffer is made silent first and not just
        // overwritten.
        engine::AudioBuffer& buffer = *port.getBuffer();
        buffer.setSilent();
        for (uint32_t i = 0; i < 8; ++i) {
            buffer.samples()[i] = value;
        }
    }
    // Expanded: frame f of the block holds start + f (every channel).
    void ramp(float start)
    {
        engine::AudioBuffer& buffer = *port.getBuffer();
        // Setting the layout to the channel count marks the buffer as expanded, with the channels
        // interleaved. With two channels, frame 32 is at indexes 64 and 65, and both hold start +
        // 32.
        buffer.layout = buffer.channels;
        for (uint32_t f = 0; f < FRAMES; ++f) {
            for (uint32_t c = 0; c < buffer.channels; ++c) {
                buffer.samples()[f * buffer.channels + c] = start + float(f);
            }
        }
    }
    engine::AudioOutport port;
};

// A mono buffer that starts as a constant in compressed form, for a mapping to add to. The mapping
// may leave it compressed or expand it, so tests read it through at().
struct Destination {
    explicit Destination(float value = 0.0f) : buffer(engine::AudioBuffer::create(1024, 1))
    {
        for (uint32_t i = 0; i < 8; ++i) {
            buffer->samples()[i] = value;
        }
    }
    float at(uint32_t frame) const
    {
        // While the buffer is compressed every frame answers with sample 0. Indexing by frame
        // would run past the few samples that are set.
        return buffer->isCompressed() ? buffer->samples()[0] : buffer->samples()[frame];
    }
    engine::AudioBufferPtr buffer;
};

// Stands in for the engine's clock. Each next() moves the same context on by one block and returns
// its address, so a pointer kept from an earlier call also shows the newer position. A test that
// wants the same chunk twice must pass the pointer again without calling next().
struct Blocks {
    Blocks()
    {
        context.chunkLength = FRAMES;
        context.sampleRate = 48000;
    }
    const engine::Context* next()
    {
        context.processedFrames += FRAMES;
        return &context;
    }
    engine::Context context;
};

// The static type of the value picks the overload, and with it the kind of argument the node
// receives. Callers therefore write int32_t(7) or 1.0 on purpose: a bool or int passed for an
// amount would arrive as another kind.
void send(EngineObjectNode& node, uint32_t id, double value)
{
    engine::ArgumentsToNode arguments;
    arguments.addDouble(value);
    node.processMessage(id, &arguments);
}
void send(EngineObjectNode& node, uint32_t id, int32_t value)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(value);
    node.processMessage(id, &arguments);
}
void send(EngineObjectNode& node, uint32_t id, bool value)
{
    engine::ArgumentsToNode arguments;
    arguments.addBool(value);
    node.processMessage(id, &arguments);
}

// A mapping of amount 0.5 from a constant 0.4, with an auxiliary source of 0.5.
struct MappingRig {
    // The settings go in through the constructor, then both links are made, and the mapping is
    // activated last, when it already has its two sources. The mapping is declared after the
    // sources and so is destroyed before them.
    MappingRig() : mapping(nullptr, settings())
    {
        source.feed(0, &value.port);
        auxiliary.feed(0, &scale.port);
        source.addChildNode(ModulationSourceAtomNode::MAPPING_KIND, &mapping, 0);
        auxiliary.addChildNode(ModulationSourceAtomNode::AUXILIARY_MAPPING_KIND, &mapping, 0);
        mapping.activate();
    }
    static DeviceModulationMappingNode::Settings settings()
    {
        DeviceModulationMappingNode::Settings settings;
        settings.amount = 0.5f;
        return settings;
    }
    // Each call takes a new block and a new destination of 1.0, so results never add up over
    // calls. Subtracting the 1.0 leaves just what the mapping added at frame 0.
    float rise()
    {
        Destination destination(1.0f);
        mapping.applyModulation(blocks.next(), *destination.buffer);
        return destination.at(0) - 1.0f;
    }

    Project project{int32_t(FRAMES)};
    Signal value{0.4f};
    Signal scale{0.5f};
    VoicedSource source{1};
    VoicedSource auxiliary{1};
    DeviceModulationMappingNode mapping;
    Blocks blocks;
};

TEST(DeviceModulationMappingNode, AppliesOnlyWhileEnabledAndScalesOnlyWhileTheAuxiliaryIsActive)
{
    struct Row {
        const char* what;
        bool enabled;
        bool auxiliaryActive;
        bool auxiliaryLinked;
        float rise;
    };
    // The expected rises are products of the rig's values: 0.5 · 0.4 · 0.5 = 0.1 with the
    // auxiliary source, and 0.5 · 0.4 = 0.2 without it.
    const Row rows[] = {
        {"scaled by the auxiliary source", true, true, true, 0.1f},
        {"auxiliary inactive", true, false, true, 0.2f},
        {"no auxiliary source", true, true, false, 0.2f},
        {"modulation disabled", false, true, true, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a rig of its own, because the messages and the removed link would
        // otherwise carry over into the next row.
        MappingRig rig;
        send(rig.mapping, DeviceModulationMappingNode::MODULATION_ENABLED_MESSAGE, row.enabled);
        send(rig.mapping, DeviceModulationMappingNode::AUXILIARY_ACTIVE_MESSAGE, row.auxiliaryActive);
        if (!row.auxiliaryLinked) {
            // Here the active flag stays on and only the link goes, so the row shows that a
            // missing auxiliary source counts as a factor of one, not of zero.
            rig.auxiliary.removeChildNode(ModulationSourceAtomNode::AUXILIARY_MAPPING_KIND, &rig.mapping, 0);
        }
        EXPECT_FLOAT_EQ(rig.rise(), row.rise);
    }
}

TEST(DeviceModulationMappingNode, TakesItsValuesFromTheModelAndIgnoresAnAmountThatIsNoNumber)
{
    MappingRig rig;
    send(rig.mapping, DeviceModulationMappingNode::AMOUNT_MESSAGE, 1.0);
    // With the auxiliary source off the rise is simply amount · source, 1.0 · 0.4.
    send(rig.mapping, DeviceModulationMappingNode::AUXILIARY_ACTIVE_MESSAGE, false);
    EXPECT_FLOAT_EQ(rig.rise(), 0.4f);
    // A refused amount must leave the last good one in place. The 1.0 sent above differs from the
    // rig's initial 0.5, so falling back to the settings would show as well.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        send(rig.mapping, DeviceModulationMappingNode::AMOUNT_MESSAGE, bad);
        EXPECT_EQ(rig.mapping.getAmount(), 1.0f);
    }
    // "rectify_neg" of 0.4 adds nothing; an unknown number leaves the buffer alone.
    send(rig.mapping, DeviceModulationMappingNode::TRANSFER_FUNCTION_MESSAGE, int32_t(7));
    // rise() measures against a fresh 1.0, so zero means that nothing was added, not that the
    // buffer was cleared.
    EXPECT_FLOAT_EQ(rig.rise(), 0.0f);
    send(rig.mapping, DeviceModulationMappingNode::TRANSFER_FUNCTION_MESSAGE, int32_t(1));
    EXPECT_FLOAT_EQ(rig.rise(), 0.0f);
    // A hostile delay sizes no line beyond the engine's range.
    for (int32_t delay : {-5, std::numeric_limits<int32_t>::max()}) {
        send(rig.mapping, DeviceModulationMappingNode::RELATIVE_DELAY_MESSAGE, delay);
        EXPECT_EQ(rig.mapping.getRelativeDelay(), clampEngineDelay(delay));
    }
    // The loop ends with the largest integer, so the mapping now holds the upper bound: two
    // seconds at 48000 Hz less one sample, 95999. Reordering the delays in the loop would break
    // this check.
    EXPECT_EQ(rig.mapping.getRelativeDelay(), 2 * 48000 - 1);
    send(rig.mapping, DeviceModulationMappingNode::POLYPHONIC_MESSAGE, true);
    // The polyphonic setting ends up in `perVoice`, the field that tells per-voice mappings from
    // monophonic ones.
    EXPECT_TRUE(rig.mapping.perVoice);
}

TEST(DeviceModulationMappingNode, ARelativeDelayPutsTheSourceThatManySamplesLate)
{
    MappingRig rig;
    // The comparison is of addresses: an undelayed mapping hands on the source's buffer without a
    // copy. This block of 0.4 must also not turn up in the delayed signal checked below.
    EXPECT_EQ(rig.mapping.getSourceBuffer(rig.blocks.next()), rig.value.port.getBuffer())
        << "without a delay the source's own buffer";
    send(rig.mapping, DeviceModulationMappingNode::RELATIVE_DELAY_MESSAGE, int32_t(32));
    std::vector<float> heard;
    for (uint32_t block = 0; block < 3; ++block) {
        // The three ramps join up as 1 to 64, 65 to 128 and 129 to 192, so a sample's value gives
        // its place in the whole stream and any slip at a block border shows.
        rig.value.ramp(float(block * FRAMES) + 1.0f);
        const engine::AudioBuffer* buffer = rig.mapping.getSourceBuffer(rig.blocks.next());
        ASSERT_NE(buffer, nullptr);
        for (uint32_t f = 0; f < FRAMES; ++f) {
            heard.push_back(buffer->isCompressed() ? buffer->samples()[0] : buffer->samples()[f]);
        }
    }
    // The first 32 samples are silence, then the stream starts at 1. Sample 64, the first of the
    // second block, must be 33, which was fed in during the first block, so the delay line has to
    // keep its content between blocks.
    for (uint32_t i = 0; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i], i < 32 ? 0.0f : float(i - 32) + 1.0f) << "sample " << i;
    }
}

TEST(DeviceModulationMappingNode, SteppedAppliesTakeTheLeftChannelOncePerStepOnThreadsWithScratch)
{
    MappingRig rig;
    Signal stereo(0.0f, 2);
    stereo.ramp(0.0f);
    // Feeding voice 0 again replaces the mono constant the rig connected with the stereo ramp.
    rig.source.feed(0, &stereo.port);
    send(rig.mapping, DeviceModulationMappingNode::AUXILIARY_ACTIVE_MESSAGE, false);
    // Scratch memory belongs to a thread. It has to be attached before the stepped call and is
    // detached again below, so that the second half runs on a thread without it.
    engine::ModulationScratch::attachCurrentThread();
    Destination destination;
    // With steps of 32 in a block of 64 frames, two values are written, one for each step, at
    // samples 0 and 1 of the destination.
    rig.mapping.applyModulationDownsampled(rig.blocks.next(), 32, *destination.buffer);
    EXPECT_EQ(destination.at(0), 0.0f);
    // The second step starts at frame 32, which is index 64 of the interleaved ramp and holds 32,
    // giving 16 after the amount. Reading index 32 instead would find frame 16 and give 8.
    EXPECT_EQ(destination.at(1), 0.5f * 32.0f);
    engine::ModulationScratch::detachCurrentThread();

    Destination untouched(0.25f);
    rig.mapping.applyModulationDownsampled(rig.blocks.next(), 32, *untouched.buffer);
    EXPECT_TRUE(untouched.buffer->isCompressed()) << "a thread without scratch applies nothing stepped";
    EXPECT_EQ(untouched.at(0), 0.25f);
}

// Voices apply one mapping at once, each from its own thread, with a mono
// auxiliary source and a relative delay: each reads its own voice and the
// auxiliary source as it is now, and nothing of the mapping changes.
TEST(DeviceModulationMappingNode, ParallelVoicesReadTheMonoAuxiliaryUndelayedAndShareNothing)
{
    Project project{int32_t(FRAMES)};
    constexpr uint32_t VOICES = 4;
    VoicedSource source(VOICES);
    VoicedSource auxiliary(1);
    // The source keeps the address of each signal's port. Holding the signals by pointer keeps
    // those addresses fixed while the vector grows.
    std::vector<std::unique_ptr<Signal>> voices;
    for (uint32_t v = 0; v < VOICES; ++v) {
        voices.push_back(std::make_unique<Signal>(float(v + 1)));
        source.feed(v, &voices.back()->port);
    }
    Signal scale(0.0f);
    // The auxiliary ramp runs from 1 to 64, so its value at a frame is 1 + f. A delay of 32
    // applied to it would show at once at frame 0.
    scale.ramp(1.0f);
    auxiliary.feed(0, &scale.port);
    DeviceModulationMappingNode::Settings settings;
    settings.amount = 1.0f;
    settings.polyphonic = true;
    settings.relativeDelay = 32;
    DeviceModulationMappingNode mapping(nullptr, settings);
    source.addChildNode(ModulationSourceAtomNode::MAPPING_KIND, &mapping, 0);
    auxiliary.addChildNode(ModulationSourceAtomNode::AUXILIARY_MAPPING_KIND, &mapping, 0);
    mapping.activate();
    Blocks blocks;
    // The context is advanced once, before the threads start, and they all only read it. Calling
    // next() inside a thread would write to shared state.
    const engine::Context* context = blocks.next();

    // The vector has its full size before any thread runs, and each thread writes to its own
    // element only, so no lock is needed.
    std::vector<Destination> destinations(VOICES);
    std::vector<std::thread> threads;
    for (uint32_t v = 0; v < VOICES; ++v) {
        // The voice number is captured by value because the loop goes on changing `v` while the
        // threads run.
        threads.emplace_back([&, v] {
            for (int round = 0; round < 50; ++round) {
                // A new destination in each round keeps the rounds from adding up. What is checked
                // after the join is the result of the last round alone.
                destinations[v] = Destination();
                mapping.applyVoiceModulation(context, v, *destinations[v].buffer);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (uint32_t v = 0; v < VOICES; ++v) {
        for (uint32_t f : {0u, 31u, 32u, 63u}) {
            // Voice v holds v + 1, so voice 2 at frame 31 gives 3 · 32 = 96. Frames 31 and 32 lie
            // on either side of the relative delay, where a delayed auxiliary source would jump.
            EXPECT_EQ(destinations[v].at(f), float(v + 1) * (1.0f + float(f))) << "voice " << v << " frame " << f;
        }
    }
}

TEST(ModulationSourceAtomNode, MixesItsActiveVoicesOncePerChunk)
{
    Project project{int32_t(FRAMES)};
    struct Row {
        std::vector<uint8_t> active;
        float mix;
    };
    // The voices hold 0, 2, 4 and 6, and the mix is the mean of the active ones, not their sum: (2
    // + 6) / 2 = 4 in the first row, 2 for a single voice, and 0 when none plays.
    for (const Row& row : {Row{{0, 1, 0, 1}, 4.0f}, Row{{0, 1, 0, 0}, 2.0f}, Row{{0, 0, 0, 0}, 0.0f}}) {
        VoicedSource source(4);
        std::vector<std::unique_ptr<Signal>> voices;
        for (uint32_t v = 0; v < 4; ++v) {
            voices.push_back(std::make_unique<Signal>(float(2 * v)));
            source.feed(v, &voices.back()->port);
        }
        source.active = row.active;
        Blocks blocks;
        const engine::Context* context = blocks.next();
        source.updateVoiceMix(context);
        // With several voices, outport 0 is the mix itself. A source of one voice answers with the
        // port that feeds it, as the next test shows.
        EXPECT_EQ(source.getOutport(0), &source.getVoiceMixOutport());
        EXPECT_EQ(source.getVoiceMixOutport().getBuffer()->samples()[0], row.mix);
        // Read again in the same chunk: the mix is not made anew.
        voices[1]->set(100.0f);
        // The same context is passed on purpose. A fresh mix would now be (100 + 6) / 2 = 53 in
        // the first row and 100 in the second; in the third row it is zero either way.
        source.updateVoiceMix(context);
        EXPECT_EQ(source.getVoiceMixOutport().getBuffer()->samples()[0], row.mix);
        EXPECT_TRUE(source.getVoiceMixOutport().getBuffer()->isCompressed());
    }
}

TEST(ModulationSourceAtomNode, AMonophonicSourceAnswersWhatFeedsItAndLinksItsMappings)
{
    Project project{int32_t(FRAMES)};
    VoicedSource source(1);
    Signal value(0.75f);
    // An unconnected source still answers with an outport, a shared silent one of one channel, so
    // a reader needs no null check here.
    EXPECT_EQ(source.getOutport(0), engine::AudioOutport::getZeroOutport(1)) << "nothing feeds it yet";
    source.feed(0, &value.port);
    EXPECT_EQ(source.getOutport(0), &value.port);

    DeviceModulationMappingNode plain(nullptr);
    DeviceModulationMappingNode scaled(nullptr);
    source.addChildNode(ModulationSourceAtomNode::MAPPING_KIND, &plain, 0);
    source.addChildNode(ModulationSourceAtomNode::AUXILIARY_MAPPING_KIND, &scaled, 0);
    EXPECT_EQ(plain.sourceNode, &source);
    EXPECT_EQ(scaled.auxiliarySourceNode, &source);
    source.removeChildNode(ModulationSourceAtomNode::MAPPING_KIND, &plain, 0);
    source.removeChildNode(ModulationSourceAtomNode::AUXILIARY_MAPPING_KIND, &scaled, 0);
    // The two kinds of link differ: removing a mapping leaves its `sourceNode` set, while removing
    // an auxiliary mapping clears its pointer at once.
    EXPECT_EQ(plain.sourceNode, &source) << "a mapping keeps reading its source until it gets another";
    EXPECT_EQ(scaled.auxiliarySourceNode, nullptr);
    // The source's own list is empty although `plain` still points at it, so the list and the back
    // link must not be taken for the same thing.
    EXPECT_EQ(source.getMappings().size(), 0u);
    source.addChildNode(ModulationSourceAtomNode::AUXILIARY_MAPPING_KIND, &scaled, 0);
    source.clearChildNodes(ModulationSourceAtomNode::AUXILIARY_MAPPING_KIND);
    EXPECT_EQ(scaled.auxiliarySourceNode, nullptr);
}

// A mapping removed from its source still reads it: whichever of the two goes
// first, the other stops naming it (under ASan a stale link is a read of
// freed memory), and a mapping that moved on keeps its new source.
TEST(ModulationSourceAtomNode, EitherEndOfAMappingRemovedFromItsSourceGoingUnlinksTheOther)
{
    Project project{int32_t(FRAMES)};
    // Held by pointer so that the test can destroy this source while the mappings still live.
    auto first = std::make_unique<VoicedSource>(1);
    VoicedSource second(1);
    DeviceModulationMappingNode stays(nullptr);
    DeviceModulationMappingNode moves(nullptr);
    for (DeviceModulationMappingNode* mapping : {&stays, &moves}) {
        // Both mappings are inserted at index 0, so the second pushes the first back and the order
        // becomes `moves`, `stays`. That is why `stays` is removed at index 1 below.
        first->addChildNode(ModulationSourceAtomNode::MAPPING_KIND, mapping, 0);
    }
    first->removeChildNode(ModulationSourceAtomNode::MAPPING_KIND, &stays, 1);
    first->clearChildNodes(ModulationSourceAtomNode::MAPPING_KIND);
    // At this point `moves` is out of the first source's list but still names it. Adding it here
    // replaces that link, so the first source must leave it alone when it goes.
    second.addChildNode(ModulationSourceAtomNode::MAPPING_KIND, &moves, 0);
    ASSERT_EQ(stays.sourceNode, first.get());
    first.reset();
    EXPECT_EQ(stays.sourceNode, nullptr);
    EXPECT_EQ(moves.sourceNode, &second);

    auto going = std::make_unique<DeviceModulationMappingNode>(nullptr);
    second.addChildNode(ModulationSourceAtomNode::MAPPING_KIND, going.get(), 1);
    second.removeChildNode(ModulationSourceAtomNode::MAPPING_KIND, going.get(), 1);
    // The mapping is no longer in the source's list, yet it still points at the source. Detaching
    // has to undo that link before the mapping is freed.
    going->onDetach(); // its delete record
    EXPECT_EQ(going->sourceNode, nullptr);
    going.reset();
    EXPECT_EQ(second.getMappings().size(), 1u);
}

// What the mapping's setters post: every call with its value, but never an
// amount that is no finite number, which is not stored either.
TEST(DeviceModulationMapping, PostsEveryChangeButAnAmountThatIsNoNumber)
{
    tmo::test::engineModel();
    tmo::test::NamedObjects objects;
    auto* mapping = objects.add<DeviceModulationMapping>("mapping", true);
    tmo::test::RecordingNodeManager manager;
    {
        // The manager is active only inside this scope, which holds just the setter calls. The
        // records are read after it has ended.
        tmo::test::ActiveNodeManager active(manager);
        mapping->setAmount(0.5);
        // The same amount again is still posted, so the list below has two equal records for it.
        mapping->setAmount(0.5);
        mapping->setAmount(std::numeric_limits<double>::quiet_NaN());
        mapping->setAmount(-std::numeric_limits<double>::infinity());
        mapping->setTransferFunction(DeviceModulationTransferFunctionType::rectify_pos);
        mapping->setRelativeDelay(32);
    }
    // Neither the NaN nor the infinity replaced the stored value.
    EXPECT_EQ(mapping->getAmount(), 0.5);
    // Each record shows the message number, then the kind and value of its argument: kind 5 for
    // the amount's double, kind 1 for integers. The transfer function goes out as its number, here
    // 6, and the delay as 32.
    EXPECT_EQ(objects.describe(manager.records),
              (std::vector<std::string>{"message mapping 0 5:0.500000", "message mapping 0 5:0.500000", "message mapping 1 1:6",
                                        "message mapping 3 1:32"}));
}

} // namespace
} // namespace tmo::core
