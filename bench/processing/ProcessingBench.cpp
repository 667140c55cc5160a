// Per-block costs of the processing core, each beside its peer on the same work:
//  - a chain of 1, 16 or 256 trivial processors per 64-frame block, called through their published records
//    (one indirect member call each) and through a virtual process call of the same objects (no Debian
//    library runs processors this way; the virtual call is the usual design it replaces);
//  - 64 events appended to an event buffer and cleared, against 64 glibc malloc/free pairs of the same size;
//  - an argument record taken from its pool and given back, against glibc malloc/free of 272 bytes.
// Report ns per processor, per event, per record; compare ratios, since the machine is shared.

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace engine;

// The work of one processor per block: one multiply-add over a 64-frame mono block of its own.
class Trivial : public DynamicPortsProcessor {
public:
    Trivial(const PortLayout* layout, const ProcessorCreationArgument* argument) { configurePorts(layout, argument); }
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        return ProcessableAndProcessFunc::of(this, &Trivial::process);
    }
    void process(const Context* context) {
        for (std::uint32_t i = 0; i < context->chunkLength; ++i)
            state[i] = state[i] * 0.5f + 1.0f;
    }
    virtual void processVirtual(const Context* context) {
        for (std::uint32_t i = 0; i < context->chunkLength; ++i)
            state[i] = state[i] * 0.5f + 1.0f;
    }
    alignas(32) float state[64] = {};
};

// A second class, so that the virtual call site sees more than one target, as a graph does.
class TrivialOther : public Trivial {
public:
    using Trivial::Trivial;
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        return ProcessableAndProcessFunc::of(this, &TrivialOther::processOther);
    }
    void processOther(const Context* context) {
        for (std::uint32_t i = 0; i < context->chunkLength; ++i)
            state[i] = state[i] * 0.25f + 1.0f;
    }
    void processVirtual(const Context* context) override {
        for (std::uint32_t i = 0; i < context->chunkLength; ++i)
            state[i] = state[i] * 0.25f + 1.0f;
    }
};

struct Chain {
    std::vector<std::unique_ptr<Trivial>> processors;
    Context context;

    explicit Chain(std::size_t length) {
        PortLayout layout;
        context.chunkLength = 64;
        for (std::size_t i = 0; i < length; ++i) {
            Trivial* p = i % 2 ? ProcessorCreatorSingleton<TrivialOther>::getInstance()->create(&layout, nullptr)
                               : ProcessorCreatorSingleton<Trivial>::getInstance()->create(&layout, nullptr);
            p->setParent(nullptr);
            processors.emplace_back(p);
        }
    }
};

void perProcessor(benchmark::State& state, std::size_t length) {
    state.counters["ns_per_processor"] =
        benchmark::Counter(double(state.iterations()) * double(length),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChainThroughRecords(benchmark::State& state) {
    Chain chain(std::size_t(state.range(0)));
    for (auto _ : state) {
        for (const auto& p : chain.processors)
            p->processFunc.call(&chain.context);
        benchmark::ClobberMemory();
    }
    perProcessor(state, chain.processors.size());
}

void BM_ChainThroughVirtualCall(benchmark::State& state) {
    Chain chain(std::size_t(state.range(0)));
    for (auto _ : state) {
        for (const auto& p : chain.processors)
            p->processVirtual(&chain.context);
        benchmark::ClobberMemory();
    }
    perProcessor(state, chain.processors.size());
}

void BM_EventAppend(benchmark::State& state) {
    std::unique_ptr<EventBufferBase> events(EventBufferBase::create(11, 64));
    for (auto _ : state) {
        events->clear();
        for (int i = 0; i < 64; ++i)
            events->append(MidiEvent{i << 8, 0x90u});
        benchmark::DoNotOptimize(events->data);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_event"] =
        benchmark::Counter(double(state.iterations()) * 64, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EventMalloc(benchmark::State& state) {
    void* blocks[64];
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            blocks[i] = std::malloc(sizeof(MidiEvent));
            benchmark::DoNotOptimize(blocks[i]);
            *static_cast<MidiEvent*>(blocks[i]) = MidiEvent{i << 8, 0x90u};
        }
        for (int i = 0; i < 64; ++i)
            std::free(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_event"] =
        benchmark::Counter(double(state.iterations()) * 64, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Record>
void BM_RecordTakeGive(benchmark::State& state) {
    for (auto _ : state) {
        auto* record = new Record();
        record->addInt(1);
        benchmark::DoNotOptimize(record);
        delete record;
    }
}

void BM_RecordMalloc(benchmark::State& state) {
    for (auto _ : state) {
        void* block = std::malloc(sizeof(Arguments));
        benchmark::DoNotOptimize(block);
        static_cast<int*>(block)[0] = 1;
        std::free(block);
    }
}

#define PROCESSING_BENCH(f) BENCHMARK(f)->Repetitions(12)->ComputeStatistics("min", [](const std::vector<double>& v) { \
        return *std::min_element(v.begin(), v.end()); })->DisplayAggregatesOnly(true)

PROCESSING_BENCH(BM_ChainThroughRecords)->Arg(1)->Arg(16)->Arg(256);
PROCESSING_BENCH(BM_ChainThroughVirtualCall)->Arg(1)->Arg(16)->Arg(256);
PROCESSING_BENCH(BM_EventAppend);
PROCESSING_BENCH(BM_EventMalloc);
PROCESSING_BENCH(BM_RecordTakeGive<ArgumentsToObject>);
PROCESSING_BENCH(BM_RecordTakeGive<ArgumentsToNode>);
PROCESSING_BENCH(BM_RecordMalloc);

} // namespace

BENCHMARK_MAIN();
