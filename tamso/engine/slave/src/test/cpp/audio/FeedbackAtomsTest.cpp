// The feedback atoms' nodes on a test engine's context: the one-block path
// with the out node running first, a constant passed on as one frame, the
// latency announcements, the buffers of polyphonic voices, and the shapes
// and pairings that feed nothing back.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/RelationshipDefinition.h"
#include "support/TestEngine.h"
#include "tmo/audio/FeedbackAtom.h"
#include "tmo/audio/FeedbackNodes.h"
#include "tmo/audio/FeedbackOutAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;

// Block length of the engine in these tests. The feedback path delays by exactly this much: what
// enters at frame 37 of one block leaves at frame 37 of the next.
constexpr std::uint32_t FRAMES = 128;
constexpr engine::PortType MONO = 0, STEREO = 1, INT_VALUES = 25;

// A port that reports the engine type it was given, so a test can choose the shape of an atom's
// ports freely.
class TestPort : public core::AudioPort {
public:
    explicit TestPort(engine::PortType type) : type(type) {}
    engine::PortType getEnginePortType() const override { return type; }

private:
    engine::PortType type;
};

// A device's root module with a voice count of its own.
class VoicesModule : public core::DeviceContents {
public:
    explicit VoicesModule(int32_t voices) : voices(voices) {}
    int32_t getVoiceCount() const override { return voices; }
    // Sets the component's side of the parent link, through which it belongs to this module and
    // its voice count. The component is not inserted into the member itself.
    void adopt(modrix::core::ModelObject& component) { component.setParentLink(&inPortsMember()); }

private:
    int32_t voices;
};

// The new object goes into a smart pointer before its relationships are set up, so it is already
// owned when initRelationships runs on it.
template <class T, class... Args>
SmartPtr<T> make(Args... args)
{
    SmartPtr<T> object(new T(args...));
    object->initRelationships();
    return object;
}

// A feedback atom of `in` with its out atom of an audio outport `out` and an
// integer one, `voices` voices when above 1.
struct Pair {
    // Sets up everything a node depends on, but makes no node, so a test can still change the
    // channel count before it calls node(). Out port 0 carries the audio and out port 1 the
    // latency. With paired false the two atoms do not know each other.
    Pair(engine::PortType in, engine::PortType out, int32_t voiceCount = 1, bool paired = true)
    {
        // Has to come first: the module instances used further down belong to the model this call
        // provides.
        test::engineModel();
        module = make<VoicesModule>(voiceCount);
        feedback = make<FeedbackAtom>();
        outAtom = make<FeedbackOutAtom>();
        module->adopt(*feedback);
        feedback->setChannelCount(core::ChannelCount::mono);
        feedback->insertIntoInPorts(port(in), 0);
        outAtom->insertIntoOutPorts(port(out), 0);
        outAtom->insertIntoOutPorts(port(INT_VALUES), 1);
        if (paired) {
            TamsoCommonAtomsModule::instance->feedbackAtomClass->feedbackOutDefinition->storeReadValue(feedback.get(),
                                                                                                      outAtom.get());
        }
        if (voiceCount > 1) {
            polyphonic(*feedback);
            polyphonic(*outAtom);
        }
    }
    ~Pair()
    {
        // The out node of a pair is embedded in the feedback node and goes with it. If no node was
        // made, takeNode gives null and delete does nothing. An out node made without a pair is
        // not covered here, so the test that makes one must delete it.
        delete static_cast<core::EngineObject*>(feedback.get())->takeNode();
        for (const SmartPtr<core::ComponentSettings>& s : settings) {
            delete s->getNode();
        }
    }
    core::Port* port(engine::PortType type)
    {
        // The pair keeps a reference to every port it makes. The returned pointer stays good when
        // the vector grows, because the port itself does not move.
        ports.push_back(make<TestPort>(type));
        return ports.back().get();
    }
    // Gives the component settings that mark it as polyphonic. The settings are kept in the pair,
    // which also deletes their nodes at the end.
    void polyphonic(core::Component& component)
    {
        settings.push_back(make<core::ComponentSettings>());
        settings.back()->setIsEffectivelyPolyphonic(true);
        core::TamsoCoreModule::instance->componentClass->settingsDefinition->storeReadValue(&component,
                                                                                            settings.back().get());
    }
    // Makes the feedback node, which stays with the atom until takeNode is called on it.
    FeedbackAtomNode* node() { return feedback->createNode<FeedbackAtomNode>(); }

    SmartPtr<VoicesModule> module;
    SmartPtr<FeedbackAtom> feedback;
    SmartPtr<FeedbackOutAtom> outAtom;
    std::vector<SmartPtr<TestPort>> ports;
    std::vector<SmartPtr<core::ComponentSettings>> settings;
};

// The cast is not checked, so the port must be an audio outport: index 0 of an out node, or 2 * v
// for voice v.
const engine::AudioBuffer* audioOf(engine::Outport* port)
{
    return static_cast<engine::AudioOutport*>(port)->getBuffer();
}

