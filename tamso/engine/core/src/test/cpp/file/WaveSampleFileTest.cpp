// The WAV writer: header forms and byte layout, conversions, warp markers, RF64, failures, and files that
// libsndfile and the project's own sample formats read back.

#include "engine/file/WaveSampleFile.h"

#include "base/core/Exception.h"
#include "dsp/SampleDataFormat.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace engine::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector, not an error, so a missing file shows up as a
// failed comparison or size check in the calling test.
Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The caller must know that four bytes exist from `at` on, since nothing is checked here. The same
// holds for the integer readers below.
std::string id(const Bytes& bytes, std::size_t at) { return std::string(bytes.begin() + at, bytes.begin() + at + 4); }
// WAV integers are little endian. The top byte is widened to unsigned before its shift, because a
// byte of 0x80 or more shifted by 24 as a plain int would reach the sign bit.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t u16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
std::uint64_t u64(const Bytes& b, std::size_t at) { return u32(b, at) | std::uint64_t(u32(b, at + 4)) << 32; }

// The default rate of 48000 is 0xBB80, which is where the bytes 0x80, 0xBB of the bare header
// below come from.
SampleDescription describe(SampleDescription::AudioBitDepth depth, std::uint32_t channels, std::uint32_t rate = 48000) {
    SampleDescription d;
    d.bitDepth = depth;
    d.channelCount = channels;
    d.sampleRate = rate;
    return d;
}

class WaveSampleFileTest : public ::testing::Test {
protected:
    base::core::test::TempDir dir;
};

