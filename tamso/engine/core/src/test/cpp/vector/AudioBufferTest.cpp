// The buffer as a whole: creation, copying, silence and mono detection, conversions, the instruction-set
// report, and the worked cases of the scalar and buffer arithmetic.

#include "BufferTestSupport.h"
#include "engine/vector/AlignedArray.h"
#include "engine/vector/InstructionSet.h"

#include <cmath>
#include <limits>

namespace engine::test {
namespace {

// NaN compares unequal to everything, itself included, so the tests use it as an input and check
// the bool or integer that comes out, not the float.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Channel map that sends channel i to output i. The calls below read at most two entries of it.
const std::int32_t kIdentity[8] = {0, 1, 2, 3, 4, 5, 6, 7};

TEST(AudioBufferTest, NewBufferIsCompressedSilenceInAlignedBlock) {
    AudioBufferPtr b = makeBuffer(2, 5);
    EXPECT_EQ(0u, b->layout);
    EXPECT_EQ(2u, b->channels);
    EXPECT_EQ(5u, b->capacity);
    EXPECT_EQ(4u, b->sampleSize);
    // Aligned 32-byte vector loads need this. The check is on the buffer's own address, so the
    // samples are aligned only as long as they start a multiple of 32 bytes into the block.
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(b.get()) % 32);
    EXPECT_TRUE(b->isSilent(5));
    EXPECT_EQ(128u + 64u, AudioBuffer::blockBytes(5, 2, 4)); // 40 bytes of samples round to 64
    // A capacity of zero gives null and not an empty buffer, so the pointer has to be tested where
    // the capacity can be zero.
    EXPECT_EQ(nullptr, AudioBuffer::create(0, 2));
}

TEST(AudioBufferTest, CopyOfCompressedSourceRefillsFirstVector) {
    auto src = compressed(2, {0.5f, -0.25f});
    // Filled with nines in the expanded layout, so a stale sample or a layout that was not reset
    // shows up.
    auto dst = expanded(2, {9, 9, 9, 9, 9, 9, 9, 9});
    // In stereo, sample 2 is the left channel of frame 1. Copying the whole vector as it stands
    // would bring the 7 along; repeating frame 0 puts 0.5 there.
    src->samples()[2] = 7.0f; // only the first frame may be copied
    dst->copyFrom(*src, 16);
    EXPECT_EQ(0u, dst->layout);
    EXPECT_EQ(std::vector<float>({0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -0.25f}), firstSamples(*dst, 8));

    // An eight-channel double buffer's silent frame is 64 bytes long, all of it zero.
    AudioBufferPtr silent64(AudioBuffer::create(1, 8, 8));
    // Clearing just one 32-byte vector would cover channels 0 to 3 and leave 4 to 7 with whatever
    // the allocation held.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(0.0, silent64->samples64()[c]);

    AudioBufferPtr d64(AudioBuffer::create(4, 2, 8)), s64(AudioBuffer::create(4, 2, 8));
    for (int i = 0; i < 8; ++i)
        s64->samples64()[i] = i + 0.5;
    // A new buffer has layout 0, which means one repeated frame. Without this line the copy would
    // not treat the four frames as separate.
    s64->layout = 2;
    d64->copyFrom(*s64, 4);
    EXPECT_EQ(2u, d64->layout);
    // Sample 7 is frame 3, channel 1, written above as 7 + 0.5.
    EXPECT_EQ(7.5, d64->samples64()[7]);
}

// The default threshold is 2^-23, about 1.1920929e-7, and it is inclusive: that value passes with
// either sign, while 1.2e-7 does not. NaN has to count as sound.
TEST(AudioBufferTest, IsSilentBounds) {
    struct Row {
        float sample;
        bool silent;
    } rows[] = {{0.0f, true}, {1.1920929e-7f, true}, {-1.1920929e-7f, true}, {1.2e-7f, false}, {kNaN, false}};
    for (const Row& r : rows) {
        // The tested value sits in frame 2, so a check of four frames meets it and a check of two
        // frames stops before it.
        auto b = expanded(1, {0, 0, r.sample, 0});
        EXPECT_EQ(r.silent, b->isSilent(4)) << r.sample;
        EXPECT_TRUE(b->isSilent(2)) << "only the requested frames count";
    }
    auto c = compressed(1, {0.0f});
    c->samples()[3] = 1.0f; // beyond the one stored frame
    EXPECT_TRUE(c->isSilent(16));
    // An explicit threshold is inclusive too: 0.5 is silent at 0.5 but not at 0.25.
    EXPECT_FALSE(expanded(1, {0.5f})->isSilent(1, 0.25f));
    EXPECT_TRUE(expanded(1, {0.5f})->isSilent(1, 0.5f));
}

TEST(AudioBufferTest, DetectSilenceAndMono) {
    struct Row {
        const char* what;
        std::initializer_list<float> samples;
        uint frames;
        // Mono tolerates tiny differences: 1e-8 against 2e-8 still counts as mono, while 0.25
        // against 0.2 does not. Silence implies mono in the fourth row. Five frames leave one over
        // after a group of four, which the last row uses to hide its difference.
        bool silent, mono;
    } rows[] = {
        {"loud identical channels", {0.5f, 0.5f, -0.3f, -0.3f, 0.1f, 0.1f, 0.2f, 0.2f, 0.4f, 0.4f}, 5, false, true},
        {"quiet differences in the first four frames",
         {1e-8f, 2e-8f, 0, 1e-9f, 0, 0, 3e-8f, 0, 0.5f, 0.5f, 0.7f, 0.7f}, 6, false, true},
        {"difference after a loud sample", {0.5f, 0.5f, 0.25f, 0.2f, 0, 0, 0, 0}, 4, false, false},
        {"silence", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1e-9f}, 5, true, true},
        {"difference in the single-frame tail", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.2f}, 5,
         false, false},
    };
    for (const Row& r : rows) {
        auto b = expanded(2, r.samples);
        // Both flags start as the opposite of the expected answer, so a call that forgets to write
        // one fails.
        bool silent = !r.silent, mono = !r.mono;
        b->detectSilenceAndMono(r.frames, &silent, &mono);
        EXPECT_EQ(r.silent, silent) << r.what;
        EXPECT_EQ(r.mono, mono) << r.what;
    }
    bool silent = false, mono = false;
    compressed(1, {0.5f})->detectSilenceAndMono(8, &silent, &mono);
    EXPECT_TRUE(mono);
    EXPECT_FALSE(silent);
}

