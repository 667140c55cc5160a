// The DSP-language atom's processor, one per voice, per 512-frame block: the
// JIT-compiled gain (stereo in, x 2) and sine (pitch in, stereo out) of the
// instrument renders, for 1 and 16 voices, against the same IR compiled ahead
// of time by clang-13 -O3 into a shared object whose process function is
// called once per voice on the same buffers (what the processor adds is the
// per-block wiring: pointers, masks and the publishing of its outputs). The
// two are checked to give the same block before timing. Interleave the runs
// on a busy machine:
//   zinth-atom-bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AtomInstruments.h"
#include "base/core/SmartPtr.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/PortFixtures.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/math/ZinthAtom.h"
#include "tmo/math/ZinthAtomProcessor.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "zinth/ComponentInterface.h"
#include "zinth/JitCompileContext.h"
#include "zinth/JitMemoryMapper.h"
#include "zinth/JitPool.h"
#include "zinth_cache/ZinthCacheModule.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using tmo::common_atoms::ZinthAtom;
using tmo::common_atoms::ZinthAtomProcessor;

// Goes into the gain's IR as well as the engine and all buffers, so the compiled code and the
// memory it runs on agree on the length.
constexpr int kBlock = 512;

// The values index the cache in compiled() and become part of the temporary file names, so they
// must stay distinct and below the size of that array.
enum Program { gain = 0, sine = 1 };

std::string irOf(Program program)
{
    return program == gain ? tmo::test::zinthGainIr(kBlock) : tmo::test::zinthSineIr();
}

// An empty task means that nothing has been compiled yet. A null aheadOfTime means that the clang
// build, the load or the symbol lookup failed.
struct Compiled {
    SmartPtr<zinth::JitTask> task;
    zinth::ComponentInterface::Process aheadOfTime = nullptr;
};

