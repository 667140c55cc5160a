/*
 * Checks the conversions from raw sample bytes to float and 16-bit integers, for six sample
 * formats, each reached through a small accessor. Tables of hand-worked values pin the absolute
 * results, and the block tests then compare long conversions with one-sample conversions of the
 * same bytes. Deinterleaving is checked against the interleaved result or the source bits. Output
 * buffers start with a marker value, so that a missing or stray write shows up. The tests share no
 * mutable state and can run in any order.
 */
#include "dsp/SampleDataFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace dsp {
namespace {

using Bytes = std::vector<uint8_t>;

// The tests compare the addresses these accessors give, so instance() has to return the same
// object on each call.
const SampleDataFormat& uint8() { return UInt8SampleDataFormat::instance(); }
const SampleDataFormat& int16() { return Int16LESampleDataFormat::instance(); }
const SampleDataFormat& int24() { return Int24LESampleDataFormat::instance(); }
const SampleDataFormat& int32() { return Int32LESampleDataFormat::instance(); }
const SampleDataFormat& float32() { return Float32LESampleDataFormat::instance(); }
const SampleDataFormat& float64() { return Float64LESampleDataFormat::instance(); }

// Copies the value in the machine's own byte order, which matches the LE formats on a
// little-endian host. The type decides the length: a plain -32768 would deduce int and give 4
// bytes, hence the explicit <int16_t> in the tables, while 0.5f gives 4 bytes and 0.5 gives 8.
template <class T>
Bytes bytesOf(T value)
{
    Bytes b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}

TEST(SampleDataFormatTest, NamesAndWidths)
{
    struct Row {
        const SampleDataFormat& format;
        const char* name;
        uint32_t bytes;
    };
    const Row rows[] = {{uint8(), "uint8", 1},     {int16(), "int16LE", 2},     {int24(), "int24LE", 3},
                        {int32(), "int32LE", 4},   {float32(), "float32LE", 4}, {float64(), "float64LE", 8}};
    for (const Row& row : rows) {
        EXPECT_STREQ(row.format.name, row.name);
        // The block test sizes its source and steps from sample to sample by this width.
        EXPECT_EQ(row.format.bytesPerSample, row.bytes) << row.name;
    }
}

// One sample's float and 16-bit values at the edges of each format's range.
TEST(SampleDataFormatTest, ConvertsOneSample)
{
    struct Row {
        const SampleDataFormat& format;
        Bytes source;
        float expectedFloat;
        uint32_t bits;
        int16_t expectedInt;
    };
    // Integer sources drop low bits by rounding down: int16 -1 at 12 bits stays -1, and 32767
    // becomes 32767 / 16 = 2047. Float sources are scaled and cut toward zero: -0.00001 * 32768 =
    // -0.33 gives 0, and 0.1 * 32768 = 3276.8 gives 3276. Only the integer result is clamped; 2.5
    // stays 2.5 as a float but becomes 32767. The largest int32 expects exactly 1.0f because a
    // float's 24-bit mantissa rounds it up.
    const Row rows[] = {
        {uint8(), {0}, -1.0f, 16, -32768},
        {uint8(), {128}, 0.0f, 16, 0},
        {uint8(), {255}, 0.9921875f, 16, 32512},
        {uint8(), {255}, 0.9921875f, 8, 127},
        {int16(), bytesOf<int16_t>(-32768), -1.0f, 16, -32768},
        {int16(), bytesOf<int16_t>(32767), 0.999969482421875f, 16, 32767},
        {int16(), bytesOf<int16_t>(-1), -0x1p-15f, 12, -1},
        {int16(), bytesOf<int16_t>(32767), 0.999969482421875f, 12, 2047},
        {int24(), {0x00, 0x00, 0x80}, -1.0f, 16, -32768},
        {int24(), {0xFF, 0xFF, 0x7F}, 1.0f - 0x1p-23f, 16, 32767},
        {int24(), {0xFF, 0xFF, 0xFF}, -0x1p-23f, 16, -1},
        {int24(), {0x00, 0x00, 0x80}, -1.0f, 12, -2048},
        {int32(), bytesOf<int32_t>(-1), -0x1p-31f, 16, -1},
        {int32(), bytesOf<int32_t>(65535), 65535 * 0x1p-31f, 16, 0},
        {int32(), bytesOf<int32_t>(std::numeric_limits<int32_t>::max()), 1.0f, 16, 32767},
        {float32(), bytesOf(1.0f), 1.0f, 16, 32767},
        {float32(), bytesOf(-1.0f), -1.0f, 16, -32768},
        {float32(), bytesOf(0.99999f), 0.99999f, 16, 32767},
        {float32(), bytesOf(-0.00001f), -0.00001f, 16, 0},
        {float32(), bytesOf(2.5f), 2.5f, 16, 32767},
        {float32(), bytesOf(-2.5f), -2.5f, 16, -32768},
        {float32(), bytesOf(0.5f), 0.5f, 12, 1024},
        {float64(), bytesOf(1.0), 1.0f, 16, 32767},
        {float64(), bytesOf(-0.00001), -0.00001f, 16, 0},
        {float64(), bytesOf(0.1), 0.1f, 16, 3276},
        {float64(), bytesOf(-4.0), -4.0f, 16, -32768},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format.name << " sample " << testing::PrintToString(row.source));
        // 99 is not an expected value in any row, so an output left unwritten fails.
        float f = 99.0f;
        row.format.decode(row.source.data(), &f, 1);
        EXPECT_EQ(f, row.expectedFloat);
        int16_t i = 99;
        row.format.decodeToInt16(row.source.data(), &i, 1, row.bits);
        EXPECT_EQ(i, row.expectedInt) << "bits " << row.bits;
    }
}

