#include "dsp/WavAudioDecoderMethod.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "base/core/FileInputStream.h"
#include "dsp/UncompressedAudioFrameReader.h"
#include "support/ReaderTestSupport.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

namespace dsp {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::Bytes;
using test::messageOf;
using test::WavSpec;

const WavAudioDecoderMethod& wav() { return WavAudioDecoderMethod::instance(); }

Bytes randomBytes(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(count);
    for (uint8_t& x : b) {
        x = uint8_t(rng());
    }
    return b;
}

// Random samples in [-1.5, 1.5) for the float formats (past full scale on purpose).
Bytes randomFloatPayload(size_t samples, uint16_t bits, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.5, 1.5);
    Bytes b(samples * bits / 8);
    for (size_t i = 0; i < samples; ++i) {
        if (bits == 32) {
            const float v = float(dist(rng));
            std::memcpy(&b[i * 4], &v, 4);
        } else {
            const double v = dist(rng);
            std::memcpy(&b[i * 8], &v, 8);
        }
    }
    return b;
}

// The sample data of `frames` random frames in the format of `spec`.
Bytes randomPayload(const WavSpec& spec, uint32_t frames)
{
    const size_t samples = size_t(frames) * spec.channels;
    return spec.tag == 3 ? randomFloatPayload(samples, spec.bits, frames)
                         : randomBytes(samples * spec.bits / 8, spec.bits * 31 + spec.channels);
}

SmartPtr<AudioFrameReader> fromMemory(const Bytes& bytes)
{
    SmartPtr<base::core::InputStream> stream(new test::CountingMemoryStream(bytes));
    return wav().createFrameReader(stream.get());
}

UncompressedAudioFrameReader& uncompressed(const SmartPtr<AudioFrameReader>& reader)
{
    return dynamic_cast<UncompressedAudioFrameReader&>(*reader);
}

struct SndfileRead {
    bool opened = false;
    std::vector<float> floats;
    std::vector<short> shorts;
};

SndfileRead readWithSndfile(const std::string& path)
{
    SndfileRead result;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return result;
    }
    result.opened = true;
    result.floats.resize(size_t(info.frames) * info.channels);
    result.floats.resize(size_t(sf_readf_float(file, result.floats.data(), info.frames)) * info.channels);
    sf_seek(file, 0, SEEK_SET);
    result.shorts.resize(size_t(info.frames) * info.channels);
    result.shorts.resize(size_t(sf_readf_short(file, result.shorts.data(), info.frames)) * info.channels);
    sf_close(file);
    return result;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The generated set, read through openFile alone and at an offset inside a
