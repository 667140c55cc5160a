// The block loop's overhead per chunk (forced floating-point mode, hooks, context, MIDI wake-ups) for an empty
// root and for a root that calls a chain of 64 processors that do nothing, each against calling the same
// root record directly on the same context (no library runs this loop; the direct call is its floor).
// One 256-frame device block = one chunk. Report ns per chunk; compare the difference, the machine is shared.

#include "engine/core/Engine.h"
#include "engine/core/EngineNode.h"
#include "engine/core/Oversampling.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace engine;

class Nop : public Processable {
public:
    Outport* getOutport(uint) override { return nullptr; }
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        return ProcessableAndProcessFunc::of(this, &Nop::process);
    }
    void process(const Context* context) { benchmark::DoNotOptimize(context); }
};

class ChainRoot : public EngineNode {
public:
    explicit ChainRoot(std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            processors.emplace_back(new Nop());
            processors.back()->setParent(nullptr);
        }
    }
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        return ProcessableAndProcessFunc::of(this, &ChainRoot::process);
    }
    void process(const Context* context) {
        for (auto& p : processors)
            p->processFunc.call(context);
    }
    std::vector<std::unique_ptr<Nop>> processors;
};

class BenchEngine : public Engine {
public:
    explicit BenchEngine(std::size_t chain) : Engine(nullptr) {
        _mm_setcsr(0x1F80);
        _externalBlockSize = _internalBlockSize = 256;
        _context->sampleRate = 48000;
        _context->inverseSampleRate = 1.0 / 48000;
        _context->oversampling = getOversamplingOneX();
        _context->oversamplingFactor = 1;
        auto* root = new ChainRoot(chain);
        _root = root;
        root->setParent(nullptr);
    }
    void tickDocument() override {}
    std::int64_t getTransportPosition() override { return 0; }
    void reportOverload() override {}
};

void perChunk(benchmark::State& state) {
    state.counters["ns_per_chunk"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineProcess(benchmark::State& state) {
    BenchEngine engine(std::size_t(state.range(0)));
    for (auto _ : state)
        engine.process(256, 0, 0, false);
    perChunk(state);
}

void directCall(benchmark::State& state) {
    BenchEngine engine(std::size_t(state.range(0)));
    for (auto _ : state)
        engine._root->processFunc.call(engine._context);
    perChunk(state);
}

BENCHMARK(engineProcess)->Arg(0)->Arg(64)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(directCall)->Arg(0)->Arg(64)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
