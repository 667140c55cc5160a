#pragma once

// Fixture of the in-process host core tests: a host on the test thread with a
// clock the test moves, the fake plug-in format, and a handler that records
// what the host sends the engine as lines of text.

#include <cstdint>
#include <string>
#include <vector>

#include "PluginHostTestSupport.h"
#include "plugin/FakePluginApi.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostRequests.h"
#include "plugin/PluginInstance.h"

namespace plugintest {

// "reply:<text>", "void", "error:<message>", "batch:<text>", "shutdown", "audio:<index>".
class HostRecordingHandler : public plugin::PluginHostProxyHandler {
public:
    explicit HostRecordingHandler(plugin::PluginHost& host) : host(host) {}
    void sendReply(plugin::PluginHostRequest&, plugin::PluginHostReply& reply) override
    {
        lines.push_back("reply:" + text(reply.toString()));
        lastReply = &reply;
    }
    void sendVoidReply(plugin::PluginHostRequest&) override { lines.push_back("void"); }
    void sendErrorReply(plugin::PluginHostRequest&, const base::core::String& message) override
    {
        lines.push_back("error:" + text(message));
    }
    void sendNotifications(plugin::PluginNotifications& batch) override
    {
        lines.push_back("batch:" + text(batch.toString()));
    }
    void shutdown() override { lines.push_back("shutdown"); }
    void startAudioThread(std::int32_t index) override { lines.push_back("audio:" + std::to_string(index)); }
    base::core::SmartPtr<plugin::PluginAudioContext> createPluginAudioContext(
        plugin::PluginInstance& instance, const plugin::PluginIOState& ioState) override
    {
        return new plugin::DirectPluginAudioContext(true, host.getBlockSize(), ioState, &instance);
    }

    // Lines containing `part`.
    std::size_t count(const std::string& part) const
    {
        std::size_t n = 0;
        for (const auto& line : lines) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    plugin::PluginHost& host;
    std::vector<std::string> lines;
    base::core::SmartPtr<plugin::PluginHostReply> lastReply;
};

struct HostFixture {
    std::int64_t now = 1000000;
    base::core::SmartPtr<plugin::PluginHost> host;
    base::core::SmartPtr<HostRecordingHandler> handler;

    HostFixture()
    {
        plugin::fake::registerFakePluginApi();
        host = new plugin::PluginHost(false, [this] { return now; });
        handler = new HostRecordingHandler(*host);
        host->setHandler(handler.get());
    }
    ~HostFixture() { host->unloadAllPlugins(); }

    // Runs a request as the main thread runs it: as one event.
    void run(plugin::PluginHostRequest& request)
    {
        plugin::PluginHost::EventScope event(*host);
        host->runRequest(request);
    }

    // Creates an instance of the fake format through the creation request.
    plugin::fake::FakePluginInstance* create(std::int32_t id, const char* pluginId = "gain")
    {
        base::core::SmartPtr<plugin::CreatePluginInstanceRequest> request(new plugin::CreatePluginInstanceRequest(
            handler.get(), id, static_cast<std::uint8_t>(plugin::fake::FAKE_API_TYPE), library(), pluginId, "", -1,
            nullptr));
        // The type travels as a byte on the pipe; in process the request holds it as given.
        run(*request);
        return static_cast<plugin::fake::FakePluginInstance*>(host->getInstance(id));
    }

    static base::core::String library() { return base::core::String(QUONTA_TEST_PLUGIN_LIBRARY); }
};

} // namespace plugintest
