// Sample data: array shape and zeroed margins, shared ownership, and refusal of shapes the entry scheme
// cannot hold.

#include "engine/dsp/SampleData.h"

#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace engine::test {
namespace {

TEST(SampleDataTest, ArraysArePaddedToEightFramesAndReadZeroIncludingMargins) {
    SampleData data(48000, 10, 2, 1);
    EXPECT_EQ(data.paddedFrames(), 16u);
    ASSERT_NE(data.channel(0, 0), nullptr);
    ASSERT_NE(data.channel(0, 1), nullptr);
    // Slice of 16 + 16 + 16 floats per channel; the second starts 48 floats after the first.
    EXPECT_EQ(data.channel(0, 1) - data.channel(0, 0), 48);
    for (std::uint32_t c = 0; c < 2; ++c) {
        const float* array = data.channel(0, c);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array) % 32, 0u);
        for (int i = -16; i < 32; ++i)
            EXPECT_EQ(array[i], 0.0f) << "channel " << c << " float " << i;
    }
}

TEST(SampleDataTest, GroupsOfStereoUseEntryGroupTimesTwoPlusChannel) {
    SampleData data(44100, 8, 2, 12);
    for (std::uint32_t g = 0; g < 12; ++g)
        for (std::uint32_t c = 0; c < 2; ++c)
            EXPECT_EQ(data.channelData[g * 2 + c], data.channel(g, c));
    EXPECT_EQ(data.channel(11, 1) - data.channel(0, 0), 23 * 40);
    SampleData mono(44100, 8, 1, 3);
    EXPECT_NE(mono.channelData[4], nullptr);
    EXPECT_EQ(mono.channelData[1], nullptr);
}

TEST(SampleDataTest, OneGroupHoldsUpToTwentyFourChannels) {
    SampleData data(48000, 1, 24, 1);
    EXPECT_NE(data.channelData[23], nullptr);
}

TEST(SampleDataTest, RefusesShapesTheEntriesCannotHold) {
    struct Case {
        std::uint32_t channels, groups;
    };
    for (Case bad : {Case{25, 1}, Case{3, 2}, Case{2, 13}, Case{1, 13}})
        EXPECT_THROW(SampleData(48000, 16, bad.channels, bad.groups), std::invalid_argument)
            << bad.channels << " x " << bad.groups;
}

TEST(SampleDataTest, UnrepresentableSizeIsAnAllocationFailure) {
    EXPECT_THROW(SampleData(48000, ~std::uint64_t(0) - 3, 2, 1), std::bad_alloc);
}

TEST(SampleDataTest, LastReferenceDeletesIt) {
    auto* data = new SampleData(48000, 64, 1, 1);
    {
        base::core::SmartPtr<SampleData> first(data);
        base::core::SmartPtr<SampleData> second = first;
        EXPECT_EQ(data->getRefCount(), 2);
    }
    // Deleted with the last reference; AddressSanitizer builds report a leak otherwise.
}

} // namespace
} // namespace engine::test
