// The common atoms in the real engine program: a native device on the
// master's chain of the render queue's small project, bounced in real time
// against the stand-in session. Its contents scale the master's audio with a
// constant-multiply atom and add a constant-value atom through a sum atom;
// the server changes both constants while the bounce runs, and the factor
// between two blocks of a test audio thread. Another device holds one
// unconnected object of every concrete component class of the module beside
// a proxy-to-proxy path, and leaves the bounce as it is.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "RenderQueueSession.h"
#include "RenderedBounce.h"
#include "ServedDevice.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/testserver/ClientFixture.h"
#include "support/TestEngine.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "startup/EngineProgramPath.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/TestServerConnection.h"
#include "tmo/audio/BufferReaderAtom.h"
#include "tmo/audio/BufferWriterAtom.h"
#include "tmo/common_atoms/ConstantMultiplyAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/AudioPort.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/core/SumAtom.h"
#include "tmo/core/TamsoCoreModule.h"

namespace tmo::common_atoms {
namespace {

using tmo::test::Bounce;
using tmo::test::expectRendered;

constexpr int32_t CONSTANT_VALUE = 750;
constexpr float OFFSET = 0.125f;

// audio-in -> multiply by `factor` -> sum <- constant `offset` -> audio-out.
struct ScaledDevice {
    ConstantMultiplyAtom* multiply = nullptr;
    ConstantValueAtom* constant = nullptr;
    // The objects, for a tree that no document holds.
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;

    // Answers the contents.
    core::DeviceContents* add(core::DeviceChain* chain, uint32_t& nextId, double factor, double offset = OFFSET)
    {
        core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
        TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
        tmo::test::ContentsMaker maker(nextId);
        multiply = maker.make<ConstantMultiplyAtom>(a.constantMultiplyAtomClass.get());
        multiply->insertIntoInPorts(maker.stereoPort(), 0);
        multiply->insertIntoOutPorts(maker.stereoPort(), 0);
        multiply->setConstantValue(factor);
        constant = maker.make<ConstantValueAtom>(a.constantValueAtomClass.get());
        constant->insertIntoOutPorts(maker.stereoPort(), 0);
        constant->setConstantValue(offset);
        auto* sum = maker.make<core::SumAtom>(m.sumAtomClass.get());
        sum->insertIntoInPorts(maker.stereoPort(), 0);
        sum->insertIntoInPorts(maker.stereoPort(), 1);
        sum->insertIntoOutPorts(maker.stereoPort(), 0);
        core::DeviceContents* contents =
            maker.addDevice(chain, true, {multiply, constant, sum}, [&](core::ProxyInPortComponent* audioIn) {
                multiply->setSettings(maker.settingsFrom({audioIn}));
                constant->setSettings(maker.settingsFrom({}));
                sum->setSettings(maker.settingsFrom({multiply, constant}));
            });
        held.insert(held.end(), maker.held.begin(), maker.held.end());
        return contents;
    }
};

std::vector<float> plainBounce()
{
    const Bounce plain = tmo::test::bounce(tmo::test::engineProgram(), nullptr);
    expectRendered(plain);
    std::vector<float> heard = tmo::test::fromFirstSound(plain.samples);
    EXPECT_GT(heard.size(), 48000u) << plain.log;
    return heard;
}

// The render from the first sample that is not the offset alone (the
// render's first sample, before the first click).
std::vector<float> fromFirstScaledSound(const Bounce& b)
{
    const float silence = b.samples.empty() ? 0.0f : b.samples[0];
    return tmo::test::fromFirstSound(b.samples, [silence](float v) { return v != silence; });
}

// The master's mixer after the device scales everything by one float gain,
// which the offset shows alone before the first click: offset x gain,
// exactly (the offset is a power of two).
struct MixerGain {
    explicit MixerGain(const Bounce& b) : gain(b.samples.empty() ? 0.0f : b.samples[0] / OFFSET) {}

    // Whether `rendered` is the mixer's gain applied to factor x x + offset,
    // sample for sample, for the device input x that the reference render
    // (the same gain on x alone) heard as `heard`: some float x that the
    // gain turns into `heard` gives `rendered` exactly.
    bool matches(float rendered, float heard, float factor, float offset = OFFSET) const
    {
        const float guess = heard / gain;
        for (float x : {std::nextafter(guess, -2.0f), guess, std::nextafter(guess, 2.0f)}) {
            if (gain * x == heard && gain * (factor * x + offset) == rendered) {
                return true;
            }
        }
        return false;
    }

