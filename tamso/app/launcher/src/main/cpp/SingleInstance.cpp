/*
 * Lets one instance per name run on the machine by binding an abstract Unix socket, an address the
 * kernel frees when its last descriptor closes, even after a crash. The holder's thread accepts
 * connections and drops them at once; connecting is enough for a second start to read the holder's
 * user id from the socket. handOverToRunningInstance then finds the running program's port in a
 * file under the data home and sends it one text command per line over localhost.
 */
#include "launcher/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/core/DelegatingOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/Socket.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/TextEncoding.h"
#include "launcher/ErrorReporting.h"

namespace launcher {

using base::core::LocalFileSystem;
using base::core::StringBuilder;
using base::core::System;

// The test-bot name is the suffix, so differently named bots and the normal program can run side
// by side.
String SingleInstance::nameFor(const String& testBotName) {
    return (StringBuilder() << "Global\\QuontaStudioSingleInstanceMutex" << testBotName).toString();
}

namespace {

// The abstract address of the name: a NUL byte, then the name (not a file).
socklen_t abstractAddress(const String& testBotName, sockaddr_un& address) {
    const std::string name = SingleInstance::nameFor(testBotName).toStdString();
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // On Linux the path has 108 bytes and the leading NUL takes one, leaving 107 for the name; the
    // fixed prefix uses 38 of them.
    const size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    // In an abstract address every byte within the length counts, zeros too, so the length covers
    // just the bytes in use. claim and holderUserId both get it here and therefore mean the same
    // address.
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

} // namespace

const char* const ANOTHER_USERS_INSTANCE =
    "Quonta Studio is already running on this machine for another user; nothing was handed over to it";
const char* const UNKNOWN_USERS_INSTANCE =
    "Quonta Studio is already running on this machine, but for which user cannot be told; nothing was handed over "
    "to it";

// Answers false only when the address is taken. Other socket errors answer true, so that they do
// not keep the program from starting.
bool SingleInstance::claim(const String& testBotName) {
    release();
    sockaddr_un address;
    const socklen_t size = abstractAddress(testBotName, address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return true;
    }
    // The kernel lets a single socket bind the address, so of two simultaneous starts one gets
    // EADDRINUSE.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        return error != EADDRINUSE;
    }
    handle = fd;
    int stop[2];
    if (::listen(fd, 16) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
        return true; // the instance still, but no second start can tell whose
    }
    stopReader = stop[0];
    stopWriter = stop[1];
    // The descriptors are captured by value: the thread does not touch the members, which release
    // resets.
    answerer = std::thread([fd, reader = stopReader] {
        // The pipe is the stop signal: poll waits without a timeout, and a byte from release wakes
        // it.
        pollfd watched[2] = {{fd, POLLIN, 0}, {reader, POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (watched[1].revents != 0) {
                return;
            }
            // The connection itself told the caller who we are.
            const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection >= 0) {
                ::close(connection);
            }
        }
    });
    return true;
}

// May be called repeatedly, since closed descriptors become -1. The thread is woken and joined
// before anything is closed, so it never polls a descriptor number that has been reused.
void SingleInstance::release() {
    if (answerer.joinable()) {
        const char stop = 1;
        while (::write(stopWriter, &stop, 1) < 0 && errno == EINTR) {
        }
        answerer.join();
    }
    for (int* fd : {&stopReader, &stopWriter, &handle}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// Answers the user id of the process that listens at the address, or -1 when it cannot be found
// out.
long SingleInstance::holderUserId(const String& testBotName) {
    sockaddr_un address;
    const socklen_t size = abstractAddress(testBotName, address);
    // An instance between its bind and its listen refuses; one whose queue
    // is full answers "try again": both only for a moment.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return -1;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
            // For a connected Unix socket the kernel supplies the credentials the listener had
            // when it called listen, so the other side cannot state a different user.
            ucred credentials{};
            socklen_t length = sizeof credentials;
            const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                               length == sizeof credentials;
            ::close(fd);
            return known ? long(credentials.uid) : -1;
        }
        const int error = errno;
        ::close(fd);
        // The retries wait 10 ms each, about a second in all. An instance that has ended meanwhile
        // also refuses, so that case uses up the attempts and answers -1.
        if (error != ECONNREFUSED && error != EAGAIN && error != EINTR) {
            return -1;
        }
        ::usleep(10000);
    }
    return -1;
}

namespace {

// The running user interface's port; 0 when the file is missing, short or
// holds no valid port.
int32_t readServerPort(const String& dataHome) {
    try {
        const String path = LocalFileSystem::appendPathComponent(
            LocalFileSystem::fromNativePath((StringBuilder() << dataHome << "/Quonta Studio").toString()),
            String("server-port"));
        auto input = LocalFileSystem::getInstance()->createInputStream(path, nullptr);
        uint8_t bytes[4];
        input->readFully(bytes, sizeof bytes);
        input->close();
        // Big-endian: the bytes 0, 0, 31, 144 give 31 * 256 + 144 = 8080. The casts to unsigned
        // keep a high first byte from shifting into a sign bit.
        const uint32_t port = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        // The file is written by another program: only a real port is used.
        return port >= 1 && port <= 65535 ? int32_t(port) : 0;
    } catch (const base::core::IOException&) {
        return 0;
    }
}

void printLine(const char* text) {
    System::out()->println(text);
    System::out()->flush();
}

} // namespace

// Answers -1 only when there is no data home. A missing port or a failed connection is printed, a
// failed command is shown, and all of these still answer 0.
int handOverToRunningInstance(const std::vector<String>& arguments, const String& dataHome) {
    if (dataHome.isEmpty()) {
        showErrorMessageWithReason(String("Couldn't get known folder path.\n"),
                                   String("neither XDG_DATA_HOME nor HOME is set"));
        return -1;
    }
    const int32_t port = readServerPort(dataHome);
    if (port == 0) {
        printLine("Could not determine port that server is running on");
        return 0;
    }
    base::core::SmartPtr<base::core::Socket> socket;
    try {
        socket = base::core::Socket::connectToLocalhost(port);
        socket->requestService(String("simple-command"), String("simple-command"));
    } catch (const base::core::IOException&) {
        printLine("Could not open socket to existing application");
        return 0;
    }
    base::core::SmartPtr<base::core::DelegatingOutputStream> output(
        new base::core::DelegatingOutputStream(socket->getOutputStream(), &base::core::TextEncoding::UTF8));
    // Without arguments the running window is asked to come forward; otherwise each argument is
    // sent as an "open" line, switches still in the list included.
    if (arguments.empty()) {
        try {
            output->print("bring-to-front\n");
            output->flush();
        } catch (const base::core::IOException&) {
            showErrorMessage(String("Error asking Quonta Studio to bring it's window to the front"), false);
        }
    } else {
        for (const String& argument : arguments) {
            try {
                output->print((StringBuilder() << "open " << argument << "\n").toString());
                output->flush();
            } catch (const base::core::IOException&) {
                showErrorMessage(String("Error asking Quonta Studio to open file"), false);
                // Later commands would use the same broken connection, so one message is enough.
                break;
            }
        }
    }
    // The writer is let go before the socket whose stream it wraps.
    output = nullptr;
    socket = nullptr;
    return 0;
}

} // namespace launcher
