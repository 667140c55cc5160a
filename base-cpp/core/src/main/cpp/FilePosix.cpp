// File streams over POSIX file descriptors.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "PosixSupport.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

namespace base::core {

using posix::errorText;
using posix::toUtf8;

namespace {

// Closing a descriptor that is being released has nothing to report.
void closeHandle(int& handle) {
    if (handle >= 0) {
        ::close(handle);
        handle = -1;
    }
}

// text + "\"" + path + "\": " + the system's text for error.
String withPathAndSystemText(const char* text, const String& path, int error) {
    return (StringBuilder() << text << "\"" << path << "\": " << errorText(error)).toString();
}

} // namespace

FileInputStream::FileInputStream(const String& nativePath, const TextEncoding* encoding, EndianMode mode)
    : AbstractInputStream(encoding, mode), path(nativePath) {}

FileInputStream::~FileInputStream() {
    closeHandle(handle);
}

void FileInputStream::open() {
    closeHandle(handle);
    const int fd = ::open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw IOException((StringBuilder() << "Could not open file for random access: " << path).toString());
    }
    handle = fd;
    // What the page cache held of another file says nothing about this one.
    residentBefore = false;
    plainReadInRun = false;
    plainEnd = 0;
    residentEnd = UINT64_MAX;
    heldUntil = 0;
}

void FileInputStream::checkOpen() const {
    if (handle < 0) {
        throw IOException("File is not open");
    }
}

size_t FileInputStream::read(void* buffer, size_t count) {
    if (count == 0) {
        return 0;
    }
    checkOpen();
    // Something was not in memory: the next resident read asks first.
    residentBefore = false;
    plainReadInRun = true;
    // The system reads at most a little under 2 GiB at once; asking for more
    // simply returns fewer bytes, as read may.
    for (;;) {
        const ssize_t n = ::read(handle, buffer, count);
        if (n >= 0) {
            plainEnd += uint64_t(n);
            return size_t(n);
        }
        if (errno != EINTR) {
            const int error = errno;
            throw IOException(withPathAndSystemText("Error reading from file ", path, error));
        }
    }
}

size_t FileInputStream::readResidentAt(uint64_t position, void* buffer, size_t count) {
    if (count == 0 || handle < 0 || position > uint64_t(INT64_MAX) || count > size_t(INT64_MAX) - position) {
        return 0;
    }
    // Ask how much of the range the page cache holds (pages on their way in
    // count as held), which starts no read and changes nothing; only when it
    // holds all of it, read it. A read that only takes what is there
    // (RWF_NOWAIT) would save the question, but on a page that is missing
    // it sends the rest of the range to the disk as one request, the very
    // request a cold reader's opening pieces avoid; and in a stream that
    // overtakes its read-ahead, that request comes in place of the kernel's
    // growing read-ahead, and a cold stream takes twice as long.
    //
    // The question costs as much as a tenth of a warm block's copy, though,
    // and nearly the same for a long range as for a short one. So a read
    // that continues the resident read before it asks for a further stretch
    // at once, and the reads that follow within that stretch read without
    // asking. And a read elsewhere, right after a resident read that found
    // every page of its range in memory (none on its way in) and no plain
    // read since, takes what is there without asking: all of it on a file
    // that stays in memory. On a file that has left memory since, that sends
    // one request of at most the range asked for, once; it returns the bytes
    // in memory before the first missing page, and the reads after it ask.
    // Pages that a plain read of the same run (reads that each start where
    // one before ended) waited for, and the ones the disk brought in along
    // with them, say nothing of that: the file is being read from the disk,
    // and the next block elsewhere would go to it as that one request (a
    // cold stereo int24 block, read after a block whose pages had all
    // arrived, took up to 1.4 times as long as in the kernel's read-ahead
    // steps).
    // A read that continues one never goes without waiting: in a cold stream
    // it meets the pages the read-ahead is bringing in, and a stream whose
    // reads took those without waiting (and then waited for the rest) took
    // one and a half times as long.
    if (position != residentEnd && position != plainEnd) {
        plainReadInRun = false;
    }
    const uint64_t end = position + count;
    if (position == residentEnd && end <= heldUntil) {
        return readHeld(position, buffer, count, 0);
    }
    heldUntil = 0;
    if (position != residentEnd && residentBefore && nowaitReads) {
        const size_t n = readWithoutWaiting(position, buffer, count);
        residentBefore = n == count && !plainReadInRun;
        residentEnd = position + n;
        return n;
    }
    if (position == residentEnd) {
        if (count <= SIZE_MAX - kHeldAhead && holdsEveryPage(position, count + kHeldAhead)) {
            heldUntil = end + kHeldAhead;
        } else if (!holdsEveryPage(position, count)) {
            return 0;
        }
        return readHeld(position, buffer, count, 0);
    }
    if (!holdsEveryPage(position, count)) {
        return 0;
    }
    // Whether every page is in memory already, none on its way in, is what
    // a read without waiting tells; the rest is waited for.
    const size_t first = nowaitReads ? readWithoutWaiting(position, buffer, count) : 0;
    residentBefore = first == count && !plainReadInRun;
    return readHeld(position, buffer, count, first);
}

