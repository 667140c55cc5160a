// Conversions between ASIO driver sample types and engine floats: one row
// per type in each direction, the limits of the integer formats, the types
// the engine cannot convert, and the mono vector loop against the
// per-sample rule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tmo/hardware/AsioSampleConversion.h"

namespace tmo::preferences {
namespace {

using Bytes = std::vector<uint8_t>;
using T = AsioSampleType;

// Checks the sample converter against device bytes written out by hand, so byte order, scaling and
// saturation are pinned by literals. Write rows go through a helper that packs the samples with
// stride 1 and guards the end of the buffer; read rows call the converter directly on a
// two-channel frame buffer. The last test has no literal bytes: it compares strides 1 and 2 with
// stride 3, and so relies on the tables before it for the rule itself.
Bytes written(T type, std::vector<float> samples)
{
    // The extra 0xEE byte is a guard behind the last sample. A loop that stores a whole vector for
    // the remainder would overwrite it. It is popped below so that callers compare sample bytes
    // only.
    Bytes out(samples.size() * size_t(asioBytesPerSample(type)) + 1, 0xEE);
    EXPECT_TRUE(asioWriteChannel(type, samples.data(), 1, out.data(), uint32_t(samples.size())));
    EXPECT_EQ(out.back(), 0xEE) << "wrote past the samples";
    out.pop_back();
    return out;
}

TEST(AsioSampleConversion, WritesEachIntegerTypeInItsByteOrderAndRange)
{
    struct Row {
        T type;
        std::vector<float> in;
        Bytes out;
    };
    // Full scale is 2^(bits-1), so +1.0 is one step too large and saturates: 32768 becomes 0x7FFF.
    // The int32LSB row stops at 0x7FFFFF80 because 2^31 - 128 is the largest float below 2^31.
    // Types with a bit count after int32 keep the value in the low bits, sign extended: with 18
    // bits, 1.0 gives 131071 = 0x0001FFFF and -1.0 gives 0xFFFE0000.
    const Row rows[] = {
        {T::int16MSB, {1.0f, -1.0f, 0.99999f}, {0x7F, 0xFF, 0x80, 0x00, 0x7F, 0xFF}},
        {T::int16LSB, {1.0f, -1.0f, 0.5f}, {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x40}},
        {T::int24MSB, {1.0f, -1.0f}, {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00}},
        {T::int24LSB, {2.0f, -0.5f}, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0xC0}},
        {T::int32MSB, {-1.0f, 0.5f}, {0x80, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}},
        {T::int32LSB, {1.0f, -2.0f}, {0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}},
        {T::int32MSB16, {1.0f, -1.0f}, {0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00}},
        {T::int32LSB18, {1.0f, -1.0f}, {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF}},
        {T::int32LSB20, {0.5f}, {0x00, 0x00, 0x04, 0x00}},
        {T::int32MSB24, {-1.0f}, {0xFF, 0x80, 0x00, 0x00}},
        {T::float32LSB, {2.5f}, {0x00, 0x00, 0x20, 0x40}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.type));
        EXPECT_EQ(written(row.type, row.in), row.out);
    }
    // Out-of-range and NaN samples stay defined.
    EXPECT_EQ(written(T::int16LSB, {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}),
              (Bytes{0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80}));
}

TEST(AsioSampleConversion, ReadsEachTypeAlignedToTheTopOf32Bits)
{
    struct Row {
        T type;
        Bytes in;
        std::vector<float> out;
    };
    // In the int32MSB18 row 0x00010000 is 65536, and 65536 / 2^17 = 0.5. The expected values are
    // exact in a float, so plain equality is enough.
    const Row rows[] = {
        {T::int16MSB, {0x80, 0x00, 0x40, 0x00}, {-1.0f, 0.5f}},
        {T::int16LSB, {0x00, 0x80, 0x00, 0xC0}, {-1.0f, -0.5f}},
        {T::int24MSB, {0x40, 0x00, 0x00}, {0.5f}},
        {T::int24LSB, {0x00, 0x00, 0x80}, {-1.0f}},
        {T::int32MSB, {0xC0, 0x00, 0x00, 0x00}, {-0.5f}},
        {T::int32LSB, {0x00, 0x00, 0x00, 0x40}, {0.5f}},
        {T::float32MSB, {0x40, 0x20, 0x00, 0x00}, {2.5f}},
        {T::float32LSB, {0x00, 0x00, 0x20, 0xC0}, {-2.5f}},
        {T::int32MSB16, {0xFF, 0xFF, 0x80, 0x00}, {-1.0f}},
        {T::int32MSB18, {0x00, 0x01, 0x00, 0x00}, {0.5f}},
        {T::int32LSB20, {0x00, 0x00, 0x04, 0x00}, {0.5f}},
        {T::int32LSB24, {0x00, 0x00, 0x80, 0xFF}, {-1.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.type));
        // Stride 2 writes the even slots only; the odd ones must keep 9.0, a value that no row
        // expects.
        std::vector<float> out(row.out.size() * 2, 9.0f);
        ASSERT_TRUE(asioReadChannel(row.type, row.in.data(), out.data(), 2, uint32_t(row.out.size())));
        for (size_t i = 0; i < row.out.size(); ++i) {
            EXPECT_EQ(out[2 * i], row.out[i]) << i;
            EXPECT_EQ(out[2 * i + 1], 9.0f) << "the other channel of the frame";
        }
    }
}

