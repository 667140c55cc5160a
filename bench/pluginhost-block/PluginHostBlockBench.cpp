// One 64-frame stereo block through the real plug-in host: the engine writes
// the input into its shared context, sends the process command on the worker
// pipe and waits for the answer; the host's audio thread binds the instance,
// doubles the block and answers. The peer is the bare exchange the block rides
// on: 13 bytes to a child process over a pipe and 4 bytes back, as
// `perf bench sched pipe` measures it between two processes.
// Each reports the median and the 99th percentile per block (manual timing).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "EngineStandIn.h"

namespace {

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["block_share_pct"] = micros[micros.size() / 2] / (64.0 / 48000.0 * 1e6) * 100.0;
}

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
        for (int c = 0; c < 2; ++c) {
            float* in = engine.input(0, c);
            for (int i = 0; i < 64; ++i) {
                in[i] = phase + static_cast<float>(i);
            }
        }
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
    for (auto _ : state) {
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
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::waitpid(child, nullptr, 0);
    if (!micros.empty()) {
        report(state, micros);
    }
}

BENCHMARK(BM_BarePipeRoundTrip)->Iterations(20000)->Repetitions(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockThroughPluginHost)->Iterations(20000)->Repetitions(3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
