#include "FdStreams.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "base/core/Exception.h"

namespace modrix::testserver {

std::size_t FdInputStream::read(void* buffer, std::size_t count)
{
    if (count == 0) {
        return 0;
    }
    for (;;) {
        ssize_t got = ::recv(mFd, buffer, count, 0);
        if (got > 0) {
            return static_cast<std::size_t>(got);
        }
        if (got == 0) {
            throw base::core::ConnectionClosedException();
        }
        if (errno != EINTR) {
            throw base::core::IOException(base::core::String(("Error reading from socket: " + std::string(std::strerror(errno))).c_str()));
        }
    }
}

std::size_t FdInputStream::available()
{
    int pending = 0;
    return ::ioctl(mFd, FIONREAD, &pending) == 0 && pending > 0 ? static_cast<std::size_t>(pending) : 0;
}

void FdOutputStream::write(const void* data, std::size_t count)
{
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t sent = ::send(mFd, bytes, count, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw base::core::IOException(base::core::String(("Error writing to socket: " + std::string(std::strerror(errno))).c_str()));
        }
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
}

} // namespace modrix::testserver
