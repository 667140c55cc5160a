// A modular device's block against peers running the same kernel.
//
// The device: a root generic module with four per-voice atoms in a row (an
// oscillator and three one-pole smoothers, each voice keeping its own
// state), every voice held, one 64-frame block per iteration. Ours: the
// root's "straight" strategy, and "parallel_voices" on the engine's "audio"
// pool of 1, 4 and 8 workers (the four atoms of a voice run back to back on
// one thread). Peers on the same kernel and state: TBB's parallel_for over
// the voices in a task arena of the same concurrency, and a plain loop.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/core/String.h"
#include "base/core/Thread.h"
#include "base/core/ThreadPool.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/component/AtomNode.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/device/RootGenericModuleNode.h"

namespace {

using namespace tmo::core;

// Times one voice chain twice over: inside the engine's node tree and as bare loops on flat
// arrays. Oscillator and Smoother wrap the two kernels as processors, VoiceAtomNode holds one
// processor per voice, and Device places the atoms under a root, wires each to the one before,
// selects the strategy and holds the voices. PlainVoices runs the same arithmetic for the plain
// loop and for TBB. State persists from block to block in every variant, so each iteration
// continues the signal of the last.
constexpr uint32_t FRAMES = 64;
constexpr uint32_t ATOMS = 4;

// The kernel every contender runs: one voice's stage over one block.
struct VoiceState {
    float phase = 0.0f;
    // Indexed by atom number, so the smoothers use entries 1 to 3.
    float z[ATOMS] = {};
};

// Writes the sample before advancing, so a fresh voice starts at sin(0) = 0. phase is a reference
// and carries over to the next block; at increment 0.001 a block moves it by 0.064 radians.
inline void oscillate(float& phase, float increment, float* out)
{
    for (uint32_t f = 0; f < FRAMES; ++f) {
        out[f] = std::sin(phase);
        phase += increment;
    }
}

// Each output depends on the one before it, so the samples must be computed in order. With z at 0
// and a constant input of 1, the outputs are 0.1, 0.19, 0.271 and so on towards 1.
inline void smooth(float& z, const float* in, float* out)
{
    for (uint32_t f = 0; f < FRAMES; ++f) {
        z = z * 0.9f + 0.1f * in[f];
        out[f] = z;
    }
}

// ---- ours: processors in atom nodes under a root ----

class Oscillator final : public engine::DynamicPortsProcessor {
public:
    // Voice 0 steps by 0.001 and voice 7 by 0.008, the same increments PlainVoices::runVoice uses;
    // change both together to keep the work comparable.
    Oscillator(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
        : increment(0.001f * float(argument->voiceIndex + 1))
    {
        configurePorts(layout, argument);
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &Oscillator::run);
    }
    void run(const engine::Context*)
    {
        engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(outports[0])->getBuffer();
        out->layout = 1;
        oscillate(phase, increment, out->samples());
    }
    float phase = 0.0f;
    float increment;
};

class Smoother final : public engine::DynamicPortsProcessor {
public:
    Smoother(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    {
        configurePorts(layout, argument);
    }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &Smoother::run);
    }
    // Reads the input buffer without a null check, so the inport must be connected first. Device
    // does that for every smoother before the first block.
    void run(const engine::Context*)
    {
        const engine::AudioBuffer* in = static_cast<engine::AudioInport*>(inports[0])->getBuffer();
        engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(outports[0])->getBuffer();
        out->layout = 1;
        smooth(z, in->samples(), out->samples());
    }
    float z = 0.0f;
};

template <class Processor>
class VoiceAtomNode final : public AbstractAtomNode {
public:
    VoiceAtomNode(uint32_t voices, engine::PortTypeList inports) : AbstractAtomNode(nullptr)
    {
        // The layout is filled in before the loop below because each processor's constructor
        // receives a pointer to it. As a member, it stays in place for the life of the node.
        benchLayout.inportTypes = inports;
        benchLayout.outportTypes = {0};
        benchLayout.oversampling = engine::getOversamplingOneX();
        channelCount = voices;
        flags = ready | multipleChannels | perVoiceProcessors;
        allVoices = false;
        for (uint32_t v = 0; v < voices; ++v) {
            const engine::ProcessorCreationArgument argument{int32_t(voices), int32_t(v)};
            processors.push_back(new Processor(&benchLayout, &argument));
            processors.back()->setParent(this);
        }
    }
    // Deletes the processors created in the constructor, then empties the list so that the base
    // class destructor, which runs next, finds no dangling pointers.
    ~VoiceAtomNode() override
    {
        for (engine::Processor* processor : processors) {
            delete processor;
        }
        processors.clear();
    }
    uint32_t getInputPortCount() const override { return uint32_t(benchLayout.inportTypes.size()); }
    uint32_t getOutputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t) const override { return 0; }
    uint32_t getOutputPortType(uint32_t) const override { return 0; }
    // Does nothing, because the constructor creates exactly one processor per voice; changing the
    // count later would make it disagree with the list.
    void setChannelCount(uint32_t) override {}

    engine::PortLayout benchLayout;
};