// Also an unchecked cast, meant for the integer outport: index 1 of an out node, or 2 * v + 1 for
// voice v.
const engine::EventBufferBase* eventsOf(engine::Outport* port)
{
    return static_cast<engine::EventOutport*>(port)->getBuffer();
}

class FeedbackAtomsTest : public ::testing::Test {
protected:
    engine::test::TestEngine engine{48000, FRAMES};
};

TEST_F(FeedbackAtomsTest, AnImpulseLeavesTheOutAtomAtTheSameFrameOfTheNextBlock)
{
    Pair pair(MONO, MONO);
    FeedbackAtomNode* node = pair.node();
    ASSERT_NE(node, nullptr);
    FeedbackOutNode* out = node->getOutNode();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(pair.outAtom->getNode(), out) << "the embedded node is the out atom's";
    EXPECT_EQ(pair.outAtom->createNode<FeedbackOutNode>(), out);
    test::AudioSource input(FRAMES);
    node->connectInport(0, &input.port);
    node->updateProcessFunc();
    out->updateProcessFunc();
    ASSERT_FALSE(node->processFunc.isEmpty());
    ASSERT_FALSE(out->processFunc.isEmpty());
    std::vector<float> heard;
    for (int block = 0; block < 4; ++block) {
        input.frames([&](std::uint32_t i) { return block == 1 && i == 37 ? 1.0f : 0.0f; });
        // Running the out node first makes the delay a full block: it delivers what the feedback
        // node recorded in the previous round. In the opposite order the signal would come through
        // in the same round, as the constant at the end of this test does.
        out->processFunc.call(engine.context()); // the source first
        node->processFunc.call(engine.context());
        const engine::AudioBuffer* y = audioOf(out->getOutport(0));
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            heard.push_back(test::sampleAt(y, i));
        }
    }
    for (std::size_t n = 0; n < heard.size(); ++n) {
        // The impulse enters in block 1 at frame 37, sample 165 of the input, and must be heard at
        // sample 2 * 128 + 37 = 293 and nowhere else.
        ASSERT_EQ(heard[n], n == 2 * FRAMES + 37 ? 1.0f : 0.0f) << n;
    }
    // A constant stays constant, its frame over the first 32 bytes.
    input.constant(0.25f);
    node->processFunc.call(engine.context());
    out->processFunc.call(engine.context());
    const engine::AudioBuffer* y = audioOf(out->getOutport(0));
    // Layout 0 marks a constant buffer. Its value fills the first eight floats, the 32 bytes, and
    // the rest of the block need not be looked at.
    EXPECT_EQ(y->layout, 0u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(y->samples()[k], 0.25f) << k;
    }
}

TEST_F(FeedbackAtomsTest, TheLatencyIsAnnouncedOnceAfterTheNodeIsMadeAndAfterEachChange)
{
    Pair pair(MONO, MONO);
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    FeedbackOutNode* out = pair.node()->getOutNode();
    // Passes the atom's messages straight to the out node, so a new latency has arrived by the
    // time the setter returns.
    manager.inspect = [&](uint32_t id, const engine::Arguments& arguments) { out->processMessage(id, &arguments); };
    out->updateProcessFunc();
    // Runs the out node for one block and lists the events of its integer outport as pairs of time
    // and value. The feedback node is not needed for this and is not run.
    auto run = [&] {
        out->processFunc.call(engine.context());
        const engine::EventBufferBase* e = eventsOf(out->getOutport(1));
        std::vector<std::pair<std::int32_t, std::int32_t>> seen;
        for (std::uint32_t k = 0; k < e->count; ++k) {
            seen.emplace_back(e->timeAt(k), e->event<engine::IntEvent>(k).value);
        }
        return seen;
    };
    using Seen = std::vector<std::pair<std::int32_t, std::int32_t>>;
    EXPECT_EQ(run(), (Seen{{0, 0}}));
    EXPECT_EQ(run(), (Seen{{engine::kCarriedOver, 0}})) << "in between, the value is the state";
    pair.outAtom->setReportedLatency(64);
    // The old value comes first as carried-over state, then the new one as an event at frame 0.
    // One block later the new value is itself the carried-over state.
    EXPECT_EQ(run(), (Seen{{engine::kCarriedOver, 0}, {0, 64}}));
    EXPECT_EQ(run(), (Seen{{engine::kCarriedOver, 64}}));
    pair.outAtom->setReportedLatency(64); // unchanged: announced all the same
    EXPECT_EQ(run(), (Seen{{engine::kCarriedOver, 64}, {0, 64}}));
}