TEST_F(WaveSampleFileTest, EmptyStereoFileIsTheBareHeader) {
    const std::string path = dir.file("empty.wav");
    WaveSampleFile wav;
    wav.open(path, describe(SampleDescription::int16, 2));
    // The header must reach the disk during open(), since it is read back here before any close().
    EXPECT_EQ(id(readAll(path), 0), "RREC"); // still being written
    wav.close();
    EXPECT_FALSE(wav.isOpen());
    // The header is 80 bytes, so the RIFF size is 80 - 8 = 72. The 28 bytes of JUNK hold the place
    // that the ds64 chunk takes in the RF64 form, so a file can change form without moving its
    // samples, which start at offset 80 either way.
    const Bytes expected = {
        'R', 'I', 'F', 'F', 72, 0, 0, 0, 'W', 'A', 'V', 'E', 'J', 'U', 'N', 'K', 28, 0, 0, 0, //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 28 zero bytes
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,                                         // PCM, 2 channels
        0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0,                                               // 48000, 192000 B/s
        4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    EXPECT_EQ(readAll(path), expected);
}

TEST_F(WaveSampleFileTest, OddDataIsPaddedAndCountedInTheRiffSize) {
    const std::string path = dir.file("odd.wav");
    WaveSampleFile wav;
    wav.open(path, describe(SampleDescription::int24, 1));
    const float frames[3] = {1.0f, -1.0f, 0.0f};
    wav.writeFrames(frames, 3);
    EXPECT_EQ(wav.framesWritten, 3u);
    wav.close();
    const Bytes file = readAll(path);
    // Three mono frames of 3 bytes make 9 bytes of data: 80 + 9 + 1 pad byte = 90. The RIFF size
    // counts the pad byte (90 - 8 = 82), while the data chunk's own size stays at 9.
    ASSERT_EQ(file.size(), 90u);
    EXPECT_EQ(id(file, 0), "RIFF");
    EXPECT_EQ(u32(file, 4), 82u);
    EXPECT_EQ(u32(file, 76), 9u);
    EXPECT_EQ(Bytes(file.begin() + 80, file.end()), (Bytes{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0, 0, 0, 0}));
}

TEST_F(WaveSampleFileTest, ConvertsSamplesRoundingHalvesAwayAndSaturating) {
    struct Row {
        SampleDescription::AudioBitDepth depth;
        float in;
        Bytes out;
    };
    // Samples are scaled by 2^(bits - 1), rounded and then limited. For int16, 0.5 / 32768 scales
    // to 0.5 and becomes 1, and its negative becomes -1 (FF FF). Full scale 1.0 would be 32768,
    // one too many, so it becomes 32767, while -1.0 fits exactly. NaN becomes 0. For int8 the
    // result is shifted by 128: 0.5 gives 64 + 128 = 0xC0.
    const Row rows[] = {
        {SampleDescription::int16, 1.0f, {0xFF, 0x7F}},
        {SampleDescription::int16, -1.0f, {0x00, 0x80}},
        {SampleDescription::int16, 0.5f / 32768, {0x01, 0x00}},
        {SampleDescription::int16, -0.5f / 32768, {0xFF, 0xFF}},
        {SampleDescription::int16, 0.49f / 32768, {0x00, 0x00}},
        {SampleDescription::int16, 1e30f, {0xFF, 0x7F}},
        {SampleDescription::int16, -INFINITY, {0x00, 0x80}},
        {SampleDescription::int16, NAN, {0x00, 0x00}},
        {SampleDescription::int24, 1.0f, {0xFF, 0xFF, 0x7F}},
        {SampleDescription::int24, -1.0f, {0x00, 0x00, 0x80}},
        {SampleDescription::int24, -1.5f / 8388608, {0xFE, 0xFF, 0xFF}},
        {SampleDescription::int32, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {SampleDescription::int32, -1.0f, {0x00, 0x00, 0x00, 0x80}},
        {SampleDescription::int32, -3.0f, {0x00, 0x00, 0x00, 0x80}},
        {SampleDescription::int32, 0.25f, {0x00, 0x00, 0x00, 0x20}},
        {SampleDescription::float32, 2.5f, {0x00, 0x00, 0x20, 0x40}}, // no clipping
        {SampleDescription::int8, 0.0f, {0x80}},                     // offset binary
        {SampleDescription::int8, -1.0f, {0x00}},
        {SampleDescription::int8, 1.0f, {0xFF}},
        {SampleDescription::int8, 0.5f, {0xC0}},
    };
    for (const Row& row : rows) {
        const std::string path = dir.file("sample.wav");
        WaveSampleFile wav;
        wav.open(path, describe(row.depth, 1));
        wav.writeFrames(&row.in, 1);
        wav.close();
        const Bytes file = readAll(path);
        // Just the sample's own bytes are compared. With one or three bytes of data a pad byte
        // follows, which the expected rows don't list.
        EXPECT_EQ(Bytes(file.begin() + 80, file.begin() + 80 + row.out.size()), row.out)
            << "code " << row.depth << " value " << row.in;
    }
}

TEST_F(WaveSampleFileTest, IntegerConversionsRoundEveryValueLikeTheReference) {
    // Values around every rounding step near zero, near full scale and spread across the range.
    std::vector<float> values;
    // The step 0.49999997f is the largest float below one half. Rounding by adding 0.5 in float
    // and cutting off would turn it into 1 instead of 0, and the sweep catches that at k = 0. The
    // base -scale + 100 with k below -100 goes past negative full scale and so reaches the clamp.
    for (float scale : {32768.0f, 8388608.0f})
        for (int k = -200; k <= 200; ++k)
            for (float step : {-0.5f, -0.49999997f, -0.25f, 0.0f, 0.25f, 0.49999997f, 0.5f})
                for (float base : {0.0f, scale / 2 - 100, -scale + 100})
                    values.push_back((base + float(k) + step) / scale);
    // The factor 1.01 takes the sine's peaks slightly past full scale on both sides, so saturation
    // is checked among ordinary values too.
    for (int i = 0; i < 4000; ++i)
        values.push_back(std::sin(float(i) * 0.7f) * 1.01f);
    struct Row {
        SampleDescription::AudioBitDepth depth;
        double scale, lo, hi;
        int bytes;
    } rows[] = {{SampleDescription::int16, 32768, -32768, 32767, 2}, {SampleDescription::int24, 8388608, -8388608, 8388607, 3}};
    for (const Row& row : rows) {
        const std::string path = dir.file("steps.wav");
        WaveSampleFile wav;
        wav.open(path, describe(row.depth, 1));
        // All 20842 values go in with a single call. That is 2605 groups of eight with two left
        // over, so code that works on eight samples at a time has to agree with the reference both
        // in its groups and in its remainder.
        wav.writeFrames(values.data(), std::uint32_t(values.size()));
        wav.close();
        const Bytes file = readAll(path);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The product is taken in float and is exact, because the scale is a power of two.
            // Clamping comes before lround, which rounds halves away from zero: 32767.5 is first
            // limited to 32767 and can't round up to 32768.
            const double scaled = std::clamp(double(values[i] * float(row.scale)), row.lo, row.hi);
            const long expected = std::lround(scaled);
            const std::uint8_t* p = file.data() + 80 + i * std::size_t(row.bytes);
            // The three bytes are moved to the top of a 32-bit word so that bit 23 becomes the
            // sign bit, and the shift back by 8 copies the sign down. FE FF FF becomes 0xFFFFFE00
            // and then -2.
            long got = row.bytes == 2 ? long(std::int16_t(p[0] | p[1] << 8))
                                      : long(std::int32_t(std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8);
            // ASSERT ends the test at the first wrong value; a systematic rounding error would
            // otherwise print thousands of failures.
            ASSERT_EQ(got, expected) << "value " << values[i] << " code " << row.depth;
        }
    }
}

TEST_F(WaveSampleFileTest, PlanarAndInterleavedWritesGiveTheSameFile) {
    const float left[4] = {0.1f, 0.2f, -0.3f, 0.4f}, right[4] = {-0.5f, 0.6f, 0.7f, -0.8f};
    const float* planar[2] = {left, right};
    float interleaved[8];
    for (int i = 0; i < 4; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    for (auto depth : {SampleDescription::int8, SampleDescription::int16, SampleDescription::int24,
                       SampleDescription::int32, SampleDescription::float32}) {
        // Both writers are open at the same time, so neither may disturb the other's buffers or
        // position.
        WaveSampleFile a, b;
        a.open(dir.file("a.wav"), describe(depth, 2));
        b.open(dir.file("b.wav"), describe(depth, 2));
        a.writePlanar(planar, 1);
        // A write of no frames must add nothing and leave the position alone, or the two files
        // would differ from the second frame on.
        a.writePlanar(planar, 0);
        // writePlanar reads from the start of each channel pointer, so the caller has to advance
        // every pointer by the one frame already written.
        const float* rest[2] = {left + 1, right + 1};
        a.writePlanar(rest, 3);
        b.writeFrames(interleaved, 4);
        a.close();
        b.close();
        EXPECT_EQ(readAll(dir.file("a.wav")), readAll(dir.file("b.wav"))) << "code " << depth;
    }
}

TEST_F(WaveSampleFileTest, WarpMarkersOnOneTempoLineKeepOnlyTheirEnds) {
    using Points = std::vector<std::pair<double, double>>;
    struct Row {
        Points in, kept;
    };
    // A middle point goes when it lies on the line between its neighbours. In the second row the
    // line passes 0.5 s at beat 1, and 0.6 is too far off to drop. In the fourth row (1, 0.7)
    // repeats the beat of the last accepted point (1, 0.5), and (2, 0.5) repeats its time, so both
    // are ignored. In the last row the slope changes at beat 3, so that point stays as a corner.
    const Row rows[] = {
        {{{0, 0}, {1, 0.5}, {2, 1}}, {{0, 0}, {2, 1}}},
        {{{0, 0}, {1, 0.6}, {2, 1}}, {{0, 0}, {1, 0.6}, {2, 1}}},
        {{{0, 0}, {1, 0.50004}, {2, 1}}, {{0, 0}, {2, 1}}}, // within 5e-5 s of the line
        {{{0, 0}, {1, 0.5}, {1, 0.7}, {2, 0.5}, {3, 1.5}}, {{0, 0}, {3, 1.5}}}, // equal values ignored
        {{{0, 0}, {1, 0.5}, {2, 1}, {3, 1.5}, {4, 2.5}}, {{0, 0}, {3, 1.5}, {4, 2.5}}},
    };
    for (const Row& row : rows) {
        WaveSampleFile wav;
        // The points are thinned while they are added, and no file has to be open for it:
        // warpPoints is compared without any open() or close().
        for (auto [beat, seconds] : row.in)
            wav.addWarpMarker(beat, seconds);
        EXPECT_EQ(wav.warpPoints, row.kept);
    }
}

TEST_F(WaveSampleFileTest, TwoWarpPointsMakeAQnbmChunkAfterThePadByte) {
    const std::string path = dir.file("warp.wav");
    {
        WaveSampleFile wav;
        wav.open(path, describe(SampleDescription::int24, 1));
        const float one = 0.5f;
        wav.writeFrames(&one, 1);
        wav.addWarpMarker(0, 0);
        wav.close();
        // One 3-byte sample and its pad byte end the file at 80 + 3 + 1 = 84. A single point
        // defines no tempo, so nothing follows.
        EXPECT_EQ(readAll(path).size(), 84u); // one point: no chunk
    }
    WaveSampleFile wav;
    wav.open(path, describe(SampleDescription::int24, 1));
    const float one = 0.5f;
    wav.writeFrames(&one, 1);
    wav.addWarpMarker(1.5, 0.25);
    wav.addWarpMarker(4, 2);
    wav.close();
    const Bytes file = readAll(path);
    // The chunk takes 48 bytes: 8 for id and size, 4 for the version, 4 for the count and two
    // points of two doubles, 2 * 16 = 32. Its size field leaves out the first 8 and holds 40.
    ASSERT_EQ(file.size(), 84u + 48u);
    EXPECT_EQ(u32(file, 4), 84u + 48u - 8);
    EXPECT_EQ(id(file, 84), "QNBM");
    EXPECT_EQ(u32(file, 88), 40u);
    EXPECT_EQ(u32(file, 92), 1u); // version
    EXPECT_EQ(u32(file, 96), 2u); // points
    double values[4];
    // Offset 100 is no multiple of eight, so the doubles are copied out instead of being read
    // through a cast pointer.
    std::memcpy(values, file.data() + 100, sizeof values);
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{1.5, 0.25, 4, 2}));
    // close() must empty the list, or the next file written with the same object would inherit
    // these points.
    EXPECT_TRUE(wav.warpPoints.empty());
}

TEST_F(WaveSampleFileTest, FilesAboveFourGibibytesTakeTheRf64Form) {
    const std::string path = dir.file("large.wav");
    WaveSampleFile wav;
    wav.open(path, describe(SampleDescription::float32, 2));
    // Jump past 4 GiB of data without writing it: the file stays sparse.
    const std::uint64_t skipped = (std::uint64_t(1) << 32) / 8;
    // The writer takes its position from framesWritten, so the next frames land 2^32 bytes into
    // the data. The seek through libsndfile further down confirms that they did.
    wav.framesWritten = skipped;
    const float frames[4] = {0.25f, -0.25f, 0.5f, -0.5f};
    wav.writeFrames(frames, 2);
    // Passing false writes the header in its unfinished form. Past 4 GiB that is RR64, as RREC is
    // for smaller files, and only close() turns it into RF64.
    wav.writeHeader(false);
    {
        std::ifstream in(path, std::ios::binary);
        char magic[4];
        in.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), "RR64");
    }
    wav.close();

    std::ifstream in(path, std::ios::binary);
    Bytes header(80);
    in.read(reinterpret_cast<char*>(header.data()), 80);
    // The data size is 2^32 + 16 bytes, which a 32-bit field would cut down to 16. The 32-bit RIFF
    // and data sizes therefore hold 0xFFFFFFFF, and ds64 carries the real values: RIFF size at 20,
    // data size at 28, frame count at 36.
    const std::uint64_t data = (skipped + 2) * 8;
    EXPECT_EQ(id(header, 0), "RF64");
    EXPECT_EQ(u32(header, 4), 0xFFFFFFFFu);
    EXPECT_EQ(id(header, 12), "ds64");
    EXPECT_EQ(u64(header, 20), 80 + data - 8);
    EXPECT_EQ(u64(header, 28), data);
    EXPECT_EQ(u64(header, 36), skipped + 2);
    EXPECT_EQ(u32(header, 44), 0u);
    EXPECT_EQ(u16(header, 56), 3u);
    EXPECT_EQ(u32(header, 76), 0xFFFFFFFFu);

    // libsndfile expects the format field to be zero when it opens a file for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, sf_count_t(skipped + 2));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    ASSERT_EQ(sf_seek(sf, sf_count_t(skipped), SEEK_SET), sf_count_t(skipped));
    float back[4] = {};
    EXPECT_EQ(sf_readf_float(sf, back, 2), 2);
    EXPECT_EQ(std::vector<float>(back, back + 4), std::vector<float>(frames, frames + 4));
    sf_close(sf);
}