// NaN has no order, so the result depends on how the clamp is written; this fixes it at the low
// end for both float formats.
TEST(SampleDataFormatTest, NanBecomesMostNegativeInt16)
{
    for (const SampleDataFormat* format : {&float32(), &float64()}) {
        const Bytes nan = format == &float32() ? bytesOf(std::numeric_limits<float>::quiet_NaN())
                                               : bytesOf(std::numeric_limits<double>::quiet_NaN());
        int16_t i = 0;
        format->decodeToInt16(nan.data(), &i, 1, 16);
        EXPECT_EQ(i, -32768) << format->name;
    }
}

// The block conversions over random data of an odd length (vector body and
// remainder) equal the per-sample rule computed here plainly.
TEST(SampleDataFormatTest, BlockConversionsEqualPerSampleRule)
{
    // The fixed seed repeats the same data on each run, so a failing sample index can be
    // reproduced.
    std::mt19937 rng(7);
    // 1027 is 1024 + 3, which leaves three samples over for vectors of 4, 8 or 16.
    const uint32_t count = 1027;
    for (const SampleDataFormat* format : {&uint8(), &int16(), &int24(), &int32(), &float32(), &float64()}) {
        SCOPED_TRACE(format->name);
        Bytes source(count * format->bytesPerSample);
        if (format == &float32() || format == &float64()) {
            // The range goes past full scale so that the integer clamp is exercised on both sides.
            std::uniform_real_distribution<double> dist(-1.5, 1.5);
            for (uint32_t i = 0; i < count; ++i) {
                if (format == &float32()) {
                    const float v = static_cast<float>(dist(rng));
                    std::memcpy(&source[i * 4], &v, 4);
                } else {
                    const double v = dist(rng);
                    std::memcpy(&source[i * 8], &v, 8);
                }
            }
        } else {
            // Any byte pattern is a valid integer sample. As floats, random bytes could form NaN,
            // which would fail the ASSERT_EQ on the split channels below even when the bits agree.
            for (uint8_t& b : source) {
                b = static_cast<uint8_t>(rng());
            }
        }
        std::vector<float> block(count);
        format->decode(source.data(), block.data(), count);
        for (uint32_t bits : {16u, 12u, 8u}) {
            std::vector<int16_t> block16(count);
            format->decodeToInt16(source.data(), block16.data(), count, bits);
            for (uint32_t i = 0; i < count; ++i) {
                int16_t one = 0;
                // The expected value comes from the same method with a count of 1, so this proves
                // that block and single agree; the absolute values rest on the tables.
                format->decodeToInt16(&source[i * format->bytesPerSample], &one, 1, bits);
                ASSERT_EQ(block16[i], one) << "sample " << i << " bits " << bits;
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            float one = 0;
            format->decode(&source[i * format->bytesPerSample], &one, 1);
            // Comparing bytes also tells -0.0 from 0.0, which == would not.
            ASSERT_EQ(std::memcmp(&block[i], &one, 4), 0) << "sample " << i;
        }
        // Interleaved stereo frames split into two channels behind an offset of
        // 100 that stays untouched.
        const uint32_t frames = count / 2;
        // 1027 samples make 513 whole frames, and the last sample stays unused.
        std::vector<float> left(100 + frames, -7.0f), right(100 + frames, -7.0f);
        float* channels[] = {left.data(), right.data()};
        format->decodeDeinterleaved(source.data(), channels, 100, frames, 2);
        for (uint32_t i = 0; i < 100; ++i) {
            ASSERT_EQ(left[i], -7.0f);
            ASSERT_EQ(right[i], -7.0f);
        }
        for (uint32_t f = 0; f < frames; ++f) {
            ASSERT_EQ(left[100 + f], block[2 * f]) << "frame " << f;
            ASSERT_EQ(right[100 + f], block[2 * f + 1]) << "frame " << f;
        }
    }
}

// Stereo float32 frames split into channels keep every bit (NaN payloads,
// negative zero, denormals) at every length around the vector width, from an
// odd byte address, and write nothing past the frames.
TEST(SampleDataFormatTest, StereoFloat32SplitKeepsEveryBitAtEveryLength)
{
    // The second pattern is a NaN with its quiet bit clear, which float arithmetic would change; a
    // plain copy keeps it.
    const uint32_t patterns[] = {0x7FC00001u, 0xFFA00005u, 0x80000000u, 0x00000001u, 0x3F800000u, 0xC2F6E979u};
    std::mt19937 rng(11);
    for (uint32_t frames = 1; frames <= 41; ++frames) {
        SCOPED_TRACE(frames);
        // The extra leading byte puts the first sample at an odd address.
        Bytes source(1 + frames * 8);
        std::vector<uint32_t> expected(frames * 2);
        for (uint32_t i = 0; i < frames * 2; ++i) {
            // A step of 3 over two channels alternates sides: samples 0 and 6 go left, 3 and 9
            // right, so both channels meet the special patterns.
            expected[i] = i % 3 == 0 ? patterns[rng() % 6] : uint32_t(rng());
            std::memcpy(&source[1 + i * 4], &expected[i], 4);
        }
        const float untouched = -7.0f;
        // One guard element on each side of the frames; the write offset of 1 below skips the
        // front one.
        std::vector<float> left(frames + 2, untouched), right(frames + 2, untouched);
        float* channels[] = {left.data(), right.data()};
        float32().decodeDeinterleaved(source.data() + 1, channels, 1, frames, 2);
        // Compared as integers, since NaN never equals itself and -0.0 equals 0.0.
        const auto bits = [](float v) {
            uint32_t b = 0;
            std::memcpy(&b, &v, 4);
            return b;
        };
        for (const std::vector<float>* channel : {&left, &right}) {
            ASSERT_EQ(bits(channel->front()), bits(untouched));
            ASSERT_EQ(bits(channel->back()), bits(untouched));
        }
        for (uint32_t f = 0; f < frames; ++f) {
            ASSERT_EQ(bits(left[1 + f]), expected[2 * f]) << "frame " << f;
            ASSERT_EQ(bits(right[1 + f]), expected[2 * f + 1]) << "frame " << f;
        }
    }
}

// A width outside 8 to 16 is the nearer end of that range, for one sample and
// for a block (vector body and remainder) alike. Each source is half of full
// scale, so as 8 bits it is 64 and as 16 bits 16384.
TEST(SampleDataFormatTest, WidthsOutsideEightToSixteenAreTakenAsTheNearerEnd)
{
    struct Row {
        const SampleDataFormat& format;
        Bytes source;
        uint32_t bits;
        int16_t expected;
    };
    // The uint8 rows with 255 are 127 steps above the midpoint: 127 as 8 bits, 127 * 256 = 32512
    // as 16. For 192 it is (192 - 128) * 256 = 16384. Width 0 counts as 8, and 0xFFFFFFFF as 16.
    const Row rows[] = {
        {int16(), bytesOf<int16_t>(16384), 4, 64},
        {int16(), bytesOf<int16_t>(16384), 0, 64},
        {int16(), bytesOf<int16_t>(16384), 20, 16384},
        {int16(), bytesOf<int16_t>(16384), 0xFFFFFFFF, 16384},
        {uint8(), {255}, 30, 32512},
        {uint8(), {255}, 4, 127},
        {uint8(), {192}, 17, 16384},
        {int24(), {0x00, 0x00, 0x40}, 4, 64},
        {int24(), {0x00, 0x00, 0x40}, 20, 16384},
        {int32(), bytesOf<int32_t>(1 << 30), 7, 64},
        {int32(), bytesOf<int32_t>(1 << 30), 31, 16384},
        {float32(), bytesOf(0.5f), 4, 64},
        {float32(), bytesOf(0.5f), 30, 16384},
        {float64(), bytesOf(0.5), 0, 64},
        {float64(), bytesOf(0.5), 1000, 16384},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format.name << " bits " << row.bits);
        // An odd count leaves a remainder at any even vector width.
        constexpr uint32_t count = 37;
        Bytes block;
        for (uint32_t i = 0; i < count; ++i) {
            block.insert(block.end(), row.source.begin(), row.source.end());
        }
        std::vector<int16_t> out(count, 99);
        row.format.decodeToInt16(block.data(), out.data(), 1, row.bits);
        EXPECT_EQ(out[0], row.expected);
        // Converts the whole block over the single result, so element 0 is checked by both calls.
        row.format.decodeToInt16(block.data(), out.data(), count, row.bits);
        EXPECT_EQ(out, std::vector<int16_t>(count, row.expected));
    }
}

TEST(SampleDataFormatTest, ZeroCountsWriteNothing)
{
    // 16 bytes hold at least one sample of the widest format, and 0x55 bytes do not decode to -7,
    // so a stray conversion would be seen.
    const Bytes source(16, 0x55);
    for (const SampleDataFormat* format : {&uint8(), &int16(), &int24(), &int32(), &float32(), &float64()}) {
        float f = -7.0f;
        int16_t i = -7;
        float* channels[] = {&f};
        format->decode(source.data(), &f, 0);
        format->decodeToInt16(source.data(), &i, 0, 16);
        format->decodeDeinterleaved(source.data(), channels, 0, 0, 1);
        EXPECT_EQ(f, -7.0f) << format->name;
        EXPECT_EQ(i, -7) << format->name;
    }
}

} // namespace
} // namespace dsp