struct Device {
    // Sets up the pool first, then the root, the atoms with their connections, the strategy and
    // the voice states, and only then reports changed connections. workers sizes the pool
    // whichever strategy is chosen.
    Device(uint32_t voices, int32_t strategy, uint32_t workers) : engine(48000, FRAMES)
    {
        engine.audioPool = std::make_unique<base::core::ThreadPool>(base::core::String("audio"), workers,
                                                                    base::core::Thread::ThreadPriority::Normal);
        root = std::make_unique<DeviceContentsNode>(nullptr, true);
        root->setChannelCount(voices);
        root->activate();
        AbstractAtomNode* previous = nullptr;
        for (uint32_t a = 0; a < ATOMS; ++a) {
            // The two branches yield unrelated pointer types, so one is cast to the common base to
            // give the expression a type.
            AbstractAtomNode* atom = a == 0 ? static_cast<AbstractAtomNode*>(new VoiceAtomNode<Oscillator>(voices, {}))
                                            : new VoiceAtomNode<Smoother>(voices, {0});
            // atoms owns the node; the root is given only the raw pointer.
            atoms.emplace_back(atom);
            root->addChildNode(RootGenericModuleNode::COMPONENTS_TO_EXECUTE, atom, a);
            if (previous != nullptr) {
                engine::ArgumentsToNode arguments;
                arguments.addSenderPointer(new ComponentSettingsNode(nullptr, true, {{previous, 0, 0.0}}));
                atom->processMessage(ComponentNode::SETTINGS_NODE_MESSAGE, &arguments);
            }
            previous = atom;
        }
        engine::ArgumentsToNode choice;
        choice.addInt(strategy);
        root->processMessage(RootGenericModuleNode::PROCESSING_STRATEGY_MESSAGE, &choice);
        for (uint32_t v = 0; v < voices; ++v) {
            root->getVoiceStates().requested[v] = VoiceStates::HELD;
            root->setVoiceState(v, VoiceStates::HELD);
        }
        root->processMessage(RootGenericModuleNode::CONNECTIONS_CHANGED_MESSAGE, nullptr);
        // Runs one block here so that work done only on the first call stays out of the timed
        // loop.
        root->processFunc.call(engine.context());
    }
    // The root goes first because it was given raw pointers to the atoms. engine is declared first
    // and so destroyed last, which keeps the audio pool alive until all nodes are gone.
    ~Device()
    {
        root.reset();
        atoms.clear();
    }
    engine::test::TestEngine engine;
    std::vector<std::unique_ptr<AbstractAtomNode>> atoms;
    std::unique_ptr<DeviceContentsNode> root;
};

void BM_RootStraight(benchmark::State& state)
{
    Device device(uint32_t(state.range(0)), RootGenericModuleNode::STRAIGHT, 1);
    for (auto _ : state) {
        device.root->processFunc.call(device.engine.context());
    }
    // One item is one voice for one block. At 48000 Hz and 64 frames a voice needs 750 blocks per
    // second, so 750,000 items/s equals 1000 voices in real time.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RootStraight)->Arg(8)->Arg(32)->Arg(64)->UseRealTime();

void BM_RootParallelVoices(benchmark::State& state)
{
    Device device(uint32_t(state.range(0)), RootGenericModuleNode::PARALLEL_VOICES, uint32_t(state.range(1)));
    for (auto _ : state) {
        device.root->processFunc.call(device.engine.context());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
// Nine runs: range(0) is the voice count, range(1) the worker count. Wall-clock time is used
// because the calling thread's CPU time would miss work done on pool threads.
BENCHMARK(BM_RootParallelVoices)->ArgsProduct({{8, 32, 64}, {1, 4, 8}})->UseRealTime();

// ---- peers on the same kernel ----

struct PlainVoices {
    explicit PlainVoices(uint32_t voices) : states(voices), buffers(std::size_t(voices) * ATOMS * FRAMES) {}
    // Touches only states[v] and that voice's 256 floats, so different voices can run at the same
    // time without locks. Voice 2 starts at float 512; its first smoother reads 512 to 575 and
    // writes 576 to 639.
    void runVoice(uint32_t v)
    {
        float* base = &buffers[std::size_t(v) * ATOMS * FRAMES];
        oscillate(states[v].phase, 0.001f * float(v + 1), base);
        for (uint32_t a = 1; a < ATOMS; ++a) {
            smooth(states[v].z[a], base + (a - 1) * FRAMES, base + a * FRAMES);
        }
    }
    std::vector<VoiceState> states;
    std::vector<float> buffers;
};

void BM_PlainLoop(benchmark::State& state)
{
    PlainVoices voices(uint32_t(state.range(0)));
    for (auto _ : state) {
        for (uint32_t v = 0; v < voices.states.size(); ++v) {
            voices.runVoice(v);
        }
        benchmark::DoNotOptimize(voices.buffers.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PlainLoop)->Arg(8)->Arg(32)->Arg(64)->UseRealTime();

void BM_TbbParallelFor(benchmark::State& state)
{
    PlainVoices voices(uint32_t(state.range(0)));
    // Created outside the loop so its setup is not timed. The limit includes the calling thread,
    // so 1 means no helpers.
    tbb::task_arena arena(int(state.range(1)));
    for (auto _ : state) {
        // parallel_for returns only when every voice is done, so each iteration covers one
        // complete block.
        arena.execute([&] {
            tbb::parallel_for(uint32_t(0), uint32_t(voices.states.size()), [&](uint32_t v) { voices.runVoice(v); });
        });
        benchmark::DoNotOptimize(voices.buffers.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TbbParallelFor)->ArgsProduct({{8, 32, 64}, {1, 4, 8}})->UseRealTime();

} // namespace

// Supplies main, so a binary can contain it only once. The BENCHMARK lines register themselves
// during static initialisation, before main runs.
BENCHMARK_MAIN();
