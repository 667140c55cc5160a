// A 256-frame block of our test synth with 128 note records and 64 parameter
// records through ClapPluginInstance::process, against the minimal host
// calling the plug-in directly with the same events in merged order; and a
// thread-pool request of N tasks, empty or 10 us each, through the instance
// against TBB's task_group on an arena of as many threads.
// Reported per block or request: ns on this machine's load; the ratios are
// the figures to read.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "MinimalClapHost.h"
#include "TestClapKnobs.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostRequests.h"
#include "plugin/PluginInstance.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace plugin::clap;

// The record layouts below are made for this length: notes every 2 frames end at 254 and changes
// every 4 frames end at 252. A shorter block would put records past its end.
constexpr int FRAMES = 256;

// Every reply is dropped: the request runs on the caller's thread, so its outcome is read from the
// host afterwards. Only context creation does any work.
class DirectHandler final : public plugin::PluginHostProxyHandler {
public:
    explicit DirectHandler(plugin::PluginHost& host) : host(host) {}
    void sendReply(plugin::PluginHostRequest&, plugin::PluginHostReply&) override {}
    void sendVoidReply(plugin::PluginHostRequest&) override {}
    void sendErrorReply(plugin::PluginHostRequest&, const String&) override {}
    void sendNotifications(plugin::PluginNotifications&) override {}
    void shutdown() override {}
    void startAudioThread(std::int32_t) override {}
    // Takes its size from the host at the moment of creation, so the host's block size has to be
    // set before the create request runs.
    SmartPtr<plugin::PluginAudioContext> createPluginAudioContext(plugin::PluginInstance& instance,
                                                                  const plugin::PluginIOState& ioState) override
    {
        return new plugin::DirectPluginAudioContext(true, host.getBlockSize(), ioState, &instance);
    }

private:
    plugin::PluginHost& host;
};

// A host with one instance of `id`, started on context 0.
struct InProcess {
    SmartPtr<plugin::PluginHost> host;
    SmartPtr<DirectHandler> handler;
    // Stays null when creation fails; the destructor and both benchmarks that use it test for
    // that.
    plugin::PluginInstance* instance = nullptr;

    explicit InProcess(const char* id)
    {
        // Comes before the host and is undone by release() as the last step of the destructor.
        plugin::PluginAudioThreadContextManager::initServer(1);
        host = new plugin::PluginHost(false);
        host->setBlockSize(FRAMES);
        host->setSampleRate(48000);
        host->setRealtime(false);
        handler = new DirectHandler(*host);
        host->setHandler(handler.get());
        SmartPtr<plugin::CreatePluginInstanceRequest> request(new plugin::CreatePluginInstanceRequest(
            handler.get(), 1, 2, QUONTA_TEST_CLAP_MODULE, id, "", -1, nullptr));
        {
            // The inner block closes the event scope as soon as the request has run, before the
            // instance is looked up and started.
            plugin::PluginHost::EventScope event(*host);
            host->runRequest(*request);
        }
        // The handler discards error replies, so a missing instance is the only sign of failure
        // here.
        instance = host->getInstance(1);
        if (instance != nullptr) {
            instance->getAudioContext()->bindToAudioThread(0);
            instance->getAudioContext()->startProcessing();
        }
    }
    ~InProcess()
    {
        // Undoes the constructor backwards: stop, destroy the instance, unload the modules,
        // release the thread contexts. After a failed creation the first two steps are skipped and
        // the rest still run.
        if (instance != nullptr) {
            instance->getAudioContext()->stopProcessing();
            host->destroyPluginInstance(*instance);
        }
        host->unloadAllPlugins();
        plugin::PluginAudioThreadContextManager::release();
    }
};

