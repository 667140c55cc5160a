// One chunk of the smallest project (every required member, one enabled
// cue-capable stereo output with the cue bus sounding) through the real
// engine object and root node, at 64 and 256 frames: the time of
// Engine::process for one block, device writes to a device that discards
// them. Then the root's cue mixing of one stereo output (cue times level,
// blended with the output's own signal by the mix) against the same
// arithmetic as an Eigen array expression, on the same random input.

#include <benchmark/benchmark.h>
#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <random>

#include "engine/core/Arguments.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/FakeDevice.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/routing/EngineHardwareAudioDestinationNode.h"
#include "tmo/routing/MonitoringAudioDestinationNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/document/TamsoDocumentNode.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace {

using base::core::SmartPtr;
using engine::AudioBuffer;

// Writes frames x channelCount consecutive floats in [-1, 1), so 64 stereo frames take 128 values
// and the buffer must have room for them. The fixed seed gives the same samples on each run.
void fillRandom(AudioBuffer& buffer, uint32_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    float* samples = buffer.samples();
    for (std::size_t i = 0; i < std::size_t(frames) * buffer.channelCount(); ++i) {
        samples[i] = dist(rng);
    }
    buffer.layout = buffer.channelCount();
}

// Builds an engine with one stereo output by hand and takes it apart again. The benchmark library
// may call a benchmark function several times, each call making its own project, so the destructor
// has to leave the process ready for the next constructor.
struct MinimalProject {
    explicit MinimalProject(int32_t block)
    {
        // Called for its effect alone, before the first use of TamsoCoreModule::instance.
        tmo::test::engineModel();
        uint32_t nextId = 1;
        document = SmartPtr<tmo::core::TamsoDocument>(dynamic_cast<tmo::core::TamsoDocument*>(
            tmo::test::makeWithRequiredTargets(tmo::core::TamsoCoreModule::instance->tamsoDocumentClass.get(), nextId)
                .get()));
        device = SmartPtr<engine::test::FakeDevice>(new engine::test::FakeDevice(48000, block, true));
        device->outputChannelCount = 2;
        engine = std::make_unique<tmo::core::TamsoEngine>(document.get(), device.get());
        engine->init();
        engine->getNodeManager()->commitPendingMessages();
        // From here on no node manager is current: the output is created and given its bus type
        // with this pointer null, and its node is made, set up and added directly.
        tmo::core::currentNodeManager.store(nullptr);
        output = SmartPtr<tmo::core::EngineObject>(dynamic_cast<tmo::core::EngineObject*>(
            tmo::test::makeWithRequiredTargets(
                tmo::core::TamsoCoreModule::instance->engineHardwareAudioDestinationClass.get(), nextId)
                .get()));
        static_cast<tmo::core::EngineHardwareAudioDestination*>(output.get())
            ->setAudioBusType(tmo::core::AudioBusType::stereo);
        auto* node = output->createNode<tmo::core::EngineHardwareAudioDestinationNode>();
        node->enabled = true;
        node->cueCapable = true;
        node->channelIndices = {0, 1};
        // The output's own signal and the cue arrive as routed sources.
        fillRandom(*ownSignal.getBuffer(), uint32_t(block), 1);
        fillRandom(*cueSignal.getBuffer(), uint32_t(block), 2);
        tmo::core::TamsoDocumentNode& root = *engine->getRootNode();
        list(*node, ownSource, ownSignal);
        list(*root.cueDestinationNode, cueSource, cueSignal);
        // The node joins the root with its fields and source already set. The destructor repeats
        // this kind and index to remove it.
        root.addChildNode(tmo::core::TamsoDocument::hardwareAudioDestinationKind, node, 0);
        // With mix 0.5 the common factor is 1 + 0.5 - 0.25 = 1.25, so the own signal is scaled by
        // 0.5 x 1.25 = 0.625 and the cue by 0.8 x 0.5 x 1.25 = 0.5.
        root.cueMixNode->setValue(0.5f);
        root.cueLevelNode->setValue(0.8f);
    }
    // The node leaves the root before it is deleted, so the root is not left with a child that is
    // gone, and takeNode detaches it from the output before the delete. The engine goes while the
    // document and device, which it was given as raw pointers, are still held.
    ~MinimalProject()
    {
        tmo::core::TamsoDocumentNode& root = *engine->getRootNode();
        root.removeChildNode(tmo::core::TamsoDocument::hardwareAudioDestinationKind, output->getNode(), 0);
        delete output->takeNode();
        engine->detachAudioIoDevice();
        engine.reset();
        tmo::core::engineIsPresent.store(false);
    }

