#include <algorithm>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "base/core/BaseOffsetInputStream.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/SmartPtr.h"
#include "support/TempDir.h"

namespace base::core {
namespace {

using test::Bytes;

Bytes numbered(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

// Everything read until a read returns 0, asking `chunk` bytes at a time.
Bytes drain(InputStream& in, std::size_t chunk)
{
    Bytes all, part(chunk);
    while (std::size_t n = in.read(part.data(), chunk)) {
        all.insert(all.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

// A file holding `bytes`, opened for reading: a source that, like every file,
// may be positioned past its end.
struct SourceFile {
    explicit SourceFile(const Bytes& bytes)
    {
        std::ofstream(dir.file("f"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        stream = new FileInputStream(String(dir.file("f")));
        stream->open();
    }
    test::TempDir dir;
    SmartPtr<FileInputStream> stream;
};

// Writes the file behind fd back and drops its pages from the page cache
// until `gone` says they have left it (at most 1000 tries); whether they did.
template <class Gone>
bool dropPages(int fd, Gone gone)
{
    ::fsync(fd);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        if (gone()) {
            return true;
        }
    }
    return false;
}

TEST(BaseOffsetInputStreamTest, SeesTheSourceFromItsOffsetOn)
{
    const Bytes source = numbered(1500);
    struct Row {
        std::uint64_t offset;
        std::uint64_t length;
    };
    for (const Row row : {Row{0, 1500}, Row{1000, 500}, Row{1500, 0}, Row{2000, 0}}) {
        SCOPED_TRACE(row.offset);
        SourceFile file(source);
        SmartPtr<InputStream> in(new BaseOffsetInputStream(file.stream.get(), row.offset, true));
        EXPECT_EQ(in->getLength(), row.length);
        const Bytes expected(source.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(row.offset, 1500)),
                             source.end());
        EXPECT_EQ(drain(*in, 600), expected);
        EXPECT_EQ(in->getPosition(), row.length);
    }
}

TEST(BaseOffsetInputStreamTest, PositionMovesFreelyAndTypedReadsRespectTheOffset)
{
    const Bytes source = numbered(1500);
    SourceFile file(source);
    SmartPtr<InputStream> in(new BaseOffsetInputStream(file.stream.get(), 1000, false));

    in->seek(10);
    EXPECT_EQ(in->readByte(), source[1010]);
    EXPECT_EQ(in->getPosition(), 11u);
    EXPECT_EQ(static_cast<std::uint16_t>(in->readInt16LE()), source[1011] | (source[1012] << 8));

    in->skip(10000);
    EXPECT_EQ(in->getPosition(), 10013u);
    std::uint8_t b;
    EXPECT_EQ(in->read(&b, 1), 0u);
    EXPECT_THROW(in->readByte(), EOSException);
    in->seek(~std::uint64_t(0));
    EXPECT_EQ(in->read(&b, 1), 0u);
    EXPECT_EQ(in->getPosition(), ~std::uint64_t(0));
    in->seek(499);
    EXPECT_EQ(in->readByte(), source[1499]);
}

TEST(BaseOffsetInputStreamTest, StreamsSharingASourceKeepTheirOwnPositions)
{
    const Bytes bytes = numbered(3000);
    SourceFile source(bytes);
    FileInputStream* file = source.stream.get();

    SmartPtr<InputStream> a(new BaseOffsetInputStream(file, 100, false));
    SmartPtr<InputStream> b(new BaseOffsetInputStream(file, 2000, false));
    Bytes fromA, fromB;
    std::uint8_t part[7];
    for (int i = 0; i < 20; ++i) {
        const std::size_t na = a->read(part, sizeof part);
        fromA.insert(fromA.end(), part, part + na);
        const std::size_t nb = b->read(part, sizeof part);
        fromB.insert(fromB.end(), part, part + nb);
    }
    EXPECT_EQ(fromA, Bytes(bytes.begin() + 100, bytes.begin() + 240));
    EXPECT_EQ(fromB, Bytes(bytes.begin() + 2000, bytes.begin() + 2140));

    // Closing without closeSource leaves the shared file usable.
    a->close();
    EXPECT_EQ(b->readByte(), bytes[2140]);
    SmartPtr<InputStream> owner(new BaseOffsetInputStream(file, 0, true));
    owner->close();
    try {
        b->readByte();
        FAIL() << "read after the source was closed";
    } catch (const IOException& e) {
        EXPECT_EQ(test::utf8(e.getMessage()), "File is not open");
    }
}

// Bytes in the page cache are read at the offset stream's position without
// moving the shared file; bytes that are not (dropped, or past the file's end)
// give 0, and the plain read still gives them.
TEST(BaseOffsetInputStreamTest, ResidentReadsTakeWhatThePageCacheHoldsAndNothingElse)
{
    const Bytes bytes = numbered(65536 + 100);
    SourceFile source(bytes);
    FileInputStream* file = source.stream.get();
    SmartPtr<InputStream> in(new BaseOffsetInputStream(file, 1000, false));
    Bytes got(5000);
    if (in->readResident(got.data(), got.size()) == 0) {
        GTEST_SKIP() << "the system does not tell what the page cache holds (Linux 6.5 or later)";
    }
    EXPECT_EQ(got, Bytes(bytes.begin() + 1000, bytes.begin() + 6000));
    EXPECT_EQ(in->getPosition(), 5000u);
    EXPECT_EQ(file->getPosition(), 0u);
    EXPECT_EQ(in->readResident(got.data(), 0), 0u);
    // A read that runs past the file's end stops there, as a plain one.
    EXPECT_EQ(in->readResidentAt(65536 + 100 - 1000 - 10, got.data(), 20), 10u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 10), Bytes(bytes.end() - 10, bytes.end()));
    EXPECT_EQ(in->readResidentAt(~std::uint64_t(0) - 500, got.data(), 10), 0u);

    // Written back and dropped: nothing is resident until a plain read brings it in.
    const int fd = ::open(source.dir.file("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const bool dropped = dropPages(fd, [&] {
        return in->readResidentAt(0, got.data(), 1) == 0 && in->readResidentAt(60000, got.data(), 1) == 0;
    });
    ::close(fd);
    if (!dropped) {
        GTEST_SKIP() << "the file system keeps the file in memory";
    }
    in->seek(0);
    EXPECT_EQ(in->readResident(got.data(), 100), 0u);
    EXPECT_EQ(in->getPosition(), 0u);
    ASSERT_EQ(in->read(got.data(), 100), 100u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 100), Bytes(bytes.begin() + 1000, bytes.begin() + 1100));
    EXPECT_EQ(in->readResidentAt(0, got.data(), 100), 100u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 100), Bytes(bytes.begin() + 1000, bytes.begin() + 1100));

    file->close();
    EXPECT_EQ(in->readResidentAt(0, got.data(), 100), 0u);
}

// Whether the page cache holds the page at `position` of the file (mincore
// through a mapping of it, which asks nothing of the stream under test).
bool pageHeld(int fd, std::size_t length, std::size_t position)
{
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        return true;
    }
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> held((length + page - 1) / page);
    const bool known = ::mincore(map, length, held.data()) == 0;
    ::munmap(map, length);
    return !known || (held[position / page] & 1) != 0;
}

// After a resident read that found its whole range in memory, the next one
// takes the bytes in memory up to the first page that is not, without asking
// first: the part of a block in memory.
TEST(BaseOffsetInputStreamTest, ResidentReadAfterAWholeOneTakesThePagesInMemory)
{
    const std::size_t half = 128 * 1024;
    const Bytes bytes = numbered(2 * half + 100);
    SourceFile source(bytes);
    SmartPtr<InputStream> in(new BaseOffsetInputStream(source.stream.get(), 0, false));
    // A plain read before, elsewhere (a decoder's look at the header), does
    // not matter.
    Bytes header(44);
    in->seek(2 * half);
    ASSERT_EQ(in->read(header.data(), header.size()), header.size());
    // Written back and dropped, then the first half read in again on its own.
    const int fd = ::open(source.dir.file("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const bool dropped =
        dropPages(fd, [&] { return !pageHeld(fd, bytes.size(), 0) && !pageHeld(fd, bytes.size(), half); });
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    Bytes got(2 * half);
    const bool firstHalf = ::pread(fd, got.data(), half, 0) == ssize_t(half) && pageHeld(fd, bytes.size(), half - 1) &&
                           !pageHeld(fd, bytes.size(), half);
    // A file system that cannot read without waiting leaves the stream
    // asking the page cache on every read.
    iovec one{got.data(), 1};
    const bool nowait = ::preadv2(fd, &one, 1, 0, RWF_NOWAIT) == 1;
    ::close(fd);
    if (!dropped || !firstHalf) {
        GTEST_SKIP() << "the file system keeps the file in memory, or reads in more than asked";
    }
    if (!nowait) {
        GTEST_SKIP() << "the file system cannot read without waiting";
    }
    if (in->readResidentAt(0, got.data(), half) != half) {
        GTEST_SKIP() << "the system does not tell what the page cache holds (Linux 6.5 or later)";
    }
    std::fill(got.begin(), got.end(), 0);
    ASSERT_EQ(in->readResidentAt(0, got.data(), got.size()), half);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + std::ptrdiff_t(half)),
              Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(half)));
    // The plain read gives the rest.
    in->seek(half);
    EXPECT_EQ(drain(*in, 50000), Bytes(bytes.begin() + std::ptrdiff_t(half), bytes.end()));
}

// A block read from the disk (a plain read after its seek) whose rest is then
// found in memory says nothing of the file staying there: a resident read of
// another block after it asks first, and starts no read of that block.
TEST(BaseOffsetInputStreamTest, AResidentReadAfterABlockFromTheDiskStartsNoRead)
{
    // Neither block at the file's start, whose first read the kernel
    // follows with a long read-ahead.
    const std::size_t block = 128 * 1024;
    const std::size_t first = 512 * 1024;
    const std::size_t elsewhere = 1536 * 1024;
    const Bytes bytes = numbered(elsewhere + block);
    SourceFile source(bytes);
    SmartPtr<InputStream> in(new BaseOffsetInputStream(source.stream.get(), 0, false));
    const int fd = ::open(source.dir.file("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto heldAt = [&](std::size_t position) { return pageHeld(fd, bytes.size(), position); };
    const auto elsewhereHeld = [&] { return heldAt(elsewhere) || heldAt(bytes.size() - 1); };
    const bool dropped = dropPages(fd, [&] { return !heldAt(first) && !heldAt(first + block - 1) && !elsewhereHeld(); });
    if (!dropped) {
        ::close(fd);
        GTEST_SKIP() << "the file system keeps the file in memory";
    }
    // The block's opening read waits for the disk; the rest of it arrives
    // meanwhile (here read through another descriptor, which reads no
    // further than asked).
    Bytes got(block);
    in->seek(first);
    ASSERT_EQ(in->read(got.data(), 4096), 4096u);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    Bytes scratch(block);
    ASSERT_EQ(::pread(fd, scratch.data(), block, off_t(first)), ssize_t(block));
    iovec one{scratch.data(), 1};
    const bool nowait = ::preadv2(fd, &one, 1, off_t(first), RWF_NOWAIT) == 1;
    if (!heldAt(first + block - 1) || elsewhereHeld() || !nowait) {
        ::close(fd);
        GTEST_SKIP() << "the file system reads in more than asked, or cannot read without waiting";
    }
    if (in->readResidentAt(first + 4096, got.data(), block - 4096) != block - 4096) {
        ::close(fd);
        GTEST_SKIP() << "the system does not tell what the page cache holds (Linux 6.5 or later)";
    }
    EXPECT_EQ(Bytes(got.begin(), got.begin() + std::ptrdiff_t(block - 4096)),
              Bytes(bytes.begin() + std::ptrdiff_t(first + 4096), bytes.begin() + std::ptrdiff_t(first + block)));

    // The next block, elsewhere: nothing of it is in memory, and asking
    // brings none of it in.
    in->seek(elsewhere);
    EXPECT_EQ(in->readResident(got.data(), block), 0u);
    bool fetched = false;
    for (int i = 0; i < 20 && !fetched; ++i) {
        fetched = elsewhereHeld();
        ::usleep(5000);
    }
    EXPECT_FALSE(fetched) << "the resident read sent the block to the disk";
    ::close(fd);
    EXPECT_EQ(drain(*in, 50000), Bytes(bytes.begin() + std::ptrdiff_t(elsewhere), bytes.end()));
}

// A range the stream is told will be read comes into memory without a read
// and without moving either stream; nothing past it does.
TEST(BaseOffsetInputStreamTest, ARangeToldToBeReadIsFetchedWithoutWaitingOrMoving)
{
    const std::size_t range = 200 * 1024;
    const Bytes bytes = numbered(2 * range);
    SourceFile source(bytes);
    FileInputStream* file = source.stream.get();
    SmartPtr<InputStream> in(new BaseOffsetInputStream(file, 1000, false));
    const int fd = ::open(source.dir.file("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto heldAt = [&](std::size_t position) { return pageHeld(fd, bytes.size(), position); };
    const bool dropped = dropPages(fd, [&] { return !heldAt(0) && !heldAt(range) && !heldAt(bytes.size() - 1); });
    if (!dropped) {
        ::close(fd);
        GTEST_SKIP() << "the file system keeps the file in memory";
    }
    in->seek(50);
    in->willReadAt(100, range);
    EXPECT_EQ(in->getPosition(), 50u);
    EXPECT_EQ(file->getPosition(), 0u);
    bool held = false;
    for (int i = 0; i < 500 && !held; ++i) {
        held = heldAt(1100) && heldAt(1100 + range / 2) && heldAt(1100 + range - 1);
        if (!held) {
            ::usleep(10000);
        }
    }
    EXPECT_TRUE(held) << "the range never came into memory";
    EXPECT_FALSE(heldAt(bytes.size() - 1));
    ::close(fd);
    EXPECT_EQ(drain(*in, 70000), Bytes(bytes.begin() + 1050, bytes.end()));

    // Nothing to do, or nowhere to do it: no error.
    in->willReadAt(0, 0);
    in->willReadAt(~std::uint64_t(0) - 10, 100);
    file->close();
    in->willReadAt(0, 100);
}

} // namespace
} // namespace base::core
