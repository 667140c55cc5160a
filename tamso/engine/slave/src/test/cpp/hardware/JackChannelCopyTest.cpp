// The JACK device's sample moves against a plain reference, for every channel
// count an engine buffer has and frame counts around the vector widths.

#include <gtest/gtest.h>

#include <vector>

#include "tmo/hardware/JackChannelCopy.h"

namespace tmo::preferences {
namespace {

// Splits an interleaved buffer into one array per channel, checks each sample, then joins the
// arrays and compares the result with the start. The join reads what the split wrote, so a wrong
// sample ends the test first.
TEST(JackChannelCopy, MovesEveryChannelAndFrameBothWays)
{
    for (uint32_t stride : {1u, 2u, 4u, 8u}) {
        for (uint32_t frames : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 64u, 257u}) {
            SCOPED_TRACE(testing::Message() << stride << " channels, " << frames << " frames");
            std::vector<float> interleaved(size_t(stride) * frames);
            for (size_t i = 0; i < interleaved.size(); ++i) {
                // Each value is distinct, exact in a float and never -1: with 2 channels, frame 3
                // of channel 1 is index 7 and holds 7.5.
                interleaved[i] = float(i) + 0.5f;
            }
            // The extra element keeps -1, even at 0 frames.
            std::vector<std::vector<float>> ports(stride, std::vector<float>(frames + 1, -1.0f));
            std::vector<float*> to;
            for (auto& port : ports) {
                to.push_back(port.data());
            }
            jack_copy::fromInterleavedAll(interleaved.data(), stride, to.data(), frames);
            for (uint32_t c = 0; c < stride; ++c) {
                for (uint32_t f = 0; f < frames; ++f) {
                    ASSERT_EQ(ports[c][f], interleaved[size_t(f) * stride + c]);
                }
                EXPECT_EQ(ports[c][frames], -1.0f) << "written past the frames";
            }

            std::vector<float> back(size_t(stride) * frames + 1, -1.0f);
            // A vector of float* does not convert to one of const float*, so the pointers are
            // copied.
            std::vector<const float*> from(to.begin(), to.end());
            jack_copy::toInterleavedAll(from.data(), back.data(), stride, frames);
            back.pop_back();
            EXPECT_EQ(back, interleaved);
        }
    }
}

} // namespace
} // namespace tmo::preferences