// larger file, equals the reference library bit for bit; files it refuses
// equal the samples written.
TEST(WavAudioDecoderMethodTest, GeneratedFilesReadLikeTheReferenceLibrary)
{
    const uint32_t frames = 1500;
    Bytes oddList;
    test::putChunk(oddList, "LIST", {'a', 'b', 'c'});
    Bytes trailing;
    test::putChunk(trailing, "LIST", Bytes(9, 'x'));
    test::putChunk(trailing, "JUNK", Bytes(20, 0));

    struct Row {
        const char* name;
        WavSpec spec;
        bool integer;
        bool referenceRefuses;
    };
    auto spec = [](auto&& edit) {
        WavSpec s;
        edit(s);
        return s;
    };
    const Row rows[] = {
        {"uint8 mono", spec([](WavSpec& s) { s.channels = 1, s.bits = 8; }), true, false},
        {"int16 stereo", spec([](WavSpec&) {}), true, false},
        {"int24 stereo", spec([](WavSpec& s) { s.bits = 24; }), true, false},
        {"int32 stereo", spec([](WavSpec& s) { s.bits = 32; }), true, false},
        {"float32 stereo", spec([](WavSpec& s) { s.tag = 3, s.bits = 32; }), false, false},
        {"float32 mono", spec([](WavSpec& s) { s.tag = 3, s.bits = 32, s.channels = 1; }), false, false},
        {"int24 mono", spec([](WavSpec& s) { s.bits = 24, s.channels = 1; }), true, false},
        {"float64 mono", spec([](WavSpec& s) { s.tag = 3, s.bits = 64, s.channels = 1; }), false, false},
        {"extensible 20 in 24, 3 channels",
         spec([](WavSpec& s) { s.extensible = true, s.bits = 24, s.validBits = 20, s.channels = 3; }), true, false},
        {"RF64", spec([&](WavSpec& s) {
             s.headerId = "RF64", s.ds64 = true, s.ds64Samples = frames, s.dataSizeSet = true,
             s.dataSize = 0xFFFFFFFF;
         }),
         true, false},
        {"odd LIST before fmt", spec([&](WavSpec& s) { s.before = oddList; }), true, false},
        {"chunks after data", spec([&](WavSpec& s) { s.after = trailing; }), true, false},
        {"block align 0", spec([](WavSpec& s) { s.forceBlockAlign = true, s.blockAlign = 0; }), true, false},
        {"RREC", spec([](WavSpec& s) { s.headerId = "RREC"; }), true, true},
    };
    base::core::test::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WavSpec& s = row.spec;
        const size_t samples = size_t(frames) * s.channels;
        const Bytes payload = randomPayload(s, frames);
        const Bytes file = test::wavBytes(s, payload);
        const std::string alone = dir.file("alone.wav");
        test::writeFile(alone, file);

        const SndfileRead reference = readWithSndfile(alone);
        ASSERT_EQ(reference.opened, !row.referenceRefuses);
        std::vector<float> expected = reference.floats;
        std::vector<short> expectedShorts = reference.shorts;
        if (row.referenceRefuses) {
            // 16-bit samples: the value written times 2^-15.
            expected.resize(samples);
            expectedShorts.resize(samples);
            std::memcpy(expectedShorts.data(), payload.data(), samples * 2);
            for (size_t i = 0; i < samples; ++i) {
                expected[i] = float(expectedShorts[i]) * 0x1p-15f;
            }
        }
        ASSERT_EQ(expected.size(), samples);

        Bytes larger = randomBytes(777, 1);
        larger.insert(larger.end(), file.begin(), file.end());
        if (std::strcmp(s.headerId, "RREC") != 0) {
            // (A recording file ends where the file ends: it follows the length.)
            larger.resize(larger.size() + 333, 0x5A);
        }
        const std::string inside = dir.file("inside.bin");
        test::writeFile(inside, larger);

        for (const auto& [path, offset] : {std::pair{alone, uint64_t(0)}, std::pair{inside, uint64_t(777)}}) {
            SCOPED_TRACE(offset);
            SmartPtr<AudioFrameReader> reader = wav().openFile(String(path), offset);
            EXPECT_EQ(reader->channelCount, s.channels);
            EXPECT_EQ(reader->sampleRate, s.rate);
            EXPECT_EQ(reader->getFrameCount(), frames);
            // Reads within the buffer, and reads longer than it (which may
            // bypass it or use a larger one), give the same samples.
            for (const uint32_t chunk : {500u, 5000u}) {
                SCOPED_TRACE(chunk);
                reader->seek(0);
                EXPECT_TRUE(sameBits(test::readAllFloats(*reader, chunk), expected));

                reader->seek(0);
                const auto planar = test::readAllPlanar(*reader, chunk);
                for (uint32_t c = 0; c < s.channels; ++c) {
                    ASSERT_EQ(planar[c].size(), frames);
                    for (uint32_t f = 0; f < frames; ++f) {
                        ASSERT_EQ(std::memcmp(&planar[c][f], &expected[size_t(f) * s.channels + c], 4), 0)
                            << "channel " << c << " frame " << f;
                    }
                }
            }
            if (row.integer) {
                reader->seek(0);
                const auto shorts = test::readAllInt16(*reader, 16);
                EXPECT_EQ(shorts, std::vector<int16_t>(expectedShorts.begin(), expectedShorts.end()));
            }
        }
    }
}

