// The engine's proxy of a plug-in host reading what a host writes on its main
// pipe: the bytes are the host's whole output, then the host is gone (end of
// stream). Before they arrive, the proxy has a creation pending under id 1
// and one request of every other kind that expects a reply under ids 2 to
// 10, each with a handler of its own. Whatever the bytes, every handler is
// answered exactly once (its reply, its error reply, or the host's death),
// within 10 s, and nothing escapes the reply thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "plugin/PluginHostRequests.h"
#include "plugin/RemotePluginHostProxy.h"

using namespace base::core;
using namespace plugin;

namespace {

class CountingHandler : public PluginHostAsyncReplyHandler {
public:
    void detach() override { ++outcomes; }
    void handleReply(PluginHostReply*) override { ++outcomes; }
    void handleError(const String&) override { ++outcomes; }
    std::atomic<int> outcomes{0};
};

// The instance's notification batches arrive here; nothing is answered.
class Receiver : public PluginHostProxyHandler {
public:
    void sendReply(PluginHostRequest&, PluginHostReply&) override {}
    void sendVoidReply(PluginHostRequest&) override {}
    void sendErrorReply(PluginHostRequest&, const String&) override {}
    void sendNotifications(PluginNotifications&) override { ++batches; }
    void shutdown() override {}
    void startAudioThread(std::int32_t) override {}
    std::atomic<int> batches{0};
};

// The other kinds that expect a reply, in the order of their ids 2..10.
const std::uint8_t PENDING[] = {PluginHostRequest::LOAD_PRESET,
                                PluginHostRequest::SAVE_PRESET,
                                PluginHostRequest::COMPUTE_PARAMETER_TEXT_FROM_NORMALIZED_VALUE,
                                PluginHostRequest::COMPUTE_PARAMETER_NORMALIZED_VALUE_FROM_TEXT,
                                PluginHostRequest::PING,
                                PluginHostRequest::CHECK_IS_RESPONDING,
                                PluginHostRequest::READY_TO_RESTART_PROCESSING,
                                PluginHostRequest::UNLOAD_PLUGIN,
                                PluginHostRequest::SET_REALTIME};

std::string pipeName()
{
    static std::atomic<int> counter{0};
    return "reply-loop-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const String name(pipeName().c_str());
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    SmartPtr<NamedPipe> hostEnd = NamedPipe::connect(name, nullptr, true, true);
    SmartPtr<NamedPipe> engineEnd = server->waitForConnection(nullptr);

    SmartPtr<Receiver> receiver(new Receiver());
    std::vector<SmartPtr<CountingHandler>> handlers;
    {
        SmartPtr<RemotePluginHostProxy> proxy(new RemotePluginHostProxy(nullptr, engineEnd.get(), nullptr));
        handlers.push_back(new CountingHandler());
        proxy->createPluginInstance(200, String("/lib/test.so"), String("gain"), String(""), handlers.back().get(),
                                    receiver.get());
        for (std::uint8_t type : PENDING) {
            handlers.push_back(new CountingHandler());
            SmartPtr<PluginHostRequest> request = createPluginHostRequest(type, nullptr);
            proxy->send(request.get(), handlers.back().get());
        }
        // The host's whole output, then its end.
        try {
            OutputStream* out = hostEnd->getOutputStream();
            out->write(data, size);
            out->flush();
            out->close();
        } catch (const IOException&) {
            // The proxy stopped reading (bad data) and closed its end first.
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            bool all = true;
            for (auto& handler : handlers) {
                all = all && handler->outcomes.load() >= 1;
            }
            if (all) {
                break;
            }
            if (std::chrono::steady_clock::now() > limit) {
                std::abort(); // a handler left waiting for ever
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        proxy->close();
    }
    for (auto& handler : handlers) {
        if (handler->outcomes.load() != 1) {
            std::abort();
        }
    }
    return 0;
}
