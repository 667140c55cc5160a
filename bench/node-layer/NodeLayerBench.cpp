// The node layer against peer libraries doing the same work in one program.
//
// Records: one thread queues N messages to a node, commits and applies them
// (the model and audio sides back to back, so the figure is the records' own
// cost), against pushing N equal records through boost's and
// readerwriterqueue's single-producer queues and dispatching each.
// Return ring: four threads send messages to one object while the tick
// drains them, against concurrentqueue with the same dispatch.
// Graph: a chunk of 100 or 1,000 tiny components with dependencies, run by
// the container's executor on four workers, by TBB's task group and in
// order.
// Domains: decibel to linear and linear to decibel on the vector kernels,
// against std::exp/std::log loops and SLEEF's four-lane functions.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>
#include <concurrentqueue/concurrentqueue.h>
#include <readerwriterqueue/readerwriterqueue.h>
#include <sleef.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "base/core/ThreadPool.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/collaboration/DocumentState.h"
#include "tmo/engine/NodeChildContainer.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/core/ValueDomain.h"

namespace {

using base::core::SmartPtr;
using namespace tmo::core;

// Builds and registers the model on the first call; later calls do nothing, as a static local is
// initialised once. The static pointer keeps the model alive until the program ends. The
// benchmarks here call it before they create a DocumentState or Receiver.
void registerModel()
{
    static SmartPtr<modrix::core::Model> model = [] {
        SmartPtr<modrix::core::Model> made(new modrix::core::Model());
        quonta::schema::registerSchemaModules(*made);
        return made;
    }();
}

// ---- records to the audio thread ----

class CountingNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
    // The node is never wired to others, so it offers no outport.
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    // Adding the id is about the least a handler can do while still having a result, so the time
    // measured is mostly that of the delivery. With 16 messages each iteration adds 0 + 1 + ... +
    // 15 = 120.
    void processMessage(engine::uint id, const engine::Arguments*) override { sum += id; }
    uint64_t sum = 0;
};

