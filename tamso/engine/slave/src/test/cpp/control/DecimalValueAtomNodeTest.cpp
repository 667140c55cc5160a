// The continuous parameter's node, block by block on the test thread: the
// smoothing against a double reference of the follower, sleeping while
// steady, the cases that used to run away (targets far outside the range, an
// upside-down range), modulation, clamping and domain conversion, voices
// under a mask, controller input, automation events with the transport's
// flag history, recording, and the chain's structure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/RelationshipDefinition.h"
#include "support/TestEngine.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/control/DecimalValueProcessor.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/sequencer/FloatAutomationLaneSequencerChain.h"
#include "tmo/core/NumericDomain.h"
#include "tmo/track/TrackNode.h"
#include "tmo/recording/TrackRecorderNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using Event = engine::InterpolatedAutomationEvent<float>;

constexpr uint32_t FRAMES = 64;

void storeRelationship(modrix::core::ModelObject* owner, const char* name, modrix::core::ModelObject* target)
{
    auto* definition = dynamic_cast<modrix::core::RelationshipDefinition*>(
        owner->getClassDefinition()->getMember(base::core::String(name)));
    ASSERT_NE(definition, nullptr) << name;
    definition->storeReadValue(owner, target);
}

// The follower as a plain double loop: the reference the node must match.
std::vector<float> followerReference(double from, double to, double width, double rate, std::size_t frames)
{
    const double coefficient = std::exp(7.0 - std::log(rate)) / width;
    const double minimum = width * double(0.1f) / rate;
    std::vector<float> out;
    double value = from;
    for (std::size_t i = 0; i < frames; ++i) {
        const double d = to - value;
        const double g = d * std::fabs(d) * coefficient;
        value = std::fabs(g) <= minimum ? std::clamp(to, value - minimum, value + minimum) : value + g;
        out.push_back(float(value));
    }
    return out;
}

// A mapping that adds a constant (per voice: its voice's constant).
class AddingMapping : public DeviceModulationMappingNode {
public:
    AddingMapping(float amount, bool voice) : DeviceModulationMappingNode(nullptr), amount(amount)
    {
        perVoice = voice;
        active = true;
    }
    void applyModulation(const engine::Context* context, engine::AudioBuffer& destination) override
    {
        destination.add(amount, context->chunkLength);
    }
    void applyVoiceModulation(const engine::Context* context, uint32_t voice, engine::AudioBuffer& destination) override
    {
        destination.add(amount * float(voice + 1), context->chunkLength);
    }
    float amount;
};

// The node with the voice mask a per-voice module would give it.
class MaskedNode : public DecimalValueAtomNode {
public:
    using DecimalValueAtomNode::DecimalValueAtomNode;
    const std::vector<uint8_t>* getVoiceMask() const override { return mask.empty() ? nullptr : &mask; }
    std::vector<uint8_t> mask;
};

class DecimalValueAtomNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        chunk = base::core::SharedMemory::createWithUniqueName(4096);
        SmartPtr<base::core::SharedMemoryClient> client(new base::core::SharedMemoryClient());
        client->openSharedMemory(chunk->getName(), 4096);
        setSharedMemoryClient(client);
        record = static_cast<uint8_t*>(sharedMemoryClient()->getBase(0));
        const uint64_t header = 8;
        std::memcpy(record, &header, sizeof header);
        record += 8;

        atom = SmartPtr<DecimalValueAtom>(new DecimalValueAtom());
        atom->initRelationships();
        type = SmartPtr<DecimalValueType>(new DecimalValueType());
        type->initRelationships();
        type->setMax(1.0);
        type->setParameterSmoothing(true);
        storeRelationship(atom.get(), "value_type", type.get());
        helper = SmartPtr<EngineSharedMemoryHelper>(new EngineSharedMemoryHelper());
        helper->initRelationships();
        helper->setSharedMemoryId(0);
        storeRelationship(atom.get(), "engine_shared_memory_helper", helper.get());
        atom->setAllowAutomation(true);

        context.sampleRate = 48000;
        context.inverseSampleRate = 1.0 / 48000;
        context.chunkLength = FRAMES;
        context.chunkCount = 1;
    }
    void TearDown() override
    {
        node.reset();
        atom.reset();
        helper.reset();
        type.reset();
        setSharedMemoryClient(nullptr);
    }

    MaskedNode& make(double value)
    {
        node.reset(new MaskedNode(atom.get(), value));
        node->build();
        node->updateProcessFunc();
        return *node;
    }
    // One block as the parent runs it: nothing while the node sleeps.
    std::vector<float> block()
    {
        node->processFunc.call(&context);
        ++context.chunkCount;
        return samples(node->getOutputBuffer());
    }
    static std::vector<float> samples(const engine::AudioBuffer& buffer)
    {
        std::vector<float> out(FRAMES);
        for (uint32_t i = 0; i < FRAMES; ++i) {
            out[i] = buffer.isCompressed() ? buffer.samples()[0] : buffer.samples()[i];
        }
        return out;
    }
    bool asleep() const { return node->processFunc.isEmpty(); }
    void send(uint32_t id, double value)
    {
        engine::ArgumentsToNode arguments;
        arguments.addDouble(value);
        node->processMessage(id, &arguments);
    }
    void sendInt(uint32_t id, int32_t value)
    {
        engine::ArgumentsToNode arguments;
        arguments.addInt(value);
        node->processMessage(id, &arguments);
    }
    float shown() const
    {
        float value;
        std::memcpy(&value, record, 4);
        return value;
    }

    engine::test::TestEngine engine{48000, FRAMES};
    SmartPtr<base::core::SharedMemory> chunk;
    uint8_t* record = nullptr;
    SmartPtr<DecimalValueAtom> atom;
    SmartPtr<DecimalValueType> type;
    SmartPtr<EngineSharedMemoryHelper> helper;
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    engine::Context context;
    std::unique_ptr<MaskedNode> node;
};

TEST_F(DecimalValueAtomNodeTest, FollowsANewValueLikeTheReferenceThenSleeps)
{
    make(0.0);
    EXPECT_EQ(block(), std::vector<float>(FRAMES, 0.0f));
    EXPECT_TRUE(asleep()) << "a steady value costs nothing";

    send(DecimalValueAtomNode::VALUE_MESSAGE, 1.0);
    ASSERT_FALSE(asleep());
    std::vector<float> played;
    for (int i = 0; i < 400 && !asleep(); ++i) {
        const std::vector<float> out = block();
        played.insert(played.end(), out.begin(), out.end());
    }
    EXPECT_TRUE(asleep());
    const std::vector<float> expected = followerReference(0.0, 1.0, 1.0, 48000, played.size());
    ASSERT_EQ(played.size(), expected.size());
    for (std::size_t i = 0; i < played.size(); ++i) {
        ASSERT_EQ(played[i], expected[i]) << "frame " << i;
    }
    const auto settled = std::find(played.begin(), played.end(), 1.0f) - played.begin();
    EXPECT_EQ(settled + 1, 9119) << "frames until the value stands";
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(record[5], 0);
}

