/*
 * Checks the read loop and the bounds arithmetic without a decoder or a Java VM. A scripted reader
 * delivers at most 3 frames at a time and counts its reads, so both the frames returned and the
 * number of reads can be compared.
 */
#include "host/soundnative/FrameReads.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/ScriptedFrameReader.h"

namespace {

using host::soundnative::ReadAmount;
using host::soundnative::readInterleavedFrames;
using host::soundnative::test::ScriptedFrameReader;

TEST(FrameReads, EachAmountLoopsAsItPromises)
{
    struct Row {
        ReadAmount amount;
        int32_t asked;
        int32_t expected;
        int reads;
    };
    // 10 frames of 2 channels, at most 3 frames per read.
    const Row rows[] = {
        {ReadAmount::required, 7, 7, 3},
        {ReadAmount::required, 10, 10, 4},
        {ReadAmount::required, 0, 0, 0},
        {ReadAmount::asManyAsPossible, 7, 7, 3},
        {ReadAmount::asManyAsPossible, 12, 10, 5},
        {ReadAmount::some, 7, 3, 1},
        {ReadAmount::some, 2, 2, 1},
    };
    // Ten frames required take reads of 3, 3, 3 and 1. Asking for 12 costs a fifth read, the one
    // that delivers 0 and ends the loop.
    for (const Row& row : rows) {
        ScriptedFrameReader reader(2, 10);
        // One guard element lies in front of the destination, and the unused tail serves as guard
        // behind it.
        std::vector<float> samples(2 * 12 + 1, -1.0f);
        EXPECT_EQ(readInterleavedFrames(reader, samples.data() + 1, row.asked, row.amount), row.expected);
        EXPECT_EQ(reader.reads, row.reads);
        EXPECT_EQ(samples[0], -1.0f);
        for (int32_t i = 0; i < row.expected * 2; ++i) {
            // Sample 5 is frame 2, channel 1, and so holds 21.
            EXPECT_EQ(samples[size_t(i) + 1], float((i / 2) * 10 + i % 2)) << i;
        }
        EXPECT_EQ(samples[size_t(row.expected) * 2 + 1], -1.0f);
    }
}

TEST(FrameReads, RequiredReadPastTheEndThrowsEndOfStream)
{
    ScriptedFrameReader reader(1, 5);
    std::vector<int16_t> samples(8);
    try {
        // Reads of 3 and 2 frames succeed before the empty third one throws, which is why
        // samples[4] is filled below.
        readInterleavedFrames(reader, samples.data(), 8, ReadAmount::required, 12);
        FAIL() << "no exception";
    } catch (const base::core::EOSException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "End of stream");
    }
    EXPECT_EQ(samples[4], int16_t(40 * 12)) << "the bits reach the reader";
    // The rest, then nothing.
    ScriptedFrameReader rest(1, 5);
    EXPECT_EQ(readInterleavedFrames(rest, samples.data(), 4, ReadAmount::asManyAsPossible, 16), 4);
    // One frame is left after the first four; the loop returns it once the next read delivers
    // nothing.
    EXPECT_EQ(readInterleavedFrames(rest, samples.data(), 4, ReadAmount::asManyAsPossible, 16), 1);
    EXPECT_EQ(readInterleavedFrames(rest, samples.data(), 4, ReadAmount::asManyAsPossible, 16), 0);
    EXPECT_EQ(readInterleavedFrames(rest, samples.data(), 4, ReadAmount::some, 16), 0);
}

TEST(FrameReads, ArrayBoundsAreCountedIn64Bits)
{
    constexpr int64_t maxInt = std::numeric_limits<int32_t>::max();
    struct Row {
        int64_t offset, frames, channels, length;
        bool fits;
    };
    // Twice maxInt is 4294967294, which would wrap to -2 in 32 bits and seem to fit. An offset
    // equal to the length fits as long as no frames are asked for.
    const Row rows[] = {
        {0, 10, 2, 20, true},   {1, 10, 2, 20, false}, {20, 0, 2, 20, true},  {21, 0, 2, 20, false},
        {-1, 1, 1, 20, false},  {0, -1, 1, 20, false}, {0, maxInt, 2, maxInt, false},
        {maxInt, maxInt, 256, maxInt, false},          {5, 0, 0, 5, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(host::soundnative::framesFitArray(row.offset, row.frames, row.channels, row.length), row.fits)
            << row.offset << " " << row.frames << " " << row.channels << " " << row.length;
    }
}

} // namespace
