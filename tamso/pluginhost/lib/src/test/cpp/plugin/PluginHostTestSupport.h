#pragma once

// Fixtures of the plug-in host message tests: byte vectors in hex, streams in
// the pipes' byte order, a connected pipe pair, and recording handlers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/PluginHostRequest.h"

namespace plugintest {

using Bytes = std::vector<std::uint8_t>;

// "04 03 00" -> {4, 3, 0}.
inline Bytes hex(const char* text)
{
    Bytes bytes;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return bytes;
}

// The bytes a writer produces on a little-endian stream.
inline Bytes bytesOf(const std::function<void(base::core::OutputStream&)>& write)
{
    Bytes bytes;
    base::core::SmartPtr<base::core::VectorOutputStream> out(
        new base::core::VectorOutputStream(&bytes, nullptr, base::core::LittleEndian));
    write(*out);
    return bytes;
}

// A little-endian input stream over bytes that outlive it.
inline base::core::SmartPtr<base::core::VectorInputStream> inputOf(const Bytes& bytes)
{
    return base::core::SmartPtr<base::core::VectorInputStream>(
        new base::core::VectorInputStream(&bytes, nullptr, base::core::LittleEndian));
}

// The message of the IOException f throws, as UTF-8, or "(no exception)".
template <class F>
std::string failureOf(F&& f)
{
    return iotest::messageOf(std::forward<F>(f)).toStdString();
}

inline std::string text(const base::core::String& s)
{
    return s.toStdString();
}

// A connected main pipe pair: the engine's end (server) and the host's end.
struct PipePair {
    base::core::SmartPtr<base::core::NamedServerPipe> server;
    base::core::SmartPtr<base::core::NamedPipe> hostEnd;
    base::core::SmartPtr<base::core::NamedPipe> engineEnd;

    PipePair()
    {
        const base::core::String name(iotest::uniqueName("pluginhost"));
        server = new base::core::NamedServerPipe(name, true, true);
        hostEnd = base::core::NamedPipe::connect(name, nullptr, true, true);
        engineEnd = server->waitForConnection(nullptr);
    }
};

// Records every outcome as a line: "reply:<text or null>", "error:<message>", "detach".
class RecordingReplyHandler : public plugin::PluginHostAsyncReplyHandler {
public:
    void detach() override { record("detach"); }
    void handleReply(plugin::PluginHostReply* reply) override
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            lastReply = reply;
        }
        record("reply:" + (reply ? text(reply->toString()) : std::string("null")));
    }
    void handleError(const base::core::String& message) override { record("error:" + text(message)); }

    // Waits up to 10 s for at least n outcomes; returns all seen.
    std::vector<std::string> waitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return lines.size() >= n; });
        return lines;
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }
    base::core::SmartPtr<plugin::PluginHostReply> reply()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lastReply;
    }

private:
    void record(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(line);
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    base::core::SmartPtr<plugin::PluginHostReply> lastReply;
};

// An engine-side notification receiver that records the batches' texts.
class RecordingProxyHandler : public plugin::PluginHostProxyHandler {
public:
    void sendReply(plugin::PluginHostRequest&, plugin::PluginHostReply&) override {}
    void sendVoidReply(plugin::PluginHostRequest&) override {}
    void sendErrorReply(plugin::PluginHostRequest&, const base::core::String&) override {}
    void sendNotifications(plugin::PluginNotifications& batch) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        batches.push_back(std::to_string(batch.getInstanceId()) + ":" + text(batch.toString()));
        changed.notify_all();
    }
    void shutdown() override {}
    void startAudioThread(std::int32_t) override {}

    std::vector<std::string> waitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return batches.size() >= n; });
        return batches;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> batches;
};

// A whole file as bytes (empty when it cannot be read), and bytes as a whole file.
inline std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

} // namespace plugintest
