#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "base/core/Exception.h"
#include "base/core/StdInputStream.h"
#include "base/core/StdOutputStream.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/String.h"

namespace base::core {

StdOutputStream::StdOutputStream(int fd, OwnsDescriptor owns, CheckErrors checkErrors, const TextEncoding* encoding,
                                 EndianMode mode)
    : OutputStream(encoding, mode), mFd(fd), mOwnsFd(owns == OwnsDescriptor::yes),
      mCheckErrors(checkErrors == CheckErrors::yes)
{
}

StdOutputStream::~StdOutputStream()
{
    if (mOwnsFd) {
        ::close(mFd);
    }
}

namespace {

// Writes all bytes; false on a failure. A reader that has gone away must not
// end the process: SIGPIPE is held back for this thread while writing and a
// signal this write caused is taken back before the mask is restored.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count)
{
    sigset_t pipeSignal;
    sigset_t previousMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);

    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    const bool pipeAlreadyPending = sigismember(&pendingBefore, SIGPIPE) == 1;

    bool ok = true;
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (errno == EPIPE && !pipeAlreadyPending) {
                const timespec noWait{0, 0};
                while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
                }
            }
            ok = false;
            break;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return ok;
}

} // namespace

void StdOutputStream::write(const void* data, std::size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!writeAll(mFd, static_cast<const std::uint8_t*>(data), count) && mCheckErrors) {
        throw IOException(String("Error writing data"));
    }
}

void StdOutputStream::println(const char* utf8, const TextEncoding& encoding)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    OutputStream::println(utf8, encoding);
}

void StdOutputStream::println(const String& text, const TextEncoding& encoding)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    OutputStream::println(text, encoding);
}

void StdOutputStream::flush()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
}

StdStringOutputStream::StdStringOutputStream(std::string* target, const TextEncoding* encoding, EndianMode mode)
    : OutputStream(encoding, mode), mTarget(target)
{
}

void StdStringOutputStream::write(const void* data, std::size_t count)
{
    mTarget->append(static_cast<const char*>(data), count);
}

StdInputStream::StdInputStream(int fd, OwnsDescriptor owns, const TextEncoding* encoding, EndianMode mode)
    : AbstractInputStream(encoding, mode), mFd(fd), mOwnsFd(owns == OwnsDescriptor::yes)
{
}

StdInputStream::~StdInputStream()
{
    if (mOwnsFd) {
        ::close(mFd);
    }
}

std::size_t StdInputStream::read(void* buffer, std::size_t count)
{
    if (count == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t got = ::read(mFd, buffer, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw IOException(String("Error reading from stream"));
        }
    }
}

} // namespace base::core