// 128 notes on and off over the block, 64 gain changes.
void fillRecords(plugin::PluginEventRecord* notes, plugin::PluginParameterChangeRecord* changes)
{
    // The array sizes are not passed in: callers must supply 128 note records and 64 changes.
    // Clearing first leaves every field the loops do not set at zero.
    std::memset(notes, 0, sizeof(plugin::PluginEventRecord) * 128);
    for (int n = 0; n < 128; ++n) {
        notes[n].type = static_cast<std::uint16_t>(n % 2 == 0 ? plugin::PluginEventType::NoteOn
                                                              : plugin::PluginEventType::NoteOff);
        notes[n].sampleOffset = static_cast<std::uint16_t>(n * 2);
        notes[n].note.noteId = -1;
        // The key moves on every four records, so each is struck twice: key 40 is on at frame 0,
        // off at 2, on at 4 and off at 6. The last key is 40 + 127 / 4 = 71.
        notes[n].note.key = static_cast<std::int16_t>(40 + n / 4);
        notes[n].note.value = 0.5f;
    }
    std::memset(changes, 0, sizeof(plugin::PluginParameterChangeRecord) * 64);
    for (int r = 0; r < 64; ++r) {
        // A fraction of the range, where the minimal host's list holds plain values: record 32 is
        // 0.5 here and -12 + 24 * 32 / 64 = 0 there.
        changes[r].value = static_cast<float>(r) / 64.0f;
        changes[r].offsetAndEcho = static_cast<std::uint16_t>(r * 4);
        changes[r].noteId = -1;
        changes[r].key = -1;
        changes[r].channel = -1;
    }
}

void BM_ClapInstanceSynthBlock(benchmark::State& state)
{
    InProcess world("com.quonta.test.synth");
    if (world.instance == nullptr) {
        state.SkipWithError("creation failed");
        return;
    }
    plugin::PluginAudioContext& context = *world.instance->getAudioContext();
    plugin::PluginEventRecord notes[128];
    plugin::PluginParameterChangeRecord changes[64];
    fillRecords(notes, changes);
    for (auto _ : state) {
        // Records and counts are written afresh for every block, inside the timing, so this row
        // includes the copying. The output count goes back to zero so each block starts with an
        // empty output list.
        std::memcpy(context.getParameterChanges(), changes, sizeof changes);
        *context.getParameterChangeCountPointer() = 64;
        std::memcpy(context.getInputEvents(), notes, sizeof notes);
        *context.getInputEventCountPointer() = 128;
        *context.getOutputEventCountPointer() = 0;
        benchmark::DoNotOptimize(context.process(FRAMES, true, true));
        benchmark::DoNotOptimize(context.getOutputChannels()[1][FRAMES - 1]);
    }
}
BENCHMARK(BM_ClapInstanceSynthBlock);