TEST(WavAudioDecoderMethodTest, HeaderValuesOfAcceptedFiles)
{
    struct Row {
        const char* name;
        WavSpec spec;
        const char* format;
        uint32_t channels;
        uint32_t blockAlign;
        uint64_t frames;
    };
    auto spec = [](auto&& edit) {
        WavSpec s;
        edit(s);
        return s;
    };
    Bytes floatFormat;
    test::put16(floatFormat, 3);
    test::put16(floatFormat, 1);
    test::put32(floatFormat, 48000);
    test::put32(floatFormat, 48000 * 4);
    test::put16(floatFormat, 4);
    test::put16(floatFormat, 32);
    Bytes laterFormat;
    test::putChunk(laterFormat, "fmt ", floatFormat);
    const Row rows[] = {
        {"canonical", spec([](WavSpec&) {}), "int16LE", 2, 4, 10000},
        {"extensible 24", spec([](WavSpec& s) { s.extensible = true, s.bits = 24; }), "int24LE", 2, 6, 6666},
        {"extensible 20 in 24", spec([](WavSpec& s) { s.extensible = true, s.bits = 24, s.validBits = 20; }),
         "int24LE", 2, 6, 6666},
        {"extensible float", spec([](WavSpec& s) { s.extensible = true, s.bits = 64, s.subFormat = 3; }),
         "float64LE", 2, 16, 2500},
        {"form type not WAVE", spec([](WavSpec& s) { s.formType = "WAVX"; }), "int16LE", 2, 4, 10000},
        {"block align 0", spec([](WavSpec& s) { s.forceBlockAlign = true, s.blockAlign = 0; }), "int16LE", 2, 4,
         10000},
        {"padded block align", spec([](WavSpec& s) { s.blockAlign = 8; }), "int16LE", 2, 8, 5000},
        {"RF64 frames from ds64", spec([](WavSpec& s) {
             s.headerId = "RF64", s.ds64 = true, s.ds64Samples = 12345, s.dataSizeSet = true,
             s.dataSize = 0xFFFFFFFF;
         }),
         "int16LE", 2, 4, 12345},
        {"later fmt replaces earlier", spec([&](WavSpec& s) { s.between = laterFormat; }), "float32LE", 1, 4,
         10000},
        {"256 channels of float64", spec([](WavSpec& s) { s.tag = 3, s.bits = 64, s.channels = 256; }),
         "float64LE", 256, 2048, 19},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes file = test::wavBytes(row.spec, Bytes(40000, 0));
        SmartPtr<AudioFrameReader> reader = fromMemory(file);
        const UncompressedAudioFrameReader& r = uncompressed(reader);
        EXPECT_STREQ(r.getSampleDataFormat().name, row.format);
        EXPECT_EQ(r.channelCount, row.channels);
        EXPECT_EQ(r.getBlockAlign(), row.blockAlign);
        EXPECT_EQ(reader->getFrameCount(), row.frames);
        EXPECT_EQ(r.getDataOffset(), file.size() - 40000);
        EXPECT_FALSE(reader->isBeingRecorded());
    }
    EXPECT_EQ(uncompressed(fromMemory(test::wavBytes(WavSpec{}, Bytes(40000, 0)))).getDataOffset(), 44u);
}