TEST_F(WaveSampleFileTest, LibsndfileReadsEveryCodeBack) {
    std::vector<float> source(2 * 300);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0.9f * std::sin(float(i) * 0.05f);
    struct Row {
        SampleDescription::AudioBitDepth depth;
        int format;
        float tolerance;
    };
    // The integer tolerances are one step of each depth, except for int32, whose steps are finer
    // than a float near 0.9 can show. Float data must come back bit for bit equal in value. The
    // source peaks at 0.9, so saturation plays no part.
    const Row rows[] = {{SampleDescription::int8, SF_FORMAT_PCM_U8, 1.0f / 128},
                        {SampleDescription::int16, SF_FORMAT_PCM_16, 1.0f / 32768},
                        {SampleDescription::int24, SF_FORMAT_PCM_24, 1.0f / 8388608},
                        {SampleDescription::int32, SF_FORMAT_PCM_32, 1e-7f},
                        {SampleDescription::float32, SF_FORMAT_FLOAT, 0}};
    for (const Row& row : rows) {
        const std::string path = dir.file("back.wav");
        WaveSampleFile wav;
        wav.open(path, describe(row.depth, 2, 44100));
        wav.writeFrames(source.data(), 300);
        // The markers add a QNBM chunk behind the samples. A reader that doesn't know it must
        // still find 300 frames and an ordinary WAV format.
        wav.addWarpMarker(0, 0);
        wav.addWarpMarker(2, 1.25);
        wav.close();
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.frames, 300);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | row.format);
        std::vector<float> back(source.size());
        EXPECT_EQ(sf_readf_float(sf, back.data(), 300), 300);
        sf_close(sf);
        for (std::size_t i = 0; i < source.size(); ++i)
            ASSERT_LE(std::fabs(back[i] - source[i]), row.tolerance) << "code " << row.depth << " sample " << i;
    }
}

