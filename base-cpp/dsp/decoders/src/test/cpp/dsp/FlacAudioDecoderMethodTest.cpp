#include "dsp/FlacAudioDecoderMethod.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "support/FlacBytes.h"
#include "support/ReaderTestSupport.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

namespace dsp {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::Bytes;
using test::FlacSpec;
using test::messageOf;

const FlacAudioDecoderMethod& flac() { return FlacAudioDecoderMethod::instance(); }

SmartPtr<AudioFrameReader> fromMemory(const Bytes& bytes, test::CountingMemoryStream** counting = nullptr)
{
    auto* stream = new test::CountingMemoryStream(bytes);
    SmartPtr<base::core::InputStream> keep(stream);
    if (counting != nullptr) {
        *counting = stream;
    }
    return flac().createFrameReader(stream);
}

int16_t toWidth(int32_t s, uint32_t from, uint32_t to)
{
    return int16_t(to <= from ? s >> (from - to) : int32_t(uint32_t(s) << (to - from)));
}

// The reference library's integer read at its widest form for the file's width
// (16-bit reads for up to 16 bits, else 32-bit reads), or empty when it refuses.
std::vector<int32_t> sndfileIntegers(const std::string& path, uint32_t bits)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return {};
    }
    std::vector<int32_t> out(size_t(info.frames) * info.channels);
    if (bits <= 16) {
        std::vector<short> shorts(out.size());
        shorts.resize(size_t(sf_readf_short(file, shorts.data(), info.frames)) * info.channels);
        out.assign(shorts.begin(), shorts.end());
    } else {
        out.resize(size_t(sf_readf_int(file, out.data(), info.frames)) * info.channels);
    }
    sf_close(file);
    return out;
}

// Files the library's encoder wrote decode to the encoded integers, in every
// kind of read, like the reference library where it reads that width.
TEST(FlacAudioDecoderMethodTest, EncodedFilesDecodeToTheEncodedIntegers)
{
    struct Row {
        uint32_t bits;
        uint32_t channels;
    };
    const Row rows[] = {{8, 1}, {16, 1}, {16, 2}, {16, 6}, {20, 2}, {24, 2}, {24, 6}, {32, 2}};
    base::core::test::TempDir dir;
    for (const Row row : rows) {
        SCOPED_TRACE(testing::Message() << row.bits << " bits, " << row.channels << " channels");
        FlacSpec spec;
        spec.bits = row.bits;
        spec.channels = row.channels;
        const uint32_t frames = 5000;
        const std::vector<int32_t> samples = test::flacSamples(spec, frames, row.bits);
        const Bytes file = test::flacBytes(spec, samples);
        ASSERT_FALSE(file.empty());
        const std::string path = dir.file("f.flac");
        test::writeFile(path, file);

        SmartPtr<AudioFrameReader> reader = flac().openFile(String(path), 0);
        EXPECT_EQ(reader->channelCount, row.channels);
        EXPECT_EQ(reader->sampleRate, 44100u);
        EXPECT_EQ(reader->getFrameCount(), frames);
        const double scale = 1.0 / (std::ldexp(1.0, int(row.bits) - 1) - 1.0);
        const std::vector<float> floats = test::readAllFloats(*reader);
        ASSERT_EQ(floats.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(floats[i], float(samples[i] * scale)) << i;
        }
        reader->seek(0);
        const auto planar = test::readAllPlanar(*reader);
        for (uint32_t c = 0; c < row.channels; ++c) {
            ASSERT_EQ(planar[c].size(), frames);
            for (uint32_t f = 0; f < frames; ++f) {
                ASSERT_EQ(planar[c][f], floats[size_t(f) * row.channels + c]);
            }
        }
        for (uint32_t width : {16u, 12u, 8u}) {
            reader->seek(0);
            const auto shorts = test::readAllInt16(*reader, width);
            ASSERT_EQ(shorts.size(), samples.size());
            for (size_t i = 0; i < samples.size(); ++i) {
                ASSERT_EQ(shorts[i], toWidth(samples[i], row.bits, width)) << i << " at width " << width;
            }
        }
        const std::vector<int32_t> reference = sndfileIntegers(path, row.bits);
        if (!reference.empty()) {
            ASSERT_EQ(reference.size(), samples.size());
            const uint32_t referenceBits = row.bits <= 16 ? 16 : 32;
            for (size_t i = 0; i < samples.size(); ++i) {
                ASSERT_EQ(reference[i], int32_t(uint32_t(samples[i]) << (referenceBits - row.bits))) << i;
            }
        } else {
            EXPECT_TRUE(row.bits != 8 && row.bits != 16 && row.bits != 24) << "the reference library refused";
        }
    }
}