TEST(WavAudioDecoderMethodTest, RejectedHeaders)
{
    auto spec = [](auto&& edit) {
        WavSpec s;
        edit(s);
        return s;
    };
    const std::string unsupported = "Audio format not directly supported";
    Bytes overLong;
    test::putId(overLong, "JUNK");
    test::put32(overLong, 1000);
    overLong.resize(overLong.size() + 10);
    Bytes unsupportedFormat;
    {
        WavSpec s;
        s.bits = 12;
        const Bytes other = test::wavBytes(s, {});
        // The format chunk of a 12-bit file, following a usable one.
        test::putChunk(unsupportedFormat, "fmt ", Bytes(other.begin() + 20, other.begin() + 36));
    }
    Bytes fmtOnly = test::wavBytes(WavSpec{}, {});
    fmtOnly.resize(fmtOnly.size() - 8);
    Bytes shortFmt = test::wavBytes(WavSpec{}, {});
    shortFmt[16] = 10;

    struct Row {
        const char* name;
        Bytes file;
        std::string message;
        bool notSupported = false;
    };
    const Row rows[] = {
        {"unknown header id", test::wavBytes(spec([](WavSpec& s) { s.headerId = "RIFX"; }), {}),
         "Unsupported RIFF type in header"},
        {"12-bit PCM", test::wavBytes(spec([](WavSpec& s) { s.bits = 12; }), {}), unsupported, true},
        {"16-bit float", test::wavBytes(spec([](WavSpec& s) { s.tag = 3; }), {}), unsupported, true},
        {"A-law", test::wavBytes(spec([](WavSpec& s) { s.tag = 6, s.bits = 8; }), {}), unsupported, true},
        {"extensible unknown sub-format",
         test::wavBytes(spec([](WavSpec& s) { s.extensible = true, s.knownSubFormat = false; }), {}), unsupported,
         true},
        {"extensible A-law", test::wavBytes(spec([](WavSpec& s) { s.extensible = true, s.subFormat = 6; }), {}),
         unsupported, true},
        {"later fmt unsupported", test::wavBytes(spec([&](WavSpec& s) { s.between = unsupportedFormat; }), {}),
         unsupported, true},
        {"data before fmt", test::wavBytes(spec([](WavSpec& s) { s.withFormat = false; }), {}),
         "No format chunk found before data chunk"},
        {"RF64 without ds64", test::wavBytes(spec([](WavSpec& s) { s.headerId = "RF64"; }), {}),
         "No ds64 chunk found for riff 64"},
        {"RR64 without ds64", test::wavBytes(spec([](WavSpec& s) { s.headerId = "RR64"; }), {}),
         "No ds64 chunk found for riff 64"},
        {"no data chunk", fmtOnly, "No data chunk found in wav file"},
        {"RIFF header only", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "End of stream"},
        {"19 bytes of an unknown id", Bytes(19, 'Q'), "End of stream"},
        {"format chunk too short", shortFmt, "End of stream"},
        {"channel count 0", test::wavBytes(spec([](WavSpec& s) { s.channels = 0; }), {}), "Channel count is 0"},
        {"sample rate 0", test::wavBytes(spec([](WavSpec& s) { s.rate = 0; }), {}), "Sample rate is 0"},
        {"300 channels", test::wavBytes(spec([](WavSpec& s) { s.channels = 300; }), {}),
         "Channel count 300 above the limit of 256"},
        {"channels times width beyond 16 bits",
         test::wavBytes(spec([](WavSpec& s) { s.channels = 65535, s.tag = 3, s.bits = 32; }), {}),
         "Channel count 65535 above the limit of 256"},
        {"block align 4096", test::wavBytes(spec([](WavSpec& s) { s.blockAlign = 4096; }), {}),
         "Block align 4096 above the limit of 2048"},
    };
    base::core::test::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::writeFile(dir.file("f.wav"), row.file);
        bool notSupported = false;
        EXPECT_EQ(messageOf([&] {
                      try {
                          wav().openFile(String(dir.file("f.wav")), 0);
                      } catch (const AudioFormatNotDirectlySupportedException&) {
                          notSupported = true;
                          throw;
                      }
                  }),
                  row.message);
        EXPECT_EQ(notSupported, row.notSupported);
    }

    // A chunk that claims more than the file holds ends in "End of stream",
    // not in the end of the chunk list.
    Bytes file;
    test::putId(file, "RIFF");
    test::put32(file, 100);
    test::putId(file, "WAVE");
    file.insert(file.end(), overLong.begin(), overLong.end());
    test::writeFile(dir.file("f.wav"), file);
    EXPECT_EQ(messageOf([&] { wav().openFile(String(dir.file("f.wav")), 0); }), "End of stream");
}

// 1500 frames through a stream that delivers whatever is asked: 1024, 476, 0.
TEST(WavAudioDecoderMethodTest, ReadsHandOutOneBufferAtATime)
{
    WavSpec s;
    test::putChunk(s.after, "JUNK", Bytes(64, 1));
    const Bytes payload = randomBytes(1500 * 4, 3);
    SmartPtr<AudioFrameReader> reader = fromMemory(test::wavBytes(s, payload));
    std::vector<float> out(5000 * 2);
    EXPECT_EQ(reader->readSomeInterleavedFloatFrames(out.data(), 0), 0u);
    EXPECT_EQ(reader->readSomeInterleavedFloatFrames(out.data(), 5000), 1024u);
    EXPECT_EQ(reader->readSomeInterleavedFloatFrames(out.data(), 5000), 476u);
    EXPECT_EQ(reader->readSomeInterleavedFloatFrames(out.data(), 5000), 0u);

    // Through the buffered file stream of openFile the frames add up the same.
    base::core::test::TempDir dir;
    test::writeFile(dir.file("f.wav"), test::wavBytes(s, payload));
    SmartPtr<AudioFrameReader> fromFile = wav().openFile(String(dir.file("f.wav")), 0);
    EXPECT_EQ(test::readAllFloats(*fromFile, 5000).size(), 1500u * 2);
}

