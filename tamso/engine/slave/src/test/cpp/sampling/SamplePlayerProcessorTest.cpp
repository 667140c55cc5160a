// The sample player processor on a test engine: triggers start voices on the
// zones the published resource reports, the passes between triggers, the
// playing report and the zone readouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TempDir.h"
#include "support/TestEngine.h"
#include "base/core/SmartPtr.h"
#include "oscillator/Spectrum.h"
#include "timeline/TimelineFixtures.h"
#include "tmo/common_atoms/SamplerResourceComponent.h"
#include "tmo/core/MultisampleResource.h"
#include "tmo/core/MultisampleZone.h"
#include "tmo/core/MultisampleZoneLogic.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/sampling/SamplerResourceComponentNode.h"
#include "tmo/sampling/SingleSampleResource.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/sampling/MultisampleNodes.h"
#include "tmo/sampling/SamplePlayerProcessor.h"
#include "tmo/sampling/SingleSampleResourceNode.h"

#include "sampling/SamplerTestSupport.h"

namespace tmo::common_atoms {
namespace {

// Renders notes block by block through a real SamplePlayerProcessor and compares the samples,
// voice states and control outputs with values worked out from pure sines. A rig stands in for the
// surrounding graph: its outports feed the inports, one call renders one block, and resource and
// settings stay in their buffers while triggers are dropped after each block. The first tests
// publish hand-made resource data, the later ones build model objects and let a node manager
// create and delete the nodes behind the published resource. Those need the component's node
// processed before the player, and two manager cycles before deletions are checked.
constexpr uint32_t kBlock = 256;
// A double, so that frame counts divided by it give fractional seconds. At this rate one
// millisecond is 48 frames and a block lasts about 5.33 ms.
constexpr double kRate = 48000;

// Deletes through the base type, so the player's own destructor is reached by virtual dispatch.
struct Deleter {
    void operator()(engine::Processor* p) const { delete p; }
};

// A processor with every inport wired to an outport of the test's own.
class PlayerRig {
public:
    // Declared first, so it is constructed before the processor and the ports and destroyed after
    // all of them. Its context is what run() passes to the process function.
    engine::test::TestEngine engine{kRate, kBlock};
    std::unique_ptr<SamplePlayerProcessor, Deleter> processor;
    // The first number of each event outport equals the type of the inport it feeds in the
    // constructor's layout: 28 for port 0, 14 for port 1, 13 for ports 7, 13 and 17, 26 for port
    // 11. Change both together.
    engine::EventOutport resources{28, 16};
    engine::EventOutport triggers{14, 64};
    engine::EventOutport modes{13, 8};
    engine::EventOutport oneShots{13, 8};
    engine::EventOutport stackIndex{13, 8};
    engine::EventOutport positionDriven{26, 8};
    // Holds one entry per inport, so that the index is the port number. The entries at the event
    // ports 0, 1, 7, 11, 13 and 17 exist just to keep that numbering and are not wired.
    std::vector<std::unique_ptr<engine::AudioOutport>> signals;

    // Builds the layout, creates the processor from it, wires all 18 inports and then writes the
    // starting values. A test changes just the inputs it is about.
    PlayerRig()
    {
        engine::PortLayout layout;
        // Indexed by inport: the twelve zeros are the ports fed from `signals`, the other six are
        // the event ports.
        layout.inportTypes = {28, 14, 0, 0, 0, 0, 0, 13, 0, 0, 0, 26, 0, 13, 0, 0, 0, 13};
        // Outport 0 is the stereo sound, outport 1 the playing events, and outports 2 to 6 are
        // read as one value a block through constant().
        layout.outportTypes = {1, 25, 0, 0, 0, 0, 0};
        layout.oversampling = engine::getOversamplingOneX();
        processor.reset(static_cast<SamplePlayerProcessor*>(
            engine::ProcessorCreatorSingleton<SamplePlayerProcessor>::getInstance()->create(&layout, nullptr)));
        // Has to come before the first run(), which calls processFunc directly.
        processor->updateProcessFunc();
        for (uint32_t port = 0; port < 18; ++port) {
            signals.emplace_back(new engine::AudioOutport(kBlock, 1));
        }
        const auto wire = [&](uint32_t port, engine::Outport* outport) { processor->connectInport(port, outport); };
        wire(0, &resources);
        wire(1, &triggers);
        wire(7, &modes);
        wire(11, &positionDriven);
        wire(13, &oneShots);
        wire(17, &stackIndex);
        // The twelve ports left over after the six event ports above. A port missing from both
        // groups would stay unconnected.
        for (uint32_t port : {2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u, 12u, 14u, 15u, 16u}) {
            wire(port, signals[port].get());
        }
        set(8, 1.0f);
        set(6, 1.0f);
        setInt(modes, 0);
        setInt(oneShots, 0);
        setInt(stackIndex, 0);
        // Appended without a clear because the buffer is still empty here. A test that wants
        // another value must clear the buffer first, or both events would sit at time 0.
        positionDriven.getBuffer()->append(engine::BoolEvent{0, false});
    }

