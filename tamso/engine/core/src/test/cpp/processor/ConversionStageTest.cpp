// The conversion stages on their own: channel pairs and the pairs that are not converted.

#include "engine/processor/ChannelConverterProcessor.h"
#include "engine/vector/AudioBuffer.h"

#include "support/AssertionRecorder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace engine::test {
namespace {

TEST(ChannelConverterTest, ConvertsMonoAndStereoOnly) {
    TestEngine engine(48000, 16);
    AssertionRecorder assertions;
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
    ASSERT_FALSE(AssertionRecorder::messages().empty());
    EXPECT_EQ("TODO", AssertionRecorder::messages().front());
}

} // namespace
} // namespace engine::test