TEST(WavAudioDecoderMethodTest, SeeksInsideTheBufferWithoutTouchingTheStream)
{
    const uint32_t frames = 3000;
    Bytes payload(frames * 2);
    for (uint32_t f = 0; f < frames; ++f) {
        payload[2 * f] = uint8_t(f);
        payload[2 * f + 1] = uint8_t(f >> 8);
    }
    WavSpec s;
    s.channels = 1;
    auto* stream = new test::CountingMemoryStream(test::wavBytes(s, payload));
    SmartPtr<base::core::InputStream> keep(stream);
    SmartPtr<AudioFrameReader> reader = wav().createFrameReader(stream);
    auto next = [&] {
        int16_t v = -1;
        EXPECT_EQ(reader->readSomeInterleaved16BitFrames(&v, 1, 16), 1u);
        return v;
    };
    int16_t one;
    ASSERT_EQ(reader->readSomeInterleaved16BitFrames(&one, 1, 16), 1u);
    struct Step {
        uint64_t target;
        int seeks;
    };
    // Inside the buffered 1024 frames, just past them, back to the start, far
    // away, then within the new buffer.
    for (const Step step : {Step{1000, 0}, Step{5, 0}, Step{1024, 0}, Step{0, 1}, Step{2500, 2}, Step{2600, 2}}) {
        SCOPED_TRACE(step.target);
        reader->seek(step.target);
        EXPECT_EQ(next(), int16_t(step.target));
        EXPECT_EQ(stream->seeks, step.seeks);
    }

    // Past the end of a file: the next read returns 0, and the reader can
    // come back.
    base::core::test::TempDir dir;
    test::writeFile(dir.file("f.wav"), test::wavBytes(s, payload));
    reader = wav().openFile(String(dir.file("f.wav")), 0);
    for (const uint64_t target : {uint64_t(frames), uint64_t(frames) + 10, uint64_t(1) << 40}) {
        reader->seek(target);
        EXPECT_EQ(reader->readSomeInterleaved16BitFrames(&one, 1, 16), 0u) << target;
    }
    reader->seek(frames - 1);
    EXPECT_EQ(next(), int16_t(frames - 1));
    EXPECT_EQ(reader->readSomeInterleaved16BitFrames(&one, 1, 16), 0u);
}

// The reader reads ahead of the window it hands out: a small frame costs the
// stream as few reads as a large one, and whatever kind of read or seek comes
// next goes on at the right frame (a long read no longer passes the frames
// read ahead by).
TEST(WavAudioDecoderMethodTest, ReadingAheadKeepsEveryReadAndSeekAtItsFrame)
{
    const uint32_t frames = 20000;
    const auto value = [](uint32_t frame) { return float(int16_t(frame * 7)) * 0x1p-15f; };
    for (const bool float32 : {false, true}) {
        SCOPED_TRACE(float32 ? "float32" : "int16");
        WavSpec s;
        s.channels = 1;
        Bytes payload;
        if (float32) {
            s.tag = 3;
            s.bits = 32;
            for (uint32_t f = 0; f < frames; ++f) {
                const float v = value(f);
                const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
                payload.insert(payload.end(), bytes, bytes + 4);
            }
        } else {
            for (uint32_t f = 0; f < frames; ++f) {
                test::put16(payload, uint16_t(f * 7));
            }
        }
        auto* stream = new test::CountingMemoryStream(test::wavBytes(s, payload));
        SmartPtr<base::core::InputStream> keep(stream);
        SmartPtr<AudioFrameReader> reader = wav().createFrameReader(stream);
        float one = 0.0f;
        ASSERT_EQ(reader->readSomeInterleavedFloatFrames(&one, 1), 1u);
        EXPECT_EQ(one, value(0));
        // The rest of the window, then long interleaved and planar reads that
        // the read-ahead still serves, one window at a time.
        std::vector<float> got(5000);
        float* channel = got.data();
        uint32_t next = 1;
        for (int read = 0; read < 3; ++read) {
            const uint32_t n = read == 2 ? reader->readSomePlanarFloatFrames(&channel, 0, 5000)
                                         : reader->readSomeInterleavedFloatFrames(got.data(), 5000);
            ASSERT_EQ(n, read == 0 ? 1023u : 1024u) << read;
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(got[i], value(next + i)) << read << " " << i;
            }
            next += n;
        }
        // Read ahead but past the window: the stream is asked.
        const int seeks = stream->seeks;
        reader->seek(3500);
        EXPECT_EQ(stream->seeks, seeks + 1);
        const int reads = stream->reads;
        const std::vector<float> rest = test::readAllFloats(*reader);
        ASSERT_EQ(rest.size(), frames - 3500);
        for (uint32_t f = 3500; f < frames; ++f) {
            ASSERT_EQ(rest[f - 3500], value(f)) << f;
        }
        const uint32_t bytes = (frames - 3500) * (float32 ? 4 : 2);
        EXPECT_LE(stream->reads - reads, int(bytes / 16384) + 2) << "reads of at least 16 KB";
    }
}

