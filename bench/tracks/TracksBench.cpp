// A chunk of track nodes against Eigen doing the arithmetic of their mixers.
//
// Tracks: N stand-alone track nodes with a non-silent stereo input at their
// input summation points, volume 0.8 and pan 0.3 (the pan law per frame),
// unmuted; one block runs every node's whole process (sequencer slots, the
// input delay and adder, the notes path, the activity test, the mixer's gain,
// mute and output stages). Eigen: the same input buffers, left = f(1 - p) g x,
// right = f(1 + p) g x, times a mute ramp, as array expressions.

#include <benchmark/benchmark.h>

#include <Eigen/Core>

#include <memory>
#include <random>
#include <vector>

#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/core/Arguments.h"
#include "engine/port/Outport.h"
#include "support/TestEngine.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/routing/TrackAudioDestinationNode.h"
#include "tmo/track/TrackNode.h"

namespace {

void fillInput(engine::AudioBuffer& buffer, uint32_t frames, std::mt19937& random)
{
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    buffer.layout = 2;
    for (uint32_t i = 0; i < 2 * frames; ++i) {
        buffer.samples()[i] = sample(random);
    }
}

void trackChunk(benchmark::State& state)
{
    const auto tracks = std::size_t(state.range(0));
    const auto frames = uint32_t(state.range(1));
    engine::test::TestEngine engine(48000, frames);
    std::mt19937 random(7);
    std::vector<std::unique_ptr<tmo::core::TrackNode>> nodes;
    // Each track's input arrives as a routed source at its input summation point.
    std::vector<std::unique_ptr<engine::AudioOutport>> inputs;
    std::vector<std::unique_ptr<tmo::core::SelectableAudioSourceNode>> sources;
    tmo::core::TrackNode::Settings settings;
    settings.mixer.volumeValue = 0.8;
    settings.mixer.panValue = 0.3;
    for (std::size_t t = 0; t < tracks; ++t) {
        auto node = std::make_unique<tmo::core::TrackNode>(nullptr, settings, tmo::core::TrackNode::Members{});
        node->build();
        node->refreshSettingsNode();
        node->setDocumentNode(nullptr);
        node->channelActive = true;
        node->setEnclosingGroupsActive(true);
        node->activate();
        node->updateProcessFunc();
        inputs.push_back(std::make_unique<engine::AudioOutport>(frames, 2));
        fillInput(*inputs.back()->getBuffer(), frames, random);
        sources.push_back(std::make_unique<tmo::core::SelectableAudioSourceNode>(nullptr));
        sources.back()->setSourceOutport(inputs.back().get());
        sources.back()->active = true;
        engine::ArgumentsToNode arguments;
        arguments.addInt(0);
        arguments.addSenderPointer(sources.back().get());
        node->getInputSummationPoint()->processMessage(tmo::core::DestinationIoBusNode::INSERT_SOURCE_MESSAGE,
                                                       &arguments);
        nodes.push_back(std::move(node));
    }
    engine::Context context;
    context.chunkLength = frames;
    context.sampleRate = 48000;
    for (auto _ : state) {
        ++context.chunkCount;
        for (auto& node : nodes) {
            node->processFunc.call(&context);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_track"] = benchmark::Counter(double(state.iterations() * tracks),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void eigenChunk(benchmark::State& state)
{
    const auto tracks = std::size_t(state.range(0));
    const auto frames = Eigen::Index(state.range(1));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    using Array = Eigen::Array<float, 2, Eigen::Dynamic>;
    std::vector<Array> inputs(tracks, Array(2, frames));
    std::vector<Array> outputs(tracks, Array(2, frames));
    for (Array& input : inputs) {
        input = input.unaryExpr([&](float) { return sample(random); });
    }
    const Eigen::ArrayXf gain = Eigen::ArrayXf::Constant(frames, 0.8f);
    const Eigen::ArrayXf pan = Eigen::ArrayXf::Constant(frames, 0.3f);
    // The mute ramp's smoothstep over a 20 ms fade, mid-way.
    const Eigen::ArrayXf position = Eigen::ArrayXf::LinSpaced(frames, 0.25f, 0.75f);
    auto law = [](const auto& u) { return 1.1805121f * u - 0.180356f * u * u; };
    for (auto _ : state) {
        for (std::size_t t = 0; t < tracks; ++t) {
            const Eigen::ArrayXf ramp = position * position * (3.0f - 2.0f * position);
            const Eigen::ArrayXf common = gain * ramp;
            outputs[t].row(0) = (inputs[t].row(0).transpose() * common * law(1.0f - pan)).transpose();
            outputs[t].row(1) = (inputs[t].row(1).transpose() * common * law(1.0f + pan)).transpose();
        }
        benchmark::DoNotOptimize(outputs.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_track"] = benchmark::Counter(double(state.iterations() * tracks),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void arguments(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t tracks : {8, 32, 128}) {
        for (int64_t frames : {64, 256}) {
            benchmark->Args({tracks, frames});
        }
    }
}

BENCHMARK(trackChunk)->Apply(arguments);
BENCHMARK(eigenChunk)->Apply(arguments);

} // namespace
