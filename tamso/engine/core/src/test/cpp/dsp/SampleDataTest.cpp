// Sample data: array shape and zeroed margins, shared ownership, and refusal of shapes the entry scheme
// cannot hold.

#include "engine/dsp/SampleData.h"

#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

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

// A block-sized array's memory stays in the process when it is released: the next one takes it (so its pages
// need no faulting in), and still reads zero in its margins, padding and (when cleared) frames, whatever the
// one before wrote; an array of another channel count does not take it.
TEST(SampleDataTest, BlockSizedArraysTakeTheMemoryOfReleasedOnesAndStillReadZero) {
    const std::uint64_t frames = SampleData::kRecycledFrames;
    // Whatever earlier tests released is taken out of the slots first, so they start empty.
    std::vector<base::core::SmartPtr<SampleData>> held;
    for (std::uint32_t k = 0; k < SampleData::kRecycledSlots; ++k) {
        held.push_back(new SampleData(48000, frames, 1, 1, SampleData::FramesUncleared{}));
        held.push_back(new SampleData(48000, frames, 2, 1, SampleData::FramesUncleared{}));
    }
    const void* used = nullptr;
    {
        SampleData dirty(48000, frames, 2, 1, SampleData::FramesUncleared{});
        for (std::uint32_t c = 0; c < 2; ++c)
            for (int i = -16; i < int(frames) + 16; ++i)
                dirty.channel(0, c)[i] = 1.0f;
        used = dirty.block;
    }
    SampleData mono(48000, frames, 1, 1);
    EXPECT_NE(mono.block, used) << "a mono array does not take a stereo one's memory";
    SampleData again(48000, frames, 2, 1);
    EXPECT_EQ(again.block, used);
    for (std::uint32_t c = 0; c < 2; ++c) {
        const float* array = again.channel(0, c);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array) % 32, 0u);
        bool zero = true;
        for (int i = -16; i < int(frames) + 16; ++i)
            zero = zero && array[i] == 0.0f;
        EXPECT_TRUE(zero) << "channel " << c;
    }
    {
        SampleData uncleared(48000, frames, 2, 1, SampleData::FramesUncleared{});
        uncleared.channel(0, 0)[frames] = 1.0f;
        uncleared.channel(0, 1)[-1] = 1.0f;
        used = uncleared.block;
    }
    SampleData margins(48000, frames, 2, 1, SampleData::FramesUncleared{});
    EXPECT_EQ(margins.block, used);
    EXPECT_EQ(margins.channel(0, 0)[frames], 0.0f);
    EXPECT_EQ(margins.channel(0, 1)[-1], 0.0f);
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