    SmartPtr<tmo::core::TamsoDocument> document;
    SmartPtr<engine::test::FakeDevice> device;
    std::unique_ptr<tmo::core::TamsoEngine> engine;
    SmartPtr<tmo::core::EngineObject> output;
    // Members die in reverse order, so the sources declared below go before the outports whose
    // addresses they were given.
    engine::AudioOutport ownSignal{1024, 2};
    engine::AudioOutport cueSignal{1024, 2};
    tmo::core::SelectableAudioSourceNode ownSource{nullptr};
    tmo::core::SelectableAudioSourceNode cueSource{nullptr};

private:
    // Passes addresses, so source and signal must outlive the destination's use of them; both are
    // members of the project for that reason. The argument order is part of the message: the
    // integer first, then the source.
    static void list(tmo::core::DestinationIoBusNode& destination, tmo::core::SelectableAudioSourceNode& source,
                     engine::AudioOutport& signal)
    {
        source.setSourceOutport(&signal);
        source.active = true;
        engine::ArgumentsToNode arguments;
        arguments.addInt(0);
        arguments.addSenderPointer(&source);
        destination.processMessage(tmo::core::DestinationIoBusNode::INSERT_SOURCE_MESSAGE, &arguments);
    }
};

void BM_MinimalProjectChunk(benchmark::State& state)
{
    const int32_t block = int32_t(state.range(0));
    MinimalProject project(block);
    int64_t time = 1'000'000'000;
    for (auto _ : state) {
        // The block length must be the one the project was built with. Time moves on by the same
        // step for 64 and 256 frames, so successive calls see rising times.
        project.engine->process(uint32_t(block), time, time + 1, false);
        time += 1'000'000;
    }
    // One item is a whole chunk here, whereas the cue mix benchmarks count frames.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MinimalProjectChunk)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// The root's arithmetic for one cue-capable stereo output with cue sources:
// s = cue x level; s = (own x (1 - m) + s x m) x (1 + m - m^2).
void BM_CueMixEngine(benchmark::State& state)
{
    const uint32_t frames = uint32_t(state.range(0));
    std::unique_ptr<AudioBuffer, void (*)(AudioBuffer*)> own(AudioBuffer::create(frames, 2), AudioBuffer::destroy);
    std::unique_ptr<AudioBuffer, void (*)(AudioBuffer*)> cue(AudioBuffer::create(frames, 2), AudioBuffer::destroy);
    std::unique_ptr<AudioBuffer, void (*)(AudioBuffer*)> mix(AudioBuffer::create(frames, 2), AudioBuffer::destroy);
    std::unique_ptr<AudioBuffer, void (*)(AudioBuffer*)> level(AudioBuffer::create(frames, 1), AudioBuffer::destroy);
    std::unique_ptr<AudioBuffer, void (*)(AudioBuffer*)> amount(AudioBuffer::create(frames, 1), AudioBuffer::destroy);
    fillRandom(*own, frames, 1);
    fillRandom(*cue, frames, 2);
    // Silence comes first so that 0.8 is added to zero and not to whatever the new buffer held.
    level->setSilent();
    level->add(0.8f, 8);
    amount->setSilent();
    amount->add(0.5f, 8);
    for (auto _ : state) {
        // Rewrites mix from cue on each pass; the crossfade then works in place on that result, so
        // nothing builds up between iterations. Own and cue samples of 1 give 0.8, then (0.5 + 0.8
        // x 0.5) x 1.25 = 1.125.
        mix->multiplyTo(*cue, *level, frames);
        mix->crossfadeFrom(*own, *amount, frames);
        benchmark::DoNotOptimize(mix->samples());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_CueMixEngine)->Arg(64)->Arg(256)->Arg(1024);

void BM_CueMixEigen(benchmark::State& state)
{
    // Both channels get the same gains, so one flat array of frames x 2 values serves for stereo:
    // 64 frames make 128 samples.
    const Eigen::Index samples = Eigen::Index(state.range(0)) * 2;
    Eigen::ArrayXf own = Eigen::ArrayXf::Random(samples);
    Eigen::ArrayXf cue = Eigen::ArrayXf::Random(samples);
    Eigen::ArrayXf mix(samples);
    const float level = 0.8f;
    const float m = 0.5f;
    for (auto _ : state) {
        // Eigen evaluates the whole expression in one pass over the samples, with no intermediate
        // arrays; the last factor is a plain scalar.
        mix = (own * (1 - m) + cue * level * m) * (1 + m - m * m);
        benchmark::DoNotOptimize(mix.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CueMixEigen)->Arg(64)->Arg(256)->Arg(1024);

} // namespace

BENCHMARK_MAIN();
