// 256 continuous parameters with curved arrangement automation (a point
// every beat, values and shapes alternating), played per block as the
// lanes processor plays them: each chain's end-of-block step runs its
// sequencers and turns their jumps and ramps into value segments. The peer
// evaluates the same curves for every sample with an Eigen array
// expression (position, fraction between points, the shaped power curve).

#include <benchmark/benchmark.h>
#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/sequencer/FloatAutomationLaneSequencerChain.h"
#include "tmo/test/ScriptedContext.h"

namespace {

using namespace tmo::core;

constexpr int LANES = 256;
constexpr int POINTS = 2048; // beats: more than a run plays

double pointValue(int lane, int point) { return (point + lane) % 2 == 0 ? 0.1 : 0.9; }
double pointShape(int lane, int point) { return ((point + lane) % 3 - 1) * 0.6; }

struct Automation {
    Automation()
    {
        engine::buildSharedTables();
        for (int lane = 0; lane < LANES; ++lane) {
            auto* timeline = new FloatAutomationEventTimelineNode(nullptr, nullptr);
            for (int point = 0; point < POINTS; ++point) {
                timeline->addChildNode(
                    0, new DecimalValueEventNode(nullptr, point, pointValue(lane, point), pointShape(lane, point)),
                    std::size_t(point));
            }
            timelines.emplace_back(timeline);
            nodes.emplace_back(new DecimalValueAtomNode(nullptr, 0.0));
            chains.emplace_back(nodes.back()->createAutomationChain());
            nodes.back()->attachAutomationChain(chains.back().get());
            chains.back()->setAutomationEventTimeline(timeline);
            engine::ClipEvent start{};
            start.kind = engine::ClipEvent::startClip;
            start.node = static_cast<EngineObjectNode*>(timeline);
            chains.back()->getLaneInput(0)->getBuffer()->append(start);
        }
    }
    ~Automation()
    {
        chains.clear();
        nodes.clear();
    }
    std::vector<std::unique_ptr<EventTimelineNode>> timelines;
    std::vector<std::unique_ptr<DecimalValueAtomNode>> nodes;
    std::vector<std::unique_ptr<AutomationLaneSequencerChainBase>> chains;
};

void BM_ProcessChain(benchmark::State& state)
{
    const auto frames = uint32_t(state.range(0));
    Automation automation;
    tmo::test::ScriptedContext transport;
    bool first = true;
    for (auto _ : state) {
        const engine::Context* context = transport.next(frames, {.start = first});
        for (auto& chain : automation.chains) {
            chain->processChain(context);
            if (first) {
                chain->getLaneInput(0)->getBuffer()->clear();
            }
        }
        first = false;
        benchmark::DoNotOptimize(automation.chains.back()->output->count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LANES * frames);
}

// The same curves per sample: position, the point pair, the fraction and
// curve(fraction, shape) for every lane and frame.
void BM_EigenPerSample(benchmark::State& state)
{
    const auto frames = int(state.range(0));
    const double beatsPerFrame = 120.0 / 60.0 / 48000.0;
    Eigen::ArrayXf out(frames);
    Eigen::ArrayXd offsets = Eigen::ArrayXd::LinSpaced(frames, 0, frames - 1) * beatsPerFrame;
    double position = 0;
    for (auto _ : state) {
        if (position > POINTS - 2) {
            position = 0;
        }
        for (int lane = 0; lane < LANES; ++lane) {
            const Eigen::ArrayXd beats = offsets + position;
            const Eigen::ArrayXd floors = beats.floor();
            const Eigen::ArrayXd x = beats - floors;
            const int point = int(floors(0));
            const double pv = pointValue(lane, point);
            const double nv = pointValue(lane, point + 1);
            const double s = pointShape(lane, point);
            Eigen::ArrayXd t = x;
            if (s < 0) {
                t = x.pow(-1.4427 * std::log(0.5 + 0.5 * s));
            } else if (s > 0) {
                t = 1.0 - (1.0 - x).pow(-1.4427 * std::log(0.5 - 0.5 * s));
            }
            out = (pv + t * (nv - pv)).cast<float>();
            benchmark::DoNotOptimize(out.data());
        }
        position += frames * beatsPerFrame;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LANES * frames);
}

BENCHMARK(BM_ProcessChain)->Arg(64)->Arg(512);
BENCHMARK(BM_EigenPerSample)->Arg(64)->Arg(512);

} // namespace

BENCHMARK_MAIN();