size_t FileInputStream::readHeld(uint64_t position, void* buffer, size_t count, size_t done) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // What is not in memory yet is on its way in: wait for it.
    while (done < count) {
        const ssize_t n = ::pread(handle, bytes + done, count - done, off_t(position + done));
        if (n > 0) {
            done += size_t(n);
        } else if (n == 0 || errno != EINTR) {
            // The end of the file; or a failure, which the plain read that
            // follows reports.
            break;
        }
    }
    residentEnd = position + done;
    return done;
}

size_t FileInputStream::readWithoutWaiting(uint64_t position, void* buffer, size_t count) {
    iovec range{buffer, count};
    for (;;) {
        const ssize_t n = ::preadv2(handle, &range, 1, off_t(position), RWF_NOWAIT);
        if (n >= 0) {
            return size_t(n);
        }
        if (errno == EOPNOTSUPP || errno == EINVAL) {
            nowaitReads = false;
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

void FileInputStream::willReadAt(uint64_t position, size_t count) {
    if (count == 0 || handle < 0 || position > uint64_t(INT64_MAX) || count > size_t(INT64_MAX) - position) {
        return;
    }
    // One request for the whole range arrives when its last byte has been
    // read; a virtual disk serves requests side by side, and a range asked
    // for piece by piece (each call sends its own) arrived sooner. A piece
    // in memory already sends nothing.
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kWillReadPiece, count - done);
        ::posix_fadvise(handle, off_t(position + done), off_t(n), POSIX_FADV_WILLNEED);
        done += n;
    }
}

bool FileInputStream::holdsEveryPage(uint64_t position, size_t count) {
    if (!cacheStatistics) {
        return false;
    }
    // The page cache statistics call (Linux 6.5) has one number on every
    // architecture; the C library has no wrapper for it yet.
    constexpr long kCachestat = 451;
    struct {
        uint64_t offset;
        uint64_t length;
    } range{};
    struct {
        uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    } stat{};
    static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    range.offset = position / page * page;
    range.length = (position + count + page - 1) / page * page - range.offset;
    if (::syscall(kCachestat, handle, &range, &stat, 0) != 0) {
        if (errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP) {
            cacheStatistics = false;
        }
        return false;
    }
    return stat.cached * page >= range.length;
}

void FileInputStream::skip(uint64_t count) {
    checkOpen();
    if (count == 0) {
        return;
    }
    if (count > uint64_t(INT64_MAX) || ::lseek(handle, off_t(count), SEEK_CUR) < 0) {
        throw IOException("Error skipping bytes in file");
    }
    plainEnd += count;
}

void FileInputStream::seek(uint64_t position) {
    checkOpen();
    if (position > uint64_t(INT64_MAX) || ::lseek(handle, off_t(position), SEEK_SET) < 0) {
        throw IOException("Error seeking to position in file");
    }
    plainEnd = position;
}

uint64_t FileInputStream::getPosition() {
    checkOpen();
    const off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) {
        throw IOException("Could not get current file position");
    }
    return uint64_t(position);
}

uint64_t FileInputStream::getLength() {
    checkOpen();
    struct stat st {};
    if (::fstat(handle, &st) != 0) {
        throw IOException("Could not get length of file");
    }
    return uint64_t(st.st_size);
}

void FileInputStream::close() {
    closeHandle(handle);
}

FileOutputStream::FileOutputStream(const String& nativePath, const TextEncoding* encoding, EndianMode mode)
    : OutputStream(encoding, mode), path(nativePath) {}

FileOutputStream::~FileOutputStream() {
    closeHandle(handle);
}

SmartPtr<OutputStream> FileOutputStream::create(const String& nativePath, const TextEncoding* encoding,
                                                int bufferSize) {
    SmartPtr<FileOutputStream> file(new FileOutputStream(nativePath, encoding, EndianMode::BigEndian));
    file->open();
    if (bufferSize > 0) {
        return SmartPtr<OutputStream>(new BufferedOutputStream(file.get(), size_t(bufferSize)));
    }
    return SmartPtr<OutputStream>(file.get());
}

void FileOutputStream::open() {
    closeHandle(handle);
    const int fd = ::open(toUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        throw IOException((StringBuilder() << "Could not open file \"" << path << "\" for writing: "
                                                 << errorText(error)).toString());
    }
    handle = fd;
}

void FileOutputStream::writeByte(uint8_t b) {
    write(&b, 1);
}

void FileOutputStream::write(const void* data, size_t count) {
    if (handle < 0) {
        throw IOException("the file isn't opened");
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t n = ::write(handle, bytes, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw IOException(withPathAndSystemText("Error writing to file ", path, error));
        }
        bytes += n;
        count -= size_t(n);
    }
}

void FileOutputStream::close() {
    closeHandle(handle);
}

} // namespace base::core
