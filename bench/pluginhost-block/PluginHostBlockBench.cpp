// One 64-frame stereo block through the real plug-in host: the engine writes
// the input into its shared context, sends the process command on the worker
// pipe and waits for the answer; the host's audio thread binds the instance,
// doubles the block and answers. The peer is the bare exchange the block rides
// on: 13 bytes to a child process over a pipe and 4 bytes back, as
// `perf bench sched pipe` measures it between two processes.
// The same block through the engine's own proxy (RemotePluginAudioContextProxy
// over a host the proxy started, as the plug-in manager starts one), and the
// floor of any two-process exchange: a futex ping-pong on one shared page.
// Each reports the median and the 99th percentile per block (manual timing).
// Both sides spin briefly on shared counts before sleeping in the pipe's
// read; the proxy's rows also give what that costs: the processor time of
// the engine's thread and of the host process per block (engine_cpu_us,
// host_cpu_us, which holds the host's own spin), the engine side's spin per
// block (spin_us) and the share of blocks whose answer outlasted the spin
// (late_pct), the share of blocks the host served from the command's mirror
// beside the count (mirror_pct), and how often per block
// the engine's thread and the host's threads went to sleep (engine_sleeps,
// host_sleeps; the paced engine thread sleeps once per block by design). With
// paced:1 every row sends one block per 1.33 ms (64 frames at 48 kHz), as an
// audio device would: the sending thread sleeps until the next block's time
// on an absolute timer kept to the nanosecond, so the other side's thread,
// if it slept, has to be woken for each block; paced:0 sends them back to
// back. The peers are paced the same way: the bare pipe, the futex ping-pong,
// and the futex ping-pong whose waiters learn the block period and poll
// around the due time with the same BlockClock, WakeLead and spins as the
// host's audio thread and the engine's proxy (the futex's own timed wait
// standing in for the pipe's). Every row gives the processor time per second
// of audio (a block is 1.33 ms of it) of the sending thread (engine_cpu_pct)
// and of the other process (host_cpu_pct).

#include <benchmark/benchmark.h>

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineStandIn.h"
#include "HostCoreTestSupport.h"
#include "MinimalVst2Host.h"
#include "plugin/PluginAudioSignals.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHostReplies.h"
#include "plugin/PluginIOState.h"
#include "plugin/RemotePluginHostProxy.h"

namespace {

using Clock = std::chrono::steady_clock;

// The round trip depends on how busy the machine is (whether the other side's
// processor is idle), so each row carries the one-minute load at its end.
void report(benchmark::State& state, std::vector<double>& micros, int frames = 64)
{
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["block_share_pct"] = micros[micros.size() / 2] / (frames / 48000.0 * 1e6) * 100.0;
    double load[1] = {};
    if (::getloadavg(load, 1) == 1) {
        state.counters["load1"] = load[0];
    }
}

double threadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// User and system time of every thread of a process, from /proc.
double processCpuMicros(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0.0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK)) * 1e6;
}

// Times a process's threads went to sleep (voluntary context switches), from /proc.
double processSleeps(pid_t pid)
{
    double sleeps = 0.0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                sleeps += std::stod(line.substr(line.find(':') + 1));
            }
        }
    }
    return sleeps;
}

double threadSleeps()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_nvcsw);
}

// A stereo 64-frame input that differs from block to block.
void fillRamp(float* left, float* right, float phase)
{
    for (int i = 0; i < 64; ++i) {
        left[i] = right[i] = phase + static_cast<float>(i);
    }
}

constexpr std::int64_t BLOCK_NANOS = 1333333;

// The calling thread scheduled as the host's audio threads are (real-time,
// where the machine allows it), so that a peer's partner and the engine's
// paced thread compete with the machine's other work as those threads do.
void scheduleAsAudio()
{
    sched_param parameters{};
    parameters.sched_priority = 70;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

// The two sides of an exchange each on a core of their own, the first two of
// the cores the program may use (taskset): this thread on the first, every
// thread of the other process on the second, so that neither side's poll
// keeps the other off its core. Restores this thread's cores when done.
class SeparateCores {
public:
    explicit SeparateCores(pid_t other)
    {
        sched_getaffinity(0, sizeof before, &before);
        int cores[2] = {-1, -1};
        for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                cores[found++] = cpu;
            }
        }
        if (cores[1] < 0) {
            return;
        }
        cpu_set_t mine;
        CPU_ZERO(&mine);
        CPU_SET(cores[0], &mine);
        sched_setaffinity(0, sizeof mine, &mine);
        cpu_set_t theirs;
        CPU_ZERO(&theirs);
        CPU_SET(cores[1], &theirs);
        std::error_code error;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(other) + "/task", error)) {
            sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())), sizeof theirs, &theirs);
        }
    }
    SeparateCores(const SeparateCores&) = delete;
    SeparateCores& operator=(const SeparateCores&) = delete;
    ~SeparateCores() { sched_setaffinity(0, sizeof before, &before); }

