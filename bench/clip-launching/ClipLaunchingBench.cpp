// Clip launching on the scripted transport (120 BPM, 48 kHz, 4/4).
//
// Chains: N tracks, each a track sequencer, a lane sequencer and a clip
// sequencer connected as in a track node; half play a looping launcher clip
// (a loop of one beat, so passes change every 24,000 frames), half their
// arrangement (clips of four beats back to back, each looping every beat).
// One iteration is one block of every chain; the transport's tables for the
// block are made outside the timing.
//
// Search: the block time at which a beat distance is reached in a block's
// continuous table, as the sequencers find it (halving down to 16 entries,
// then linear), against std::lower_bound (the first frame at or past the distance) on the same table, for a spread of
// distances.
//
// Countdown: a track sequencer whose non-looping clip's follow action is far
// off counts it down frame by frame (its whole block is timed); the closed
// form subtracts the block's advance once and compares. Both see one moving
// block, again and again.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/Outport.h"
#include "sequencer/ClipNodeFixtures.h"
#include "tmo/sequencer/ClipSequencerProcessor.h"
#include "tmo/sequencer/TrackLaneSequencerProcessor.h"
#include "tmo/sequencer/TrackSequencerProcessor.h"
#include "tmo/test/ScriptedContext.h"

namespace {

using engine::BeatTime;
using tmo::core::ClipEventNode;
using tmo::core::ClipSequencerProcessor;
using tmo::core::EventTimelineNode;
using tmo::core::TrackLaneSequencerProcessor;
using tmo::core::TrackSequencerProcessor;
using tmo::test::ClipShape;
using tmo::test::ScriptedContext;

template <class P>
std::unique_ptr<P> makeProcessor(std::initializer_list<engine::PortType> in,
                                 std::initializer_list<engine::PortType> out)
{
    engine::PortLayout layout;
    for (engine::PortType type : in) {
        layout.inportTypes.push_back(type);
    }
    for (engine::PortType type : out) {
        layout.outportTypes.push_back(type);
    }
    return std::unique_ptr<P>(engine::ProcessorCreatorSingleton<P>::getInstance()->create(&layout, nullptr));
}

class NoReports final : public tmo::core::ClipReportTarget {
public:
    void report(ClipEventNode*, uint32_t, int32_t) override {}
};

struct Chain {
    std::unique_ptr<TrackSequencerProcessor> track = makeProcessor<TrackSequencerProcessor>({}, {22});
    std::unique_ptr<TrackLaneSequencerProcessor> lane = makeProcessor<TrackLaneSequencerProcessor>({22}, {22});
    std::unique_ptr<ClipSequencerProcessor> clips = makeProcessor<ClipSequencerProcessor>({22}, {22, 26, 22});
    EventTimelineNode arrangement{nullptr, nullptr};
    std::vector<std::unique_ptr<ClipEventNode>> owned;