    // Gives a signal inport one value for the whole block. Layout 0 marks a constant buffer, whose
    // leading samples stand for every frame, so filling 8 of them is enough at any block length.
    // The value stays for later blocks until it is set again.
    void set(uint32_t port, float value)
    {
        engine::AudioBuffer* buffer = signals[port]->getBuffer();
        buffer->layout = 0;
        std::fill_n(buffer->samples(), 8, value);
    }
    // Replaces the port's events by a single one at time 0. run() does not clear it, so the value
    // holds for the following blocks too.
    static void setInt(engine::EventOutport& port, int32_t value)
    {
        port.getBuffer()->clear();
        port.getBuffer()->append(engine::IntEvent{0, value});
    }
    // Puts the pointer on the resource port, where every following block finds it again. Null is
    // sent as an event with a null pointer, which differs from sending no event. No reference is
    // taken here, so the caller has to keep the data alive while blocks run.
    void publish(tmo::core::SamplerResourceData* data)
    {
        resources.getBuffer()->clear();
        resources.getBuffer()->append(engine::PointerEvent<void>{0, data});
    }
    // Queues a note for the next block. Event times carry 8 fractional bits below the frame, so
    // frame 10 becomes time 2560, and playing() returns times in the same unit. Several calls
    // before one run() land in the same block.
    void trigger(uint32_t frame, int key, int velocity = 100)
    {
        triggers.getBuffer()->append(
            engine::NoteTriggerEvent{int32_t(frame << 8), 1, uint8_t(key), uint8_t(velocity), 0});
    }
    // One block; its stereo output.
    std::vector<float> run(uint32_t frames = kBlock)
    {
        // The rig's audio buffers are made for kBlock frames, so `frames` may be smaller, even 0,
        // but not larger.
        engine.context()->chunkLength = frames;
        processor->processFunc.call(engine.context());
        // A note must start once. Without this clear, the trigger would start again in every later
        // block, while the resource and the settings are meant to persist.
        triggers.getBuffer()->clear();
        const engine::AudioBuffer* out = output(0);
        std::vector<float> samples(2 * std::size_t(frames));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // A constant output stores just one left and one right value, so i % 2 repeats that
            // pair over the block. Other layouts are read as interleaved stereo, left at 2 * i.
            // Callers thus get the same form in both cases.
            samples[i] = out->layout == 0 ? out->samples()[i % 2] : out->samples()[i];
        }
        return samples;
    }
    // Joins the output of consecutive blocks into one interleaved stream. Queued triggers fall
    // into the first block, since run() drops them afterwards.
    std::vector<float> runFor(uint32_t blocks)
    {
        std::vector<float> all;
        for (uint32_t b = 0; b < blocks; ++b) {
            const std::vector<float> block = run();
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }
    // The cast is unchecked: valid for the audio outports, not for outport 1, which carries events
    // and is read by playing().
    const engine::AudioBuffer* output(uint32_t port) const
    {
        return static_cast<engine::AudioOutport*>(processor->getOutport(port))->getBuffer();
    }
    // Reads the first sample alone, which is the whole answer for a control output that holds one
    // value over the block.
    float constant(uint32_t port) const { return output(port)->samples()[0]; }
    // Returns the playing events of the last block as pairs of time and value. A first entry at
    // engine::kCarriedOver is the state the block began with, so a note starting at frame 10 out
    // of silence gives {kCarriedOver, 0} and {2560, 1}.
    std::vector<std::pair<int32_t, int32_t>> playing() const
    {
        const engine::EventBufferBase& events =
            *static_cast<engine::EventOutport*>(processor->getOutport(1))->getBuffer();
        std::vector<std::pair<int32_t, int32_t>> out;
        for (uint32_t i = 0; i < events.count; ++i) {
            out.emplace_back(events.timeAt(i), events.event<engine::IntEvent>(i).value);
        }
        return out;
    }
};

// Both the written files and the expected output come from this function, so the two can be
// compared sample by sample, phase included. It starts at 0 and peaks at 0.5.
float sine(double frequency, int64_t i) { return float(0.5 * std::sin(2 * sampler_test::kPi * frequency * double(i) / kRate)); }

// Two rounds of the engine's hand-over: a node's deletion is applied in the
// first, its object and node go in the tick of the second.
void settle(core::NodeManager& manager)
{
    tmo::test::runEngineCycle(manager);
    tmo::test::runEngineCycle(manager);
}

// The crossfade of zones A (keys 60-72, high key fade 2, 440 Hz) and B
// (71-84, low key fade 2, 1 kHz): the share of each zone by key.
struct CrossfadeCase {
    int key;
    double a;
    double b;
};
// A fade of 2 keys has three steps, so that neither end key of the fade is silent. Zone A falls as
// (73 - key) / 3 and B rises as (key - 70) / 3: key 71 gives 2/3 and 1/3, key 72 the reverse, and
// at key 73 A is past its range while B is full.
constexpr CrossfadeCase kCrossfadeCases[] = {{71, 2.0 / 3, 1.0 / 3}, {72, 1.0 / 3, 2.0 / 3}, {73, 0.0, 1.0}};

// Both tones of `out` at their shares of amplitude 0.5, within 0.1 dB.
void expectCrossfadeTones(const std::vector<float>& out, const CrossfadeCase& c)
{
    // Callers pass 32 blocks of 256 frames, which is exactly the 8192 frames measured.
    const double atA = sampler_test::toneAmplitude(out, 0, 8192, 440, kRate);
    const double atB = sampler_test::toneAmplitude(out, 0, 8192, 1000, kRate);
    // About 0.0116, so a measured share may be off by a little over 1 percent either way.
    const double tolerance = std::pow(10.0, 0.1 / 20) - 1; // 0.1 dB
    // A share of 0 cannot be the divisor of a ratio, so a zone that should be silent gets an
    // absolute bound. B's share is above 0 in every case of the table and needs no such branch.
    if (c.a > 0) {
        EXPECT_NEAR(atA / (0.5 * c.a), 1.0, tolerance) << c.key;
    } else {
        EXPECT_LT(atA, 1e-3) << c.key;
    }
    EXPECT_NEAR(atB / (0.5 * c.b), 1.0, tolerance) << c.key;
}

// The test framework makes a new fixture for each test, so every test writes its wave files into a
// directory of its own and names such as a.wav do not collide.
class SamplePlayerProcessorTest : public ::testing::Test {
protected:
    base::core::test::TempDir directory;
    // Writes a mono file of seconds * kRate frames and returns what writeWave gives for opening
    // it: 0.1 s makes 4800 frames.
    std::string tone(const char* name, double frequency, double seconds = 1.0)
    {
        return sampler_test::writeWave(directory.file(name), int(kRate), 1, int64_t(seconds * kRate),
                                       [frequency](int, int64_t i) { return sine(frequency, i); });
    }
};

TEST_F(SamplePlayerProcessorTest, ATriggerStartsTheSingleSampleAtItsFrameAndReportsPlaying)
{
    sampler_test::OpenedSample file(tone("a.wav", 440));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    PlayerRig rig;
    rig.publish(data);
    rig.trigger(10, 69);
    const std::vector<float> out = rig.run();
    // Compared exactly, because a start even one frame early would leave a nonzero value here.
    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(out[2 * i], 0.0f) << i;
    }
    for (uint32_t i = 10; i < kBlock; ++i) {
        // Key 69 plays the file at its recorded pitch, so output frame i must be file frame i -
        // 10. The tolerance leaves room for float rounding alone.
        ASSERT_NEAR(out[2 * i], sine(440, i - 10), 1e-5f) << i;
    }
    EXPECT_EQ(rig.playing(), (std::vector<std::pair<int32_t, int32_t>>{{engine::kCarriedOver, 0}, {10 << 8, 1}}));
    // Outport 3 gives the index of the first sounding zone, which is 0 for a single sample. The
    // zone parameter outputs that follow have nothing to add up and stay at 0.
    EXPECT_EQ(rig.constant(3), 0.0f);
    for (uint32_t port : {4u, 5u, 6u}) {
        EXPECT_EQ(rig.constant(port), 0.0f);
    }
    // The position is the one reached at the end of the block: 246 frames after the start, or
    // 0.005125 s.
    EXPECT_NEAR(rig.constant(2), float(kBlock - 10) / kRate, 1e-6f);
    EXPECT_EQ(rig.processor->getVoice(0).resource, data);

