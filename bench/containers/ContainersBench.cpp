// A rack of nested chains against peers running the same chains.
//
// The rack: 8, 32 or 128 nested chains of four gain devices each, fed an
// audible stereo ramp, one 64-frame block per iteration. Ours: the parallel
// container on the engine's "audio" pool of 1, 4 and 8 workers (the audio
// thread takes chains too), summing in chain order. Peers on the same chain
// nodes: a plain loop, TBB's task_group with one task per chain, and TBB's
// parallel_for over the chains, each in a task arena of the same
// concurrency, each summing in chain order afterwards. The fork/join pair
// runs one parallel section of empty items, as many as workers.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "device/DeviceChainTestSupport.h"
#include "base/core/Semaphore.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "base/core/ThreadPool.h"
#include "support/TestEngine.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/device/ParallelNestedDeviceChainContainerNode.h"

namespace {

using namespace tmo::core;

constexpr uint32_t FRAMES = 64;
constexpr int DEVICES = 4;

struct Rack {
    Rack(int chainCount, uint32_t workers) : engine(48000, FRAMES)
    {
        engine.audioPool = std::make_unique<base::core::ThreadPool>(base::core::String("audio"), workers,
                                                                    base::core::Thread::ThreadPriority::Normal);
        context.chunkLength = FRAMES;
        context.sampleRate = 48000;
        container.build();
        container.connectInport(0, &audio);
        container.activate();
        for (int c = 0; c < chainCount; ++c) {
            auto* embedded = new DeviceChainNode(nullptr);
            embedded->build();
            NestedDeviceChainNode::Setup setup;
            setup.hasDedicatedNoteInput = true;
            auto* chain = new NestedDeviceChainNode(nullptr, setup, embedded);
            chain->build();
            for (int d = 0; d < DEVICES; ++d) {
                DeviceNode::Setup device;
                device.contentsNode = new test::GainContents(0.9f);
                devices.push_back(std::make_unique<DeviceNode>(nullptr, device));
                devices.back()->build();
                test::setEnabledEvents(*devices.back(), true);
                embedded->addChildNode(DeviceChainNode::DEVICE_KIND, devices.back().get(), std::size_t(d));
            }
            container.addChildNode(0, chain, std::size_t(c));
        }
        container.setParent(nullptr);
        test::writeRamp(audio, 0, FRAMES);
        // One block wakes every chain; the peers then call them as they are.
        container.processFunc.call(&context);
        for (std::size_t c = 0; c < container.getChainCount(); ++c) {
            chains.push_back(container.getChain(c));
        }
    }
    ~Rack() { container.deactivate(); }

    void sumInOrder()
    {
        engine::AudioBuffer& out = *sum.getBuffer();
        out.setSilent();
        for (NestedDeviceChainNode* chain : chains) {
            out.add(*chain->outputAudio(), FRAMES);
        }
    }

    engine::test::TestEngine engine;
    engine::Context context;
    engine::AudioOutport audio{FRAMES, 2};
    engine::AudioOutport sum{FRAMES, 2};
    std::vector<std::unique_ptr<DeviceNode>> devices;
    ParallelNestedDeviceChainContainerNode container{nullptr, false};
    std::vector<NestedDeviceChainNode*> chains;
};

void BM_Container(benchmark::State& state)
{
    Rack rack(int(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) {
        rack.container.processFunc.call(&rack.context);
        benchmark::DoNotOptimize(rack.container.getOutput()->getBuffer()->samples()[0]);
    }
}
BENCHMARK(BM_Container)->ArgsProduct({{8, 32, 128}, {1, 4, 8}})->UseRealTime();

void BM_PlainLoop(benchmark::State& state)
{
    Rack rack(int(state.range(0)), 1);
    for (auto _ : state) {
        for (NestedDeviceChainNode* chain : rack.chains) {
            chain->processFunc.call(&rack.context);
        }
        rack.sumInOrder();
        benchmark::DoNotOptimize(rack.sum.getBuffer()->samples()[0]);
    }
}
BENCHMARK(BM_PlainLoop)->Arg(8)->Arg(32)->Arg(128)->UseRealTime();

void BM_TbbTaskGroup(benchmark::State& state)
{
    Rack rack(int(state.range(0)), 1);
    tbb::task_arena arena{int(state.range(1))};
    for (auto _ : state) {
        arena.execute([&] {
            tbb::task_group group;
            for (NestedDeviceChainNode* chain : rack.chains) {
                group.run([chain, &rack] { chain->processFunc.call(&rack.context); });
            }
            group.wait();
        });
        rack.sumInOrder();
        benchmark::DoNotOptimize(rack.sum.getBuffer()->samples()[0]);
    }
}
BENCHMARK(BM_TbbTaskGroup)->ArgsProduct({{8, 32, 128}, {1, 4, 8}})->UseRealTime();

void BM_TbbParallelFor(benchmark::State& state)
{
    Rack rack(int(state.range(0)), 1);
    tbb::task_arena arena{int(state.range(1))};
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(std::size_t(0), rack.chains.size(),
                              [&rack](std::size_t c) { rack.chains[c]->processFunc.call(&rack.context); });
        });
        rack.sumInOrder();
        benchmark::DoNotOptimize(rack.sum.getBuffer()->samples()[0]);
    }
}
BENCHMARK(BM_TbbParallelFor)->ArgsProduct({{8, 32, 128}, {1, 4, 8}})->UseRealTime();

// Fork/join of one section of `workers` empty items.
struct EmptyItems {
    void run(uint32_t) { done.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<uint32_t> done{0};
};

void BM_ForkJoinOurs(benchmark::State& state)
{
    const auto workers = uint32_t(state.range(0));
    base::core::ThreadPool pool(base::core::String("audio"), workers, base::core::Thread::ThreadPriority::Normal);
    base::core::Semaphore completion{0};
    EmptyItems items;
    base::core::ThreadPool::ParallelFor<EmptyItems, &EmptyItems::run> section(&items, &completion);
    for (auto _ : state) {
        section.execute(pool, workers);
    }
}
BENCHMARK(BM_ForkJoinOurs)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

void BM_ForkJoinTbb(benchmark::State& state)
{
    const auto workers = std::size_t(state.range(0));
    tbb::task_arena arena{int(workers)};
    EmptyItems items;
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(std::size_t(0), workers, [&items](std::size_t i) { items.run(uint32_t(i)); },
                              tbb::simple_partitioner());
        });
    }
}
BENCHMARK(BM_ForkJoinTbb)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