    float gain;
};

// The reference: the device with factor 1 and offset 0 passes the master's
// audio through unchanged; from its first sound. `project`, when given,
// varies the project first (and sends nothing).
std::vector<float> throughTheIdentity(ScaledDevice& device, tmo::test::EditDuringRender* project = nullptr)
{
    const Bounce identity = tmo::test::bounce(
        tmo::test::engineProgram(),
        [&](core::DeviceChain* chain, uint32_t& nextId) { device.add(chain, nextId, 1.0, 0.0); }, nullptr, nullptr,
        project);
    expectRendered(identity);
    std::vector<float> heard = tmo::test::fromFirstSound(identity.samples);
    EXPECT_GT(heard.size(), 48000u) << identity.log;
    return heard;
}

TEST(CommonAtomsEndToEnd, ConstantsScaleAndOffsetTheBounceSampleForSample)
{
    ScaledDevice device;
    const std::vector<float> heard = throughTheIdentity(device);
    ASSERT_GT(heard.size(), 48000u);

    const Bounce steady = tmo::test::bounce(tmo::test::engineProgram(), [&](core::DeviceChain* chain, uint32_t& nextId) {
        device.add(chain, nextId, 0.5);
    });
    expectRendered(steady);
    const std::vector<float> samples = fromFirstScaledSound(steady);
    const MixerGain mixer(steady);
    EXPECT_NEAR(mixer.gain, 1.0f, 0.001f);
    const std::size_t length = std::min(heard.size(), samples.size());
    ASSERT_GT(length, 48000u) << steady.log;
    for (std::size_t i = 0; i < length; ++i) {
        ASSERT_TRUE(mixer.matches(samples[i], heard[i], 0.5f))
            << "sample " << i << ": " << samples[i] << " for " << heard[i] << "\n" << steady.log;
    }
}

// The server sets the factor to 0.25 and the offset to 0.25 in one request
// once the transport's beat 1 is reported, while the bounce runs: the file is
// 0.5 x + 0.125 up to one block boundary and 0.25 x + 0.25 from there on,
// sample for sample. The render runs to beat 8, so the request may reach the
// engine up to 3.5 s after the report (a loaded machine) and still be heard.
TEST(CommonAtomsEndToEnd, ConstantsTheServerSetsDuringTheBounceTurnItAtOneBlockBoundary)
{
    constexpr std::size_t BLOCK = 512; // the session's device block, the engine's chunk
    constexpr double RENDER_BEATS = 8.0;
    const auto eightBeats = [&](modrix::core::ModelObject&, tmo::test::MilestoneProject& project) {
        tmo::test::setRenderEnd(project, RENDER_BEATS);
    };
    ScaledDevice device;
    tmo::test::EditDuringRender longer;
    longer.prepare = eightBeats;
    const std::vector<float> heard = throughTheIdentity(device, &longer);
    // Beats 0-8 at 120 beats a minute, from the first click.
    ASSERT_GT(heard.size(), 2u * 180000u);

    tmo::test::EditDuringRender edit;
    edit.prepare = eightBeats;
    edit.when = "T add_warp_marker 1 ";
    edit.send = [&](modrix::testserver::TestServerConnection& connection) {
        base::core::SmartPtr<modrix::protocol::CompositeRequest> batch = modrix::protocol::CompositeRequest::create();
        for (modrix::core::ModelObject* atom : {static_cast<modrix::core::ModelObject*>(device.multiply),
                                                static_cast<modrix::core::ModelObject*>(device.constant)}) {
            batch->append(modrix::protocol::DoubleValueChangeRequest::create(int32_t(atom->getObjectId()),
                                                                             CONSTANT_VALUE, 0.25)
                              .get());
        }
        connection.send(batch.get());
    };
    const Bounce turned = tmo::test::bounce(
        tmo::test::engineProgram(), [&](core::DeviceChain* chain, uint32_t& nextId) { device.add(chain, nextId, 0.5); },
        nullptr, nullptr, &edit);
    expectRendered(turned);
    ASSERT_TRUE(edit.sent) << turned.log;
    const MixerGain mixer(turned);
    EXPECT_NEAR(mixer.gain, 1.0f, 0.001f);
    // The file's frame of the first click; the reference starts there.
    std::size_t lead = 0;
    while (2 * lead < turned.samples.size() && turned.samples[2 * lead] == turned.samples[0]) {
        ++lead;
    }
    const std::size_t length = std::min(heard.size(), turned.samples.size() - 2 * lead);
    ASSERT_GT(length, 2u * 180000u) << turned.log;
    std::size_t turn = 0;
    while (turn < length && mixer.matches(turned.samples[2 * lead + turn], heard[turn], 0.5f)) {
        ++turn;
    }
    // Whole frames: both channels turn together.
    turn -= turn % 2;
    ASSERT_LT(turn, length) << "the edit was never heard\n" << turned.log;
    EXPECT_GT(turn, 2 * BLOCK) << turned.log;
    EXPECT_EQ((lead + turn / 2) % BLOCK, 0u) << "frame " << lead + turn / 2;
    for (std::size_t i = turn; i < length; ++i) {
        ASSERT_TRUE(mixer.matches(turned.samples[2 * lead + i], heard[i], 0.25f, 0.25f))
            << "sample " << i << " after the turn at " << turn << ": " << turned.samples[2 * lead + i] << " for "
            << heard[i] << "\n" << turned.log;
    }
}

// The real protocol client logged in by the stand-in server with the chain;
// the device's contents get their node from the real node manager and the
// test's thread runs the blocks as the audio thread, each after applying
// what the model committed. A change of the factor that the server sends
// between two blocks is heard from the next block on, in all of it.
TEST(CommonAtomsEndToEnd, AFactorTheServerSetsTurnsTheOutputAtOneBlockBoundary)
{
    constexpr uint32_t FRAMES = 128;
    engine::test::TestEngine engine(48000, FRAMES);
    tmo::test::engineModel();
    uint32_t nextId = 1;
    tmo::test::ContentsMaker maker(nextId);
    auto* chain = maker.make<core::DeviceChain>(core::TamsoCoreModule::instance->deviceChainClass.get());
    ScaledDevice device;
    core::DeviceContents* contents = device.add(chain, nextId, 0.5);

    // The outer audio: a ramp, a different value in every sample.
    engine::AudioOutport outer(FRAMES, 2);
    engine::AudioBuffer* in = outer.getBuffer();
    in->layout = 2;
    for (uint32_t i = 0; i < 2 * FRAMES; ++i) {
        in->samples()[i] = float(i) / 64.0f - 1.5f;
    }

    tmo::test::ServedDevice served(chain, contents, &outer);
    ASSERT_NE(served.root, nullptr);

    // Each block: what the model committed, then the root's block; the
    // factor its output shows (0 when it is no factor x input + offset).
    auto block = [&] {
        const engine::AudioBuffer* out = served.block(engine.context());
        for (float factor : {0.5f, 0.25f}) {
            bool all = out != nullptr && !out->isCompressed();
            for (uint32_t i = 0; all && i < 2 * FRAMES; ++i) {
                all = out->samples()[i] == factor * in->samples()[i] + OFFSET;
            }
            if (all) {
                return factor;
            }
        }
        return 0.0f;
    };
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(block(), 0.5f) << "block " << b;
    }
    served.serve(modrix::protocol::DoubleValueChangeRequest::create(int32_t(device.multiply->getObjectId()),
                                                                    CONSTANT_VALUE, 0.25)
                     .get());
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(block(), 0.25f) << "block " << b << " after the change";
    }
}