TEST_F(FeedbackAtomsTest, EachOfEightVoicesFeedsItsOwnBuffer)
{
    Pair pair(MONO, MONO, 8);
    FeedbackAtomNode* node = pair.node();
    FeedbackOutNode* out = node->getOutNode();
    EXPECT_EQ(node->voiceCount, 8);
    EXPECT_EQ(pair.feedback->buffers.size(), 8u);
    EXPECT_EQ(node->inports.size(), 8u);
    // Two outports for each of eight voices, kept voice by voice: the integer port of voice 3 is
    // number 2 * 3 + 1 = 7.
    EXPECT_EQ(out->outports.size(), 16u);
    EXPECT_TRUE(out->hasVoiceOutports());
    std::vector<std::unique_ptr<test::AudioSource>> inputs;
    for (std::uint32_t v = 0; v < 8; ++v) {
        inputs.push_back(std::make_unique<test::AudioSource>(FRAMES));
        // Every voice gets a value of its own, 1 to 8, so a voice that read another's buffer would
        // be noticed.
        inputs.back()->constant(float(v + 1));
        node->connectVoiceInport(0, v, &inputs.back()->port);
    }
    node->updateProcessFunc();
    out->updateProcessFunc();
    node->processFunc.call(engine.context());
    out->processFunc.call(engine.context());
    for (std::uint32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(test::sampleAt(audioOf(out->getVoiceOutport(0, v)), 0), float(v + 1)) << v;
        EXPECT_EQ(out->getVoiceOutport(1, v), out->outports[2 * v + 1]);
    }
    // A node made again keeps the buffers and so the signal.
    std::vector<engine::AudioBuffer*> before;
    for (const auto& b : pair.feedback->buffers) {
        before.push_back(b.get());
    }
    // This deletes the embedded out node too, so neither node nor out may be used after it. The
    // buffers belong to the atom and stay.
    delete static_cast<core::EngineObject*>(pair.feedback.get())->takeNode();
    FeedbackOutNode* again = pair.node()->getOutNode();
    again->updateProcessFunc();
    // The new feedback node is not run and has no input connected, so the values heard can come
    // only from the buffers that were kept.
    again->processFunc.call(engine.context());
    for (std::uint32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(pair.feedback->buffers[v].get(), before[v]);
        EXPECT_EQ(test::sampleAt(audioOf(again->getVoiceOutport(0, v)), 0), float(v + 1)) << v;
    }
}

TEST_F(FeedbackAtomsTest, MismatchedShapesAndMissingPairsFeedNothingBack)
{
    // A stereo buffer fed by a mono inport, and a wide out port over a stereo buffer.
    for (auto [in, outType] : {std::pair{MONO, STEREO}, std::pair{STEREO, engine::PortType(3)}}) {
        SCOPED_TRACE(in);
        Pair pair(in, outType);
        // Must be set before the node is made. The buffer is then stereo, which the mono inport of
        // the first case does not fit; in the second case the inport fits and the outport does
        // not.
        pair.feedback->setChannelCount(core::ChannelCount::stereo);
        FeedbackAtomNode* node = pair.node();
        FeedbackOutNode* out = node->getOutNode();
        test::AudioSource input(FRAMES, engine::port_type::audioChannels(in));
        // No input frame is zero, so silence at the outport shows that nothing got through.
        input.frames([](std::uint32_t i) { return 1.0f + i; });
        node->connectInport(0, &input.port);
        node->updateProcessFunc();
        out->updateProcessFunc();
        for (int block = 0; block < 2; ++block) {
            // The feedback node runs first, so anything it recorded could be heard in the very
            // same round.
            node->processFunc.call(engine.context());
            out->processFunc.call(engine.context());
        }
        const engine::AudioBuffer* y = audioOf(out->getOutport(0));
        EXPECT_EQ(y->layout, 0u);
        for (std::uint32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(y->samples()[k], 0.0f);
        }
    }
    // "surround_5_1" has no channels: no buffers to feed.
    {
        Pair pair(MONO, MONO);
        pair.feedback->setChannelCount(core::ChannelCount::surround_5_1);
        FeedbackOutNode* out = pair.node()->getOutNode();
        out->updateProcessFunc();
        out->processFunc.call(engine.context());
        EXPECT_EQ(audioOf(out->getOutport(0))->layout, 0u);
        // The voice still has its entry in the list, but the entry is null, so code that walks the
        // buffers must expect null.
        EXPECT_EQ(pair.feedback->buffers[0], nullptr);
    }
    // Without its out atom the feedback node has its inport and no routine;
    // the out atom's own node gives constant silence.
    Pair lone(MONO, MONO, 1, false);
    FeedbackAtomNode* node = lone.node();
    EXPECT_EQ(node->getOutNode(), nullptr);
    EXPECT_EQ(node->getInputPortCount(), 1u);
    EXPECT_EQ(node->getOutputPortCount(), 0u);
    node->updateProcessFunc();
    EXPECT_TRUE(node->processFunc.isEmpty());
    // With no feedback node to embed it, the out atom makes a node of its own, which is also
    // silent.
    auto* own = lone.outAtom->createNode<FeedbackOutNode>();
    ASSERT_NE(own, nullptr);
    own->updateProcessFunc();
    own->processFunc.call(engine.context());
    EXPECT_EQ(audioOf(own->getOutport(0))->layout, 0u);
    EXPECT_EQ(audioOf(own->getOutport(0))->samples()[0], 0.0f);
    // The pair's destructor takes the feedback atom's node alone, so this one has to be deleted
    // here.
    delete static_cast<core::EngineObject*>(lone.outAtom.get())->takeNode();
    // A bare atom, with no parent and no channel count set, has no channels at all.
    EXPECT_EQ(FeedbackAtom().bufferChannels(), 0u);
}

} // namespace
} // namespace tmo::common_atoms