TEST(AudioBufferTest, InterleavedFloatOutput) {
    std::vector<float> out(10, 5.0f);
    // The final true turns on clipping, which brings 2 down to 1 and -3 up to -1. The one stored
    // frame has to be repeated for all five output frames.
    compressed(2, {2.0f, -3.0f})->toInterleavedArray(out.data(), 5, 2, kIdentity, true);
    EXPECT_EQ(std::vector<float>({1, -1, 1, -1, 1, -1, 1, -1, 1, -1}), out);

    auto b = expanded(2, {0.1f, 0.2f, 0.3f, 0.4f});
    // The map is indexed by the buffer's channel and gives the output channel. An entry of -1
    // drops that channel, so its output slots keep the 5 they were filled with.
    const std::int32_t swap[2] = {1, 0}, leftOnly[2] = {0, -1};
    std::vector<float> swapped(4, 5.0f), left(4, 5.0f);
    b->toInterleavedArray(swapped.data(), 2, 2, swap, false);
    b->toInterleavedArray(left.data(), 2, 2, leftOnly, false);
    EXPECT_EQ(std::vector<float>({0.2f, 0.1f, 0.4f, 0.3f}), swapped);
    EXPECT_EQ(std::vector<float>({0.1f, 5, 0.3f, 5}), left);
}