TEST_F(DecimalValueAtomNodeTest, JumpsSmoothingOffAndRunawayTargetsStayFinite)
{
    struct Case {
        const char* name;
        double min, max;
        bool smoothing;
        bool activate;
        double target;
        float firstFrame;  // NaN: only finite and inside the range
    };
    const float any = std::nanf("");
    const std::vector<Case> cases = {
        {"a jump after activation", 0, 1, true, true, 0.5, 0.5f},
        {"smoothing off", 0, 1, false, false, 0.5, 0.5f},
        {"100 on 0..1", 0, 1, true, false, 100.0, any},
        {"an upside-down range", 1, 0, true, false, 0.5, any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(0.0);
        send(DecimalValueAtomNode::MIN_MESSAGE, c.min);
        send(DecimalValueAtomNode::MAX_MESSAGE, c.max);
        engine::ArgumentsToNode smoothing;
        smoothing.addBool(c.smoothing);
        node->processMessage(DecimalValueAtomNode::SMOOTHING_MESSAGE, &smoothing);
        block();
        if (c.activate) {
            node->activate();
        }
        send(DecimalValueAtomNode::VALUE_MESSAGE, c.target);
        std::vector<float> out = block();
        if (!std::isnan(c.firstFrame)) {
            EXPECT_EQ(out.front(), c.firstFrame);
            EXPECT_EQ(out.back(), c.firstFrame);
        }
        for (int i = 0; i < 300; ++i) {
            for (float v : out) {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_GE(v, float(std::min(c.min, c.max)));
                ASSERT_LE(v, float(std::max(c.min, c.max)));
            }
            out = block();
        }
        EXPECT_TRUE(std::isfinite(node->smoother.output));
        EXPECT_EQ(node->smoother.output, c.target) << "reached, not run away from";
    }
}

TEST_F(DecimalValueAtomNodeTest, MonoMappingsThenClampThenDecibelsToLinear)
{
    type->setMin(-60);
    type->setMax(6);
    type->setDomain(NumericDomain::decibel);
    type->setEngineDomain(NumericDomain::linear);
    make(-6.0);
    EXPECT_NEAR(node->getOutputBuffer().samples()[0], std::pow(10.0, -6.0 / 20), 1e-5)
        << "built with the converted value";
    helper->setShouldBeUpdatedByEngine(true);
    node->getReadout().shouldUpdate = true;

    AddingMapping first(3, false), second(10, false);
    node->addChildNode(0, &first, 0);
    node->addChildNode(0, &second, 1);
    node->activate();
    std::vector<float> out = block();
    EXPECT_NEAR(out[0], std::pow(10.0, 6.0 / 20), 1e-4) << "-6 + 13 clamped to 6 dB";
    EXPECT_EQ(shown(), 6.0f) << "the readout is clamped and in the value's domain";

    first.amount = -3;
    second.amount = 0;
    out = block();
    EXPECT_NEAR(out[FRAMES - 1], std::pow(10.0, -9.0 / 20), 1e-4);
    EXPECT_EQ(shown(), -9.0f);
    second.active = false;
    first.amount = 100;
    block();
    EXPECT_FALSE(asleep()) << "a modulated value never sleeps";
}

TEST_F(DecimalValueAtomNodeTest, FourVoicesUnderAMask)
{
    type->setMin(-60);
    type->setMax(6);
    type->setDomain(NumericDomain::decibel);
    type->setEngineDomain(NumericDomain::linear);
    make(-6.0);
    // Four voices, made as the atom makes them for a polyphonic context.
    engine::ArgumentsToNode count;
    count.addInt(4);
    node->processMessage(ComponentNode::CHANNEL_COUNT_MESSAGE, &count);
    auto* layout = new engine::PortLayout();
    layout->creator = engine::ProcessorCreatorSingleton<DecimalValueProcessor>::getInstance();
    auto* voices = new std::vector<engine::Processor*>();
    for (int32_t i = 0; i < 4; ++i) {
        const engine::ProcessorCreationArgument position{4, i};
        voices->push_back(layout->creator->create(layout, &position));
    }
    engine::ArgumentsToNode configuration;
    configuration.addPointer(layout);
    configuration.addPointer(voices);
    node->processMessage(AbstractAtomNode::PORT_CONFIGURATION_MESSAGE, &configuration);
    node->mask = {1, 1, 0, 1};
    node->getReadout().shouldUpdate = true;

    AddingMapping perVoice(2, true);
    node->addChildNode(0, &perVoice, 0);
    node->activate();
    block();
    block();
    auto voiceValue = [&](uint32_t voice) {
        auto* outport = static_cast<engine::AudioOutport*>(node->getVoiceOutport(0, voice));
        return static_cast<const engine::AudioBuffer*>(outport->resolveBuffer())->samples()[0];
    };
    // Voice v adds 2 (v + 1) dB: -4, -2, (masked), 2.
    EXPECT_NEAR(voiceValue(0), std::pow(10.0, -4.0 / 20), 1e-4);
    EXPECT_NEAR(voiceValue(1), std::pow(10.0, -2.0 / 20), 1e-4);
    EXPECT_NEAR(voiceValue(3), std::pow(10.0, 2.0 / 20), 1e-4);
    EXPECT_NEAR(shown(), (-4.0 - 2.0 + 2.0) / 3, 1e-5) << "the mean of the enabled voices";
    EXPECT_EQ(node->getOutputBuffer().samples()[0], -6.0f) << "the shared buffer stays in the value's domain";

    // Mapping inactive: the voices read a clamped, converted copy and report 0.
    send(DecimalValueAtomNode::VALUE_MESSAGE, 20.0);
    node->activate();
    perVoice.active = false;
    block();
    EXPECT_NEAR(voiceValue(0), std::pow(10.0, 6.0 / 20), 1e-4) << "clamped to 6 dB, then linear";
    EXPECT_EQ(static_cast<DecimalValueProcessor*>(node->getVoiceProcessors()[0])->getReadoutValue(), 0.0f);
}

TEST_F(DecimalValueAtomNodeTest, ControllerEventsKeepTheLaterValueAtOneTimeAndDropRepeats)
{
    make(0.0);
    engine::EventBufferBase* buffer = engine::EventBufferBase::create(17, 16);
    node->appendControllerEvent(*buffer, 0.25f, 0);
    node->appendControllerEvent(*buffer, 0.5f, 0);
    node->appendControllerEvent(*buffer, 0.5f, 256);
    node->appendControllerEvent(*buffer, 0.75f, 512);
    ASSERT_EQ(buffer->count, 2);
    EXPECT_EQ(buffer->event<Event>(0).value, 0.5f);
    EXPECT_EQ(buffer->event<Event>(1).time, 512);

    node->controllerBuffer = buffer;
    EXPECT_DOUBLE_EQ(node->getNormalizedValue(), 0.75) << "the controller's last value is shown";
    node->flushControllerInput();
    EXPECT_EQ(node->getValue(), 0.75f);
    EXPECT_EQ(node->getAppliedUserValueCount(), 2u);
    EXPECT_EQ(node->controllerBuffer, buffer) << "two events are played at their times";
    manager.processNodeToComponentQueue();
    EXPECT_EQ(atom->getValue(), 0.75) << "report 1 stored the document value";
    node->dropControllerBuffer();
    delete buffer;

    // An empty range: no position in it.
    send(DecimalValueAtomNode::MAX_MESSAGE, 0.0);
    EXPECT_EQ(node->getNormalizedValue(), 0.0);
    EXPECT_EQ(node->smoother.followRate, 1.0);
}

TEST_F(DecimalValueAtomNodeTest, AutomationEventsRampJumpAndFollowTheTransportStart)
{
    make(0.0);
    std::unique_ptr<AutomationLaneSequencerChainBase> chain(node->createAutomationChain());
    node->attachAutomationChain(chain.get());
    sendInt(DecimalValueAtomNode::ALIGNMENT_DELAY_MESSAGE, 10);
    EXPECT_EQ(chain->timeAlignmentDelay, 10);
    auto* lanes = static_cast<FloatAutomationLaneSequencerChain<DecimalValueAtomNode>*>(chain.get());
    for (const FloatAutomationInterpolator& interpolator : lanes->interpolators) {
        EXPECT_EQ(interpolator.timeAlignmentDelay, 10);
    }
    context.advancing = true;
    block();

    // The chain's step, scripted: a ramp of 32 frames to 1 at frame 0.
    engine::EventBufferBase* events = engine::EventBufferBase::create(17, 8);
    auto play = [&](std::initializer_list<Event> list) {
        events->clear();
        for (const Event& event : list) {
            events->append(event);
        }
        node->blockAutomationEvents = events;
        node->wake();
        return block();
    };
    engine::ArgumentsToNode off;
    off.addBool(false);
    node->processMessage(DecimalValueAtomNode::SMOOTHING_MESSAGE, &off);
    std::vector<float> out = play({makeAutomationEvent(0, 1.0f, 1, 32)});
    EXPECT_EQ(out[31], 1.0f) << "smoothing off: the ramp is ignored, the value jumps";
    EXPECT_EQ(out[0], 1.0f);

    engine::ArgumentsToNode on;
    on.addBool(true);
    node->processMessage(DecimalValueAtomNode::SMOOTHING_MESSAGE, &on);
    out = play({makeAutomationEvent(0, 0.0f, 1, 32)});
    EXPECT_GT(out[0], 0.9f) << "a ramp moves the target; the follower chases it";
    EXPECT_LT(out[63], out[0]);

    // The transport started at the aligned frame: the value jumps.
    std::vector<uint8_t> flags(256, 1);
    context.transportFlagHistory = {255, 256, flags.data()};
    flags[255 - (FRAMES + 10 - 1)] = 3;
    out = play({makeAutomationEvent(16 << 8, 0.5f, 1, 0)});
    EXPECT_EQ(out[16], 0.5f);
    // A hostile delay reads inside the ring, wrapping, and a negative one as 0.
    for (int32_t delay : {-5, 1 << 30, INT32_MAX}) {
        sendInt(DecimalValueAtomNode::ALIGNMENT_DELAY_MESSAGE, delay);
        play({makeAutomationEvent(0, 0.25f, 1, 0)});
    }
    // A node that missed a block takes the first event at once.
    context.chunkCount += 3;
    context.transportFlagHistory = {};
    out = play({makeAutomationEvent(0, 0.75f, 1, 0)});
    EXPECT_EQ(out[0], 0.75f);
    // Only the first: a lane starting to play sends a jump and, at the same
    // frame, the ramp from there; the block starts at the jump's value.
    context.chunkCount += 3;
    out = play({makeAutomationEvent(0, 0.0f, 1, 0), makeAutomationEvent(0, 0.5f, 1, int32_t(FRAMES))});
    EXPECT_LT(out[0], 0.05f);
    EXPECT_GT(out[FRAMES - 1], out[0]);
    EXPECT_LT(out[FRAMES - 1], 0.5f);

    node->detachAutomationChain();
    EXPECT_EQ(node->automationChain, nullptr);
    delete events;
}

TEST_F(DecimalValueAtomNodeTest, AFreshChainHasNeutralRelativeLanesAndActivatesThemAll)
{
    make(0.0);
    std::unique_ptr<AutomationLaneSequencerChainBase> chain(node->createAutomationChain());
    auto* lanes = static_cast<FloatAutomationLaneSequencerChain<DecimalValueAtomNode>*>(chain.get());
    EXPECT_EQ(chain->kind, AutomationLaneSequencerChainBase::decimalValue);
    EXPECT_EQ(chain->getTargetNode(), node.get());
    EXPECT_FALSE(lanes->laneProcessors[0]->hasNeutralValue);
    EXPECT_TRUE(lanes->laneProcessors[1]->hasNeutralValue);
    EXPECT_EQ(lanes->laneProcessors[1]->neutralValue, 0.0f);
    EXPECT_TRUE(lanes->laneProcessors[2]->hasNeutralValue);
    EXPECT_EQ(lanes->laneProcessors[2]->neutralValue, 1.0f);
    for (uint32_t lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(lanes->laneProcessors[lane]->getClipInput().outport, chain->getLaneInput(lane));
        EXPECT_EQ(chain->getLaneOutput(lane), lanes->laneProcessors[lane]->getOutputEvents());
    }
    chain->activate();
    EXPECT_TRUE(lanes->laneProcessors[0]->active && lanes->laneProcessors[1]->active &&
                lanes->laneProcessors[2]->active);
    chain->deactivate();
    EXPECT_FALSE(lanes->laneProcessors[0]->active || lanes->laneProcessors[1]->active ||
                 lanes->laneProcessors[2]->active);
    chain->build();
    EXPECT_TRUE(lanes->laneProcessors[2]->hasNeutralValue) << "a second build replaces the lanes";
}

TEST_F(DecimalValueAtomNodeTest, UserValuesFeedTheRecorderByKind)
{
    make(0.0);
    TrackNode track(nullptr);
    TrackRecorderNode recorder(nullptr);
    track.setRecorderNode(&recorder);
    node->setOwnerTrackNode(&track);
    std::unique_ptr<AutomationLaneSequencerChainBase> chain(node->createAutomationChain());
    auto* lanes = static_cast<FloatAutomationLaneSequencerChain<DecimalValueAtomNode>*>(chain.get());
    node->attachAutomationChain(chain.get());
    block();

    // Stopped transport: kind 0; the reported automation value is reset.
    node->reportedAutomationValue = 0.3f;
    node->setUserValue(0.5f, DecimalValueAtomNode::fromUserInterface, 7);
    EXPECT_EQ(node->reportedAutomationValue, DecimalValueAtomNode::UNSET);
    // Playing with the absolute lane active: kind 1, the automation value stays.
    context.advancing = true;
    lanes->interpolators[0].applies = 1;
    node->automationValue = 0.2f;
    node->setUserValue(0.25f, DecimalValueAtomNode::fromUserInterface, 9);
    EXPECT_EQ(node->automationValue, 0.2f);
    EXPECT_EQ(node->getValue(), 0.25f);
    // A preset or controller value records only with a chain; the build never.
    node->setUserValue(1.0f, DecimalValueAtomNode::fromPresetOrController, 11);
    node->setUserValue(0.0f, DecimalValueAtomNode::fromBuild, 0);
    node->setIsManualOverride(true);
    node->setIsManualOverride(false);
    node->processMessage(ValueAtomNode::FINISHED_ADJUSTING_MESSAGE, nullptr);

    struct Expected {
        double value, previous;
        int32_t time;
        uint8_t kind;
    };
    const std::vector<Expected> expected = {
        {0.5, 0.0, 7, 0}, {0.25, 0.2, 9, 1}, {1.0, 0.2, 11, 1}, {0, 0, 0, 4}, {0, 0, 0, 3}};
    ASSERT_EQ(recorder.valueChanges.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(recorder.valueChanges[i].value, expected[i].value, 1e-6);
        EXPECT_NEAR(recorder.valueChanges[i].previousValue, expected[i].previous, 1e-6);
        EXPECT_EQ(recorder.valueChanges[i].time, expected[i].time);
        EXPECT_EQ(recorder.valueChanges[i].kind, expected[i].kind);
        EXPECT_EQ(recorder.valueChanges[i].atom, atom.get());
    }

    // Without "allow_automation" nothing is recorded.
    recorder.valueChanges.clear();
    engine::ArgumentsToNode disallow;
    disallow.addBool(false);
    node->processMessage(ValueAtomNode::ALLOW_AUTOMATION_MESSAGE, &disallow);
    node->setUserValue(0.5f, DecimalValueAtomNode::fromUserInterface, 0);
    EXPECT_TRUE(recorder.valueChanges.empty());
    node->detachAutomationChain();
}

} // namespace
} // namespace tmo::core
