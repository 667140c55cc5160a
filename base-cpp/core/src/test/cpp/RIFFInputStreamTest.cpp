#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/core/BufferedInputStream.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/RIFFInputStream.h"
#include "IoTestSupport.h"

using namespace base::core;

namespace {

// RIFF, size 36, WAVE; "fmt " of 16 bytes (PCM, 1 channel, 8000 Hz, 16 bit);
// an odd-sized "note" chunk of 3 bytes and its pad byte; "data" of 4 bytes.
const std::vector<uint8_t> wave = {
    0x52, 0x49, 0x46, 0x46, 0x24, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, // RIFF 36 WAVE
    0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00,                         // "fmt " 16
    0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00,                         // PCM, mono, 8000
    0x80, 0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00,                         // 16000 B/s, 2, 16 bit
    0x6E, 0x6F, 0x74, 0x65, 0x03, 0x00, 0x00, 0x00,                         // "note" 3
    0x61, 0x62, 0x63, 0x00,                                                 // "abc" + pad
    0x64, 0x61, 0x74, 0x61, 0x04, 0x00, 0x00, 0x00,                         // "data" 4
    0x01, 0x00, 0xFF, 0x7F,                                                 // two samples
};

SmartPtr<RIFFInputStream> riffOver(const std::vector<uint8_t>& bytes) {
    return SmartPtr<RIFFInputStream>(new RIFFInputStream(new MemoryInputStream(bytes.data(), bytes.size())));
}

} // namespace

TEST(RIFFInputStream, ReadsFileHeaderAndFirstChunkAtConstruction) {
    SmartPtr<RIFFInputStream> riff = riffOver(wave);
    EXPECT_EQ(riff->riffId, 0x52494646u);
    EXPECT_EQ(riff->riffSize, 36u);
    EXPECT_EQ(riff->formType, 0x57415645u);
    EXPECT_EQ(riff->chunkId, String("fmt "));
    EXPECT_EQ(riff->chunkSize, 16u);
    EXPECT_EQ(riff->getPosition(), 20u);
}

TEST(RIFFInputStream, ChunkDataEndsTheStreamAndNextHeaderFollows) {
    SmartPtr<RIFFInputStream> riff = riffOver(wave);
    uint8_t buffer[100];
    EXPECT_EQ(riff->read(buffer, 100), 16u);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(riff->read(buffer, 100), 0u);
    riff->skipRestOfChunk();
    EXPECT_EQ(riff->getPosition(), 44u);
    EXPECT_EQ(riff->chunkId, String("note"));
}

TEST(RIFFInputStream, OddChunkIsPaddedAndSkipStopsAtItsPaddedEnd) {
    SmartPtr<RIFFInputStream> riff = riffOver(wave);
    riff->skipRestOfChunk();
    EXPECT_EQ(riff->paddedChunkSize, 4u);
    try {
        riff->skip(5);
        FAIL() << "skip past the padded end";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage(), String("Skipping beyond end of current chunk"));
    }
    EXPECT_EQ(riff->getPosition(), 44u) << "a refused skip skips nothing";
    riff->skip(4);
    riff->skipRestOfChunk();
    EXPECT_EQ(riff->chunkId, String("data"));
}

TEST(RIFFInputStream, SkipRestOfChunkSkipsThePadByteAfterTheBody) {
    SmartPtr<RIFFInputStream> riff = riffOver(wave);
    riff->skipRestOfChunk();
    uint8_t body[3];
    riff->readFully(body, 3);
    EXPECT_EQ(body[2], 'c');
    riff->skipRestOfChunk();
    EXPECT_EQ(riff->chunkId, String("data"));
    EXPECT_EQ(riff->getPosition(), 56u);
}

TEST(RIFFInputStream, EndOfChunkListAndShortFilesAreEndOfStream) {
    SmartPtr<RIFFInputStream> riff = riffOver(wave);
    riff->skipRestOfChunk();
    riff->skipRestOfChunk();
    EXPECT_THROW(riff->skipRestOfChunk(), EOSException);

    const std::vector<uint8_t> shortFile(wave.begin(), wave.begin() + 19);
    EXPECT_THROW(riffOver(shortFile), EOSException);
}