TEST(AudioBufferTest, IntegerConversionVectors) {
    // Whole-block regime: identity map, channel count = outChannels, frames a multiple of 8. A mono input of
    // 8 frames with the value under test in frame 0; mapped regime: the same through a map into 2 outputs.
    struct Row {
        float x;
        // The regimes scale differently. The whole-block values fit a factor of 32768 with
        // saturation: 0.5 gives 16384 and 1.0 is held at 32767. The mapped values fit 32767 with
        // truncation: 0.5 gives 16383.5, cut to 16383, and -1.0 gives -32767. The 24- and 32-bit
        // columns follow the same pattern.
        std::int32_t block16, mapped16;
        std::int32_t block24, mapped24;
        std::int64_t block32, mapped32;
    } rows[] = {
        {1.0f, 32767, 32767, 8388607, 8388607, 2147483647, 2147483647},
        {-1.0f, -32768, -32767, -8388608, -8388607, -2147483647 - 1LL, -2147483647},
        {2.0f, 32767, 32767, 8388607, 8388607, 2147483647, 2147483647},
        {-1.0f / 8388608.0f, 0, 0, -1, 0, -256, -255},
        {0.5f, 16384, 16383, 4194304, 4194303, 1073741824, 1073741823},
        {kNaN, -32768, -32767, -8388608, -8388607, -2147483647 - 1LL, -2147483647},
    };
    const std::int32_t toLeft[1] = {0};
    for (const Row& r : rows) {
        auto b = expanded(1, {r.x, 0, 0, 0, 0, 0, 0, 0}, 8);
        std::int16_t i16[8];
        std::uint8_t i24[24];
        std::int32_t i32[8];
        b->toInterleavedInt16(i16, 8, 1, kIdentity);
        b->toInterleavedInt24(i24, 8, 1, kIdentity);
        b->toInterleavedInt32(i32, 8, 1, kIdentity);
        // Joins three little-endian bytes, then shifts left and right by 8 to carry the sign from
        // bit 23 to the top. FF FF FF becomes 0xFFFFFF00 and then -1.
        auto int24 = [](const std::uint8_t* p) { return std::int32_t(std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8; };
        EXPECT_EQ(r.block16, i16[0]) << r.x;
        EXPECT_EQ(r.block24, int24(i24)) << r.x;
        EXPECT_EQ(r.block32, i32[0]) << r.x;

        std::int16_t m16[2] = {};
        std::uint8_t m24[6] = {};
        std::int32_t m32[2] = {};
        // One frame into two outputs can't take the whole-block route, so these three calls reach
        // the mapped one.
        b->toInterleavedInt16(m16, 1, 2, toLeft);
        b->toInterleavedInt24(m24, 1, 2, toLeft);
        b->toInterleavedInt32(m32, 1, 2, toLeft);
        EXPECT_EQ(r.mapped16, m16[0]) << r.x;
        EXPECT_EQ(r.mapped24, int24(m24)) << r.x;
        EXPECT_EQ(r.mapped32, m32[0]) << r.x;
    }
    // A compressed buffer fills the whole block from its first vector.
    auto c = compressed(2, {1.0f, -1.0f});
    std::int16_t c16[16];
    std::uint8_t c24[48];
    c->toInterleavedInt16(c16, 8, 2, kIdentity);
    c->toInterleavedInt24(c24, 8, 2, kIdentity);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(i % 2 ? -32768 : 32767, c16[i]) << i;
        // Byte 3 * i + 2 is the most significant of sample i: 0x7F for 8388607 and 0x80 for
        // -8388608.
        EXPECT_EQ(i % 2 ? 0x80 : 0x7F, c24[3 * i + 2]) << i;
    }

    // 24-bit byte order: -1 is FF FF FF, 8388607 is FF FF 7F.
    auto b = expanded(1, {-1.0f / 8388608.0f, 1.0f, 0, 0, 0, 0, 0, 0}, 8);
    std::uint8_t bytes[24];
    b->toInterleavedInt24(bytes, 8, 1, kIdentity);
    EXPECT_EQ(std::vector<std::uint8_t>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), std::vector<std::uint8_t>(bytes, bytes + 6));
}