private:
    cpu_set_t before{};
};

// Sends one block per 1.33 ms when paced: sleeps until the next block's time
// on an absolute timer, as an audio device's interrupt wakes an engine's
// real-time audio thread.
class DevicePacing {
public:
    explicit DevicePacing(bool paced) : paced(paced)
    {
        if (paced) {
            pthread_getschedparam(pthread_self(), &policy, &parameters);
            scheduleAsAudio();
            ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
            clock_gettime(CLOCK_MONOTONIC, &next);
        }
    }
    DevicePacing(const DevicePacing&) = delete;
    DevicePacing& operator=(const DevicePacing&) = delete;
    ~DevicePacing()
    {
        if (paced) {
            pthread_setschedparam(pthread_self(), policy, &parameters);
        }
    }
    void awaitNextBlock()
    {
        if (!paced) {
            return;
        }
        next.tv_nsec += BLOCK_NANOS;
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }

private:
    bool paced;
    timespec next{};
    int policy = SCHED_OTHER;
    sched_param parameters{};
};

// Processor time of the sending thread and of the other process, per second
// of the audio the blocks carry.
class CpuShare {
public:
    explicit CpuShare(pid_t other) : other(other), threadBefore(threadCpuMicros()), otherBefore(processCpuMicros(other))
    {
    }
    void report(benchmark::State& state, double blocks) const
    {
        const double audioMicros = blocks * (BLOCK_NANOS * 1e-3);
        state.counters["engine_cpu_pct"] = (threadCpuMicros() - threadBefore) / audioMicros * 100.0;
        state.counters["host_cpu_pct"] = (processCpuMicros(other) - otherBefore) / audioMicros * 100.0;
    }

private:
    pid_t other;
    double threadBefore;
    double otherBefore;
};