TEST(FlacAudioDecoderMethodTest, SixteenBitScaleAndBlockSizedReads)
{
    FlacSpec spec;
    spec.channels = 1;
    const std::vector<int32_t> samples = test::flacSamples(spec, 3000, 5);
    SmartPtr<AudioFrameReader> reader = fromMemory(test::flacBytes(spec, samples));
    std::vector<float> out(5000);
    EXPECT_EQ(reader->readSomeInterleavedFloatFrames(out.data(), 0), 0u);
    EXPECT_EQ(reader->readSomeInterleavedFloatFrames(out.data(), 2), 2u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], -1.0000305f);
    // A read for more than the block holds returns the rest of the block.
    EXPECT_EQ(reader->readSomeInterleavedFloatFrames(out.data(), 5000), 1150u);
    EXPECT_EQ(reader->readSomeInterleavedFloatFrames(out.data(), 5000), 1152u);
}

// Seeks back, forward and within a block deliver the frames from the target
// on; seeks inside the current block (or just past it) cost no stream access.
TEST(FlacAudioDecoderMethodTest, SeeksDeliverTheFramesFromTheTarget)
{
    FlacSpec spec;
    const uint32_t frames = 20000;
    const std::vector<int32_t> samples = test::flacSamples(spec, frames, 9);
    test::CountingMemoryStream* stream = nullptr;
    SmartPtr<AudioFrameReader> reader = fromMemory(test::flacBytes(spec, samples), &stream);
    auto expectFramesFrom = [&](uint64_t target) {
        std::vector<int16_t> got(2 * 300);
        uint32_t have = 0;
        while (have < 300) {
            const uint32_t n = reader->readSomeInterleaved16BitFrames(got.data() + 2 * have, 300 - have, 16);
            if (n == 0) {
                break;
            }
            have += n;
        }
        const uint32_t expected = uint32_t(std::min<uint64_t>(300, frames - target));
        ASSERT_EQ(have, expected) << target;
        for (uint32_t i = 0; i < 2 * have; ++i) {
            ASSERT_EQ(got[i], samples[2 * target + i]) << "target " << target << " sample " << i;
        }
    };
    expectFramesFrom(0);
    const int opened = stream->seeks;
    struct Step {
        uint64_t target;
        bool insideBlock;
    };
    const Step steps[] = {
        {100, true},     // back, inside the current block
        {1100, true},    // forward, inside the current block
        {5000, false},   // forward into a later block
        {5150, true},    // within that block
        {5000, false},   // back to the block's start after reading some of it
        {200, false},    // back into an earlier block
        {1152, true},    // just past the current block
        {19999, false},  // the last frame
        {0, false},
    };
    for (const Step step : steps) {
        SCOPED_TRACE(step.target);
        const int before = stream->seeks;
        reader->seek(step.target);
        if (step.insideBlock) {
            EXPECT_EQ(stream->seeks, before);
        }
        expectFramesFrom(step.target);
    }
    EXPECT_GT(stream->seeks, opened);

    // Seeking to the current block's start before anything of it was read
    // does nothing.
    reader->seek(7000);
    const int before = stream->seeks;
    reader->seek(7000);
    EXPECT_EQ(stream->seeks, before);
    expectFramesFrom(7000);

    // A seek the library cannot make fails; the reader can seek again.
    EXPECT_EQ(messageOf([&] { reader->seek(frames + 5); }).rfind("Error seeking to position in flac file: ", 0), 0u);
    reader->seek(300);
    expectFramesFrom(300);
}

