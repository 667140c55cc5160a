// A block through a chain of trivial devices against a plain loop.
//
// Chain: N device nodes, each wrapping contents that apply a gain to the
// stereo block (expanded output), in one device chain node; one block runs
// the chain's whole process (input delays and meter, every device's frame of
// enabled value, note mute, switchers and dry delays, the re-pointing of the
// running signals). Enabled: every device runs its contents. Bypassed: every
// device is off and heard dry, so the contents do not run. Loop: the same
// input copied once and multiplied by the same N gains in series.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "device/DeviceChainTestSupport.h"
#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/DeviceNode.h"

namespace {

constexpr uint32_t FRAMES = 64;
constexpr float GAIN = 1.0001f;

void fillInput(engine::AudioBuffer& buffer, std::mt19937& random)
{
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    buffer.layout = 2;
    for (uint32_t i = 0; i < 2 * FRAMES; ++i) {
        buffer.samples()[i] = sample(random);
    }
}

void chainBlock(benchmark::State& state)
{
    const auto count = std::size_t(state.range(0));
    const bool enabled = state.range(1) != 0;
    engine::test::TestEngine engine(48000, FRAMES);
    std::mt19937 random(7);
    engine::AudioOutport input(FRAMES, 2);
    fillInput(*input.getBuffer(), random);
    tmo::core::DeviceChainNode chain(nullptr);
    chain.build();
    chain.connectInport(tmo::core::DeviceChainNode::AUDIO_INPORT, &input);
    chain.activate();
    chain.setInputActive(0, true);
    std::vector<std::unique_ptr<tmo::core::DeviceNode>> devices;
    for (std::size_t i = 0; i < count; ++i) {
        tmo::core::DeviceNode::Setup setup;
        setup.contentsNode = new tmo::core::test::GainContents(GAIN);
        devices.push_back(std::make_unique<tmo::core::DeviceNode>(nullptr, setup));
        devices.back()->build();
        tmo::core::test::setEnabledEvents(*devices.back(), enabled);
        chain.addChildNode(tmo::core::DeviceChainNode::DEVICE_KIND, devices.back().get(), i);
    }
    engine::Context context;
    context.chunkLength = FRAMES;
    context.sampleRate = 48000;
    // Two blocks settle the switchers (the first change of a switcher jumps).
    for (int warm = 0; warm < 2; ++warm) {
        ++context.chunkCount;
        chain.processFunc.call(&context);
    }
    for (auto _ : state) {
        ++context.chunkCount;
        chain.processFunc.call(&context);
        benchmark::ClobberMemory();
    }
    chain.deactivate();
    state.counters["ns_per_device"] = benchmark::Counter(double(state.iterations() * count),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void plainLoop(benchmark::State& state)
{
    const auto count = std::size_t(state.range(0));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> input(2 * FRAMES);
    for (float& x : input) {
        x = sample(random);
    }
    std::vector<float> block(2 * FRAMES);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), block.begin());
        for (std::size_t d = 0; d < count; ++d) {
            for (float& x : block) {
                x *= GAIN;
            }
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["ns_per_device"] = benchmark::Counter(double(state.iterations() * count),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(chainBlock)->ArgsProduct({{1, 16, 64, 256}, {1, 0}})->ArgNames({"devices", "enabled"});
BENCHMARK(plainLoop)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->ArgName("devices");
