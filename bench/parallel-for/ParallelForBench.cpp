// Wake-to-done of one parallel loop over tiny items: ours (ThreadPool::ParallelFor
// on a pool of N workers, the caller taking part) against TBB's parallel_for and
// task_group in an arena of N slots (the caller taking part), with 8 and 64 items
// at 4 and 8 threads. "idle": each call comes after 1 ms without work, so the
// workers have gone to sleep; "busy": calls back to back.
//
// TBB's parallel_for runs with each of its partitioners (auto, simple,
// static): which one does best depends on the shape, and ours is compared
// with the best of them.
//
// Every call is timed on its own; the counters give the median and minimum per
// call in microseconds over all iterations (the time column is the mean), and
// the processor time the whole program spent per call (cpu_us_per_call) and
// per second of the run (cpu_cores: cores kept busy, where workers spin
// between back-to-back calls). Run
// with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true and
// compare the medians: on a shared machine only the ratio means anything.
//
// "blocks": one call per 5.33 ms audio block (256 frames at 48 kHz) for ten
// seconds; getrusage over the run gives the processor time the whole program
// spent per second of audio (cpu_ms_per_s; the items themselves are a few
// nanoseconds, so this is what the workers burn around and between blocks).

#include "base/core/Semaphore.h"
#include "base/core/ThreadPool.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using base::core::Semaphore;
using base::core::Thread;
using base::core::ThreadPool;
using Clock = std::chrono::steady_clock;

struct Work {
    std::array<float, 64> values{};
    void process(uint32_t index) { values[index] = values[index] * 0.5f + 1.0f; }
};

enum class Peer { ours, tbbAuto, tbbSimple, tbbStatic, tbbTaskGroup };

double processorSeconds();

template <class Partitioner>
void tbbFor(Work& work, uint32_t items)
{
    Partitioner partitioner;
    tbb::parallel_for(
        tbb::blocked_range<uint32_t>(0, items),
        [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                work.process(i);
            }
        },
        partitioner);
}

template <Peer peer>
void tbbParallelFor(Work& work, uint32_t items)
{
    if constexpr (peer == Peer::tbbSimple) {
        tbbFor<tbb::simple_partitioner>(work, items);
    } else if constexpr (peer == Peer::tbbStatic) {
        tbbFor<tbb::static_partitioner>(work, items);
    } else {
        tbbFor<tbb::auto_partitioner>(work, items);
    }
}
enum class Pace { idle, busy };

// Times each call and reports its median and minimum.
class CallTimes {
public:
    template <class Call>
    void time(benchmark::State& state, Pace pace, Call&& call)
    {
        const double cpuBefore = processorSeconds();
        const auto wallBefore = Clock::now();
        for (auto _ : state) {
            if (pace == Pace::idle) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const auto start = Clock::now();
            call();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(seconds);
            times.push_back(seconds);
        }
        const double cpu = processorSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        std::sort(times.begin(), times.end());
        if (!times.empty()) {
            state.counters["median_us"] = times[times.size() / 2] * 1e6;
            state.counters["min_us"] = times.front() * 1e6;
            state.counters["cpu_us_per_call"] = cpu / static_cast<double>(times.size()) * 1e6;
            state.counters["cpu_cores"] = cpu / wall;
        }
    }

private:
    std::vector<double> times;
};