    // A chunk of 0 frames renders nothing and reports position 0.
    rig.run(0);
    EXPECT_EQ(rig.constant(2), 0.0f);
    data->decrementRefCount();
}

TEST_F(SamplePlayerProcessorTest, TheEdgeCasesOfTriggers)
{
    sampler_test::OpenedSample file(tone("a.wav", 440));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    {
        // Two triggers at one frame: the second restarts voice 0.
        PlayerRig rig;
        rig.publish(data);
        rig.trigger(5, 69);
        rig.trigger(5, 81);
        rig.run();
        // The key tells the two triggers apart: 81 is the later one.
        EXPECT_EQ(rig.processor->getVoice(0).noteKey, 81);
        // An increment still at 0 shows that the second trigger did not take another voice.
        EXPECT_EQ(rig.processor->getVoice(1).baseIncrement, 0);
    }
    {
        // Position-driven one-shots start nothing.
        PlayerRig rig;
        rig.publish(data);
        // The constructor left a false event at time 0, which has to go before the true one is
        // added.
        rig.positionDriven.getBuffer()->clear();
        rig.positionDriven.getBuffer()->append(engine::BoolEvent{0, true});
        PlayerRig::setInt(rig.oneShots, 1);
        rig.trigger(0, 69);
        const std::vector<float> out = rig.run();
        EXPECT_FALSE(rig.processor->isPlaying());
        EXPECT_EQ(rig.processor->getVoice(0).resource, nullptr);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    }
    {
        // One-shot fades longer than the region: the fade-out shrinks to what
        // the fade-in leaves, never below 0.
        PlayerRig rig;
        rig.publish(data);
        PlayerRig::setInt(rig.oneShots, 1);
        // Inport 14 is the fade-in and 15 the fade-out, both in seconds. The region lasts 1 s, so
        // a fade-in of 0.6 leaves 1 - 0.6 = 0.4 for the fade-out, although 0.6 is asked for.
        rig.set(14, 0.6f);
        rig.set(15, 0.6f);
        rig.trigger(0, 69);
        rig.run();
        EXPECT_NEAR(rig.processor->getVoice(0).fadeOutTime, 0.4f, 1e-6f);
        // Now the fade-in alone is longer than the region: 1 - 1.2 would be -0.2, and the fade-out
        // is held at 0.
        rig.set(14, 1.2f);
        rig.trigger(0, 69);
        rig.run();
        EXPECT_EQ(rig.processor->getVoice(0).fadeOutTime, 0.0f);
    }
    {
        // Another resource silences every voice at the next block; none at all
        // silences every output.
        PlayerRig rig;
        rig.publish(data);
        rig.trigger(0, 69);
        rig.run();
        // Made over the same file, so it is the change of the data object, not of the sound, that
        // has to silence the voices.
        core::SingleSampleResourceData* other = sampler_test::makeData(file.handle, 1.0);
        rig.publish(other);
        std::vector<float> out = rig.run();
        EXPECT_EQ(rig.processor->getVoice(0).sample, nullptr);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
        // The last event of the block is the state it ends with, whatever was carried over before
        // it.
        EXPECT_EQ(rig.playing().back().second, 0);
        // Shows that the new resource is playable, and gives the null resource below a sounding
        // voice to stop.
        rig.trigger(0, 69);
        rig.run();
        EXPECT_TRUE(rig.processor->isPlaying());
        rig.publish(nullptr);
        out = rig.run();
        // Layout 0 means the silence is written as a constant and not as a block full of zeros.
        EXPECT_EQ(rig.output(0)->layout, 0u);
        EXPECT_FALSE(rig.processor->isPlaying());
        other->decrementRefCount();
    }
    data->decrementRefCount();
}

TEST_F(SamplePlayerProcessorTest, AVoiceWithoutLoopEndsWithAMillisecondFadeAtTheEndOfItsRegion)
{
    sampler_test::OpenedSample file(tone("a.wav", 440, 0.1));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 0.1);
    PlayerRig rig;
    rig.publish(data);
    rig.trigger(0, 69);
    // 20 blocks are 5120 frames, 320 more than the region, enough to see the silence after it.
    const std::vector<float> out = rig.runFor(20);
    // The region of 0.1 s in frames, and below it the millisecond of its fade.
    const std::size_t end = 4800;
    const std::size_t fade = 48;
    for (std::size_t i = 0; i < end - fade; i += 7) {
        ASSERT_NEAR(out[2 * i], sine(440, int64_t(i)), 1e-4f) << i;
    }
    // Within the last millisecond the sound falls linearly to 0.
    for (std::size_t i = end - fade; i < end; ++i) {
        // The gain is the share of the fade still to come: at frame 4776, 24 of 48 frames remain
        // and the sine is halved.
        const float expected = sine(440, int64_t(i)) * float(end - i) / float(fade);
        ASSERT_NEAR(out[2 * i], expected, 0.03f) << i;
    }
    // Starts one frame past the end, so the boundary frame itself is left open.
    for (std::size_t i = end + 1; i < out.size() / 2; ++i) {
        ASSERT_EQ(out[2 * i], 0.0f) << i;
    }
    EXPECT_FALSE(rig.processor->isPlaying());
    data->decrementRefCount();
}