TEST(AudioBufferTest, ChannelArraysAndMonoStereo) {
    // Eleven frames is a multiple of neither 4 nor 8, so a vector loop leaves a remainder to
    // handle.
    alignas(16) float left[11], right[11];
    for (int i = 0; i < 11; ++i) {
        left[i] = -0.1f * (i + 1);
        right[i] = 0.05f * i;
    }
    auto b = makeBuffer(2, 16);
    const float* arrays[2] = {left, right};
    // The return value is the largest magnitude over both channels. Here it comes from left[10] =
    // -1.1, a negative sample in the very last frame.
    EXPECT_FLOAT_EQ(1.1f, b->fromChannelArraysStereo(arrays, 11));
    EXPECT_EQ(2u, b->layout);
    EXPECT_EQ(left[10], b->samples()[20]);
    EXPECT_EQ(right[9], b->samples()[19]);
    EXPECT_EQ(0.0f, makeBuffer(2, 4)->fromChannelArraysStereo(arrays, 0));

    std::vector<float> mono(5, 9.0f);
    compressed(1, {0.25f})->toChannelArrayMono(mono.data(), 5);
    EXPECT_EQ(std::vector<float>(5, 0.25f), mono);
    // Stereo is averaged into mono: (1 + 0) / 2 and (0.5 + 0.5) / 2 both give 0.5.
    expanded(2, {1, 0, 0.5f, 0.5f})->toChannelArrayMono(mono.data(), 2);
    EXPECT_EQ(0.5f, mono[0]);
    EXPECT_EQ(0.5f, mono[1]);

    auto four = compressed(4, {1, 2, 3, 4});
    std::vector<float> untouched(3, 9.0f);
    {
        // Being static, the counter can be used by a lambda that captures nothing. It is reset
        // here because a repeated run in the same process would otherwise start from the old
        // count.
        static int reports;
        reports = 0;
        ScopedAssertionHandler recorder([](const ::base::core::String& condition, const ::base::core::String& message,
                                           const char* function, const char* file, int, bool*) {
            ++reports;
            EXPECT_EQ("false", condition.toStdString());
            EXPECT_EQ("Not implemented", message.toStdString());
            // The signature is compared as literal text, so changing the method's parameters or
            // qualifiers means changing this string as well.
            EXPECT_STREQ("void engine::AudioBuffer::toChannelArrayMono(float *, uint) const", function);
            EXPECT_STREQ("tamso/engine/core/src/main/cpp/vector/AudioBuffer", file);
            return 0;
        });
        ::base::core::assertionsEnabled = true;
        // Four channels have no mono conversion: the call must report once and leave the output
        // array as it was.
        four->toChannelArrayMono(untouched.data(), 3);
        EXPECT_EQ(1, reports);
    }
    EXPECT_EQ(std::vector<float>(3, 9.0f), untouched);

    auto m = makeBuffer(1, 16);
    m->stereoToMonoTo(*expanded(2, {1, 3, -1, -3, 0.5f, 0.25f}), 3);
    EXPECT_EQ(1u, m->layout);
    EXPECT_EQ(std::vector<float>({2, -2, 0.375f}), firstSamples(*m, 3));
    // A compressed source gives a compressed result, so the whole first vector holds the average
    // 1.5 although only three frames were asked for.
    m->stereoToMonoTo(*compressed(2, {1, 2}), 3);
    EXPECT_EQ(0u, m->layout);
    EXPECT_EQ(std::vector<float>(8, 1.5f), firstSamples(*m, 8));

    auto s = makeBuffer(2, 16);
    s->monoToStereoTo(*expanded(1, {1, 2, 3}), 3);
    EXPECT_EQ(2u, s->layout);
    EXPECT_EQ(std::vector<float>({1, 1, 2, 2, 3, 3}), firstSamples(*s, 6));
    s->monoToStereoTo(*compressed(1, {4}), 3);
    EXPECT_EQ(0u, s->layout);
    EXPECT_EQ(std::vector<float>(8, 4.0f), firstSamples(*s, 8));

    // The overall peak sits at index 8, just past a full vector of eight, so length 9 tests the
    // remainder and length 8 must fall back to the 0.9 from -0.9.
    const float peaks[9] = {0.1f, -0.2f, 0.3f, -0.9f, 0.4f, 0.0f, 0.8f, -0.1f, 0.95f};
    EXPECT_EQ(0.95f, maxAbs(peaks, 9));
    EXPECT_EQ(0.9f, maxAbs(peaks, 8));
    EXPECT_EQ(0.1f, maxAbs(peaks, 1));
}

TEST(AudioBufferTest, InstructionSetReport) {
    const std::uint32_t sse41 = 1u << 19, avx2 = 1u << 5;
    // AVX is listed along with AVX2 without a bit of its own being passed in. SSE4.1 is the
    // minimum: without it the report says Insufficient even when the AVX2 bit is set.
    EXPECT_EQ("Detected instruction set: x64, SSE41, AVX, AVX2", describeInstructionSet(sse41, avx2));
    EXPECT_EQ("Detected instruction set: x64, SSE41", describeInstructionSet(sse41, 0));
    EXPECT_EQ("Detected instruction set: x64, Insufficient", describeInstructionSet(0, avx2));
    testing::internal::CaptureStdout();
    logDetectedInstructionSet();
    std::string line = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the line depends on the machine running it.
    EXPECT_EQ(0u, line.rfind("Detected instruction set: x64, ", 0)) << line;
    EXPECT_EQ('\n', line.back());
}

TEST(AudioBufferTest, AlignedArrayOwnsAlignedStorage) {
    AlignedArray<float> empty;
    EXPECT_FALSE(empty);
    AlignedArray<float> a(10);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(a.get()) % 32);
    a[9] = 1.0f;
    AlignedArray<float> b(std::move(a));
    // Reading the moved-from array is intended: it must be empty, so that the storage has one
    // owner and is released once.
    EXPECT_FALSE(a);
    EXPECT_EQ(1.0f, b[9]);
}

} // namespace
} // namespace engine::test
