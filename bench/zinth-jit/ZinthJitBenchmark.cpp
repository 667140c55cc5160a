// Compile time of three IR sizes in both compile contexts against clang-13 -O3
// -c on the same .ll file (clang's start-up measured on an empty file beside
// it), and the JIT-compiled process function against the same IR compiled by
// clang-13 into a shared object loaded with dlopen, on the same buffers.
//
// The IR: a process function that runs a chain of K multiply-adds over 256
// frames; K = 8, 128 and 1024. clang ignores its fast-math and contraction
// switches for IR input, and LLVM 13's instruction selection takes the four
// fast-math target options from each function's attributes, so the IR itself
// carries what the optimising context asks for: the fast-math function
// attributes and contraction (the context fuses every multiply-add). Both
// sides then compile the same arithmetic (the shared object also takes the
// context's large code model); the shared-object benchmark checks that the two
// outputs are bit-identical before timing. Interleave the runs on a busy machine:
//   zinth-jit-bench --benchmark_filter=Process --benchmark_repetitions=10
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/Model.h"
#include "zinth/ComponentInterface.h"
#include "zinth/JitCompileContext.h"
#include "zinth/JitMemoryMapper.h"
#include "zinth/JitPool.h"
#include "zinth_cache/ZinthCacheModule.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

namespace {

using base::core::SmartPtr;
using base::core::String;

constexpr int kFrames = 256;

std::string chainIr(int k)
{
    std::string ir = R"(
define void @ctor(i8* %s, i8* %m) { ret void }
define void @dtor(i8* %s) { ret void }
define void @start(i8* %s, i32 %e) { ret void }
define void @stop(i8* %s) { ret void }
define i64 @size() { ret i64 32 }
define void @init(i8* %s, i8* %ev) { ret void }
define i32 @process(i8* %s, float** %in, i64 %inmask, float** %out, i64* %outmask, i8* %evin, i8* %evout) #0 {
entry:
  %ip = load float*, float** %in
  %op = load float*, float** %out
  br label %loop
loop:
  %i = phi i32 [0, %entry], [%n, %loop]
  %a = getelementptr float, float* %ip, i32 %i
  %v0 = load float, float* %a
)";
    for (int j = 0; j < k; ++j) {
        char line[160];
        std::snprintf(line, sizeof line, "  %%m%d = fmul contract float %%v%d, 0x%016llX\n  %%v%d = fadd contract float %%m%d, 0x%016llX\n", j,
                      j, 0x3FEFF00000000000ull + (static_cast<unsigned long long>(j % 64) << 32), j + 1, j,
                      0x3F50000000000000ull + (static_cast<unsigned long long>(j % 32) << 32));
        ir += line;
    }
    ir += "  %b = getelementptr float, float* %op, i32 %i\n  store float %v" + std::to_string(k) + R"(, float* %b
  %n = add i32 %i, 1
  %c = icmp slt i32 %n, 256
  br i1 %c, label %loop, label %done
done:
  ret i32 0
}
attributes #0 = { "unsafe-fp-math"="true" "no-infs-fp-math"="true" "no-nans-fp-math"="true" "no-signed-zeros-fp-math"="true" }
)";
    return ir;
}

struct Jit {
    Jit()
    {
        zinth::initializeLlvm();
        model = new modrix::core::Model();
        zinth_cache::ZinthCacheModule::ensureRegistered(*model);
        mapper = new zinth::JitMemoryMapper();
        contexts[0] = new zinth::JitCompileContext(false, mapper);
        contexts[1] = new zinth::JitCompileContext(true, mapper);
    }

    SmartPtr<zinth_cache::ZinthCompilerCacheEntry> entry(const std::string& ir)
    {
        auto* c = zinth_cache::ZinthCacheModule::instance->zinthCompilerCacheEntryClass.get();
        SmartPtr<modrix::core::ModelObject> object(c->newInstance());
        object->initRelationships();
        for (modrix::core::PropertyDefinition* property : c->getProperties()) {
            property->resetToDefault(object.get());
        }
        SmartPtr<zinth_cache::ZinthCompilerCacheEntry> e(static_cast<zinth_cache::ZinthCompilerCacheEntry*>(object.get()));
        e->setLlvmIr(String(ir.c_str()));
        e->setConstructorSymbol(String("ctor"));
        e->setDestructorSymbol(String("dtor"));
        e->setStartSymbol(String("start"));
        e->setStopSymbol(String("stop"));
        e->setSizeofSymbol(String("size"));
        e->setProcessSymbol(String("process"));
        e->setInitValueOutportsSymbol(String("init"));
        return e;
    }

