/*
 * Maps whole regular files into memory and undoes it, reporting any failure as null and leaving no
 * descriptor or mapping behind.
 */
#include "host/platform/MappedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::platform {

MappedFile* MappedFile::map(const std::string& path, bool writable) noexcept
{
    int fd;
    // A signal can interrupt open before it finishes; that is no failure, so it is tried again.
    do {
        fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    void* view = MAP_FAILED;
    // A mapping of length 0 cannot be made; only regular files have a size
    // that says what can be mapped.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // MAP_SHARED carries writes through to the file. The mapping stays valid after the
        // descriptor is closed.
        view = ::mmap(nullptr, size_t(st.st_size), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (view == MAP_FAILED) {
        return nullptr;
    }
    auto* file = new (std::nothrow) MappedFile{view, int64_t(st.st_size)};
    // Without the record nobody could unmap the view later, so it is undone here.
    if (file == nullptr) {
        ::munmap(view, size_t(st.st_size));
    }
    return file;
}

void MappedFile::unmap(MappedFile* file) noexcept
{
    if (file == nullptr) {
        return;
    }
    ::munmap(file->address, size_t(file->length));
    delete file;
}

} // namespace host::platform
