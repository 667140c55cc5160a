// The conversion stages on their own: channel pairs and the pairs that are not converted.

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/processor/ChannelConverterProcessor.h"
#include "engine/processor/EventResamplerProcessor.h"
#include "engine/vector/AudioBuffer.h"

#include "support/AssertionRecorder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace engine::test {
namespace {

// Runs the channel converter and the event resampler from tables: each row builds a fresh stage,
// fills a source outport by hand and reads the stage's outport. The converter's process function
// is already chosen at setParent, before anything is connected, and an unconverted pair shows as
// an empty function. The resampler is used without setParent: its ratio is set first, the source
// is connected, and the function it chooses is called directly.
TEST(ChannelConverterTest, ConvertsMonoAndStereoOnly) {
    TestEngine engine(48000, 16);
    AssertionRecorder assertions;
    // Type 0 carries one channel and type 1 two. One channel is copied to both at full level; two
    // become their mean, (0.2 + 0.6) / 2 = 0.4.
    struct Row {
        PortType in, out;
        bool converts;
        float inFrame[2];
        float outFrame[2];
    } rows[] = {
        {0, 1, true, {0.5f}, {0.5f, 0.5f}},
        {1, 0, true, {0.2f, 0.6f}, {0.4f}},
        {1, 2, false, {}, {}},
        {2, 1, false, {}, {}},
        {0, 3, false, {}, {}},
        {5, 0, false, {}, {}}, // 64-bit input
    };
    for (const Row& row : rows) {
        PortLayout layout{nullptr, {row.in}, {row.out}, getOversamplingOneX()};
        ChannelConverterProcessor converter(&layout, nullptr);
        converter.setParent(nullptr);
        EXPECT_EQ(row.converts, !converter.processFunc.isEmpty()) << row.in << "->" << row.out;
        if (!row.converts)
            continue;
        std::unique_ptr<Outport> source(Outport::create(row.in, 16));
        AudioBuffer* in = static_cast<AudioOutport*>(source.get())->getBuffer();
        std::uint32_t channels = in->channels;
        // Every frame is filled alike, so checking the last one, 15, shows that the converter
        // reached the end of the block.
        for (int f = 0; f < 16; ++f)
            for (std::uint32_t c = 0; c < channels; ++c)
                in->samples()[f * channels + c] = row.inFrame[c];
        in->layout = channels;
        converter.connectInport(0, source.get());
        converter.processFunc.call(engine.context());
        const AudioBuffer* out = converter.outport.getBuffer();
        EXPECT_EQ(out->channels, out->layout);
        for (std::uint32_t c = 0; c < out->channels; ++c)
            EXPECT_FLOAT_EQ(row.outFrame[c], out->samples()[15 * out->channels + c]);
    }
    // The pairs that are not converted report nothing: the consumer hears the outport's silence.
    EXPECT_TRUE(AssertionRecorder::messages().empty());
}

TEST(EventResamplerTest, RetimesEveryEventButTheMarkers) {
    TestEngine engine(48000, 16);
    // A float has 24 significant bits, so (1 << 24) + 1 rounds to 1 << 24 even at ratio 1. In the
    // saturating row, (1 << 22) x 512 is 2^31, one above INT_MAX, and becomes INT_MAX - 1;
    // stopping there keeps a retimed event from turning into a marker.
    struct Row {
        double ratio;
        std::vector<time_fx1616> in, out;
    } rows[] = {
        {2.0, {0, 100, -256, INT_MAX, INT_MIN}, {0, 200, -512, INT_MAX, INT_MIN}},
        {0.5, {3, -3}, {1, -1}}, // toward zero
        {1.0, {1 << 24, -(1 << 24), (1 << 24) + 1}, {1 << 24, -(1 << 24), 1 << 24}}, // through single precision
        // Beyond int32 the time saturates, one short of the markers.
        {512.0, {1 << 23, -(1 << 23), 1 << 22, 5}, {INT_MAX - 1, INT_MIN + 1, INT_MAX - 1, 2560}},
        {2.0, {}, {}},
    };
    for (const Row& row : rows) {
        PortLayout layout{nullptr, {13}, {13}, getOversamplingOneX()};
        EventResamplerProcessor resampler(&layout, nullptr);
        resampler.ratio = row.ratio;
        std::unique_ptr<Outport> source(Outport::create(13, 0));
        EventBufferBase* in = static_cast<EventOutport*>(source.get())->getBuffer();
        // Each event's value is its index, so the comparison below also catches events that are
        // dropped, doubled or reordered.
        for (std::size_t i = 0; i < row.in.size(); ++i)
            in->append(IntEvent{row.in[i], int(i)});
        resampler.connectInport(0, source.get());
        resampler.chooseProcessFunc(nullptr).call(engine.context());
        const EventBufferBase* out = static_cast<EventOutport*>(resampler.getOutport(0))->getBuffer();
        ASSERT_EQ(row.out.size(), out->count) << row.ratio;
        for (std::size_t i = 0; i < row.out.size(); ++i) {
            EXPECT_EQ(row.out[i], out->event<IntEvent>(std::uint32_t(i)).time) << row.ratio << " #" << i;
            EXPECT_EQ(int(i), out->event<IntEvent>(std::uint32_t(i)).value);
        }
    }
}

} // namespace
} // namespace engine::test