    Chain(bool launcher, NoReports* reports)
    {
        lane->connectInport(0, track->getOutport(0));
        clips->connectInport(0, lane->getOutport(0));
        clips->setReportTarget(reports);
        ClipShape shape;
        shape.audio = true;
        shape.loopLength = 1.0;
        if (launcher) {
            owned.push_back(tmo::test::makeClip(shape));
            track->setMode(TrackSequencerProcessor::launcherClipMode, owned.back().get());
            return;
        }
        for (int i = 0; i < 256; ++i) {
            shape.time = 4.0 * i;
            owned.push_back(tmo::test::makeClip(shape));
            arrangement.addChildNode(0, owned.back().get(), arrangement.getEventCount());
        }
        clips->setLane(&arrangement);
        lane->setLane(&arrangement);
        track->setMode(TrackSequencerProcessor::arrangementMode, nullptr);
    }
    ~Chain()
    {
        clips.reset();
        while (arrangement.getEventCount() > 0) {
            arrangement.removeChildNode(0, arrangement.getEvent(0), 0);
        }
    }
    void run(const engine::Context* context)
    {
        track->process(context);
        lane->process(context);
        clips->process(context);
    }
};

void chains(benchmark::State& state)
{
    const auto tracks = std::size_t(state.range(0));
    const auto frames = uint32_t(state.range(1));
    NoReports reports;
    std::vector<std::unique_ptr<Chain>> all;
    for (std::size_t t = 0; t < tracks; ++t) {
        all.push_back(std::make_unique<Chain>(t % 2 == 0, &reports));
    }
    ScriptedContext transport;
    ScriptedContext::Flags start;
    start.start = true;
    const engine::Context* context = transport.next(frames, start);
    for (auto& chain : all) {
        chain->run(context);
    }
    uint64_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& chain : all) {
            sent += static_cast<engine::EventOutport*>(chain->clips->getOutport(0))->getBuffer()->count;
        }
        // Wrap the arrangement's playhead before it passes the last clip.
        if (transport.position() > 900 * ScriptedContext::BEAT) {
            transport.setPosition(0);
        }
        context = transport.next(frames);
        state.ResumeTiming();
        for (auto& chain : all) {
            chain->run(context);
        }
        benchmark::ClobberMemory();
    }
    if (sent == 0) {
        state.SkipWithError("the chains played nothing");
    }
    state.counters["ns/track"] = benchmark::Counter(double(state.iterations() * tracks),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(chains)->Args({128, 64})->Args({128, 256})->Unit(benchmark::kMicrosecond);

// The sequencers' search, reached through a minimal sequencer of the
// template.
class Searcher final
    : public tmo::core::BeatTimeEventSequencerProcessor<Searcher, engine::ClipEvent, engine::ClipEvent,
                                                        tmo::core::PlayingEvent, 4> {
public:
    engine::Inport* getInport(engine::uint) override { return nullptr; }
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    engine::uint getNumInports() override { return 0; }
    engine::uint getNumOutports() override { return 0; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override { return {}; }

    engine::time_fx1616 find(const engine::Context* block, BeatTime distance)
    {
        context = block;
        return timeAtDistance(0, blockEnd(), distance);
    }
};

std::vector<BeatTime> distancesFor(const engine::Context* context)
{
    std::vector<BeatTime> distances;
    const BeatTime whole = context->chunkAdvance;
    for (int i = 1; i <= 64; ++i) {
        distances.push_back(whole * i / 65);
    }
    return distances;
}

void searchSequencer(benchmark::State& state)
{
    ScriptedContext transport;
    ScriptedContext::Flags start;
    start.start = true;
    const engine::Context* context = transport.next(uint32_t(state.range(0)), start);
    const std::vector<BeatTime> distances = distancesFor(context);
    Searcher searcher;
    for (auto _ : state) {
        for (BeatTime distance : distances) {
            benchmark::DoNotOptimize(searcher.find(context, distance));
        }
    }
    state.counters["ns/search"] = benchmark::Counter(double(state.iterations() * distances.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(searchSequencer)->Arg(256)->Arg(4096);

void searchStdLowerBound(benchmark::State& state)
{
    ScriptedContext transport;
    ScriptedContext::Flags start;
    start.start = true;
    const engine::Context* context = transport.next(uint32_t(state.range(0)), start);
    const std::vector<BeatTime> distances = distancesFor(context);
    const BeatTime* table = context->timelineTimeTable;
    const BeatTime* end = table + context->chunkLength;
    for (auto _ : state) {
        for (BeatTime distance : distances) {
            // The first frame at or past the distance.
            const BeatTime* found = std::lower_bound(table, end, table[0] + distance);
            benchmark::DoNotOptimize(int32_t(found - table) * 256);
        }
    }
    state.counters["ns/search"] = benchmark::Counter(double(state.iterations() * distances.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(searchStdLowerBound)->Arg(256)->Arg(4096);

void countdownPerFrame(benchmark::State& state)
{
    const auto frames = uint32_t(state.range(0));
    ClipShape shape;
    shape.looping = false;
    shape.clipEnd = 1.0e6;
    auto clip = tmo::test::makeClip(shape);
    auto track = makeProcessor<TrackSequencerProcessor>({}, {22});
    track->setMode(TrackSequencerProcessor::stoppedMode, nullptr);
    track->setPendingAction<tmo::core::LaunchClipAction>(clip.get(), nullptr, true, 1, 0);
    ScriptedContext transport;
    ScriptedContext::Flags start;
    start.start = true;
    track->process(transport.next(frames, start));
    // The same moving block again and again: the countdown goes on falling.
    const engine::Context* context = transport.next(frames);
    for (auto _ : state) {
        track->process(context);
    }
    if (!track->isFollowActionActive()) {
        state.SkipWithError("no follow action pending");
    }
}
BENCHMARK(countdownPerFrame)->Arg(64)->Arg(256);

void countdownClosedForm(benchmark::State& state)
{
    const auto frames = uint32_t(state.range(0));
    ScriptedContext transport;
    ScriptedContext::Flags start;
    start.start = true;
    transport.next(frames, start);
    const engine::Context* context = transport.next(frames);
    BeatTime countdown = BeatTime(1) << 60;
    const BeatTime threshold = ScriptedContext::BEAT / 25;
    for (auto _ : state) {
        benchmark::DoNotOptimize(context);
        countdown -= context->chunkAdvance;
        benchmark::DoNotOptimize(countdown <= threshold);
        benchmark::DoNotOptimize(countdown);
    }
}
BENCHMARK(countdownClosedForm)->Arg(64)->Arg(256);

} // namespace