TEST(FlacAudioDecoderMethodTest, VorbisCommentsGiveArtistAlbumAndTrackNumber)
{
    struct Row {
        std::vector<std::pair<std::string, std::string>> comments;
        std::string artist;
        std::string album;
        int32_t track;
    };
    const Row rows[] = {
        {{{"ARTIST", "Someone"}, {"ALBUM", "Songs"}, {"TRACKNUMBER", "7"}}, "Someone", "Songs", 7},
        // Field names are case-insensitive ASCII, as other tools write them.
        {{{"artist", "lower"}, {"Album", "Mixed"}, {"tracknumber", "5"}}, "lower", "Mixed", 5},
        {{{"ARTIST", "Someone"}, {"TRACKNUMBER", "7/12"}}, "Someone", "", 0},
        {{{"ARTIST", "first"}, {"ARTIST", "second"}, {"TRACKNUMBER", " 12 "}}, "second", "", 12},
        {{{"ARTISTS", "longer name"}, {"ALBUM", "Gr\xc3\xbc\xc3\x9f"}}, "", "Gr\xc3\xbc\xc3\x9f", 0},
        // Patched to Latin-1 below: the library's entry check refuses a value
        // that is not UTF-8, so the entry is skipped like any invalid one.
        {{{"ARTIST", "QtQ"}}, "", "", 0},
    };
    for (const Row& row : rows) {
        FlacSpec spec;
        spec.comments = row.comments;
        Bytes file = test::flacBytes(spec, test::flacSamples(spec, 100, 1));
        const std::string marker = "ARTIST=QtQ";
        const auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end());
        if (at != file.end()) {
            at[7] = 0xE9; // Latin-1 é: not valid UTF-8
            at[9] = 0xE9;
        }
        SmartPtr<AudioFrameReader> reader = fromMemory(file);
        EXPECT_EQ(reader->getArtist().toStdString(), row.artist);
        EXPECT_EQ(reader->getAlbum().toStdString(), row.album);
        EXPECT_EQ(reader->getTrackNumber(), row.track);
    }
}

// Stream information without a total: the file opens, has 0 frames and every
// read returns 0.
TEST(FlacAudioDecoderMethodTest, UnknownTotalReadsNothing)
{
    FlacSpec spec;
    spec.seekable = false;
    SmartPtr<AudioFrameReader> reader = fromMemory(test::flacBytes(spec, test::flacSamples(spec, 3000, 2)));
    EXPECT_EQ(reader->getFrameCount(), 0u);
    EXPECT_TRUE(test::readAllFloats(*reader).empty());
}

