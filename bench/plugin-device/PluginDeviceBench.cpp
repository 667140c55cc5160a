// A plug-in device's block through its contents node against the plug-in
// called directly. Each iteration writes fresh noise into the node's input
// (or the plug-in's channels) and runs one block; medians and 99th
// percentiles in microseconds are the counters.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "PluginHostTestSupport.h"
#include "HostCoreTestSupport.h"
#include "MinimalVst2Host.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHostReplies.h"
#include "plugin/PluginHostRequests.h"
#include "plugin/PluginInstance.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"
#include "tmo/plugin/PluginManager.h"

namespace {

using Clock = std::chrono::steady_clock;
// The three benchmarks load this same library, so the differences between them come from the way
// it is called.
constexpr const char* FREEVERB = "/usr/lib/vst/MaFreeverb-vst.so";

// Sorts the caller's samples in place and needs at least one. With 5000 samples the counters are
// elements 2500 and 4950, which leaves 49 at or above the 99th percentile.
void report(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// The seed is taken by reference and carries on from call to call, so successive blocks differ
// while a restart from 1 repeats the sequence. The multiplication wraps at 32 bits, and the signed
// result is scaled to within about ±0.43: seed 1 becomes 1015568748, a sample of about 0.203.
void fillNoise(float* samples, std::size_t count, std::uint32_t& seed)
{
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        samples[i] = static_cast<float>(static_cast<std::int32_t>(seed)) * 2e-10f;
    }
}

class QuietNode : public tmo::core::PluginDeviceContentsNode {
public:
    QuietNode() : PluginDeviceContentsNode(nullptr) {}

protected:
    // The node's reports end here. The override owns the arguments it is handed and frees them in
    // place of passing them on.
    void report(std::uint32_t, engine::ArgumentsToObject* arguments) override { delete arguments; }
};

// Blocks through a node linked to `context`, the input stereo noise.
void runNode(benchmark::State& state, plugin::PluginAudioContext* context, int frames)
{
    QuietNode node;
    node.build();
    // The largest case, 512 frames, writes 512 * 2 = 1024 samples into this port's buffer.
    engine::AudioOutport input(1024, 2);
    node.connectInport(0, &input);
    engine::Arguments link;
    link.addObject(nullptr);
    link.addObject(context);
    link.addBool(false);
    node.processMessage(tmo::core::PluginDeviceContentsNode::LINK_MESSAGE, &link);
    engine::Arguments main;
    main.addInt(0);
    // Channel 1 is named as the second main input when the plug-in has more than one input
    // channel; a mono plug-in gets 0 and -1.
    main.addInt(context->getInputChannelCount() > 1 ? 1 : -1);
    node.processMessage(tmo::core::PluginDeviceContentsNode::MAIN_INPUT_MESSAGE, &main);
    engine::Context block;
    block.sampleRate = 48000;
    block.chunkLength = std::uint32_t(frames);
    std::uint32_t seed = 1;
    std::vector<double> micros;
    // Room for about a million samples, far above the 5000 iterations set in cases, so the vector
    // does not reallocate during the run.
    micros.reserve(1 << 20);
    // The SSE control word belongs to the thread. It is saved here and put back after the loop, so
    // the changed floating-point mode does not reach the benchmarks that run next.
    const unsigned mode = _mm_getcsr();
    _mm_setcsr(mode | 0x8040);
    for (auto _ : state) {
        // The clock starts before the noise is made, so its cost is part of the sample here as it
        // is in the direct benchmark.
        const auto begin = Clock::now();
        engine::AudioBuffer* in = input.getBuffer();
        in->layout = 2;
        fillNoise(in->samples(), std::size_t(frames) * 2, seed);
        node.processf(&block);
        benchmark::DoNotOptimize(node.getMainOutport().getBuffer()->samples()[0]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    _mm_setcsr(mode);
    // Asked once, after the loop and before the unload message, while the plug-in is still linked.
    // A node that had stopped processing would otherwise give times that look valid.
    if (node.isPluginGone() || !node.isProcessing()) {
        state.SkipWithError("the plug-in did not process");
    }
    engine::Arguments unload;
    unload.addInt(1);
    node.processMessage(tmo::core::PluginDeviceContentsNode::UNLOAD_MESSAGE, &unload);
    report(state, micros);
}

// The baseline. It draws the same noise from the same seed as runNode, but calls the plug-in's
// channels without a node between.
void BM_ProcessReplacing(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    plugintest::MinimalVst2Host host(FREEVERB, 48000.0f, frames);
    if (!host.ok()) {
        state.SkipWithError("plug-in not installed");
        return;
    }
    std::vector<std::vector<float>> in(2, std::vector<float>(std::size_t(frames)));
    std::vector<std::vector<float>> out(2, std::vector<float>(std::size_t(frames)));
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    // One pointer per channel the plug-in declares, and at most two, the number of buffers there
    // are. A mono plug-in gets the left buffer alone.
    for (int c = 0; c < host.effect->numInputs && c < 2; ++c) {
        inputs.push_back(in[std::size_t(c)].data());
    }
    for (int c = 0; c < host.effect->numOutputs && c < 2; ++c) {
        outputs.push_back(out[std::size_t(c)].data());
    }
    // The same noise the node's input gets: interleaved stereo, the left channel heard.
    std::vector<float> stereo(std::size_t(frames) * 2);
    std::uint32_t seed = 1;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto begin = Clock::now();
        fillNoise(stereo.data(), stereo.size(), seed);
        // The plug-in wants separate channels, so the interleaved noise is split: frame 3 takes
        // samples 6 and 7. This copy is inside the timed span.
        for (int f = 0; f < frames; ++f) {
            in[0][std::size_t(f)] = stereo[std::size_t(2 * f)];
            in[1][std::size_t(f)] = stereo[std::size_t(2 * f + 1)];
        }
        host.process(inputs, outputs);
        benchmark::DoNotOptimize(out[0][std::size_t(frames - 1)]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    report(state, micros);
}

void BM_ContentsNodeInProcess(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    plugintest::HostFixture f;
    // Each way out of this function must call release, including the early return when the plug-in
    // is not there.
    plugin::PluginAudioThreadContextManager::initServer(1);
    // Block size and rate are set before the request runs, and match the values runNode puts in
    // the engine context.
    f.host->setBlockSize(frames);
    f.host->setSampleRate(48000);
    base::core::SmartPtr<plugin::CreatePluginInstanceRequest> request(
        new plugin::CreatePluginInstanceRequest(f.handler.get(), 1, 0, FREEVERB, "", "", -1, nullptr));
    f.run(*request);
    // The id 1 given to the request is the key to look the instance up again; a null result is how
    // a failed creation shows.
    plugin::PluginInstance* instance = f.host->getInstance(1);
    if (instance == nullptr) {
        state.SkipWithError("plug-in not installed");
        plugin::PluginAudioThreadContextManager::release();
        return;
    }
    runNode(state, instance->getAudioContext(), frames);
    // Teardown goes from the inside out: runNode has unloaded the node, then the instance goes,
    // then the libraries, and the audio thread contexts last.
    f.host->destroyPluginInstance(*instance);
    f.host->unloadAllPlugins();
    plugin::PluginAudioThreadContextManager::release();
}

// Counts nothing: the bench's host never dies on purpose.
class BenchDevice : public tmo::core::PluginHostProxyUser {
public:
    void onPluginHostDied() override {}
    bool checkPluginIsResponding(std::int64_t, std::int32_t, bool, std::int32_t) override { return false; }
    bool isMarkedNotResponding() const override { return false; }
    void clearPluginNotResponding() override {}
};

void BM_ContentsNodeInHostProgram(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    plugin::PluginAudioThreadContextManager::initServer(1);
    tmo::core::PluginManager& manager = tmo::core::PluginManager::getInstance();
    manager.setPluginHostExecutables(QUONTA_PLUGIN_HOST_PROGRAM, QUONTA_PLUGIN_HOST_PROGRAM);
    // The block length is captured by value. The manager is a single object that outlives this
    // run, so the source is taken out again at the end and cannot carry one case's length into the
    // next.
    manager.setAudioSetupSource([frames](tmo::core::PluginManager::HostAudioSetup& setup) {
        setup.sampleRate = 48000;
        setup.deviceBlockSize = frames;
        return true;
    });
    BenchDevice device;
    base::core::SmartPtr<tmo::core::RemotePluginHostProxyProvider> provider =
        manager.getRemoteProvider(true, false, "plugin-device-bench");
    base::core::SmartPtr<plugin::PluginHostProxy> proxy = provider->getPluginHostProxy(&device);
    base::core::SmartPtr<plugintest::RecordingReplyHandler> created(new plugintest::RecordingReplyHandler());
    const std::int32_t id = proxy->createPluginInstance(0, FREEVERB, "", "", created.get(), nullptr);
    // The id comes back from the call itself, but the outcome arrives as a reply, so this waits
    // for it. Anything other than exactly this one reply counts as failure, and the comparison is
    // what makes the cast below valid.
    if (created->waitFor(1) != std::vector<std::string>{"reply:CreatePluginInstanceReply"}) {
        state.SkipWithError("creation failed");
    } else {
        auto* reply = static_cast<plugin::CreatePluginInstanceReply*>(created->reply().get());
        // The context needs the channel layout from the reply. It lives in this block so that its
        // reference is dropped before the proxy and the provider are let go.
        base::core::SmartPtr<plugin::PluginAudioContext> context = proxy->createAudioContext(id, *reply->getIOState());
        runNode(state, context.get(), frames);
    }
    proxy = nullptr;
    // The provider knows the user by address, so the device is released while it still exists on
    // this stack.
    provider->releasePluginHostProxy(&device);
    provider = nullptr;
    manager.setAudioSetupSource(nullptr);
    plugin::PluginAudioThreadContextManager::release();
}

void cases(benchmark::internal::Benchmark* b)
{
    // A block of 64 frames lasts about 1333 microseconds at 48 kHz and one of 512 about 10667,
    // which is the time the counters should be held against. The fixed iteration count gives the
    // percentiles the same number of samples in each case.
    b->Arg(64)->Arg(512)->Iterations(5000)->Repetitions(3)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ProcessReplacing)->Apply(cases);
BENCHMARK(BM_ContentsNodeInProcess)->Apply(cases);
BENCHMARK(BM_ContentsNodeInHostProgram)->Apply(cases);

} // namespace

BENCHMARK_MAIN();