// Both compiles of a program, once per process.
const Compiled& compiled(Program program)
{
    static Compiled programs[2];
    Compiled& c = programs[program];
    // A set task marks the whole entry as done, even if one of the compiles failed, so a failure
    // is not retried and callers have to check both results.
    if (c.task) {
        return c;
    }
    zinth::initializeLlvm();
    tmo::test::engineModel();
    // Mapper and context serve both programs and are never deleted, so they outlive the tasks
    // cached above.
    static auto* mapper = new zinth::JitMemoryMapper();
    static auto* context = new zinth::JitCompileContext(true, mapper);
    // The entry with the port tables the user interface writes.
    tmo::test::ZinthEntry ports = program == gain ? tmo::test::ZinthEntry{} : tmo::test::zinthSineEntry();
    const std::string ir = irOf(program);
    ports.ir = ir;
    ports.blockSize = kBlock;
    c.task = SmartPtr<zinth::JitTask>(new zinth::JitTask(tmo::test::makeZinthEntry(ports).get()));
    context->compile(*c.task);

    // Process id and program number keep the paths apart. The number matters within one run too,
    // because dlopen returns the library already loaded when it is given the same path again.
    const std::string ll =
        "/tmp/zinth-atom-bench-" + std::to_string(::getpid()) + "-" + std::to_string(program) + ".ll";
    // The temporary stream closes at the end of this statement, so the text is fully written
    // before clang reads it.
    std::ofstream(ll) << ir;
    const std::string command = std::string(QUONTA_CLANG13) + " -O3 -march=native -mcmodel=large -fPIC -shared " +
                                "-Wno-override-module " + ll + " -o " + ll + ".so -lm";
    if (std::system(command.c_str()) == 0) {
        // The handle is never closed, which keeps the function pointer valid until the process
        // exits. RTLD_LOCAL keeps the "process" symbols of the two libraries out of the global
        // scope.
        if (void* library = ::dlopen((ll + ".so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
            c.aheadOfTime = reinterpret_cast<zinth::ComponentInterface::Process>(::dlsym(library, "process"));
        }
    }
    std::remove(ll.c_str());
    // On Linux a loaded library stays mapped after its file is deleted, so the function can still
    // be called.
    std::remove((ll + ".so").c_str());
    return c;
}

// The program's input for one voice: a stereo ramp for the gain, a pitch
// of 60 plus the voice's index for the sine.
std::vector<float> inputOf(Program program, int voice)
{
    if (program == gain) {
        std::vector<float> ramp(2 * kBlock);
        for (std::size_t i = 0; i < ramp.size(); ++i) {
            // For voice 0 the 1024 samples rise from -0.5 to just under 0.5, with 0.0 at index
            // 512. Each further voice is shifted by 0.01, so voices differ and a mix-up between
            // them would show in the comparison.
            ramp[i] = float(i) / float(ramp.size()) - 0.5f + 0.01f * float(voice);
        }
        return ramp;
    }
    return std::vector<float>(kBlock, 60.0f + float(voice));
}

// Sets up one atom with a processor and an input source per voice, all running in one engine
// context. Processor v reads from source v, and both vectors keep that order.
struct Voices {
    Voices(Program program, int count) : engine(48000, kBlock)
    {
        const Compiled& c = compiled(program);
        uint32_t nextId = 1;
        object = tmo::test::makeWithRequiredTargets(
            tmo::common_atoms::TamsoCommonAtomsModule::instance->zinthAtomClass.get(), nextId);
        auto* atom = static_cast<ZinthAtom*>(object.get());
        // The compiled interface reaches the atom before any processor is created from it.
        atom->sendInterfaceToNode(c.task->getInterface());
        const int channels = program == gain ? 2 : 1;
        for (int v = 0; v < count; ++v) {
            engine::PortLayout layout;
            layout.oversampling = engine::getOversamplingOneX();
            layout.atom = atom;
            processors.emplace_back(
                engine::ProcessorCreatorSingleton<ZinthAtomProcessor>::getInstance()->create(&layout, nullptr));
            sources.emplace_back(new engine::test::AudioSource(uint32_t(channels), kBlock));
            sources.back()->set(inputOf(program, v));
            processors.back()->getInport(0)->connect(sources.back()->port.get());
            processors.back()->inportConnected(0);
            // Comes after the connection and its notice, so the process function that block()
            // calls is chosen with the input already wired.
            processors.back()->updateProcessFunc();
        }
    }
    ~Voices()
    {
        // The processors are held by raw pointers and owned here. This body runs before the
        // members are destroyed, so the processors go while the sources, atom and engine they are
        // tied to still exist.
        for (ZinthAtomProcessor* p : processors) {
            delete p;
        }
    }
    void block()
    {
        for (ZinthAtomProcessor* p : processors) {
            p->processFunc.call(engine.context());
        }
        // Advances once per block and not once per voice, so all voices of a block see the same
        // position.
        engine.context()->sampleFrame += kBlock;
    }
    const float* output(int voice) const
    {
        auto* port = static_cast<engine::AudioOutport*>(processors[std::size_t(voice)]->getOutport(0));
        return port->getBuffer()->samples();
    }

    engine::test::TestEngine engine;
    SmartPtr<modrix::core::ModelObject> object;
    std::vector<ZinthAtomProcessor*> processors;
    std::vector<std::unique_ptr<engine::test::AudioSource>> sources;
};

// The same blocks through the shared object: one state and one output per voice.
struct AheadOfTime {
    // The pointer may be null when the build failed; callers check that before they call block().
    AheadOfTime(Program program, int count) : process(compiled(program).aheadOfTime)
    {
        for (int v = 0; v < count; ++v) {
            inputs.push_back(inputOf(program, v));
            outputs.emplace_back(2 * kBlock);
            // Each voice starts from 64 zero bytes and keeps them between blocks, so whatever a
            // program stores there carries over to the next one.
            states.emplace_back(64, 0);
        }
    }
    void block()
    {
        for (std::size_t v = 0; v < inputs.size(); ++v) {
            // One pointer per direction: both channels of a stereo signal lie in a single buffer
            // of 1024 floats.
            const void* in[] = {inputs[v].data()};
            void* out[] = {outputs[v].data()};
            // The output mask is cleared for every call, so nothing carries over from the voice
            // before.
            uint64_t mask = 0;
            process(states[v].data(), in, 0, out, &mask, nullptr, nullptr);
        }
    }

    zinth::ComponentInterface::Process process;
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<std::vector<char>> states;
};

// Runs both sides from a fresh start for three blocks and compares the last one. The first two
// count through the state they leave behind, so a difference in carried state can show as well.
bool sameBlocks(Program program, int count)
{
    Voices voices(program, count);
    AheadOfTime direct(program, count);
    for (int b = 0; b < 3; ++b) {
        voices.block();
        direct.block();
    }
    for (int v = 0; v < count; ++v) {
        for (int i = 0; i < 2 * kBlock; ++i) {
            // Exact comparison without a tolerance: one differing bit in a nonzero sample fails
            // the check, and so does a NaN.
            if (voices.output(v)[i] != direct.outputs[std::size_t(v)][std::size_t(i)]) {
                return false;
            }
        }
    }
    return true;
}

void BM_Processor(benchmark::State& state, Program program)
{
    const int count = int(state.range(0));
    // The task is tested before its state is read. This first call also does the compiling,
    // outside the timed loop.
    if (!compiled(program).task || compiled(program).task->getState() != zinth::JitTask::Ready) {
        state.SkipWithError("the JIT did not compile the program");
        return;
    }
    Voices voices(program, count);
    for (auto _ : state) {
        voices.block();
        benchmark::ClobberMemory();
    }
    // Items are frames per voice, with a stereo frame counted once: 16 voices make 8192 items per
    // iteration.
    state.SetItemsProcessed(state.iterations() * count * kBlock);
}

void BM_AheadOfTime(benchmark::State& state, Program program)
{
    const int count = int(state.range(0));
    if (compiled(program).aheadOfTime == nullptr) {
        state.SkipWithError("clang-13 did not build the shared object");
        return;
    }
    // The check builds its own voices and states, so the timed run below starts from zeroed state.
    if (!sameBlocks(program, count)) {
        state.SkipWithError("the processor and the shared object compute different blocks");
        return;
    }
    AheadOfTime direct(program, count);
    for (auto _ : state) {
        direct.block();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count * kBlock);
}

} // namespace

// In each capture the first word is the label in the benchmark's name and the second the Program
// value passed on.
BENCHMARK_CAPTURE(BM_Processor, gain, gain)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_AheadOfTime, gain, gain)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_Processor, sine, sine)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_AheadOfTime, sine, sine)->Arg(1)->Arg(16);

BENCHMARK_MAIN();