TEST(FlacAudioDecoderMethodTest, BadFilesFailWithTheirMessages)
{
    FlacSpec spec;
    spec.blockSize = 1024;
    const uint32_t frames = 4096;
    const Bytes stereo = test::flacBytes(spec, test::flacSamples(spec, frames, 3));
    FlacSpec other = spec;
    other.rate = 48000;
    const Bytes otherRate = test::flacBytes(other, test::flacSamples(other, frames, 4));
    other = spec;
    other.channels = 1;
    const Bytes mono = test::flacBytes(other, test::flacSamples(other, frames, 4));
    // The first file's frames followed by another file's, announced as one.
    auto joined = [&](const Bytes& second) {
        Bytes bytes = stereo;
        bytes.insert(bytes.end(), second.begin() + std::ptrdiff_t(test::flacAudioStart(second)), second.end());
        test::setFlacTotalSamples(bytes, 2 * frames);
        return bytes;
    };
    struct Row {
        const char* name;
        Bytes file;
        std::string message;
    };
    const Row rows[] = {
        {"sample rate changes", joined(otherRate), "Error reading frames from flac file: Sample rate changed during reading"},
        {"channel count changes", joined(mono), "Error reading frames from flac file: Channel count changed during reading"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPtr<AudioFrameReader> reader = fromMemory(row.file);
        std::vector<float> out(2 * 1024);
        uint32_t read = 0;
        EXPECT_EQ(messageOf([&] {
                      while (uint32_t n = reader->readSomeInterleavedFloatFrames(out.data(), 1024)) {
                          read += n;
                      }
                  }),
                  row.message);
        EXPECT_EQ(read, frames);
    }

    struct OpenRow {
        const char* name;
        Bytes file;
        std::string message;
    };
    Bytes noStreamInfo = stereo;
    noStreamInfo[4] = 0x7F; // the first block's type is no longer stream information
    const OpenRow openRows[] = {
        {"empty", Bytes{}, "Error reading metadata from FLAC file: "},
        {"not FLAC", test::wavBytes(test::WavSpec{}, Bytes(100, 0)), "FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC"},
        {"only the marker", Bytes{'f', 'L', 'a', 'C'}, "Error reading metadata from FLAC file: "},
        {"truncated metadata", Bytes(stereo.begin(), stereo.begin() + 20), "Error reading metadata from FLAC file: "},
    };
    for (const OpenRow& row : openRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(messageOf([&] { fromMemory(row.file); }), row.message);
    }
    EXPECT_NE(messageOf([&] { fromMemory(noStreamInfo); }), "(no exception)");
}

// A damaged frame fails the read in progress with the library's text; the
// reader goes on afterwards from where the stream stands and reaches the end.
TEST(FlacAudioDecoderMethodTest, DamagedFramesFailReadsWithTheLibrarysText)
{
    FlacSpec spec;
    const Bytes good = test::flacBytes(spec, test::flacSamples(spec, 20000, 8));
    Bytes bad = good;
    const size_t p = test::flacAudioStart(good) + 20000;
    bad[p] ^= 0x5A;
    bad[p + 1] ^= 0xFF;
    SmartPtr<AudioFrameReader> reader = fromMemory(bad);
    std::set<std::string> messages;
    std::vector<float> out(2 * 1152);
    uint32_t frames = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        try {
            const uint32_t n = reader->readSomeInterleavedFloatFrames(out.data(), 1152);
            if (n == 0) {
                break;
            }
            frames += n;
        } catch (const base::core::IOException& e) {
            messages.insert(e.getMessage().toStdString());
        }
    }
    EXPECT_FALSE(messages.empty());
    for (const std::string& m : messages) {
        EXPECT_EQ(m.rfind("FLAC__STREAM_DECODER_ERROR_STATUS_", 0), 0u) << m;
    }
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 20000u);
}

TEST(FlacAudioDecoderMethodTest, ClosedReaderRefusesReadsAndForgetsItsTags)
{
    FlacSpec spec;
    spec.comments = {{"ARTIST", "Someone"}};
    base::core::test::TempDir dir;
    test::writeFile(dir.file("ir.QNIMPULSE"), test::flacBytes(spec, test::flacSamples(spec, 100, 1)));
    SmartPtr<AudioFrameReader> reader = flac().openFile(String(dir.file("ir.QNIMPULSE")), 0);
    EXPECT_EQ(reader->getArtist().toStdString(), "Someone");
    reader->close();
    float out[2];
    EXPECT_EQ(messageOf([&] { reader->readSomeInterleavedFloatFrames(out, 1); }), "FLAC decoder has been closed");
    EXPECT_EQ(messageOf([&] { reader->seek(0); }), "FLAC decoder has been closed");
    EXPECT_TRUE(reader->getArtist().isEmpty());
    EXPECT_EQ(reader->getTrackNumber(), 0);
    reader->close();
}

} // namespace
} // namespace dsp