TEST(AsioSampleConversion, TypesWithoutAConversionWriteAndReadNothing)
{
    // float32MSB is here for writing only: it can be read, as the table above shows, so the read
    // half skips it.
    for (T type : {T::float64MSB, T::float64LSB, T::float32MSB, T::dsdInt8LSB1, T::dsdInt8MSB1, T::dsdInt8NER8,
                   AsioSampleType(41)}) {
        SCOPED_TRACE(int(type));
        Bytes device(64, 0x55);
        const float sample = 0.25f;
        // Stride 0 lets all four frames use the one sample. The 64 device bytes leave room for
        // four samples of 8 bytes.
        EXPECT_FALSE(asioWriteChannel(type, &sample, 0, device.data(), 4));
        EXPECT_EQ(device, Bytes(64, 0x55));
        if (type != T::float32MSB) {
            std::vector<float> engine(4, 0.75f);
            EXPECT_FALSE(asioReadChannel(type, device.data(), engine.data(), 1, 4));
            EXPECT_EQ(engine, std::vector<float>(4, 0.75f));
        }
    }
    // The size is known even where no conversion exists; only the unknown type 41 has size 0.
    EXPECT_EQ(asioBytesPerSample(T::float64LSB), 8);
    EXPECT_EQ(asioBytesPerSample(T::dsdInt8NER8), 1);
    EXPECT_EQ(asioBytesPerSample(AsioSampleType(41)), 0);
}

TEST(AsioSampleConversion, TheVectorLoopsEqualThePerSampleRule)
{
    // Edge values and a ramp, 37 frames so the loops have a remainder.
    std::vector<float> mono;
    for (float v : {1.0f, -1.0f, 0.99999f, -0.99999f, 1.5f, -1.5f, 0.0f, -0.0f, 1e-9f,
                    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
        mono.push_back(v);
    }
    while (mono.size() < 37) {
        // The factor 1.1 takes the peaks past full scale, so the ramp clips too: at index 16,
        // sin(11.2) * 1.1 is about -1.08.
        mono.push_back(std::sin(float(mono.size()) * 0.7f) * 1.1f);
    }
    // The same samples as channel 1 of a stereo buffer (vector loop) and of
    // a three-sample stride (per-sample loop); the stereo buffer ends with
    // its last sample, so a read past it would be seen by the sanitizer.
    const uint32_t n = uint32_t(mono.size());
    std::vector<float> stereo(2 * n, 7.0f), spread(3 * n, 7.0f);
    for (size_t i = 0; i < mono.size(); ++i) {
        stereo[2 * i + 1] = mono[i];
        spread[3 * i] = mono[i];
    }
    for (int t : {0, 1, 2, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27}) {
        SCOPED_TRACE(t);
        const T type = AsioSampleType(t);
        const size_t bytes = size_t(asioBytesPerSample(type)) * n;
        Bytes fromMono(bytes), fromStereo(bytes), reference(bytes);
        asioWriteChannel(type, mono.data(), 1, fromMono.data(), n);
        asioWriteChannel(type, stereo.data() + 1, 2, fromStereo.data(), n);
        asioWriteChannel(type, spread.data(), 3, reference.data(), n);
        EXPECT_EQ(fromMono, reference);
        EXPECT_EQ(fromStereo, reference);

        std::vector<float> readMono(n), readSpread(3 * n);
        asioReadChannel(type, reference.data(), readMono.data(), 1, n);
        asioReadChannel(type, reference.data(), readSpread.data(), 3, n);
        for (uint32_t i = 0; i < n; ++i) {
            // Bits are compared because NaN never equals itself and -0.0 equals 0.0, so EXPECT_EQ
            // would fail on the first and miss a difference in the second.
            EXPECT_EQ(std::memcmp(&readMono[i], &readSpread[3 * i], 4), 0) << i;
        }
    }
}

} // namespace
} // namespace tmo::preferences