void BM_MinimalHostSynthBlock(benchmark::State& state)
{
    plugintest::MinimalClapHost host(QUONTA_TEST_CLAP_MODULE, "com.quonta.test.synth", 48000, FRAMES);
    if (!host.ok()) {
        state.SkipWithError("creation failed");
        return;
    }
    // The order the instance hands over: per 64-frame window, values first, then notes.
    std::vector<clap_event_param_value> values(64);
    // Both vectors get their full size here and must not grow later: the merged list keeps
    // pointers into them, which a reallocation would leave dangling.
    std::vector<clap_event_note> notes(128);
    for (int r = 0; r < 64; ++r) {
        clap_event_param_value& v = values[r];
        // CLAP wants the size of the whole event, not of the header alone. The zeros are the core
        // event space and no flags.
        v.header = {sizeof v, static_cast<std::uint32_t>(r * 4), 0, CLAP_EVENT_PARAM_VALUE, 0};
        v.param_id = 7;
        // In CLAP, -1 is a wildcard, so the change is not tied to one note, port, key or channel.
        v.note_id = -1;
        v.port_index = -1;
        v.key = -1;
        v.channel = -1;
        v.value = -12.0 + 24.0 * r / 64.0;
    }
    for (int n = 0; n < 128; ++n) {
        clap_event_note& e = notes[n];
        e.header = {sizeof e, static_cast<std::uint32_t>(n * 2), 0,
                    static_cast<std::uint16_t>(n % 2 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
        // No note id is given, so notes are matched by port, channel and key. Port and channel are
        // not set here and stay zero from the vector's value initialization.
        e.note_id = -1;
        e.key = static_cast<std::int16_t>(40 + n / 4);
        e.velocity = 0.5;
    }
    std::vector<const clap_event_header*> merged;
    // Each of the four windows takes 16 values and then 32 notes: the first has values at frames 0
    // to 60, followed by notes at 0 to 62. That makes 192 events in all.
    for (std::uint32_t window = 0; window < FRAMES; window += 64) {
        for (const auto& v : values) {
            if (v.header.time >= window && v.header.time < window + 64) {
                merged.push_back(&v.header);
            }
        }
        for (const auto& e : notes) {
            if (e.header.time >= window && e.header.time < window + 64) {
                merged.push_back(&e.header);
            }
        }
    }
    std::vector<float> left(FRAMES);
    std::vector<float> right(FRAMES);
    for (auto _ : state) {
        host.process({}, {left.data(), right.data()}, merged);
        benchmark::DoNotOptimize(right[FRAMES - 1]);
    }
}
BENCHMARK(BM_MinimalHostSynthBlock);

// Gives null unless the module is already loaded, so an InProcess has to be constructed first. The
// pointer leads into the module and must not be used once that is unloaded.
TestClapKnobs* knobs()
{
    // RTLD_NOLOAD finds the copy the host has loaded instead of loading one; it still adds a
    // reference, which the dlclose below gives back.
    void* handle = ::dlopen(QUONTA_TEST_CLAP_MODULE, RTLD_NOW | RTLD_NOLOAD);
    auto* result = handle == nullptr ? nullptr
                                     : reinterpret_cast<TestClapKnobs* (*)()>(::dlsym(handle, "quontaTestClapKnobs"))();
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return result;
}

// Arguments: task count, nanoseconds per task.
void BM_ClapRequestExec(benchmark::State& state)
{
    InProcess world("com.quonta.test.knobs");
    TestClapKnobs* k = knobs();
    if (world.instance == nullptr || k == nullptr) {
        state.SkipWithError("creation failed");
        return;
    }
    k->poolTasks = static_cast<std::uint32_t>(state.range(0));
    k->taskNanos = state.range(1);
    plugin::PluginAudioContext& context = *world.instance->getAudioContext();
    *context.getInputEventCountPointer() = 0;
    *context.getParameterChangeCountPointer() = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(context.process(FRAMES, true, true));
    }
    // Reset while the module is still loaded, since the instance's world is torn down on return.
    k->poolTasks = 0;
    k->taskNanos = 0;
}
// Six rows, three task counts by two durations. Real time is used because the tasks may run on
// other threads, whose work the main thread's CPU time would miss.
BENCHMARK(BM_ClapRequestExec)->ArgsProduct({{2, 8, 16}, {0, 10000}})->UseRealTime();

void BM_TbbTaskGroup(benchmark::State& state)
{
    const int tasks = static_cast<int>(state.range(0));
    const std::int64_t nanos = state.range(1);
    // hardware_concurrency may return 0, hence the floor of one. With 8 hardware threads, 2 tasks
    // get 2 threads and 16 tasks get 8.
    const int threads = std::min<int>(tasks, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    tbb::task_arena arena(threads);
    // One counter per task, so no two tasks write the same element and none needs to be atomic.
    std::vector<int> counts(static_cast<std::size_t>(tasks));
    for (auto _ : state) {
        arena.execute([&] {
            tbb::task_group group;
            for (int i = 0; i < tasks; ++i) {
                // The index is copied because the loop changes it while tasks run; the references
                // stay valid because wait() returns before their targets go away.
                group.run([&, i] {
                    ++counts[static_cast<std::size_t>(i)];
                    // With zero nanoseconds even the clock reads are skipped. Otherwise the task
                    // spins instead of sleeping, which keeps its thread busy as real work would.
                    if (nanos > 0) {
                        const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(nanos);
                        while (std::chrono::steady_clock::now() < end) {
                        }
                    }
                });
            }
            // The group must be waited for before it is destroyed, and the calling thread can run
            // tasks itself meanwhile.
            group.wait();
        });
    }
    benchmark::DoNotOptimize(counts.data());
}
BENCHMARK(BM_TbbTaskGroup)->ArgsProduct({{2, 8, 16}, {0, 10000}})->UseRealTime();

} // namespace

BENCHMARK_MAIN();
