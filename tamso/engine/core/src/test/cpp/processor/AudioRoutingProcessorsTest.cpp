// Switching, muting and delaying one audio signal: forwarding while nothing changes, and the computed blocks.

#include "engine/processor/AudioRoutingProcessors.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"

#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::test {
namespace {

// Runs each processor one block at a time and looks at the buffer its outport resolves to. While
// nothing changes, a processor forwards, so the tests compare buffer addresses with the input or
// the shared silence; during a change they read the computed samples instead. Selector events
// steer the switchers and the mute, and each block normally starts with a carried-over event
// restating the current value. The mute tests also set the chunk count, because a gap in it alters
// how a change is taken.
constexpr uint kBlock = 256;

// Resolves anew on each call, so it has to be called after the block has run, when the forward may
// have moved.
const AudioBuffer& heard(Outport& proxy) { return *static_cast<AudioOutport&>(proxy).resolveAudio(); }

// The offset is frame × stride + channel: with a stride of 2, frame 255 of channel 1 is sample
// 511.
float sampleAt(const AudioBuffer& buffer, uint frame, uint channel = 0) {
    return buffer.samples()[std::size_t(frame) * buffer.frameStride() + channel];
}

// Input A is 1 and B is 2 by default, so a sample's value tells which input was heard.
struct Switch {
    TestEngine engine{48000, kBlock};
    PortLayout layout{nullptr, {}, {0}, getOversamplingOneX()};
    AudioSource a{1, kBlock};
    AudioSource b{1, kBlock};
    EventSource selector{26};
    template <class P>
    void connect(P& processor) {
        a.constant(1.0f);
        b.constant(2.0f);
        selector.send({BoolEvent{kCarriedOver, false}});
        processor.connectInport(0, a.port.get());
        processor.connectInport(1, b.port.get());
        processor.connectInport(2, selector.port.get());
        processor.setParent(nullptr);
    }
    // Events go in before the block runs and the proxy is resolved after it. The returned
    // reference may point at a buffer the next block overwrites, so samples must be read before
    // run is called again.
    template <class P>
    const AudioBuffer& run(P& processor, std::initializer_list<BoolEvent> events) {
        selector.send(events);
        processor.processFunc.call(engine.context());
        return heard(*processor.getOutport(0));
    }
};

TEST(AudioSwitcherProcessorTest, SwitchesAtTheEventsFrameThenForwards) {
    Switch s;
    AudioSwitcherProcessor processor{&s.layout, nullptr};
    s.connect(processor);
    EXPECT_EQ(&s.run(processor, {BoolEvent{kCarriedOver, false}}), &s.a.buffer()) << "forwards to A";
    const AudioBuffer& mixed = s.run(processor, {BoolEvent{kCarriedOver, false}, BoolEvent{frameToTime(100), true}});
    // A block with a switch inside it cannot be forwarded from either input, so it is assembled in
    // the processor's own buffer.
    EXPECT_EQ(&mixed, processor.own.getBuffer());
    EXPECT_EQ(sampleAt(mixed, 99), 1.0f);
    EXPECT_EQ(sampleAt(mixed, 100), 2.0f);
    EXPECT_EQ(sampleAt(mixed, 255), 2.0f);
    EXPECT_EQ(&s.run(processor, {BoolEvent{kCarriedOver, true}}), &s.b.buffer()) << "the next block forwards to B";
}

// The carried-over selector value is the first event a new switcher takes: it sets the mix hard, and an event
// later in the block fades.
TEST(FadingAudioSwitcherProcessorTest, FirstSwitchIsHardThenAFullCrossfadeTakes10Milliseconds) {
    Switch s;
    FadingAudioSwitcherProcessor processor{&s.layout, nullptr};
    s.connect(processor);
    // With A at 0 and B at 1 each output sample equals the share of B, so the mix can be read
    // straight from the output.
    s.a.constant(0.0f);
    s.b.constant(1.0f);
    const AudioBuffer& first = s.run(processor, {BoolEvent{kCarriedOver, true}, BoolEvent{frameToTime(16), false}});
    EXPECT_EQ(sampleAt(first, 0), 1.0f) << "B at once, no fade from A";
    EXPECT_EQ(sampleAt(first, 15), 1.0f);
    EXPECT_LT(sampleAt(first, 16), 1.0f) << "the later event fades";
    EXPECT_TRUE(processor.isInputAudible(0));
    EXPECT_TRUE(processor.isInputAudible(1));

    // The fade from B to A: one step just below 1/480 per frame, so 480 to 481 frames (float steps).
    std::vector<float> out;
    // Copied now, before the next run can overwrite the block. These 240 frames and two blocks of
    // 256 give 752, which covers the whole fade.
    for (uint f = 16; f < kBlock; ++f)
        out.push_back(sampleAt(first, f));
    for (int block = 0; block < 2; ++block) {
        const AudioBuffer& next = s.run(processor, {BoolEvent{kCarriedOver, false}});
        for (uint f = 0; f < kBlock; ++f)
            out.push_back(sampleAt(next, f));
    }
    // The first faded frame has already taken one step, so out[478] is after 479 steps and still
    // about 1/480, while out[480] is after 481 and has reached exactly 0. Ten milliseconds at 48
    // kHz are 480 frames.
    EXPECT_GT(out[478], 0.0f);
    EXPECT_EQ(out[480], 0.0f);
    EXPECT_EQ(processor.mixStep, 0.0f) << "the fade ended";
    EXPECT_FALSE(processor.isInputAudible(1));
    EXPECT_EQ(&s.run(processor, {BoolEvent{kCarriedOver, false}}), &s.a.buffer()) << "then forwards to A";

    // A fade with no jump pending, and after deactivation a hard switch again.
    const AudioBuffer& fading = s.run(processor, {BoolEvent{kCarriedOver, false}, BoolEvent{frameToTime(5), true}});
    // One step is about 0.002, so a value below 0.01 shows that the change fades and does not jump
    // to 1.
    EXPECT_LT(sampleAt(fading, 5), 0.01f);
    // The fade has taken 251 steps by the end of that block and stands near 0.52. The 0 in the
    // next frame can therefore only come from a hard switch.
    processor.deactivate();
    const AudioBuffer& hard = s.run(processor, {BoolEvent{kCarriedOver, false}});
    EXPECT_EQ(sampleAt(hard, 0), 0.0f) << "after deactivation the carried value applies at once";
}

// A switcher that has only ever forwarded B stands on B: its first change fades from there, not from A.
TEST(FadingAudioSwitcherProcessorTest, ASwitchAfterRestingOnAnInputFadesFromIt) {
    Switch s;
    FadingAudioSwitcherProcessor processor{&s.layout, nullptr};
    s.connect(processor);
    s.a.constant(0.0f);
    s.b.constant(1.0f);
    EXPECT_EQ(&s.run(processor, {BoolEvent{kCarriedOver, true}}), &s.b.buffer());
    const AudioBuffer& fading = s.run(processor, {BoolEvent{kCarriedOver, true}, BoolEvent{frameToTime(0), false}});
    // One step below 1 is about 0.998, and frame 200 is after 201 steps, near 0.58. A fade
    // starting from A would give 0 in both places.
    EXPECT_GT(sampleAt(fading, 0), 0.99f);
    EXPECT_GT(sampleAt(fading, 200), 0.5f);
    EXPECT_TRUE(processor.isInputAudible(1));
}

struct Mute {
    TestEngine engine{48000, kBlock};
    PortLayout layout{nullptr, {}, {1}, getOversamplingOneX()};
    MuteProcessor processor{&layout, nullptr};
    AudioSource input{2, kBlock};
    EventSource selector{26};
    Mute() {
        input.constant(1.0f);
        processor.connectInport(0, input.port.get());
        processor.connectInport(1, selector.port.get());
        processor.setParent(nullptr);
    }
    // The chunk number must go up by one from call to call for the processor to count as running
    // without a break; a gap makes it take the selector's value without a fade.
    const AudioBuffer& run(std::initializer_list<BoolEvent> events, std::uint64_t chunk) {
        engine.context()->chunkCount = chunk;
        selector.send(events);
        processor.processFunc.call(engine.context());
        return heard(processor.proxy);
    }
};

TEST(MuteProcessorTest, FadesOverTwentyMillisecondsAndForwardsWhenSettled) {
    Mute m;
    EXPECT_EQ(&m.run({BoolEvent{kCarriedOver, false}}, 1), &m.input.buffer()) << "audible from the start";
    const AudioBuffer& fading = m.run({BoolEvent{kCarriedOver, false}, BoolEvent{frameToTime(64), true}}, 2);
    EXPECT_EQ(sampleAt(fading, 63), 1.0f);
    // 192 of the 960 frames have been faded by here, which leaves a gain of about 0.8.
    EXPECT_LT(sampleAt(fading, 255), 1.0f);
    EXPECT_GT(sampleAt(fading, 255), 0.0f);
    EXPECT_EQ(sampleAt(fading, 255, 1), sampleAt(fading, 255, 0));
    // Three more blocks add 768 frames to the 192, 960 in all, so the fade is one step short of
    // its end when block 6 begins.
    m.run({BoolEvent{kCarriedOver, true}}, 3);
    m.run({BoolEvent{kCarriedOver, true}}, 4);
    m.run({BoolEvent{kCarriedOver, true}}, 5);
    // A step just below 1/960: the fade ends in the 961st frame.
    const AudioBuffer& muted = m.run({BoolEvent{kCarriedOver, true}}, 6);
    EXPECT_EQ(sampleAt(muted, 0), 0.0f);
    // Only the block after the one that finished the fade is forwarded, here to the shared stereo
    // silence.
    EXPECT_EQ(&m.run({BoolEvent{kCarriedOver, true}}, 7), AudioOutport::getZeroOutport(2)->getBuffer());
}

TEST(MuteProcessorTest, InvertAndAProcessorThatDidNotRunStartAtTheTarget) {
    Mute m;
    ArgumentsToNode invert;
    invert.addBool(true);
    // The inversion arrives before the first block, so that block already starts at the inverted
    // target.
    m.processor.processMessage(MuteProcessor::kInvertMessage, &invert);
    EXPECT_EQ(&m.run({BoolEvent{kCarriedOver, true}}, 1), &m.input.buffer()) << "inverted, true is audible";
    // Chunks 2..9 skipped: the change is taken at once, without a fade.
    EXPECT_EQ(&m.run({BoolEvent{kCarriedOver, false}}, 10), AudioOutport::getZeroOutport(2)->getBuffer());
}

TEST(MuteProcessorTest, FourChannelsFadeOnEveryChannel) {
    TestEngine engine{48000, kBlock};
    PortLayout layout{nullptr, {}, {2}, getOversamplingOneX()};
    MuteProcessor processor{&layout, nullptr};
    AudioSource input{4, kBlock};
    EventSource selector{26};
    input.constant(1.0f);
    processor.connectInport(0, input.port.get());
    processor.connectInport(1, selector.port.get());
    processor.setParent(nullptr);
    selector.send({BoolEvent{kCarriedOver, false}});
    engine.context()->chunkCount = 1;
    processor.processFunc.call(engine.context());
    // The first chunk settled on audible, and this event mutes from frame 0 of the next one. After
    // 256 of 960 frames each channel should be near 0.73.
    selector.send({BoolEvent{kCarriedOver, false}, BoolEvent{0, true}});
    engine.context()->chunkCount = 2;
    processor.processFunc.call(engine.context());
    const AudioBuffer& out = heard(processor.proxy);
    ASSERT_EQ(out.channels, 4u);
    for (uint c = 0; c < 4; ++c) {
        EXPECT_LT(sampleAt(out, 255, c), 1.0f) << c;
        EXPECT_EQ(sampleAt(out, 255, c), sampleAt(out, 255, 0)) << c;
    }
}

TEST(FixedDelayProcessorTest, DelaysThenDrainsBeforeForwarding) {
    TestEngine engine{48000, kBlock};
    PortLayout layout{nullptr, {}, {0}, getOversamplingOneX()};
    FixedDelayProcessor processor{&layout, nullptr};
    AudioSource input{1, kBlock};
    processor.setParent(nullptr);
    // The proxy already resolves to shared silence before any input is connected or any block is
    // run.
    EXPECT_EQ(&heard(processor.proxy), AudioOutport::getZeroOutport(1)->getBuffer()) << "unconnected";
    processor.connectInport(0, input.port.get());
    processor.enabled = true;
    ArgumentsToNode time;
    time.addInt(1000);
    processor.processMessage(FixedDelayProcessor::kSetDelayMessage, &time);
    ASSERT_NE(processor.line, nullptr);
    // The line is longer than the 1,000 frames asked for.
    EXPECT_EQ(processor.line->length(), 1024u);

    // An impulse at frame 0 comes out at frame 1,000 (block 3, frame 232).
    std::vector<float> impulse(kBlock, 0.0f);
    impulse[0] = 1.0f;
    input.set(impulse);
    processor.processFunc.call(engine.context());
    input.constant(0.0f);
    // Disabling does not cut the delayed sound off: the process function stays installed until the
    // line has drained, and the loop below relies on it being emptied to end.
    processor.enabled = false;
    // The impulse block counts as block 0, so inside the loop this is the index of the block just
    // run, and 3 picks the one with the impulse.
    int blocksDelayed = 1;
    // Starts at a value the output never takes here, so a loop that ends before block 3 fails the
    // check.
    float found = -1;
    while (!processor.processFunc.isEmpty()) {
        processor.processFunc.call(engine.context());
        if (blocksDelayed == 3)
            found = sampleAt(heard(processor.proxy), 232);
        ++blocksDelayed;
    }
    EXPECT_EQ(found, 1.0f);
    // Five turns of the loop are 5 × 256 = 1,280 frames, the 1,255 needed rounded up to whole
    // blocks.
    EXPECT_EQ((blocksDelayed - 1) * int(kBlock), 1280) << "1,000 + 255 frames drained after the input, in whole blocks";
    EXPECT_EQ(&heard(processor.proxy), &input.buffer()) << "then forwarded";
}

} // namespace
} // namespace engine::test