TEST(RIFFInputStream, ChunkIdEndsAtNulByte) {
    std::vector<uint8_t> bytes(wave.begin(), wave.begin() + 20);
    bytes[13] = 0x00; // "f\0t "
    SmartPtr<RIFFInputStream> riff = riffOver(bytes);
    EXPECT_EQ(riff->chunkId, String("f"));
}

TEST(RIFFInputStream, ChunkIdBytesOutsideAsciiMakeAnUnknownIdNotAFailure) {
    std::vector<uint8_t> bytes = wave;
    bytes[36] = 0xE9; // "\xE9ote": not UTF-8
    bytes[37] = 0xFF;
    SmartPtr<RIFFInputStream> riff = riffOver(bytes);
    riff->skipRestOfChunk();
    EXPECT_EQ(riff->chunkId.length(), 4);
    EXPECT_NE(riff->chunkId, String("note"));
    riff->skipRestOfChunk();
    EXPECT_EQ(riff->chunkId, String("data"));
}

TEST(RIFFInputStream, WalksWaveFileChunkByChunk) {
    iotest::TempDirectory dir;
    const String path(dir.native() + "/test.wav");
    SmartPtr<OutputStream> out = FileOutputStream::create(path, nullptr, 4096);
    out->write(wave.data(), wave.size());
    out->close();

    SmartPtr<FileInputStream> file(new FileInputStream(path));
    file->open();
    SmartPtr<RIFFInputStream> riff(new RIFFInputStream(new BufferedInputStream(file.get(), 1024)));
    std::vector<String> ids;
    std::vector<uint32_t> sizes;
    int16_t samples[2] = {};
    for (;;) {
        ids.push_back(riff->chunkId);
        sizes.push_back(riff->chunkSize);
        if (riff->chunkId == String("data")) {
            samples[0] = riff->readInt16LE();
            samples[1] = riff->readInt16LE();
        }
        try {
            riff->skipRestOfChunk();
        } catch (const EOSException&) {
            break;
        }
    }
    riff->close();

    EXPECT_EQ(ids, (std::vector<String>{String("fmt "), String("note"), String("data")}));
    EXPECT_EQ(sizes, (std::vector<uint32_t>{16, 3, 4}));
    EXPECT_EQ(samples[0], 1);
    EXPECT_EQ(samples[1], 32767);
}

// Chunks that claim more than the file holds: the walk ends in EOSException
// and never takes a header from inside a chunk's body, whatever the source.
TEST(RIFFInputStream, ChunkLargerThanTheFileEndsTheWalk) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"size ffffffff, whose padded size does not fit 32 bits",
         {0x52, 0x49, 0x46, 0x46, 0x18, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, // RIFF 24 WAVE
          0x4A, 0x55, 0x4E, 0x4B, 0xFF, 0xFF, 0xFF, 0xFF,                         // "JUNK" ffffffff
          0x64, 0x61, 0x74, 0x61, 0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64}}, // "data" 4 "abcd"
        {"size fffffffe",
         {0x52, 0x49, 0x46, 0x46, 0x18, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
          0x4A, 0x55, 0x4E, 0x4B, 0xFE, 0xFF, 0xFF, 0xFF,
          0x64, 0x61, 0x74, 0x61, 0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64}},
        {"size 9 with 8 bytes left",
         {0x52, 0x49, 0x46, 0x46, 0x18, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
          0x4A, 0x55, 0x4E, 0x4B, 0x09, 0x00, 0x00, 0x00,
          0x64, 0x61, 0x74, 0x61, 0x04, 0x00, 0x00, 0x00}},
    };
    iotest::TempDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPtr<RIFFInputStream> memory = riffOver(c.bytes);
        EXPECT_EQ(memory->paddedChunkSize, uint64_t(memory->chunkSize) + (memory->chunkSize & 1));
        EXPECT_THROW(memory->skipRestOfChunk(), EOSException);

        const String path(dir.native() + "/claims.wav");
        SmartPtr<OutputStream> out = FileOutputStream::create(path, nullptr, 4096);
        out->write(c.bytes.data(), c.bytes.size());
        out->close();
        SmartPtr<FileInputStream> file(new FileInputStream(path));
        file->open();
        SmartPtr<RIFFInputStream> buffered(new RIFFInputStream(new BufferedInputStream(file.get(), 16)));
        EXPECT_THROW(buffered->skipRestOfChunk(), EOSException);
        buffered->close();
    }
}
