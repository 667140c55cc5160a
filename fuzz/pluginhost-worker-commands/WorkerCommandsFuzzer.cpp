// The reader of a plug-in host audio thread's worker pipe, fed as the pipe
// feeds it, against real instances (the test format's gain stage as id 1,
// our VST 2 test module as id 2) on real shared audio contexts. The input's first five bytes stand for what the
// engine left in the shared memory: a flags byte (bit 0: the input events
// need sorting) and an int32 written as every context's input-event count,
// which the host must clamp. The rest is the command stream.
// Invariants: a process command answers exactly one int32; nothing else is
// ever answered.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/FakePluginApi.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "pluginhost/WorkerCommands.h"

using namespace base::core;

namespace {

constexpr std::int32_t CONTEXTS = 2;

class Handler : public plugin::PluginHostProxyHandler {
public:
    explicit Handler(plugin::PluginHost& host) : host(host) {}
    void sendReply(plugin::PluginHostRequest&, plugin::PluginHostReply&) override {}
    void sendVoidReply(plugin::PluginHostRequest&) override {}
    void sendErrorReply(plugin::PluginHostRequest&, const String&) override {}
    void sendNotifications(plugin::PluginNotifications&) override {}
    void shutdown() override {}
    void startAudioThread(std::int32_t) override {}
    SmartPtr<plugin::PluginAudioContext> createPluginAudioContext(plugin::PluginInstance& instance,
                                                                  const plugin::PluginIOState& ioState) override
    {
        return new plugin::DirectPluginAudioContext(false, host.getBlockSize(), ioState, &instance);
    }
    plugin::PluginHost& host;
};

class Target : public pluginhost::WorkerTarget {
public:
    plugin::PluginAudioContext* findAudioContext(std::int32_t id, pluginhost::AudioCallGuard& guard) override
    {
        plugin::PluginInstance* chosen = id == 1 ? instance : id == 2 ? vst2 : nullptr;
        if (chosen == nullptr) {
            return nullptr;
        }
        guard.hold(*chosen);
        return chosen->getAudioContext();
    }
    std::int32_t getAudioContextCount() const override { return CONTEXTS; }
    std::int32_t getBlockSize() const override { return 1024; }
    plugin::PluginInstance* instance = nullptr;
    plugin::PluginInstance* vst2 = nullptr;
};

struct World {
    SmartPtr<plugin::PluginHost> host;
    SmartPtr<Handler> handler;
    SmartPtr<plugin::fake::FakePluginInstance> instance;
    SmartPtr<plugin::PluginInstance> vst2;
    Target target;

    World()
    {
        plugin::PluginAudioThreadContextManager::initServer(CONTEXTS);
        // The block's name must not outlive the run.
        std::atexit([] { plugin::PluginAudioThreadContextManager::release(); });
        host = new plugin::PluginHost(false);
        host->setBlockSize(1024);
        handler = new Handler(*host);
        instance = new plugin::fake::FakePluginInstance(*host, 1, nullptr, "gain", 2.0f);
        instance->completeCreation();
        instance->attachHandler(handler.get());
        target.instance = instance.get();
        vst2 = host->createPluginInstance(2, 0, String(QUONTA_TEST_VST2_MODULE), String());
        vst2->attachHandler(handler.get());
        target.vst2 = vst2.get();
    }
};

World& world()
{
    static World* w = new World();
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& w = world();
    if (size < 5) {
        return 0;
    }
    std::int32_t count = 0;
    std::memcpy(&count, data + 1, 4);
    for (std::int32_t k = 0; k < CONTEXTS; ++k) {
        std::uint8_t* base = plugin::PluginAudioThreadContextManager::getBaseAddress() +
                             k * plugin::PluginAudioThreadContextManager::CONTEXT_SIZE;
        std::memcpy(base + plugin::PluginAudioContext::INPUT_EVENT_COUNT, &count, 4);
    }
    w.instance->getAudioContext()->setInputEventsNeedSorting((data[0] & 1) != 0);
    w.vst2->getAudioContext()->setInputEventsNeedSorting((data[0] & 1) != 0);
    const std::vector<std::uint8_t> bytes(data + 5, data + size);
    std::vector<std::uint8_t> answers;
    SmartPtr<MemoryInputStream> in(new MemoryInputStream(bytes.data(), bytes.size(), nullptr, LittleEndian));
    SmartPtr<VectorOutputStream> out(new VectorOutputStream(&answers, nullptr, LittleEndian));
    try {
        for (;;) {
            const std::size_t before = answers.size();
            const std::uint8_t command = bytes.size() > in->getPosition() ? bytes[in->getPosition()] : 0xFF;
            if (pluginhost::serveWorkerCommand(*in, *out, w.target) == pluginhost::WorkerCommandResult::end) {
                break;
            }
            if (answers.size() != before + (command == 2 ? 4u : 0u)) {
                std::abort();
            }
        }
    } catch (const IOException&) {
        // End of the input or a bad bool: the thread would report the lost connection.
    }
    return 0;
}
