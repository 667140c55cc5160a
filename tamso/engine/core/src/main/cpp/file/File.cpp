/*
 * Wraps a POSIX descriptor with a tracked absolute offset, throwing IOException when a system call
 * fails. A position of -1 means the offset is unknown, which makes a writer that compares
 * positions seek again before its next write. Opening first closes whatever was open, and closing
 * twice is harmless.
 */
#include "engine/file/File.h"

#include "base/core/Exception.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

[[noreturn]] void throwSystemError(const char* prefix) {
    // Saved first, because building the message may change errno.
    const int error = errno;
    throw base::core::IOException(base::core::String(std::string(prefix) + std::strerror(error)));
}

} // namespace

File::~File() { close(); }

void File::open(const base::core::String& path, std::int32_t openMode, std::int32_t openFlags) {
    close();
    flags = openFlags;
    int systemFlags = O_RDONLY;
    if (openMode == writeOnly)
        systemFlags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (openMode == readWrite)
        systemFlags = O_RDWR;
    const std::string name = path.toStdString();
    int fd;
    do
        fd = ::open(name.c_str(), systemFlags | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        // fstat can fail after a successful open, and the descriptor would leak without this.
        if (fd >= 0)
            ::close(fd);
        mode = closed;
        throw base::core::IOException(base::core::String("Could not open File: " + name));
    }
    handle = fd;
    position = 0;
    mode = openMode == writeOnly || openMode == readWrite ? openMode : readOnly;
    sizeAtOpen = std::int64_t(status.st_size);
}

void File::write(const void* bytes, std::uint32_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n = ::write(handle, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            position = -1;
            throwSystemError("");
        }
        if (n == 0) {
            position = -1;
            // A write that returns zero sets no error, so one is supplied for the message.
            errno = EIO;
            throwSystemError("");
        }
        p += n;
        position += n;
        count -= std::uint32_t(n);
    }
}

void File::seek(std::int64_t offset, std::int32_t origin) {
    int whence = SEEK_CUR;
    if (origin == fromStart) {
        whence = SEEK_SET;
        // The base offset shifts seeks from the start, not the other two origins; the stored
        // position is absolute and includes it.
        offset += baseOffset;
    } else if (origin == fromEnd) {
        whence = SEEK_END;
    }
    const off_t reached = ::lseek(handle, off_t(offset), whence);
    if (reached < 0) {
        position = -1;
        throw base::core::IOException(base::core::String("Error seeking to position in file"));
    }
    position = std::int64_t(reached);
}

void File::flush() {
    if (::fsync(handle) != 0)
        throwSystemError("Could not flush file: ");
}

void File::close() noexcept {
    // The handle test makes a second close, or the destructor after a close, do nothing.
    if (handle >= 0)
        ::close(handle);
    handle = -1;
    position = -1;
    mode = closed;
}

} // namespace engine