TEST_F(WaveSampleFileTest, EightAndThirtyTwoBitDataReadsBackThroughTheSampleFormats) {
    // Each value fits into 8 bits exactly (0, 128, 192 and 224 in the file), so equality can be
    // demanded. 1.0 would not do, since it is stored as the largest code just below full scale.
    const float in[4] = {-1.0f, 0.0f, 0.5f, 0.75f};
    struct Row {
        SampleDescription::AudioBitDepth depth;
        const dsp::SampleDataFormat& format;
    };
    const Row rows[] = {{SampleDescription::int8, dsp::UInt8SampleDataFormat::instance()},
                        {SampleDescription::int32, dsp::Int32LESampleDataFormat::instance()}};
    for (const Row& row : rows) {
        const std::string path = dir.file("formats.wav");
        WaveSampleFile wav;
        wav.open(path, describe(row.depth, 1));
        wav.writeFrames(in, 4);
        wav.close();
        const Bytes file = readAll(path);
        float out[4];
        row.format.decode(file.data() + 80, out, 4);
        EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(in, in + 4)) << "code " << row.depth;
    }
}

TEST_F(WaveSampleFileTest, FailuresAreReportedAndLeaveNoHalfFiles) {
    WaveSampleFile wav;
    const std::string missing = dir.file("no/such/folder.wav");
    try {
        wav.open(missing, describe(SampleDescription::int16, 2));
        FAIL() << "opened";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Could not open File: " + missing);
    }
    EXPECT_FALSE(wav.isOpen());
    // A failed open must also leave the inner file closed, so that the same writer can be used
    // again, as the loop below does.
    EXPECT_EQ(wav.file.mode, File::closed);

    const std::string refused = dir.file("refused.wav");
    // An unknown depth has to be refused before the file is created, because afterwards nothing
    // may exist at that path.
    for (int code : {-1, 5, 7}) {
        EXPECT_THROW(wav.open(refused, describe(SampleDescription::AudioBitDepth(code), 2)), base::core::IOException);
        EXPECT_FALSE(std::ifstream(refused).good());
    }

    // Destroyed while open: the header keeps its recording id.
    const std::string abandoned = dir.file("abandoned.wav");
    {
        WaveSampleFile open;
        open.open(abandoned, describe(SampleDescription::int16, 1));
        const float one = 0.5f;
        open.writeFrames(&one, 1);
    }
    EXPECT_EQ(id(readAll(abandoned), 0), "RREC");

    // A File that was never opened throws on use instead of silently dropping the bytes.
    File closed;
    EXPECT_THROW(closed.write("x", 1), base::core::IOException);
    EXPECT_THROW(closed.seek(0, File::fromStart), base::core::IOException);
}