// One format of the block tests, a file of it and what the reference library
// reads from that file.
struct BlockFormat {
    const char* name;
    uint16_t tag;
    uint16_t bits;
    uint16_t channels;
};

struct BlockFile {
    WavSpec spec;
    Bytes file;
    uint64_t dataOffset = 0;
    SndfileRead reference;
};

BlockFile blockFile(const BlockFormat& format, uint32_t frames, const base::core::test::TempDir& dir)
{
    BlockFile b;
    b.spec.tag = format.tag;
    b.spec.bits = format.bits;
    b.spec.channels = format.channels;
    const Bytes payload = randomPayload(b.spec, frames);
    b.file = test::wavBytes(b.spec, payload);
    b.dataOffset = b.file.size() - payload.size();
    const std::string path = dir.file("block.wav");
    test::writeFile(path, b.file);
    b.reference = readWithSndfile(path);
    return b;
}

// Fills `channels` with `wanted` frames the way the sample block store fills a
// block (each read at the destination offset reached so far) and checks them
// against the reference from frame `first` on.
void readBlockLikeTheStore(AudioFrameReader& reader, std::vector<std::vector<float>>& channels, uint64_t first,
                           uint32_t wanted, const BlockFile& b)
{
    std::vector<float*> pointers;
    for (auto& c : channels) {
        pointers.push_back(c.data());
    }
    uint32_t done = 0;
    while (done < wanted) {
        const uint32_t n = reader.readSomePlanarFloatFrames(pointers.data(), done, wanted - done);
        ASSERT_GT(n, 0u) << done;
        done += n;
    }
    const uint32_t count = b.spec.channels;
    for (uint32_t c = 0; c < count; ++c) {
        for (uint32_t f = 0; f < wanted; ++f) {
            ASSERT_EQ(std::memcmp(&channels[c][f], &b.reference.floats[size_t(first + f) * count + c], 4), 0)
                << "channel " << c << " frame " << first + f;
        }
    }
}

