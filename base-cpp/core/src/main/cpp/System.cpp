#include "base/core/System.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "base/core/Assertions.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/StdInputStream.h"
#include "base/core/StdOutputStream.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/ThreadSafeOutputStream.h"

namespace base::core {

namespace {

// Unix time of the wall clock's origin, 2009-04-22 19:24:48 UTC.
constexpr std::uint64_t kWallClockOriginUnixSeconds = 1240428288;
constexpr std::uint64_t kStandardStreamBuffer = 1024;

std::atomic<OutputStream*> gOut{nullptr};
std::atomic<OutputStream*> gErr{nullptr};
std::atomic<InputStream*> gIn{nullptr};
std::atomic<highres_time_ns_t> gStartTime{0};

OutputStream* makeStandardOutput(int fd)
{
    auto* raw = new StdOutputStream(fd, StdOutputStream::OwnsDescriptor::no, StdOutputStream::CheckErrors::no,
                                    &TextEncoding::UTF8, BigEndian);
    auto* buffered = new BufferedOutputStream(raw, kStandardStreamBuffer);
    auto* stream = new ThreadSafeOutputStream(buffered, true);
    // The slot's own reference; never released (see System.h).
    stream->incrementRefCount();
    return stream;
}

template <typename T, typename Make>
T* installOnce(std::atomic<T*>& slot, Make make)
{
    T* current = slot.load(std::memory_order_acquire);
    if (current != nullptr) {
        return current;
    }
    T* created = make();
    if (slot.compare_exchange_strong(current, created, std::memory_order_acq_rel)) {
        return created;
    }
    created->decrementRefCount();
    return current;
}

void flushStandardStreams()
{
    for (auto* slot : {&gOut, &gErr}) {
        if (OutputStream* stream = slot->load(std::memory_order_acquire)) {
            try {
                stream->flush();
            } catch (...) {
                // Output to a closed console is lost, as while the process ran.
            }
        }
    }
}

struct SystemInitialiser {
    SystemInitialiser()
    {
        std::atexit(flushStandardStreams);
        System::err();
        System::out();
        System::in();
        gStartTime.store(System::currentTimeNanos(true), std::memory_order_relaxed);
    }
};

const SystemInitialiser gSystemInitialiser;

} // namespace

OutputStream* System::out()
{
    return installOnce(gOut, [] { return makeStandardOutput(STDOUT_FILENO); });
}

OutputStream* System::err()
{
    return installOnce(gErr, [] { return makeStandardOutput(STDERR_FILENO); });
}

InputStream* System::in()
{
    return installOnce(gIn, [] {
        auto* stream = new StdInputStream(STDIN_FILENO, StdInputStream::OwnsDescriptor::no, &TextEncoding::UTF8);
        stream->incrementRefCount();
        return static_cast<InputStream*>(stream);
    });
}

highres_time_ns_t System::currentTimeNanos(bool wallClock)
{
    timespec now{};
    if (!wallClock && clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
        return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    }
    clock_gettime(CLOCK_REALTIME, &now);
    // Unsigned arithmetic: times before the origin wrap modulo 2^64.
    return (static_cast<std::uint64_t>(now.tv_sec) - kWallClockOriginUnixSeconds) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

String System::formatElapsedTime(highres_time_ns_t elapsed)
{
    StringBuilder text("[");
    text << static_cast<std::uint64_t>(elapsed / 3600000000000ull) << ":"
         << static_cast<std::uint64_t>((elapsed / 60000000000ull) % 60) << ":"
         << static_cast<std::uint64_t>((elapsed / 1000000000ull) % 60) << "."
         << static_cast<std::uint64_t>((elapsed / 1000000ull) % 1000) << "]";
    return text.toString();
}

void System::logTimestamped(const String& message)
{
    StringBuilder line;
    line << formatElapsedTime(currentTimeNanos(true) - gStartTime.load(std::memory_order_relaxed)) << " " << message;
    out()->println(line);
}

String System::getEnvironmentVariable(const String& name, bool* found)
{
    std::string utf8Name;
    StdStringOutputStream nameBytes(&utf8Name, &TextEncoding::UTF8);
    nameBytes.print(name, TextEncoding::UTF8);
    const char* value = std::getenv(utf8Name.c_str());
    if (found != nullptr) {
        *found = value != nullptr;
    }
    if (value == nullptr) {
        return String::EMPTY;
    }
    return String(value);
}

void System::simulateCrash()
{
    abortWithPrefixedMessage("Illegal state: ", String("simulate crash"), __FILE__, __LINE__);
}

namespace {

// The system's own text for an error number, or null when it has none.
const char* systemErrorText(int code, char* buffer, std::size_t size)
{
    if (strerrordesc_np(code) == nullptr) {
        return nullptr;
    }
    // The GNU form answers a pointer that may or may not be the buffer.
    return strerror_r(code, buffer, size);
}

} // namespace

String System::getErrorMessage(int code)
{
    char buffer[256];
    StringBuilder text;
    if (const char* system = systemErrorText(code, buffer, sizeof(buffer))) {
        text << system;
    }
    text << " [" << code << "]";
    return text.toString();
}

String System::getLastErrorMessage()
{
    const int code = errno;
    if (code == 0) {
        return String("No error");
    }
    char buffer[256];
    if (const char* system = systemErrorText(code, buffer, sizeof(buffer))) {
        return String(system);
    }
    char unknown[64];
    std::snprintf(unknown, sizeof(unknown), "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    return String(unknown);
}

} // namespace base::core