    SmartPtr<zinth::JitTask> compile(const std::string& ir, bool optimised)
    {
        SmartPtr<zinth::JitTask> task(new zinth::JitTask(entry(ir).get()));
        contexts[optimised ? 1 : 0]->compile(*task);
        return task;
    }

    SmartPtr<modrix::core::Model> model;
    zinth::JitMemoryMapper* mapper;
    zinth::JitCompileContext* contexts[2];
};

Jit& jit()
{
    static Jit* instance = new Jit();
    return *instance;
}

std::string writeFile(const std::string& name, const std::string& text)
{
    std::string path = "/tmp/zinth-jit-bench-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path) << text;
    return path;
}

void BM_JitCompile(benchmark::State& state, bool optimised)
{
    const std::string ir = chainIr(static_cast<int>(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        auto task = jit().compile(ir + "; " + std::to_string(optimised) + " " + std::to_string(n++) + "\n", optimised);
        if (task->getState() != zinth::JitTask::Ready) {
            state.SkipWithError("compile failed");
        }
    }
}

void BM_Clang13Compile(benchmark::State& state)
{
    const std::string path = writeFile("c.ll", state.range(0) == 0 ? std::string() : chainIr(static_cast<int>(state.range(0))));
    const std::string command = std::string(QUONTA_CLANG13) + " -O3 -march=native -c -Wno-override-module " +
                                path + " -o " + path + ".o";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("clang-13 failed");
        }
    }
    std::remove(path.c_str());
    std::remove((path + ".o").c_str());
}

std::vector<float> runOnce(zinth::ComponentInterface::Process process)
{
    std::vector<float> in(kFrames), out(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        in[i] = static_cast<float>(i) / kFrames - 0.5f;
    }
    const void* inputs[] = {in.data()};
    void* outputs[] = {out.data()};
    uint64_t mask = 0;
    std::vector<char> stateBlock(64);
    process(stateBlock.data(), inputs, 0, outputs, &mask, nullptr, nullptr);
    return out;
}

void runProcess(benchmark::State& state, zinth::ComponentInterface::Process process)
{
    std::vector<float> in(kFrames), out(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        in[i] = static_cast<float>(i) / kFrames - 0.5f;
    }
    const void* inputs[] = {in.data()};
    void* outputs[] = {out.data()};
    uint64_t mask = 0;
    std::vector<char> stateBlock(64);
    for (auto _ : state) {
        process(stateBlock.data(), inputs, 0, outputs, &mask, nullptr, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ProcessJit(benchmark::State& state)
{
    auto task = jit().compile(chainIr(static_cast<int>(state.range(0))) + "; process\n", true);
    runProcess(state, task->getInterface()->getDescriptor()->process);
}

void BM_ProcessAheadOfTime(benchmark::State& state)
{
    // One file name per size: dlopen hands back an already loaded library of the same path.
    const std::string ir = chainIr(static_cast<int>(state.range(0)));
    const std::string path = writeFile("aot-" + std::to_string(state.range(0)) + ".ll", ir);
    const std::string command = std::string(QUONTA_CLANG13) + " -O3 -march=native -mcmodel=large -fPIC -shared " +
                                "-Wno-override-module " + path + " -o " + path + ".so";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("clang-13 failed");
        return;
    }
    void* library = ::dlopen((path + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto process = library == nullptr ? nullptr
                                      : reinterpret_cast<zinth::ComponentInterface::Process>(::dlsym(library, "process"));
    auto task = jit().compile(ir + "; process\n", true);
    if (process == nullptr || task->getState() != zinth::JitTask::Ready) {
        state.SkipWithError("no process function");
    } else if (runOnce(process) != runOnce(task->getInterface()->getDescriptor()->process)) {
        state.SkipWithError("the shared object and the JIT compute different results");
    } else {
        runProcess(state, process);
    }
    std::remove(path.c_str());
    std::remove((path + ".so").c_str());
}

} // namespace

BENCHMARK_CAPTURE(BM_JitCompile, unoptimising, false)->Arg(8)->Arg(128)->Arg(1024)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JitCompile, optimising, true)->Arg(8)->Arg(128)->Arg(1024)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clang13Compile)->Arg(0)->Arg(8)->Arg(128)->Arg(1024)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessJit)->Arg(8)->Arg(128)->Arg(1024);
BENCHMARK(BM_ProcessAheadOfTime)->Arg(8)->Arg(128)->Arg(1024);

BENCHMARK_MAIN();