// One iteration takes a batch all the way: queue, commit, apply. Batches of 1, 16 and 256 show how
// the cost per message falls as the single commit and apply are shared by more messages.
void BM_NodeManagerRecords(benchmark::State& state)
{
    registerModel();
    const auto count = uint32_t(state.range(0));
    NodeManager manager;
    SmartPtr<DocumentState> object(new DocumentState());
    CountingNode node(object.get());
    for (auto _ : state) {
        for (uint32_t i = 0; i < count; ++i) {
            manager.queueMessageToNode(&node, i, nullptr);
        }
        // Order matters: messages are first queued, then committed as one batch, and only then
        // applied.
        manager.commitPendingMessages();
        manager.applyPendingMessageBatches();
    }
    benchmark::DoNotOptimize(node.sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_NodeManagerRecords)->Arg(1)->Arg(16)->Arg(256);

// Carries the same three values that queueMessageToNode takes, so that the queues move an equal
// load.
struct PlainRecord {
    EngineObjectNode* node;
    uint32_t id;
    const engine::Arguments* arguments;
};

// The loop shared by the single-producer queues. push stores one record; popAll gets a dispatch
// function and must empty the queue with it, or records would pile up from one iteration to the
// next. Both run on this one thread.
template <class Push, class PopAll>
void runQueue(benchmark::State& state, Push push, PopAll popAll)
{
    registerModel();
    const auto count = uint32_t(state.range(0));
    SmartPtr<DocumentState> object(new DocumentState());
    CountingNode node(object.get());
    for (auto _ : state) {
        for (uint32_t i = 0; i < count; ++i) {
            push(PlainRecord{&node, i, nullptr});
        }
        // Calls through the base class pointer, so the handler is reached by a virtual call.
        popAll([](const PlainRecord& record) { record.node->processMessage(record.id, record.arguments); });
    }
    benchmark::DoNotOptimize(node.sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_BoostSpscRecords(benchmark::State& state)
{
    // 65536 places against at most 256 records between two drains: the queue never fills, so
    // push's result need not be looked at.
    boost::lockfree::spsc_queue<PlainRecord, boost::lockfree::capacity<65536>> queue;
    runQueue(
        state, [&](const PlainRecord& record) { queue.push(record); },
        [&](auto dispatch) { queue.consume_all(dispatch); });
}
BENCHMARK(BM_BoostSpscRecords)->Arg(1)->Arg(16)->Arg(256);

void BM_ReaderWriterQueueRecords(benchmark::State& state)
{
    moodycamel::ReaderWriterQueue<PlainRecord> queue(65536);
    runQueue(
        state, [&](const PlainRecord& record) { queue.try_enqueue(record); },
        [&](auto dispatch) {
            PlainRecord record;
            while (queue.try_dequeue(record)) {
                dispatch(record);
            }
        });
}
BENCHMARK(BM_ReaderWriterQueueRecords)->Arg(1)->Arg(16)->Arg(256);

// ---- messages back from four threads ----

constexpr uint32_t PER_PRODUCER = 20000;

// The sum is a plain integer, so messages must be handled on one thread at a time. It is also
// independent of the order in which the producers' messages arrive.
class Receiver : public DocumentState {
public:
    void handleNodeMessage(uint32_t id, engine::ArgumentsToObject*) override { sum += id; }
    uint64_t sum = 0;
};

// Four threads send 20000 messages each, 80000 per iteration, while this thread drains. Starting
// and joining the threads is part of the time, here and in the concurrentqueue benchmark alike.
void BM_ReturnRingFourProducers(benchmark::State& state)
{
    registerModel();
    NodeManager manager;
    SmartPtr<Receiver> receiver(new Receiver());
    for (auto _ : state) {
        std::atomic<int> running{4};
        std::vector<std::thread> producers;
        for (uint32_t p = 0; p < 4; ++p) {
            producers.emplace_back([&] {
                for (uint32_t i = 0; i < PER_PRODUCER; ++i) {
                    manager.sendMessageToComponent(receiver.get(), i, nullptr);
                }
                // Comes after the thread's last send, so once the count reaches 0 there is nothing
                // more to be sent.
                running.fetch_sub(1);
            });
        }
        while (running.load() > 0) {
            manager.processNodeToComponentQueue();
        }
        for (std::thread& producer : producers) {
            producer.join();
        }
        // A last drain is needed: a producer may send and then count down after the loop's last
        // pass over the queue but before its test. After the joins this call picks up what was
        // left.
        manager.processNodeToComponentQueue();
    }
    benchmark::DoNotOptimize(receiver->sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * 4 * PER_PRODUCER);
}
// Wall-clock time, because most of the work happens on other threads and this thread's CPU time
// would leave it out.
BENCHMARK(BM_ReturnRingFourProducers)->UseRealTime()->Unit(benchmark::kMillisecond);

struct ReturnRecord {
    EngineObject* object;
    uint32_t id;
    engine::ArgumentsToObject* arguments;
};

void BM_ConcurrentQueueFourProducers(benchmark::State& state)
{
    registerModel();
    SmartPtr<Receiver> receiver(new Receiver());
    // The size is only a starting capacity: enqueue allocates more if the drain falls behind,
    // which can happen as an iteration sends 80000 records.
    moodycamel::ConcurrentQueue<ReturnRecord> queue(65536);
    // Takes up to 256 records at a time and stops when a call returns none. It runs on the
    // benchmark's thread alone, as the receiver's plain sum requires.
    auto drain = [&] {
        ReturnRecord records[256];
        while (std::size_t n = queue.try_dequeue_bulk(records, 256)) {
            for (std::size_t i = 0; i < n; ++i) {
                records[i].object->handleNodeMessage(records[i].id, records[i].arguments);
            }
        }
    };
    for (auto _ : state) {
        std::atomic<int> running{4};
        std::vector<std::thread> producers;
        for (uint32_t p = 0; p < 4; ++p) {
            producers.emplace_back([&] {
                for (uint32_t i = 0; i < PER_PRODUCER; ++i) {
                    queue.enqueue(ReturnRecord{receiver.get(), i, nullptr});
                }
                running.fetch_sub(1);
            });
        }
        while (running.load() > 0) {
            drain();
        }
        for (std::thread& producer : producers) {
            producer.join();
        }
        // Needed for the same reason as in the ring benchmark: records may have come in after the
        // last pass of the loop.
        drain();
    }
    benchmark::DoNotOptimize(receiver->sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * 4 * PER_PRODUCER);
}
BENCHMARK(BM_ConcurrentQueueFourProducers)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- a graph of tiny components per chunk ----

constexpr int LANES = 8;

// 64 frames of multiply-add on its own buffer.
struct TinyWork {
    alignas(32) float samples[64] = {};
    void run()
    {
        for (float& sample : samples) {
            // The value moves from 0 towards 1 and stays there (0.001, then 0.001999, and so on),
            // so however long the benchmark runs, the samples neither overflow nor sink into
            // denormals.
            sample = sample * 0.999f + 0.001f;
        }
    }
};

// Component i waits for i - LANES and, off the first lane, i - LANES - 1:
// parallel lanes that join their neighbours.
std::vector<std::vector<int>> graph(int count)
{
    std::vector<std::vector<int>> dependencies{std::size_t(count)};
    // The first 8 components wait for nothing and can start together. Component 8 waits for 0
    // alone, component 9 for 1 and 0. A dependency always has a lower index, so running by index
    // is a valid order.
    for (int i = LANES; i < count; ++i) {
        dependencies[std::size_t(i)].push_back(i - LANES);
        if (i % LANES != 0) {
            dependencies[std::size_t(i)].push_back(i - LANES - 1);
        }
    }
    return dependencies;
}

// A node whose process function does one TinyWork and which reports its dependencies to the
// container.
class TinyComponent : public ComponentNode {
public:
    explicit TinyComponent(EngineObject* object) : ComponentNode(object) {}
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &TinyComponent::process);
    }
    void process(const engine::Context*) { work.run(); }
    // Hands out a pointer into the node's own vector, which stays valid only until that vector is
    // changed; the list must therefore be complete before the container uses it.
    ComponentNode* const* getDependencies(int32_t& count) const override
    {
        count = int32_t(dependencies.size());
        return dependencies.data();
    }
    TinyWork work;
    // Not owned: runContainer holds the components and keeps them alive.
    std::vector<ComponentNode*> dependencies;
};

// A container with a single list of children at index 0; another index gives null. The children
// are not owned by it here, so they have to be cleared before they are destroyed.
class Container : public ComponentNodeWithChildren {
public:
    explicit Container(EngineObject* object) : ComponentNodeWithChildren(object, parallelContainer) {}
    NodeChildContainerBase* getChildContainer(uint32_t index) override { return index == 0 ? &children : nullptr; }

protected:
    void doAddChildNode(uint32_t, EngineObjectNode* child, std::size_t index) override
    {
        children.insert(child, index);
    }
    void doRemoveChildNode(uint32_t, EngineObjectNode* child, std::size_t index) override
    {
        children.remove(child, index);
    }
    void doClearChildNodes(uint32_t) override { children.clear(); }
    SharedNodeChildContainer<ComponentNode> children;
};

class WorkerEngine : public engine::Engine {
public:
    // The pool of four workers is made in both modes; only the flag tells the parallel run from
    // the in-order one.
    explicit WorkerEngine(bool parallel)
    {
        audioPool = std::make_unique<base::core::ThreadPool>(base::core::String("bench workers"), 4,
                                                             base::core::Thread::ThreadPriority::Normal);
        parallelProcessing = parallel;
    }
    // The rest of the interface is filled with empty bodies, as the benchmark has no document,
    // transport or overload handling.
    void tickDocument() override {}
    int64_t getTransportPosition() override { return 0; }
    void reportOverload() override {}
};

// Builds the graph as child nodes once and then times the container's process function, with the
// engine's flag deciding between workers and in-order running.
void runContainer(benchmark::State& state, bool parallel)
{
    registerModel();
    const int count = int(state.range(0));
    WorkerEngine engine(parallel);
    SmartPtr<DocumentState> object(new DocumentState());
    Container container(object.get());
    container.build();
    container.updateProcessFunc();
    std::vector<std::unique_ptr<TinyComponent>> components;
    const auto dependencies = graph(count);
    for (int i = 0; i < count; ++i) {
        components.push_back(std::make_unique<TinyComponent>(object.get()));
        for (int d : dependencies[std::size_t(i)]) {
            // The node pointed to exists already, because a dependency has a lower index. The list
            // is filled before addChildNode, so the container never sees it half done.
            components.back()->dependencies.push_back(components[std::size_t(d)].get());
        }
        container.addChildNode(0, components.back().get(), std::size_t(i));
    }
    engine::Context context{};
    for (auto _ : state) {
        container.processFunc.call(&context);
    }
    // The components are declared after the container and so are destroyed first; without this the
    // container would be left with pointers to dead nodes.
    container.clearChildNodes(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_ContainerExecutorFourWorkers(benchmark::State& state) { runContainer(state, true); }
BENCHMARK(BM_ContainerExecutorFourWorkers)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ContainerInOrder(benchmark::State& state) { runContainer(state, false); }
BENCHMARK(BM_ContainerInOrder)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Runs the same graph and the same work as runContainer, with a countdown per component: whoever
// finishes the last dependency starts the component.
void BM_TbbTaskGroupFourThreads(benchmark::State& state)
{
    const int count = int(state.range(0));
    const auto dependencies = graph(count);
    std::vector<std::vector<int>> dependents{std::size_t(count)};
    for (int i = 0; i < count; ++i) {
        for (int d : dependencies[std::size_t(i)]) {
            // Turns the graph round, from what a component waits for to what waits for it:
            // component 0 gets 8 and 9, component 7 only 15.
            dependents[std::size_t(d)].push_back(i);
        }
    }
    std::vector<TinyWork> work{std::size_t(count)};
    // An array and not a vector of atomics sized by count, since atomics can be neither copied nor
    // moved. The values are set at the start of each iteration.
    std::unique_ptr<std::atomic<int>[]> remaining(new std::atomic<int>[std::size_t(count)]);
    // The caller waits and works, as the executor's caller waits: four
    // threads in all do the work in both.
    tbb::task_arena arena(4);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            // The countdowns were used up by the previous iteration and must be refilled before a
            // task starts. Relaxed is enough, as no task is running yet and handing tasks to the
            // group orders these stores before them.
            remaining[std::size_t(i)].store(int(dependencies[std::size_t(i)].size()), std::memory_order_relaxed);
        }
        arena.execute([&] {
            tbb::task_group group;
            std::function<void(int)> run = [&](int i) {
                work[std::size_t(i)].run();
                for (int next : dependents[std::size_t(i)]) {
                    // fetch_sub returns the value before the subtraction, so exactly one finisher
                    // sees 1 and the component starts once. Acquire and release make the work of
                    // all its dependencies visible to it.
                    if (remaining[std::size_t(next)].fetch_sub(1, std::memory_order_acq_rel) == 1) {
                        group.run([&run, next] { run(next); });
                    }
                }
            };
            // Starts the components that wait for nothing, the first 8; the rest follow from the
            // countdowns.
            for (int i = 0; i < count; ++i) {
                if (dependencies[std::size_t(i)].empty()) {
                    group.run([&run, i] { run(i); });
                }
            }
            // Must come before the scope ends: the tasks hold references to run, and tasks may
            // still add others to the group.
            group.wait();
        });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_TbbTaskGroupFourThreads)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- value domains ----

using Buffer = std::unique_ptr<engine::AudioBuffer, engine::AudioBufferDeleter>;

// Makes a one-channel buffer with the values from + step * i. Each is computed from its index, so
// rounding errors do not add up along the ramp.
Buffer monoRamp(uint32_t frames, float from, float step)
{
    Buffer buffer(engine::AudioBuffer::create(frames, 1));
    buffer->layout = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        buffer->samples()[i] = from + step * float(i);
    }
    return buffer;
}

constexpr float DECIBEL_TO_LN = 0.11512925464970229f; // ln(10) / 20
constexpr float LN_TO_DECIBEL = 8.685889638065035f;   // 20 / ln(10)

// Converts a ramp of `frames` values from `from` in steps of `step` with `convert` (destination samples,
// source samples, frames) once per iteration.
template <class Convert>
void runConversion(benchmark::State& state, float from, float step, Convert convert)
{
    const auto frames = uint32_t(state.range(0));
    Buffer source = monoRamp(frames, from, step);
    // A step of zero gives a buffer of zeros; source and destination are separate, so every
    // iteration converts the same untouched ramp.
    Buffer destination = monoRamp(frames, 0.0f, 0.0f);
    for (auto _ : state) {
        convert(*destination, *source, frames);
        benchmark::DoNotOptimize(destination->samples());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

// Converts decibels from -60 upwards in steps of 0.05, to -56.85 for 64 frames and -8.85 for 1024.
// peer selects the code: 0 the domain conversion, 1 the std::exp loop, anything else SLEEF. The
// choice is made once per block, outside the sample loops.
void decibelsToLinear(benchmark::State& state, int peer)
{
    runConversion(state, -60.0f, 0.05f, [peer](engine::AudioBuffer& out, const engine::AudioBuffer& in, uint32_t n) {
        const float* x = in.samples();
        float* y = out.samples();
        if (peer == 0) {
            convertValueDomain(decibelDomain, linearDomain, out, in, n, 48000.0f);
        } else if (peer == 1) {
            for (uint32_t i = 0; i < n; ++i) {
                // For -20 dB the exponent is about -2.303 and the result 0.1.
                y[i] = std::exp(x[i] * DECIBEL_TO_LN);
            }
        } else {
            const __m128 scale = _mm_set1_ps(DECIBEL_TO_LN);
            // Four samples at a time without a loop for a remainder, so n must be a multiple of 4,
            // as 64 and 1024 are. The loads and stores are the unaligned kind and ask nothing of
            // the buffers' alignment.
            for (uint32_t i = 0; i < n; i += 4) {
                _mm_storeu_ps(y + i, Sleef_expf4_u10sse4(_mm_mul_ps(_mm_loadu_ps(x + i), scale)));
            }
        }
    });
}

void linearToDecibels(benchmark::State& state, int peer)
{
    runConversion(state, 0.001f, 0.001f, [peer](engine::AudioBuffer& out, const engine::AudioBuffer& in, uint32_t n) {
        const float* x = in.samples();
        float* y = out.samples();
        if (peer == 0) {
            convertValueDomain(linearDomain, decibelDomain, out, in, n, 48000.0f);
        } else if (peer == 1) {
            for (uint32_t i = 0; i < n; ++i) {
                // The floor keeps the logarithm of zero from giving minus infinity: 1e-15 comes
                // out as -300 dB. This ramp never goes that low, so here the floor costs time but
                // does not change a value. An input of 0.5 gives about -6.02 dB.
                y[i] = std::log(std::max(x[i], 1e-15f)) * LN_TO_DECIBEL;
            }
        } else {
            const __m128 scale = _mm_set1_ps(LN_TO_DECIBEL);
            // The same floor as in the std::log loop, so that both do equal work.
            const __m128 floor = _mm_set1_ps(1e-15f);
            for (uint32_t i = 0; i < n; i += 4) {
                const __m128 v = _mm_max_ps(_mm_loadu_ps(x + i), floor);
                _mm_storeu_ps(y + i, _mm_mul_ps(Sleef_logf4_u10sse4(v), scale));
            }
        }
    });
}

// The last argument is the peer number and must fit the name before it, which is what the report
// shows.
BENCHMARK_CAPTURE(decibelsToLinear, Domain, 0)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(decibelsToLinear, StdExp, 1)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(decibelsToLinear, Sleef, 2)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(linearToDecibels, Domain, 0)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(linearToDecibels, StdLog, 1)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(linearToDecibels, Sleef, 2)->Arg(64)->Arg(1024);

} // namespace

BENCHMARK_MAIN();
