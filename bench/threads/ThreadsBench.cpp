// Costs of the real-time plumbing: the lock-free queue under contention, the
// ordered allocators, the block pool, and the time from handing a ParallelFor
// to the workers until every item is done.

#include "base/core/BlockPool.h"
#include "base/core/ConcurrentQueue.h"
#include "base/core/SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator.h"
#include "base/core/SingleProducerSingleConsumerOrderedMemoryAllocator.h"
#include "base/core/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>

namespace {

using namespace base::core;

ConcurrentQueue& sharedQueue()
{
    static ConcurrentQueue queue("bench", 1 << 16);
    return queue;
}

// Each thread pushes a pointer and pops one: contended push/pop pairs.
void BM_QueuePushPop(benchmark::State& state)
{
    ConcurrentQueue& queue = sharedQueue();
    void* token = reinterpret_cast<void*>(uintptr_t(state.thread_index() + 1));
    for (auto _ : state) {
        queue.push(token);
        void* out;
        while (!queue.tryPop(out)) {
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueuePushPop)->ThreadRange(1, 8)->UseRealTime();

void BM_BlockPoolAllocateFree(benchmark::State& state)
{
    static BlockPool pool("bench pool", 64, 16384);
    for (auto _ : state) {
        void* block = pool.allocate();
        benchmark::DoNotOptimize(block);
        pool.free(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockPoolAllocateFree)->ThreadRange(1, 8)->UseRealTime();

// A batch of messages allocated, then freed in order (what one block's worth
// of model-to-audio messages does).
void BM_FixedOrderedAllocateFree(benchmark::State& state)
{
    SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator allocator(48, 16384, 8);
    const int batch = static_cast<int>(state.range(0));
    std::array<void*, 256> blocks;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            blocks[i] = allocator.allocate();
        }
        benchmark::ClobberMemory();
        for (int i = 0; i < batch; ++i) {
            allocator.free(blocks[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_FixedOrderedAllocateFree)->Arg(1)->Arg(64)->Arg(256);

void BM_VariableOrderedAllocateFree(benchmark::State& state)
{
    SingleProducerSingleConsumerOrderedMemoryAllocator allocator(8, 16384, 8);
    const int batch = static_cast<int>(state.range(0));
    std::array<void*, 256> blocks;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            blocks[i] = allocator.allocate(static_cast<uint32_t>(1 + (i & 7)));
        }
        benchmark::ClobberMemory();
        for (int i = 0; i < batch; ++i) {
            allocator.free(blocks[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_VariableOrderedAllocateFree)->Arg(1)->Arg(64)->Arg(256);

// Producer and consumer on two threads, handing blocks over a queue.
void BM_FixedOrderedTwoThreads(benchmark::State& state)
{
    static SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator* allocator;
    static ConcurrentQueue* mailbox;
    if (state.thread_index() == 0) {
        allocator = new SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator(48, 16384, 8);
        mailbox = new ConcurrentQueue("mailbox", 4096); // bounds the blocks in flight below the chunk's 16384
    }
    // Setup before the first iteration is synchronised by the framework.
    for (auto _ : state) {
        if (state.thread_index() == 0) {
            void* block = allocator->allocate();
            while (!mailbox->tryPush(block)) {
            }
        } else {
            void* block;
            while (!mailbox->tryPop(block)) {
            }
            allocator->free(block);
        }
    }
    if (state.thread_index() == 0) {
        state.SetItemsProcessed(state.iterations());
    }
}
BENCHMARK(BM_FixedOrderedTwoThreads)->Threads(2)->UseRealTime()->Iterations(2000000);

struct Work {
    std::array<float, 64> values{};
    void process(uint32_t index) { values[index] = values[index] * 0.5f + 1.0f; }
};

// Wake-to-done: hand a ParallelFor to the pool's workers and wait until
// every item has run.
void BM_ParallelForLatency(benchmark::State& state)
{
    const uint32_t items = static_cast<uint32_t>(state.range(0));
    const uint32_t workers = static_cast<uint32_t>(state.range(1));
    ThreadPool pool("bench", workers, Thread::ThreadPriority::Normal);
    Work work;
    Semaphore completion(0);
    ThreadPool::ParallelFor<Work, &Work::process> task(&work, &completion);
    for (auto _ : state) {
        task.execute(pool, items);
    }
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_ParallelForLatency)->Args({8, 4})->Args({64, 4})->Args({8, 8})->Args({64, 8})->UseRealTime();

} // namespace

BENCHMARK_MAIN();