TEST_F(SamplePlayerProcessorTest, MultisampleZonesSoundWithTheirGainsAndANinthZoneOnlySumsItsParameters)
{
    sampler_test::OpenedSample a(tone("a.wav", 440));
    sampler_test::OpenedSample b(tone("b.wav", 1000));
    std::vector<std::unique_ptr<core::SingleSampleResourceNode>> samples;
    std::vector<std::unique_ptr<core::MultisampleZoneNode>> zones;
    // Built by hand without a model, so the test owns the resource node, the zones and the samples
    // itself. The zones point to their sample nodes by raw pointer, which is why the two vectors
    // have to outlive the resource.
    std::unique_ptr<core::MultiSampleResourceNode> resource(new core::MultiSampleResourceNode(nullptr));
    resource->build();
    // Adds one zone at the end of the resource's list. Bounds 0 and 1 are the key range, 6 and 7
    // the fades at its low and high end. The other bounds keep their defaults.
    const auto add = [&](engine::MedaItem* handle, int low, int high, int lowFade, int highFade, double parameter) {
        core::SingleSampleResourceData* data = sampler_test::makeData(handle, 1.0);
        // With keytrack 0 every key plays at the recorded pitch, so the tones stay at 440 Hz and 1
        // kHz and can be measured separately.
        data->keytrack = 0.0;
        samples.emplace_back(new core::SingleSampleResourceNode(nullptr, data, nullptr));
        zones.emplace_back(new core::MultisampleZoneNode(nullptr));
        core::MultisampleZoneNode& zone = *zones.back();
        zone.bounds[0] = low;
        zone.bounds[1] = high;
        zone.bounds[6] = lowFade;
        zone.bounds[7] = highFade;
        zone.zoneParameters[0] = parameter;
        zone.resourceNode = samples.back().get();
        resource->addChildNode(0, &zone, resource->getZones().size());
    };
    add(a.handle, 60, 72, 0, 2, 0.25);
    add(b.handle, 71, 84, 2, 0, 0.5);

    for (const CrossfadeCase& c : kCrossfadeCases) {
        PlayerRig rig;
        rig.publish(resource->getResourceData());
        rig.trigger(0, c.key);
        expectCrossfadeTones(rig.runFor(32), c);
        // Each zone's parameter is weighted by its share: key 71 gives 0.25 * 2/3 + 0.5 * 1/3 =
        // 0.333, key 72 gives 0.417 and key 73 gives 0.5.
        EXPECT_FLOAT_EQ(rig.constant(4), float(0.25 * c.a + 0.5 * c.b)) << c.key;
        // The first zone with a share is A, index 0, until key 73 leaves B alone with index 1.
        EXPECT_EQ(rig.constant(3), c.a > 0 ? 0.0f : 1.0f) << c.key;
    }

    // Nine zones on one key: eight voices sound, the ninth zone's parameter
    // still counts.
    for (int i = 0; i < 8; ++i) {
        add(a.handle, 0, 127, 0, 0, 0.125);
    }
    PlayerRig rig;
    rig.publish(resource->getResourceData());
    // Key 80 lies outside A (60-72) and above B's fade, so B sounds in full beside the eight new
    // zones. That makes nine matching zones of ten.
    rig.trigger(0, 80);
    rig.run();
    EXPECT_EQ(resource->getZones().size(), 10u);
    for (uint32_t v = 0; v < SamplePlayerProcessor::kVoices; ++v) {
        EXPECT_NE(rig.processor->getVoice(v).resource, nullptr) << v;
    }
    // B's 0.5 plus eight times 0.125 is 1.5. With the ninth zone left out it would be 1.375.
    EXPECT_FLOAT_EQ(rig.constant(4), float(0.5 + 8 * 0.125));
    // The player goes before the resource its voices refer to, and the resource before the zones
    // and samples, which leave with the vectors.
    rig.processor.reset();
    resource.reset();
}