template <Peer peer, Pace pace>
void wakeToDone(benchmark::State& state)
{
    const auto items = static_cast<uint32_t>(state.range(0));
    const auto threads = static_cast<uint32_t>(state.range(1));
    Work work;
    CallTimes times;
    if constexpr (peer == Peer::ours) {
        ThreadPool pool("bench", threads, Thread::ThreadPriority::Normal);
        Semaphore completion(0);
        ThreadPool::ParallelFor<Work, &Work::process> task(&work, &completion);
        times.time(state, pace, [&] { task.execute(pool, items); });
    } else {
        tbb::task_arena arena(static_cast<int>(threads));
        arena.execute([&] {
            if constexpr (peer != Peer::tbbTaskGroup) {
                times.time(state, pace, [&] { tbbParallelFor<peer>(work, items); });
            } else {
                tbb::task_group group;
                times.time(state, pace, [&] {
                    for (uint32_t i = 0; i < items; ++i) {
                        group.run([&work, i] { work.process(i); });
                    }
                    group.wait();
                });
            }
        });
    }
    benchmark::DoNotOptimize(work.values.data());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items));
}

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Calls `call` once per block period for ten seconds of audio; reports the
// processor time per second of audio and the median call.
template <class Call>
void paced(benchmark::State& state, Call&& call)
{
    constexpr auto period = std::chrono::nanoseconds(5333333);
    constexpr int blocks = 1875; // ten seconds
    std::vector<double> times;
    times.reserve(blocks);
    for (auto _ : state) {
        call(); // the workers exist and have run once before the count starts
        const double cpuBefore = processorSeconds();
        const auto wallBefore = Clock::now();
        auto deadline = wallBefore;
        for (int block = 0; block < blocks; ++block) {
            deadline += period;
            std::this_thread::sleep_until(deadline);
            const auto start = Clock::now();
            call();
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        const double cpu = processorSeconds() - cpuBefore;
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_s"] = cpu / wall * 1e3;
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2] * 1e6;
    state.counters["p99_us"] = times[times.size() * 99 / 100] * 1e6;
}

template <Peer peer>
void blocks(benchmark::State& state)
{
    const auto items = static_cast<uint32_t>(state.range(0));
    const auto threads = static_cast<uint32_t>(state.range(1));
    Work work;
    if constexpr (peer == Peer::ours) {
        ThreadPool pool("bench", threads, Thread::ThreadPriority::Normal);
        Semaphore completion(0);
        ThreadPool::ParallelFor<Work, &Work::process> task(&work, &completion);
        paced(state, [&] { task.execute(pool, items); });
    } else {
        tbb::task_arena arena(static_cast<int>(threads));
        arena.execute([&] { paced(state, [&] { tbbParallelFor<peer>(work, items); }); });
    }
    benchmark::DoNotOptimize(work.values.data());
}

void shapes(benchmark::internal::Benchmark* b)
{
    for (int threads : {4, 8}) {
        for (int items : {8, 64}) {
            b->Args({items, threads});
        }
    }
    b->ArgNames({"items", "threads"})->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void idleShapes(benchmark::internal::Benchmark* b)
{
    shapes(b);
    b->Iterations(300);
}

void blockShapes(benchmark::internal::Benchmark* b)
{
    shapes(b);
    b->Iterations(1)->Unit(benchmark::kSecond);
}

BENCHMARK(wakeToDone<Peer::ours, Pace::idle>)->Name("idle/ours")->Apply(idleShapes);
BENCHMARK(wakeToDone<Peer::tbbAuto, Pace::idle>)->Name("idle/tbb_parallel_for_auto")->Apply(idleShapes);
BENCHMARK(wakeToDone<Peer::tbbSimple, Pace::idle>)->Name("idle/tbb_parallel_for_simple")->Apply(idleShapes);
BENCHMARK(wakeToDone<Peer::tbbStatic, Pace::idle>)->Name("idle/tbb_parallel_for_static")->Apply(idleShapes);
BENCHMARK(wakeToDone<Peer::tbbTaskGroup, Pace::idle>)->Name("idle/tbb_task_group")->Apply(idleShapes);
BENCHMARK(wakeToDone<Peer::ours, Pace::busy>)->Name("busy/ours")->Apply(shapes);
BENCHMARK(wakeToDone<Peer::tbbAuto, Pace::busy>)->Name("busy/tbb_parallel_for_auto")->Apply(shapes);
BENCHMARK(wakeToDone<Peer::tbbSimple, Pace::busy>)->Name("busy/tbb_parallel_for_simple")->Apply(shapes);
BENCHMARK(wakeToDone<Peer::tbbStatic, Pace::busy>)->Name("busy/tbb_parallel_for_static")->Apply(shapes);
BENCHMARK(wakeToDone<Peer::tbbTaskGroup, Pace::busy>)->Name("busy/tbb_task_group")->Apply(shapes);
BENCHMARK(blocks<Peer::ours>)->Name("blocks/ours")->Apply(blockShapes);
BENCHMARK(blocks<Peer::tbbAuto>)->Name("blocks/tbb_parallel_for_auto")->Apply(blockShapes);
BENCHMARK(blocks<Peer::tbbSimple>)->Name("blocks/tbb_parallel_for_simple")->Apply(blockShapes);
BENCHMARK(blocks<Peer::tbbStatic>)->Name("blocks/tbb_parallel_for_static")->Apply(blockShapes);

} // namespace

BENCHMARK_MAIN();