// The encoder the writer shares with the render's stream: every depth, the extremes, rounding and clamping.
TEST(WaveSampleEncoding, EncodesEachDepthAsTheFileDoes) {
    const float samples[] = {1.0f, -1.0f, 0.5f, 2.0f, -3.0f};
    struct Case {
        SampleDescription::AudioBitDepth depth;
        Bytes expected;
    };
    const Case cases[] = {
        {SampleDescription::int8, {255, 0, 192, 255, 0}},
        {SampleDescription::int16, {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x40, 0xFF, 0x7F, 0x00, 0x80}},
        {SampleDescription::int24,
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}},
        {SampleDescription::int32,
         {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00,
          0x00, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.depth));
        // The buffer is longer than the result and filled with 0xEE, so a write that runs on to
        // its last byte shows. The return value counts bytes, not samples: five int16 samples give
        // 10.
        Bytes out(c.expected.size() + 4, 0xEE);
        EXPECT_EQ(encodeSamples(samples, 5, c.depth, out.data()), c.expected.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + std::ptrdiff_t(c.expected.size())), c.expected);
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the samples";
    }
    // Eight 16-bit samples take the vector path: the same values.
    const float run[] = {1.0f, -1.0f, 0.25f, -0.25f, 1.5f, -1.5f, 0.0f, 1.0f / 65536};
    std::int16_t values[8];
    ASSERT_EQ(encodeSamples(run, 8, SampleDescription::int16, reinterpret_cast<std::uint8_t*>(values)), 16u);
    EXPECT_EQ(std::vector<std::int16_t>(values, values + 8),
              (std::vector<std::int16_t>{32767, -32768, 8192, -8192, 32767, -32768, 0, 1}));
    float copied[5];
    // Float samples are copied without clamping: 2.0 and -3.0 must survive bit for bit.
    EXPECT_EQ(encodeSamples(samples, 5, SampleDescription::float32, reinterpret_cast<std::uint8_t*>(copied)), 20u);
    EXPECT_EQ(std::memcmp(copied, samples, sizeof copied), 0);
    // For an unknown depth the encoder returns 0 before it touches the output, so a null pointer
    // is allowed here.
    EXPECT_EQ(encodeSamples(samples, 5, SampleDescription::AudioBitDepth(5), nullptr), 0u);
}

} // namespace
} // namespace engine::test