void BM_BlockThroughPluginHost(benchmark::State& state)
{
    plugintest::EngineStandIn engine(1);
    base::core::SmartPtr<plugintest::RecordingReplyHandler> created(new plugintest::RecordingReplyHandler());
    engine.create(1, "gain", 0, created.get());
    if (created->waitFor(1).size() != 1) {
        state.SkipWithError("creation failed");
        return;
    }
    engine.start(0, 1);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    float phase = 0.0f;
    for (auto _ : state) {
        const auto begin = Clock::now();
        fillRamp(engine.input(0, 0), engine.input(0, 1), phase);
        benchmark::DoNotOptimize(engine.process(0, 1, 64));
        benchmark::DoNotOptimize(engine.output(0, 1)[63]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        phase += 1.0f;
    }
    engine.stop(0, 1);
    engine.shutdown();
    report(state, micros);
}

void BM_BarePipeRoundTrip(benchmark::State& state)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        scheduleAsAudio();
        ::close(toChild[1]);
        ::close(fromChild[0]);
        char buffer[13];
        while (::read(toChild[0], buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer)) {
            const int answer = 0;
            if (::write(fromChild[1], &answer, sizeof answer) != sizeof answer) {
                break;
            }
        }
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    char command[13] = {2};
    const SeparateCores cores(child);
    DevicePacing pacing(state.range(0) != 0);
    const CpuShare cpu(child);
    for (auto _ : state) {
        pacing.awaitNextBlock();
        const auto begin = Clock::now();
        int answer = -1;
        if (::write(toChild[1], command, sizeof command) != sizeof command ||
            ::read(fromChild[0], &answer, sizeof answer) != sizeof answer) {
            state.SkipWithError("round trip");
            break;
        }
        benchmark::DoNotOptimize(answer);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    cpu.report(state, static_cast<double>(micros.size()));
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::waitpid(child, nullptr, 0);
    if (!micros.empty()) {
        report(state, micros);
    }
}

// Nobody is told of a death here: the benchmark stops on its own failures.
class SilentProxyManager : public plugin::RemotePluginHostProxyManager {
public:
    void proxyDied(plugin::RemotePluginHostProxy&, const base::core::String&, bool) override {}
};

void BM_BlockThroughRemoteProxy(benchmark::State& state)
{
    plugin::PluginAudioThreadContextManager::initServer(1);
    base::core::SmartPtr<SilentProxyManager> deaths(new SilentProxyManager());
    base::core::SmartPtr<plugin::RemotePluginHostProxy> proxy(new plugin::RemotePluginHostProxy(nullptr));
    proxy->startHostProcess(deaths.get(), QUONTA_TEST_PLUGIN_HOST_PROGRAM, "bench", 48000, 64, false, 1, "dummy",
                            "dummy", "");
    base::core::SmartPtr<plugintest::RecordingReplyHandler> created(new plugintest::RecordingReplyHandler());
    const std::int32_t id =
        proxy->createPluginInstance(200, QUONTA_TEST_PLUGIN_LIBRARY, "gain", "", created.get(), nullptr);
    if (created->waitFor(1) != std::vector<std::string>{"reply:CreatePluginInstanceReply"}) {
        state.SkipWithError("creation failed");
        proxy->shutdown();
        plugin::PluginAudioThreadContextManager::release();
        return;
    }
    auto* reply = static_cast<plugin::CreatePluginInstanceReply*>(created->reply().get());
    base::core::SmartPtr<plugin::PluginAudioContext> context = proxy->createAudioContext(id, *reply->getIOState());
    context->bindToAudioThread(0);
    context->startProcessing();
    // The host's audio thread exists once it served a block.
    benchmark::DoNotOptimize(context->process(64, true, true));
    const SeparateCores cores(proxy->getHostProcessId());
    DevicePacing pacing(state.range(0) != 0);
    const auto& spin = static_cast<plugin::RemotePluginAudioContextProxy&>(*context).getAnswerSpin();
    std::vector<double> micros;
    micros.reserve(1 << 20);
    float phase = 0.0f;
    const double engineCpuBefore = threadCpuMicros();
    const double hostCpuBefore = processCpuMicros(proxy->getHostProcessId());
    const std::int64_t spunBefore = spin.getSpunNanos();
    const std::uint64_t lateBefore = spin.getLateCount();
    const double engineSleepsBefore = threadSleeps();
    const double hostSleepsBefore = processSleeps(proxy->getHostProcessId());
    const CpuShare cpu(proxy->getHostProcessId());
    const plugin::PluginAudioSignals& signals = *plugin::PluginAudioThreadContextManager::getSignals(0);
    double fromMirror = 0.0;
    for (auto _ : state) {
        pacing.awaitNextBlock();
        const auto begin = Clock::now();
        fillRamp(context->getInputChannels()[0], context->getInputChannels()[1], phase);
        benchmark::DoNotOptimize(context->process(64, true, true));
        benchmark::DoNotOptimize(context->getOutputChannels()[1][63]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        std::int32_t answer = 0;
        fromMirror += plugin::takeMirroredAnswer(signals, signals.commands.load(), answer) ? 1.0 : 0.0;
        phase += 1.0f;
    }
    const double blocks = static_cast<double>(micros.size());
    state.counters["engine_cpu_us"] = (threadCpuMicros() - engineCpuBefore) / blocks;
    state.counters["host_cpu_us"] = (processCpuMicros(proxy->getHostProcessId()) - hostCpuBefore) / blocks;
    state.counters["spin_us"] = static_cast<double>(spin.getSpunNanos() - spunBefore) * 1e-3 / blocks;
    state.counters["engine_sleeps"] = (threadSleeps() - engineSleepsBefore) / blocks;
    state.counters["host_sleeps"] = (processSleeps(proxy->getHostProcessId()) - hostSleepsBefore) / blocks;
    state.counters["late_pct"] = static_cast<double>(spin.getLateCount() - lateBefore) * 100.0 / blocks;
    // Blocks the host served from the command's mirror, before its bytes came.
    state.counters["mirror_pct"] = fromMirror * 100.0 / blocks;
    cpu.report(state, blocks);
    context->stopProcessing();
    context->unbindFromAudioThread();
    context = nullptr;
    proxy->shutdown();
    plugin::PluginAudioThreadContextManager::release();
    report(state, micros);
}

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value)
{
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

// The turn word on a page both processes share: 1 the child's, 0 ours, 2 the
// end; beside it, what the paced waiters with a spin need: the send stamp and
// the two counts the spins watch. With spin:0 both sides sleep in the futex
// at once; with spin:1 the child learns the block period from the stamps,
// sleeps in a timed futex wait until shortly before the block is due and
// polls from then (or for 30 us after an answer, for a block sent back to
// back), and the parent polls up to 30 us for the answer before it sleeps:
// the host's audio thread's and the engine proxy's ways, on a futex.
struct FutexPage {
    std::atomic<std::uint32_t> turn;
    alignas(64) plugin::PluginAudioSignals signals;
};

void futexWaitFor(std::atomic<std::uint32_t>* word, std::uint32_t value, std::int64_t nanos)
{
    timespec limit{static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, value, nanos >= 0 ? &limit : nullptr,
              nullptr, 0);
}

void futexChild(FutexPage& page, bool spin)
{
    scheduleAsAudio();
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    plugin::SignalSpin commandSpin(30000);
    plugin::BlockClock clock;
    plugin::WakeLead lead;
    for (;;) {
        const std::uint32_t seenCommands = page.signals.commands.load();
        if (spin && page.turn.load() == 0 && !commandSpin.waitForChange(page.signals.commands, seenCommands)) {
            const std::int64_t due = clock.nextDue();
            const std::int64_t now = plugin::signalClockNanos();
            if (due != 0 && now < due + 60000) {
                const std::int64_t wake = due - lead.get();
                bool early = false;
                if (wake > now) {
                    futexWaitFor(&page.turn, 0, wake - now);
                    early = page.turn.load() != 0;
                    if (!early) {
                        lead.noteLateness(plugin::signalClockNanos() - wake);
                    }
                }
                if (!early) {
                    commandSpin.waitForChangeUntil(page.signals.commands, seenCommands, due + 60000);
                }
            }
        }
        std::uint32_t seen = page.turn.load();
        while (seen == 0) {
            futexWaitFor(&page.turn, 0, -1);
            seen = page.turn.load();
        }
        if (seen == 2) {
            ::_exit(0);
        }
        if (spin) {
            clock.noteCommand(page.signals.commandSent.load());
        }
        page.turn.store(0);
        page.signals.answers.fetch_add(1);
        futex(&page.turn, FUTEX_WAKE, 1);
    }
}

void BM_FutexPingPong(benchmark::State& state)
{
    void* memory = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        state.SkipWithError("mmap");
        return;
    }
    auto* page = new (memory) FutexPage{};
    const bool spin = state.range(1) != 0;
    const pid_t child = ::fork();
    if (child == 0) {
        futexChild(*page, spin);
    }
    std::vector<double> micros;
    micros.reserve(1 << 20);
    plugin::SignalSpin answerSpin(30000);
    const SeparateCores cores(child);
    DevicePacing pacing(state.range(0) != 0);
    const CpuShare cpu(child);
    for (auto _ : state) {
        pacing.awaitNextBlock();
        const auto begin = Clock::now();
        const std::uint32_t answered = page->signals.answers.load();
        const std::int64_t sent = plugin::signalClockNanos();
        page->signals.commandSent.store(sent, std::memory_order_relaxed);
        page->signals.commands.fetch_add(1);
        page->turn.store(1);
        futex(&page->turn, FUTEX_WAKE, 1);
        if (spin) {
            answerSpin.waitForChangeUntil(page->signals.answers, answered, sent + 30000);
        }
        while (page->turn.load() == 1) {
            futex(&page->turn, FUTEX_WAIT, 1);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    cpu.report(state, static_cast<double>(micros.size()));
    page->turn.store(2);
    futex(&page->turn, FUTEX_WAKE, 1);
    ::waitpid(child, nullptr, 0);
    ::munmap(memory, 4096);
    report(state, micros);
}

// ---- Debian VST 2 effects, per block: args are the plug-in (0 MaFreeverb,
// 1 Dragonfly Room) and the block length ----

const char* const VST2_EFFECTS[] = {"/usr/lib/vst/MaFreeverb-vst.so", "/usr/lib/lxvst/DragonflyRoomReverb-vst.so"};

void fillNoise(float* channel, int frames, std::uint32_t& seed)
{
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        channel[i] = static_cast<float>(static_cast<std::int32_t>(seed)) * 2e-10f;
    }
}

void BM_Vst2DirectProcessReplacing(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(1));
    plugintest::MinimalVst2Host host(VST2_EFFECTS[state.range(0)], 48000.0f, frames);
    if (!host.ok()) {
        state.SkipWithError("plug-in not installed");
        return;
    }
    std::vector<std::vector<float>> in(8, std::vector<float>(frames));
    std::vector<std::vector<float>> out(8, std::vector<float>(frames));
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    for (int c = 0; c < host.effect->numInputs; ++c) {
        inputs.push_back(in[c].data());
    }
    for (int c = 0; c < host.effect->numOutputs; ++c) {
        outputs.push_back(out[c].data());
    }
    std::uint32_t seed = 1;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto begin = Clock::now();
        for (float* channel : inputs) {
            fillNoise(channel, frames, seed);
        }
        host.process(inputs, outputs);
        benchmark::DoNotOptimize(out[0][frames - 1]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    report(state, micros, frames);
}

void BM_Vst2InstanceInProcess(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(1));
    plugintest::HostFixture f;
    plugin::PluginAudioThreadContextManager::initServer(1);
    f.host->setBlockSize(frames);
    f.host->setSampleRate(48000);
    base::core::SmartPtr<plugin::CreatePluginInstanceRequest> request(new plugin::CreatePluginInstanceRequest(
        f.handler.get(), 1, 0, VST2_EFFECTS[state.range(0)], "", "", -1, nullptr));
    f.run(*request);
    plugin::PluginInstance* instance = f.host->getInstance(1);
    if (instance == nullptr) {
        state.SkipWithError("plug-in not installed");
        plugin::PluginAudioThreadContextManager::release();
        return;
    }
    plugin::PluginAudioContext& context = *instance->getAudioContext();
    context.bindToAudioThread(0);
    context.startProcessing();
    std::uint32_t seed = 1;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    const unsigned mode = _mm_getcsr();
    _mm_setcsr(mode | 0x8040);
    for (auto _ : state) {
        const auto begin = Clock::now();
        for (int c = 0; c < context.getInputChannelCount(); ++c) {
            fillNoise(context.getInputChannels()[c], frames, seed);
        }
        benchmark::DoNotOptimize(context.process(frames, true, true));
        benchmark::DoNotOptimize(context.getOutputChannels()[0][frames - 1]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    _mm_setcsr(mode);
    context.stopProcessing();
    context.unbindFromAudioThread();
    f.host->destroyPluginInstance(*instance);
    f.host->unloadAllPlugins();
    plugin::PluginAudioThreadContextManager::release();
    report(state, micros, frames);
}

void BM_Vst2InstanceInHostProgram(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(1));
    plugintest::EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM, frames);
    base::core::SmartPtr<plugintest::RecordingReplyHandler> created(new plugintest::RecordingReplyHandler());
    engine.createPlugin(1, 0, VST2_EFFECTS[state.range(0)], "", 0, created.get());
    if (created->waitFor(1) != std::vector<std::string>{"reply:CreatePluginInstanceReply"}) {
        state.SkipWithError("creation failed");
        engine.shutdown();
        return;
    }
    engine.start(0, 1);
    std::uint32_t seed = 1;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto begin = Clock::now();
        for (int c = 0; c < 2; ++c) {
            fillNoise(engine.input(0, c), frames, seed);
        }
        benchmark::DoNotOptimize(engine.process(0, 1, frames));
        benchmark::DoNotOptimize(engine.output(0, 0)[frames - 1]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    engine.stop(0, 1);
    engine.shutdown();
    report(state, micros, frames);
}

void vst2Cases(benchmark::internal::Benchmark* b)
{
    for (int plugin : {0, 1}) {
        for (int frames : {64, 256}) {
            b->Args({plugin, frames});
        }
    }
    b->Iterations(5000)->Repetitions(3)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Vst2DirectProcessReplacing)->Apply(vst2Cases);
BENCHMARK(BM_Vst2InstanceInProcess)->Apply(vst2Cases);
BENCHMARK(BM_Vst2InstanceInHostProgram)->Apply(vst2Cases);

BENCHMARK(BM_BarePipeRoundTrip)->ArgName("paced")->Arg(0)->Iterations(20000)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePipeRoundTrip)->ArgName("paced")->Arg(1)->Iterations(7500)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockThroughPluginHost)->Iterations(20000)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockThroughRemoteProxy)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(7500)
    ->Repetitions(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FutexPingPong)
    ->ArgNames({"paced", "spin"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Iterations(20000)
    ->Repetitions(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FutexPingPong)
    ->ArgNames({"paced", "spin"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(7500)
    ->Repetitions(3)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