// Block-long planar reads after a seek, and the block after it read on without
// a seek: every piece lands at its frame, however the reads are cut.
TEST(WavAudioDecoderMethodTest, BlockLongReadsAfterASeekReadLikeTheReferenceLibrary)
{
    const uint32_t block = 65536;
    const uint32_t frames = 3 * block + 500;
    const BlockFormat formats[] = {
        {"int16 stereo", 1, 16, 2},   {"int24 stereo", 1, 24, 2},   {"int24 mono", 1, 24, 1},
        {"float32 mono", 3, 32, 1},   {"float32 stereo", 3, 32, 2}, {"int32 mono", 1, 32, 1},
    };
    base::core::test::TempDir dir;
    for (const BlockFormat& format : formats) {
        SCOPED_TRACE(format.name);
        const BlockFile b = blockFile(format, frames, dir);
        ASSERT_EQ(b.reference.floats.size(), size_t(frames) * format.channels);
        SmartPtr<AudioFrameReader> reader = fromMemory(b.file);
        std::vector<std::vector<float>> channels(format.channels, std::vector<float>(block));
        for (const uint32_t start : {block + 7, 3u, 2 * block}) {
            SCOPED_TRACE(start);
            reader->seek(start);
            for (uint32_t first = start; first < frames; first += block) {
                readBlockLikeTheStore(*reader, channels, first, std::min(block, frames - first), b);
                if (testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// Block loads as the sample block store makes them (a seek, then planar
// reads until the block is full) with part of the file in memory: what is in
// memory comes in resident reads (in pieces, for a stereo float32 block) and
// no plain read; the rest comes in plain reads that, after a seek, open
// with two small pieces when a block is larger than 256 KiB, and otherwise
// open the block that continues the one taken whole. Every frame lands at its
// place, also where the bytes in memory end or begin inside a frame, or after
// some of a block's pieces.
TEST(WavAudioDecoderMethodTest, BlockLoadsTakeWhatIsInMemoryWholeAndOpenTheRestForTheDisk)
{
    const uint32_t block = 65536;
    const BlockFormat formats[] = {
        {"int16 mono", 1, 16, 1},   {"int24 mono", 1, 24, 1},   {"float32 mono", 3, 32, 1},
        {"int16 stereo", 1, 16, 2}, {"int24 stereo", 1, 24, 2}, {"float32 stereo", 3, 32, 2},
    };
    base::core::test::TempDir dir;
    for (const BlockFormat& format : formats) {
        SCOPED_TRACE(format.name);
        const BlockFile b = blockFile(format, 3 * block, dir);
        const uint64_t size = b.file.size();
        const uint64_t blockBytes = uint64_t(block) * format.channels * format.bits / 8;
        const bool small = blockBytes <= 256 * 1024;
        struct Memory {
            const char* name;
            uint64_t begin;
            uint64_t end;
        };
        // 1001 bytes into a block is inside a frame of every format here.
        const Memory memories[] = {{"all", 0, size},
                                   {"none", 0, 0},
                                   {"from inside block 1", b.dataOffset + blockBytes + 1001, size},
                                   {"up to inside block 1", 0, b.dataOffset + blockBytes + 1001},
                                   {"up to past a piece of block 1", 0, b.dataOffset + blockBytes + 200001}};
        for (const Memory& memory : memories) {
            SCOPED_TRACE(memory.name);
            auto* counting = new test::CountingMemoryStream(b.file);
            SmartPtr<base::core::InputStream> stream(counting);
            counting->residentBegin = memory.begin;
            counting->residentEnd = memory.end;
            SmartPtr<AudioFrameReader> reader = wav().createFrameReader(stream.get());
            std::vector<std::vector<float>> channels(format.channels, std::vector<float>(block));
            // Block 1 after a seek, block 2 after it, block 0 after a seek back:
            // the sizes of the plain reads each asks for, and the ranges the
            // stream is told will be read.
            std::vector<std::vector<size_t>> asked;
            std::vector<std::vector<test::CountingMemoryStream::WillRead>> told;
            std::vector<int> readsBefore;
            for (const uint32_t index : {1u, 2u, 0u}) {
                const size_t before = counting->asked.size();
                readsBefore.push_back(counting->reads);
                const size_t toldBefore = counting->willReads.size();
                reader->seek(uint64_t(index) * block);
                readBlockLikeTheStore(*reader, channels, uint64_t(index) * block, block, b);
                if (testing::Test::HasFatalFailure()) {
                    return;
                }
                asked.emplace_back(counting->asked.begin() + std::ptrdiff_t(before), counting->asked.end());
                told.emplace_back(counting->willReads.begin() + std::ptrdiff_t(toldBefore), counting->willReads.end());
            }
            if (memory.begin == 0 && memory.end == size) {
                for (const auto& a : asked) {
                    EXPECT_TRUE(a.empty()) << a.size() << " plain reads";
                }
                EXPECT_TRUE(counting->willReads.empty());
                // A stereo float32 block comes from memory in pieces of about
                // 128 KiB, split as they come; any other in one read.
                const bool pieces = format.tag == 3 && format.channels == 2;
                for (const size_t n : counting->residentAsked) {
                    EXPECT_LE(n, pieces ? 192 * 1024 : blockBytes);
                }
            }
            if (memory.end == 0) {
                auto opens = [](const std::vector<size_t>& a) {
                    return a.size() >= 3 && a[0] <= 8192 && a[1] <= 8192;
                };
                for (size_t i = 0; i < asked.size(); ++i) {
                    SCOPED_TRACE(i);
                    const bool afterSeek = i != 1;
                    EXPECT_EQ(opens(asked[i]), afterSeek != small);
                    if (afterSeek && small) {
                        EXPECT_EQ(asked[i], std::vector<size_t>{size_t(blockBytes)});
                        // The whole block, told just before its one read:
                        // the disk may fetch it in pieces side by side.
                        const uint64_t at = b.dataOffset + (i == 0 ? blockBytes : 0);
                        ASSERT_EQ(told[i].size(), 1u);
                        EXPECT_EQ(told[i][0].position, at);
                        EXPECT_EQ(told[i][0].count, blockBytes);
                        EXPECT_EQ(told[i][0].readsBefore, readsBefore[i]);
                    } else {
                        // A read that opens, or continues, leaves the pace to
                        // the kernel's read-ahead.
                        EXPECT_TRUE(told[i].empty()) << told[i].size() << " ranges told";
                    }
                }
            }
        }
    }
}

// Padding inside each frame is stepped over in every kind of read.
TEST(WavAudioDecoderMethodTest, PaddedFramesSkipTheirPadding)
{
    WavSpec s;
    s.blockAlign = 7; // two 16-bit samples and three bytes of padding
    Bytes payload;
    const uint32_t frames = 1100;
    for (uint32_t f = 0; f < frames; ++f) {
        test::put16(payload, f);
        test::put16(payload, 0x8000 + f);
        payload.insert(payload.end(), {0xEE, 0xEE, 0xEE});
    }
    SmartPtr<AudioFrameReader> reader = fromMemory(test::wavBytes(s, payload));
    const auto shorts = test::readAllInt16(*reader, 16);
    reader->seek(0);
    const auto floats = test::readAllFloats(*reader);
    reader->seek(0);
    const auto planar = test::readAllPlanar(*reader);
    ASSERT_EQ(shorts.size(), frames * 2);
    ASSERT_EQ(floats.size(), frames * 2);
    for (uint32_t f = 0; f < frames; ++f) {
        const int16_t left = int16_t(f), right = int16_t(0x8000 + f);
        ASSERT_EQ(shorts[2 * f], left);
        ASSERT_EQ(shorts[2 * f + 1], right);
        ASSERT_EQ(floats[2 * f], left * 0x1p-15f);
        ASSERT_EQ(planar[0][f], left * 0x1p-15f);
        ASSERT_EQ(planar[1][f], right * 0x1p-15f);
    }
}

// A recording file read while a thread appends to it, half a frame at a
// time: 0 at its current end, the new frames later. Both the reader of the
// "RREC" header and a reader that is not limited to a frame count (as made
// for a file still being written) see every frame, whole.
TEST(WavAudioDecoderMethodTest, RecordingFileIsReadWhileItGrows)
{
    base::core::test::TempDir dir;
    const std::string path = dir.file("take.wav");
    WavSpec s;
    s.headerId = "RREC";
    s.channels = 1;
    s.dataSizeSet = true;
    s.dataSize = 0;
    const uint32_t total = 20000;
    std::vector<int16_t> written(total);
    for (uint32_t i = 0; i < total; ++i) {
        written[i] = int16_t(i * 7);
    }
    Bytes first(200);
    std::memcpy(first.data(), written.data(), 200);
    test::writeFile(path, test::wavBytes(s, first));

    SmartPtr<AudioFrameReader> recording = wav().openFile(String(path), 0);
    EXPECT_TRUE(recording->isBeingRecorded());
    EXPECT_EQ(recording->getFrameCount(), 100u);
    SmartPtr<base::core::FileInputStream> file(new base::core::FileInputStream(String(path)));
    file->open();
    file->seek(44);
    SmartPtr<AudioFrameReader> unlimited(new UncompressedAudioFrameReader(
        1, 44100, false, 0, file.get(), Int16LESampleDataFormat::instance(), 2, 65536));

    std::thread writer([&] {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (uint32_t i = 100; i < total; i += 700) {
            const uint32_t n = std::min<uint32_t>(700, total - i);
            out.write(reinterpret_cast<const char*>(&written[i]), 1);
            out.flush();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            out.write(reinterpret_cast<const char*>(&written[i]) + 1, std::streamsize(n) * 2 - 1);
            out.flush();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::vector<int16_t> fromRecording, fromUnlimited, part(1000);
    bool sawEnd = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((fromRecording.size() < total || fromUnlimited.size() < total) &&
           std::chrono::steady_clock::now() < deadline) {
        for (auto [reader, got] : {std::pair{recording.get(), &fromRecording}, std::pair{unlimited.get(), &fromUnlimited}}) {
            const uint32_t n = reader->readSomeInterleaved16BitFrames(part.data(), 1000, 16);
            sawEnd = sawEnd || n == 0;
            got->insert(got->end(), part.begin(), part.begin() + n);
        }
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(sawEnd);
    EXPECT_EQ(fromRecording, written);
    EXPECT_EQ(fromUnlimited, written);

    // The same file from a stream without length or position: a plain reader
    // with the header's frame count.
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SmartPtr<base::core::InputStream> plain(new test::PlainStream(bytes));
    SmartPtr<AudioFrameReader> fixed = wav().createFrameReader(plain.get());
    EXPECT_FALSE(fixed->isBeingRecorded());
    EXPECT_EQ(fixed->getFrameCount(), 0u);
}

TEST(WavAudioDecoderMethodTest, ClosedReaderFailsWithTheStreamsError)
{
    base::core::test::TempDir dir;
    test::writeFile(dir.file("f.wav"), test::wavBytes(WavSpec{}, Bytes(40000, 0)));
    SmartPtr<AudioFrameReader> reader = wav().openFile(String(dir.file("f.wav")), 0);
    reader->close();
    float out[2];
    EXPECT_EQ(messageOf([&] { test::readAllFloats(*reader); }), "File is not open");
    EXPECT_EQ(reader->readSomeInterleavedFloatFrames(out, 0), 0u);
}

} // namespace
} // namespace dsp