TEST_F(SamplePlayerProcessorTest, ModuleOversamplingReachesTheVoicesAndNeedsRoomForFourSubFrames)
{
    sampler_test::OpenedSample file(tone("a.wav", 440));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    PlayerRig rig;
    engine::ArgumentsToNode message;
    message.addBool(true);
    // Handed straight to the processor, so the setting is in force before the first block.
    rig.processor->processMessage(SamplePlayerProcessor::MODULE_OVERSAMPLING_MESSAGE, &message);
    EXPECT_TRUE(rig.processor->isOversampled());
    for (uint32_t v = 0; v < SamplePlayerProcessor::kVoices; ++v) {
        EXPECT_EQ(rig.processor->getVoice(v).oversampled, 1) << v;
    }
    // This output holds one sub-frame a frame: the block plays at 1x.
    rig.publish(data);
    rig.trigger(0, 69);
    const std::vector<float> out = rig.run();
    // The module setting asks for oversampling, but rendering this block has put the voice's own
    // flag back to 0.
    EXPECT_EQ(rig.processor->getVoice(0).oversampled, 0);
    for (uint32_t i = 0; i < kBlock; ++i) {
        ASSERT_NEAR(out[2 * i], sine(440, i), 1e-5f) << i;
    }
    data->decrementRefCount();
}

