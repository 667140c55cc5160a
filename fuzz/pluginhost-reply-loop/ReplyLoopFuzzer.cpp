// The engine's proxy of a plug-in host reading what a host writes on its main
// pipe: the bytes are the host's whole output, then the host is gone (end of
// stream). Before they arrive, the proxy has a creation pending under id 1
// and one request of every other kind that expects a reply under ids 2 to
// 10, each with a handler of its own. Whatever the bytes, every handler is
// answered exactly once (its reply, its error reply, or the host's death),
// within 10 s, and nothing escapes the reply thread.
//
// An input whose first byte is 0xF0 or 0xF1 goes to a proxy that starts its
// own stand-in host (this program, run in host mode) and so brings a worker
// for its creation: the stand-in, once the creation request has reached it,
// connects that worker (0xF0) or never does (0xF1, refused), writes the rest
// of the input as its output and ends it; connected, it waits to be ended,
// refused, it exits. The proxy ends it if need be and reaps it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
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

constexpr std::uint8_t WORKER_CONNECTS = 0xF0;
constexpr std::uint8_t WORKER_REFUSED = 0xF1;

// The host's output travels as hex text in the group name argument, after the mode letter.
std::string toHex(const std::uint8_t* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}

// The bytes of `text` after its first character.
std::vector<std::uint8_t> fromHex(const char* text)
{
    std::vector<std::uint8_t> bytes;
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (const char* p = text + 1; p[0] != 0 && p[1] != 0; p += 2) {
        bytes.push_back(std::uint8_t(value(p[0]) << 4 | value(p[1])));
    }
    return bytes;
}

// Host mode: argv = program "host" group rate block pipe-id contexts ...; the
// group is the mode letter and the output in hex.
[[noreturn]] void runStandInHost(char** argv)
{
    const std::string group = argv[2];
    const String pipeId(argv[5]);
    try {
        SmartPtr<NamedPipe> main = NamedPipe::connect(pluginHostPipeName(pipeId, String("main")), nullptr, true, true);
        // The creation request is the proxy's first: once it arrives the
        // proxy has taken this connection and made the worker's pipe.
        main->getInputStream()->readByte();
        SmartPtr<NamedPipe> worker;
        if (group[0] == 'c') {
            worker = NamedPipe::connect(pluginHostPipeName(pipeId, String("worker0")), nullptr, true, true);
        }
        const std::vector<std::uint8_t> output = fromHex(group.c_str());
        OutputStream* out = main->getOutputStream();
        out->write(output.data(), output.size());
        out->flush();
        out->close();
        // With its worker connected it lives, as a host does, until the proxy
        // ends it (it kills a host whose output ended or broke). Refused, it
        // exits: the proxy's wait for the worker ends with it.
        while (worker) {
            main->getInputStream()->readByte();
        }
    } catch (const IOException&) {
        // The proxy stopped reading (bad data) and closed its end first.
    }
    ::_exit(0);
}

std::string ownProgram;

void answeredOnceEach(const std::vector<SmartPtr<CountingHandler>>& handlers)
{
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
}

void sendPending(RemotePluginHostProxy& proxy, Receiver& receiver, std::vector<SmartPtr<CountingHandler>>& handlers)
{
    handlers.push_back(new CountingHandler());
    proxy.createPluginInstance(200, String("/lib/test.so"), String("gain"), String(""), handlers.back().get(),
                               &receiver);
    for (std::uint8_t type : PENDING) {
        handlers.push_back(new CountingHandler());
        SmartPtr<PluginHostRequest> request = createPluginHostRequest(type, nullptr);
        proxy.send(request.get(), handlers.back().get());
    }
}

// A proxy with a stand-in host of its own.
void throughStandInHost(const std::uint8_t* data, std::size_t size, std::vector<SmartPtr<CountingHandler>>& handlers)
{
    SmartPtr<Receiver> receiver(new Receiver());
    const std::string group = (data[0] == WORKER_CONNECTS ? "c" : "r") + toHex(data + 1, size - 1);
    SmartPtr<RemotePluginHostProxy> proxy(new RemotePluginHostProxy(nullptr));
    proxy->startHostProcess(nullptr, String(ownProgram.c_str()), String(group.c_str()), 48000, 64, false, 1,
                            String("dummy"), String("dummy"), String(""));
    sendPending(*proxy, *receiver, handlers);
    if (proxy->getWorkerCount() != 1) {
        std::abort(); // the creation brought no worker
    }
    answeredOnceEach(handlers);
    proxy->shutdown();
    if (proxy->getExitCode() == -1) {
        std::abort(); // the stand-in was not reaped
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (*argc > 6 && std::string((*argv)[1]) == "host") {
        runStandInHost(*argv);
    }
    ownProgram = std::filesystem::read_symlink("/proc/self/exe").string();
    // One audio-thread context: a host's first creation brings a worker.
    PluginAudioThreadContextManager::initServer(1);
    std::atexit([] { PluginAudioThreadContextManager::release(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<SmartPtr<CountingHandler>> handlers;
    if (size > 0 && (data[0] == WORKER_CONNECTS || data[0] == WORKER_REFUSED)) {
        throughStandInHost(data, size, handlers);
    } else {
        const String name(pipeName().c_str());
        SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
        SmartPtr<NamedPipe> hostEnd = NamedPipe::connect(name, nullptr, true, true);
        SmartPtr<NamedPipe> engineEnd = server->waitForConnection(nullptr);
        SmartPtr<Receiver> receiver(new Receiver());
        SmartPtr<RemotePluginHostProxy> proxy(new RemotePluginHostProxy(nullptr, engineEnd.get(), nullptr));
        sendPending(*proxy, *receiver, handlers);
        // The host's whole output, then its end.
        try {
            OutputStream* out = hostEnd->getOutputStream();
            out->write(data, size);
            out->flush();
            out->close();
        } catch (const IOException&) {
            // The proxy stopped reading (bad data) and closed its end first.
        }
        answeredOnceEach(handlers);
        proxy->close();
    }
    for (auto& handler : handlers) {
        if (handler->outcomes.load() != 1) {
            std::abort();
        }
    }
    return 0;
}