TEST(CommonAtomsEndToEnd, AnObjectOfEveryConcreteComponentClassBesideAProxyPathLeavesTheBounceAsItIs)
{
    const std::vector<float> heard = plainBounce();
    ASSERT_FALSE(heard.empty());
    std::size_t placed = 0;
    const Bounce crowded = tmo::test::bounce(tmo::test::engineProgram(), [&](core::DeviceChain* chain, uint32_t& nextId) {
        tmo::test::ContentsMaker maker(nextId);
        modrix::core::ClassDefinition* component = core::TamsoCoreModule::instance->componentClass.get();
        std::vector<core::Component*> middle;
        BufferWriterAtom* writer = nullptr;
        BufferReaderAtom* reader = nullptr;
        for (const auto& c : TamsoCommonAtomsModule::instance->getClasses()) {
            if (c->isAbstract() || !c->isSubclassOf(component)) {
                continue;
            }
            auto* object = maker.make<core::Component>(c.get());
            middle.push_back(object);
            writer = writer != nullptr ? writer : dynamic_cast<BufferWriterAtom*>(object);
            reader = reader != nullptr ? reader : dynamic_cast<BufferReaderAtom*>(object);
        }
        // The reader's required writer lies in the same tree.
        if (reader != nullptr && writer != nullptr) {
            reader->setBuffer(writer);
        }
        placed = middle.size();
        maker.addDevice(
            chain, true, middle,
            [&](core::ProxyInPortComponent*) {
                for (core::Component* object : middle) {
                    object->setSettings(maker.settingsFrom({}));
                }
            },
            tmo::test::OutputFrom::audioIn);
    });
    EXPECT_EQ(placed, 108u);
    expectRendered(crowded);
    EXPECT_EQ(crowded.log.find("No node for objects"), std::string::npos) << crowded.log;
    const std::vector<float> samples = tmo::test::fromFirstSound(crowded.samples);
    const std::size_t length = std::min(heard.size(), samples.size());
    ASSERT_GT(length, 48000u) << crowded.log;
    for (std::size_t i = 0; i < length; ++i) {
        ASSERT_EQ(samples[i], heard[i]) << "sample " << i << "\n" << crowded.log;
    }
}

} // namespace
} // namespace tmo::common_atoms