// A sampler device's chain in process: a single-sample resource (keytrack
// 1, root key 69, 1 s) over a 440 Hz sine, its node fed the file as the
// model's file reference would, published by the resource component whose
// own resource it is, and three notes of 0.5 s (69, 81, 76) into the player
// at speed 1 and loop length scale 1.
TEST_F(SamplePlayerProcessorTest, ThreeNotesOfTheComponentsResourceSoundAtTheirPitchesAndTheLastFadesAtItsEnd)
{
    using base::core::SmartPtr;
    using modrix::core::ModelObject;
    sampler_test::OpenedSample file(tone("a.wav", 440));
    core::NodeManager manager;
    tmo::test::ActiveNodeManager active(manager);
    uint32_t id = 1;
    SmartPtr<ModelObject> sample = tmo::test::makeObject(tmo::test::schemaClass("single_sample_resource"), id);
    auto* resource = static_cast<core::SingleSampleResource*>(sample.get());
    // Keytrack 1 moves the pitch a semitone per key from root key 69: key 81 is 12 semitones up
    // and doubles the speed, key 76 is 7 up and gives 2^(7/12), about 1.498.
    resource->setKeytrack(1.0);
    resource->setRootKey(69);
    resource->setSampleEnd(1.0);
    resource->setLoopEnd(1.0);
    tmo::test::timelineModule();
    SmartPtr<ModelObject> object = tmo::test::makeObject(
        tmo::test::engineModel().findClass(base::core::String("tamso_common_atoms.sampler_resource_component")), id);
    auto* component = static_cast<SamplerResourceComponent*>(object.get());
    component->setResource(resource);
    auto* componentNode = component->createNode<SamplerResourceComponentNode>();
    auto* sampleNode = resource->createNode<core::SingleSampleResourceNode>();
    ASSERT_NE(componentNode, nullptr);
    ASSERT_NE(sampleNode, nullptr);
    engine::ArgumentsToNode message;
    // The message carries a bare pointer, so a reference is added to the item before it is passed
    // on to the node.
    file.handle->addReference();
    message.addPointer(file.handle);
    sampleNode->processMessage(core::SingleSampleResourceNode::SAMPLE, &message);

    PlayerRig rig;
    // Takes the place of the rig's own resource port, so rig.publish() has no effect on this
    // player.
    rig.processor->connectInport(0, componentNode->getOutport(0));
    const uint32_t blocks = uint32_t(2.0 * kRate) / kBlock;
    // 24000 / 256 is rounded down to 93 blocks, so the notes start at frames 0, 23808 and 47616,
    // slightly under half a second apart.
    const uint32_t noteBlocks = uint32_t(0.5 * kRate) / kBlock;
    std::vector<float> out;
    const int keys[] = {69, 81, 76};
    std::vector<std::size_t> starts;
    for (uint32_t b = 0; b < blocks; ++b) {
        // The 375 blocks would also hit multiples of 93 at blocks 279 and 372. The second
        // condition stops the triggers after the three keys.
        if (b % noteBlocks == 0 && b / noteBlocks < 3) {
            rig.trigger(0, keys[b / noteBlocks]);
            starts.push_back(std::size_t(b) * kBlock);
        }
        // Runs before the player in each block, so that the resource is on the outport when the
        // player reads it.
        componentNode->process(nullptr);
        const std::vector<float> block = rig.run();
        out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_EQ(sampleNode->getVoiceCount(), 1);
    const double expected[] = {440.0, 880.0, 440.0 * std::pow(2.0, 7.0 / 12)};
    for (int n = 0; n < 3; ++n) {
        const std::vector<float> left = test::channel(out, 2, 0);
        // 16384 frames fit inside each note: the next one starts 23808 frames later, and the last
        // one lasts about 32037 frames.
        const std::vector<float> note(left.begin() + std::ptrdiff_t(starts[std::size_t(n)]),
                                      left.begin() + std::ptrdiff_t(starts[std::size_t(n)] + 16384));
        const test::Spectrum spectrum(note, kRate);
        // 1200 cents are an octave, so the limit of 2 cents is about half a hertz at 440 Hz, the
        // same relative error for all three notes.
        const double cents = 1200.0 * std::log2(spectrum.peakFrequency(expected[n], 20.0) / expected[n]);
        EXPECT_NEAR(cents, 0.0, 2.0) << "note " << n;
    }
    // The last note plays the second of the sample 1.498 times as fast: it
    // ends 0.6674 s after its start, its last millisecond fading out.
    const std::size_t end = starts[2] + std::size_t(std::ceil(kRate / std::pow(2.0, 7.0 / 12)));
    double before = 0;
    // These 100 frames lie before the 48-frame fade and hold more than one period of the 659 Hz
    // tone (about 73 frames), so a peak near 0.5 must be among them.
    for (std::size_t i = end - 200; i < end - 100; ++i) {
        before = std::max(before, double(std::abs(out[2 * i])));
    }
    EXPECT_GT(before, 0.4);
    for (std::size_t i = end - 30; i < end - 2; ++i) {
        // A sloping ceiling, not the exact fade: 30 frames before the end it allows 0.53, 3 frames
        // before it 0.083. The fade itself is at most 0.31 and 0.03 there.
        ASSERT_LT(std::abs(out[2 * i]), 0.5f * float(end + 2 - i) / 30.0f) << i - starts[2];
    }
    for (std::size_t i = end + 2; i < out.size() / 2; ++i) {
        ASSERT_EQ(out[2 * i], 0.0f) << i;
    }
    // The resource goes with its component, so nobody queues its node's
    // deletion: the component's node deletes it (its data, kept here, shows
    // the node gone).
    core::SingleSampleResourceData* data = sampleNode->getData();
    // The extra reference keeps the data readable after its node is gone, so that its node pointer
    // can be checked.
    data->incrementRefCount();
    // The player is released first, as it is still connected to the outport of the component's
    // node.
    rig.processor.reset();
    sample = nullptr;
    object = nullptr;
    settle(manager);
    EXPECT_EQ(manager.getPendingDeletionCount(), 0);
    EXPECT_EQ(data->node.load(), nullptr) << "the resource's node is deleted";
    data->decrementRefCount();
}

// A multisample of the model reaches the player through the engine's node
// manager: zones A (keys 60-72, high key fade 2, a 440 Hz sample) and B
// (71-84, low key fade 2, 1 kHz), keytrack 0. Key 71 sounds A at 2/3 and B
// at 1/3, key 72 the reverse, key 73 B alone (each within 0.1 dB). Released
// with its component, the resource's, zones' and samples' nodes are each
// deleted once.
TEST_F(SamplePlayerProcessorTest, AModelsMultisampleSoundsItsCrossfadedZonesThroughTheNodeManager)
{
    using base::core::SmartPtr;
    using modrix::core::ModelObject;
    sampler_test::OpenedSample a(tone("a.wav", 440));
    sampler_test::OpenedSample b(tone("b.wav", 1000));
    core::NodeManager manager;
    tmo::test::ActiveNodeManager active(manager);
    uint32_t id = 1;
    tmo::test::timelineModule();
    SmartPtr<ModelObject> object = tmo::test::makeObject(
        tmo::test::engineModel().findClass(base::core::String("tamso_common_atoms.sampler_resource_component")), id);
    SmartPtr<ModelObject> multisample = tmo::test::makeObject(tmo::test::schemaClass("multisample_resource"), id);
    auto* resource = static_cast<core::MultisampleResource*>(multisample.get());
    struct Zone {
        int low;
        int high;
        int lowFade;
        int highFade;
    };
    const Zone zones[2] = {{60, 72, 0, 2}, {71, 84, 2, 0}}; // A and B of kCrossfadeCases
    for (int z = 0; z < 2; ++z) {
        SmartPtr<ModelObject> zoneObject = tmo::test::makeObject(tmo::test::schemaClass("multisample_zone"), id);
        auto* zone = static_cast<core::MultisampleZone*>(zoneObject.get());
        zone->setLowKey(zones[z].low);
        zone->setHighKey(zones[z].high);
        zone->setLowKeyCf(zones[z].lowFade);
        zone->setHighKeyCf(zones[z].highFade);
        SmartPtr<ModelObject> sample = tmo::test::makeObject(tmo::test::schemaClass("single_sample_resource"), id);
        auto* single = static_cast<core::SingleSampleResource*>(sample.get());
        single->setKeytrack(0.0);
        single->setSampleEnd(1.0);
        single->setLoopEnd(1.0);
        zone->setResource(single);
        resource->insertIntoZones(zone, uint64_t(z));
    }
    auto* component = static_cast<SamplerResourceComponent*>(object.get());
    component->setResource(resource);
    // From here the component keeps the resource alive, and `resource` is a plain pointer that is
    // valid as long as `object` is.
    multisample = nullptr;
    auto* componentNode = component->createNode<SamplerResourceComponentNode>();
    ASSERT_NE(componentNode, nullptr);
    std::vector<core::SingleSampleResourceData*> samples;
    for (int z = 0; z < 2; ++z) {
        auto* sampleNode = resource->getZonesAt(uint64_t(z))->getResource()->createNode<core::SingleSampleResourceNode>();
        ASSERT_NE(sampleNode, nullptr);
        engine::MedaItem* handle = z == 0 ? a.handle : b.handle;
        handle->addReference();
        engine::ArgumentsToNode message;
        message.addPointer(handle);
        sampleNode->processMessage(core::SingleSampleResourceNode::SAMPLE, &message);
        // Held beyond the life of the node, for the check at the end of the test.
        sampleNode->getData()->incrementRefCount();
        samples.push_back(sampleNode->getData());
    }
    // Lets the manager finish its pending work on the new nodes before the first note.
    settle(manager);

    for (const CrossfadeCase& c : kCrossfadeCases) {
        PlayerRig rig;
        rig.processor->connectInport(0, componentNode->getOutport(0));
        // Once is enough for all 32 blocks: nothing here clears the component's outport, so the
        // published resource stays there for each of them.
        componentNode->process(nullptr);
        rig.trigger(0, c.key);
        expectCrossfadeTones(rig.runFor(32), c);
    }

    // Drops the last reference the test holds to the model. The players are gone by now, each
    // having ended with its pass of the loop.
    object = nullptr;
    settle(manager);
    EXPECT_EQ(manager.getPendingDeletionCount(), 0);
    for (core::SingleSampleResourceData* data : samples) {
        EXPECT_EQ(data->node.load(), nullptr) << "each sample's node is deleted";
        data->decrementRefCount();
    }
}

// One zone of a model's multisample; every zone plays a one-second 440 Hz
// sample with keytrack 0.
struct ZoneSpec {
    // The rows of the test fill these fields by position, so their order matters. The defaults
    // describe a zone open to every select, without fades.
    bool roundRobin = false;
    int lowSelect = 0;
    int highSelect = 127;
    int lowSelectFade = 0;
    int highSelectFade = 0;
    double parameter = 0.0;
};

// One note at velocity 100: its key and select, the voice stack index, the
// zones whose samples the player's voices start, in voice order, and the
// player's sum of the zones' first parameters.
struct ZoneNote {
    int key;
    int select;
    int stack;
    std::vector<int> zones;
    double parameterSum;
};

// The notes of a row are played in order on one model, so the zones expected of a note can depend
// on the notes before it.
struct ZoneRow {
    const char* name;
    std::vector<ZoneSpec> zones;
    std::vector<ZoneNote> notes;
    // Before this note the model gets a zone of keys 100-127 at the end of
    // its list.
    int insertBefore = -1;
};

// A sampler component of the model playing a multisample of the given zones,
// its nodes made by the engine's node manager; each note sounds on a fresh
// player, so only the resource's nodes carry state from note to note.
class ModelMultisample {
public:
    // Inserts all zones before the component's node is made, then feeds each zone's sample node in
    // zone order, so that `samples` has the same indices as the model's list. Settles last,
    // leaving the nodes ready for play().
    ModelMultisample(engine::MedaItem* handle, const std::vector<ZoneSpec>& zones) : handle(handle)
    {
        tmo::test::timelineModule();
        component = tmo::test::makeObject(
            tmo::test::engineModel().findClass(base::core::String("tamso_common_atoms.sampler_resource_component")),
            id);
        base::core::SmartPtr<modrix::core::ModelObject> multisample =
            tmo::test::makeObject(tmo::test::schemaClass("multisample_resource"), id);
        resource = static_cast<core::MultisampleResource*>(multisample.get());
        for (const ZoneSpec& zone : zones) {
            addZone(zone, 0, 127);
        }
        auto* sampler = static_cast<SamplerResourceComponent*>(component.get());
        sampler->setResource(resource);
        componentNode = sampler->createNode<SamplerResourceComponentNode>();
        for (uint64_t z = 0; z < resource->getZonesCount(); ++z) {
            load(z);
        }
        settle(manager);
    }

    // The new zone goes to the end, so the indices of the earlier ones in `samples` stay right.
    // Settling first brings the insert to the nodes, and then the new sample node gets its file.
    void insertZone(int lowKey, int highKey)
    {
        addZone(ZoneSpec{}, lowKey, highKey);
        settle(manager);
        load(resource->getZonesCount() - 1);
    }

    // Asks the resource's node, since that is where the round robin state lives. Callable as long
    // as the component holds the resource.
    uint64_t pendingPlays() const
    {
        return static_cast<core::MultiSampleResourceNode*>(resource->getNode())->getPendingPlayCount();
    }

    struct Played {
        std::vector<int> zones;
        float parameterSum;
    };
    // Plays a single block, which is enough to see which voices start. The zones are found by
    // comparing each voice's data pointer with `samples`.
    Played play(const ZoneNote& note)
    {
        PlayerRig rig;
        rig.processor->connectInport(0, componentNode->getOutport(0));
        componentNode->process(nullptr);
        // Inport 3 takes the select as a fraction. The added half keeps the value in the middle of
        // its step: select 5 becomes 5.5 / 127 = 0.0433, which float rounding cannot push into
        // select 4 or 6.
        rig.set(3, (float(note.select) + 0.5f) / 127.0f);
        PlayerRig::setInt(rig.stackIndex, note.stack);
        rig.trigger(0, note.key);
        rig.run();
        // Outport 4 is read after the block has run and holds the sum of the zones' first
        // parameters.
        Played played{{}, rig.constant(4)};
        for (uint32_t v = 0; v < SamplePlayerProcessor::kVoices; ++v) {
            const core::SingleSampleResourceData* voice = rig.processor->getVoice(v).resource;
            if (voice != nullptr) {
                // A pointer that is not in `samples` yields samples.size(), an index no row
                // expects, so a foreign resource fails the comparison.
                played.zones.push_back(int(std::find(samples.begin(), samples.end(), voice) - samples.begin()));
            }
        }
        return played;
    }

    // Released with its component, every node goes once.
    void release()
    {
        // The component holds the resource, so `resource` and `componentNode` dangle from here on
        // and no further note may be played.
        component = nullptr;
        settle(manager);
        EXPECT_EQ(manager.getPendingDeletionCount(), 0);
        for (core::SingleSampleResourceData* data : samples) {
            EXPECT_EQ(data->node.load(), nullptr) << "each sample's node is deleted";
            data->decrementRefCount();
        }
        // The references taken in load() have been given back, so the pointers must not be used
        // again.
        samples.clear();
    }

private:
    void addZone(const ZoneSpec& spec, int lowKey, int highKey)
    {
        base::core::SmartPtr<modrix::core::ModelObject> zoneObject =
            tmo::test::makeObject(tmo::test::schemaClass("multisample_zone"), id);
        auto* zone = static_cast<core::MultisampleZone*>(zoneObject.get());
        zone->setLowKey(lowKey);
        zone->setHighKey(highKey);
        zone->setLowSelect(spec.lowSelect);
        zone->setHighSelect(spec.highSelect);
        zone->setLowSelectCf(spec.lowSelectFade);
        zone->setHighSelectCf(spec.highSelectFade);
        zone->setZoneParameter1(spec.parameter);
        // Other zones keep the logic the model object starts with.
        if (spec.roundRobin) {
            zone->setZoneLogic(core::MultisampleZoneLogic::round_robin);
        }
        base::core::SmartPtr<modrix::core::ModelObject> sample =
            tmo::test::makeObject(tmo::test::schemaClass("single_sample_resource"), id);
        auto* single = static_cast<core::SingleSampleResource*>(sample.get());
        single->setKeytrack(0.0);
        single->setSampleEnd(1.0);
        single->setLoopEnd(1.0);
        zone->setResource(single);
        resource->insertIntoZones(zone, resource->getZonesCount());
    }

    void load(uint64_t zone)
    {
        auto* node = resource->getZonesAt(zone)->getResource()->createNode<core::SingleSampleResourceNode>();
        // Returns from this helper alone, not from the test or from the constructor that calls it.
        ASSERT_NE(node, nullptr);
        handle->addReference();
        engine::ArgumentsToNode message;
        message.addPointer(handle);
        node->processMessage(core::SingleSampleResourceNode::SAMPLE, &message);
        // Given back in release(), after the check that the node is gone.
        node->getData()->incrementRefCount();
        samples.push_back(node->getData());
    }

    // Declared before `active` and `component`, so it is destroyed after both.
    core::NodeManager manager;
    tmo::test::ActiveNodeManager active{manager};
    uint32_t id = 1;
    // Borrowed: the opened sample it comes from has to outlive this object.
    engine::MedaItem* handle;
    base::core::SmartPtr<modrix::core::ModelObject> component;
    // Owned through `component`, as is the node below.
    core::MultisampleResource* resource = nullptr;
    SamplerResourceComponentNode* componentNode = nullptr;
    // Each zone's sample data, in the model's zone order.
    std::vector<core::SingleSampleResourceData*> samples;
};

// The zone rules of a multisample, each row a model of its own played
// through the node manager's nodes. Select fades of 10: at select 5 a zone
// fading in keeps the low-select half of its round-robin corners, one fading
// out (selects 0-10) the high half, so both play at once, each at 6/11.
TEST_F(SamplePlayerProcessorTest, AModelsMultisampleKeepsItsZoneRulesThroughTheNodeManager)
{
    const ZoneSpec robin{true};
    // A fade of 10 has 11 steps. At select 5 the rising zone is at (5 + 1) / 11 and the falling
    // one, which ends at 10, at (10 - 5 + 1) / 11, both 6/11.
    const double band = 6.0 / 11;
    // In the stack row, indices 1 and 2 repeat the zone of the note at index 0, and the next index
    // 0 moves on. In the insert row the second note would be zone 1 but begins again at 0. In the
    // band row both zones add up to 6/11 * (0.5 + 0.25) = 0.409 at select 5, while select 64 is
    // outside the second zone and gives 0.5.
    const ZoneRow rows[] = {
        {"round robin takes turns", {robin, robin, robin},
         {{60, 64, 0, {0}, 0}, {60, 64, 0, {1}, 0}, {60, 64, 0, {2}, 0}, {60, 64, 0, {0}, 0}}},
        {"a stacked voice plays its note's zone", {robin, robin, robin},
         {{60, 64, 0, {0}, 0}, {60, 64, 1, {0}, 0}, {60, 64, 2, {0}, 0}, {60, 64, 0, {1}, 0}, {60, 64, 1, {1}, 0}}},
        {"an insert forgets the pending plays", {robin, robin},
         {{60, 64, 0, {0}, 0}, {60, 64, 0, {0}, 0}, {60, 64, 0, {1}, 0}}, 1},
        {"a select band halves the corners",
         {{true, 0, 127, 10, 0, 0.5}, {true, 0, 10, 0, 10, 0.25}},
         {{60, 5, 0, {0, 1}, band * 0.75}, {60, 64, 0, {0}, 0.5}, {60, 5, 0, {0, 1}, band * 0.75}}},
        {"eight zones sound, a ninth only sums its parameter",
         std::vector<ZoneSpec>(9, ZoneSpec{false, 0, 127, 0, 0, 0.125}),
         {{80, 64, 0, {0, 1, 2, 3, 4, 5, 6, 7}, 9 * 0.125}}},
    };
    // Opened once outside the loop, as each model borrows its handle.
    sampler_test::OpenedSample file(tone("a.wav", 440));
    for (const ZoneRow& row : rows) {
        SCOPED_TRACE(row.name);
        ModelMultisample model(file.handle, row.zones);
        for (std::size_t n = 0; n < row.notes.size(); ++n) {
            // Compared as int, because -1 stands for a row without an insert.
            if (int(n) == row.insertBefore) {
                // One note has been played, so one round robin turn is pending. The inserted
                // zone's keys, 100-127, are not among the notes, so the lost turn is its sole
                // effect on them.
                EXPECT_EQ(model.pendingPlays(), 1u);
                model.insertZone(100, 127);
                EXPECT_EQ(model.pendingPlays(), 0u);
            }
            const ZoneNote& note = row.notes[n];
            const ModelMultisample::Played played = model.play(note);
            EXPECT_EQ(played.zones, note.zones) << "note " << n;
            EXPECT_NEAR(played.parameterSum, note.parameterSum, 1e-6) << "note " << n;
        }
        // Called while the model is still in scope, so that its deletion checks run under this
        // row's trace.
        model.release();
    }
}

} // namespace
} // namespace tmo::common_atoms
