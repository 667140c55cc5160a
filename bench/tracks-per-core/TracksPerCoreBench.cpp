// How many stereo tracks one core runs, and what each track costs in memory.
//
// N stand-alone track nodes, each with a non-silent stereo input at its input
// summation point, volume 0.8 and pan 0.3, unmuted, and a device chain of D
// devices whose contents apply a gain (expanded output), made in the track's
// part arena as a chain's devices are when a project loads; one block runs every
// node's whole process at 48 kHz / 256 frames, in order: with lookahead 1 as
// a track group runs its tracks (each while the next one's plan is asked for
// ahead, where their plans' lines are more than the caches keep); with 0
// never (interleave the two for their ratio). Each block is timed on its own:
// the median block gives the cost per track and the tracks that fit in one
// block period (5.33 ms); the tenth and ninetieth percentiles show the spread
// (on a loaded machine a block of many tracks is likely to be preempted). With
// paced:1 each block starts on the next 5.33 ms boundary and the thread sleeps
// in between, as an audio device drives the engine; paced:0 runs the blocks
// back to back, which keeps caches, TLB and the core's clock warm the way no
// device does; paced:2 waits for the boundary polling the clock instead of
// sleeping, which tells what the sleep itself costs the next block (the
// thread's core given to other work, its caches and TLB refilled by it).
// lookahead:2 asks ahead for the next track's plan whatever the plans' size
// (lookahead:1 only where PrefetchLookahead::pays). Resident memory is read from /proc/self/statm before
// the tracks are made and after their first blocks ran (so the pages the
// blocks touch count), with the heap and the arenas' pool trimmed first so
// memory freed by the previous case is not reused unseen. The pages one block
// touches (from the kernel's referenced bits) show the block's footprint in
// the caches and size the floor's sweep.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "device/DeviceChainTestSupport.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PartArena.h"
#include "engine/core/PrefetchLookahead.h"
#include "engine/core/PrefetchPlan.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/routing/TrackAudioDestinationNode.h"
#include "tmo/track/TrackNode.h"

namespace {

constexpr uint32_t FRAMES = 256;
constexpr double SAMPLE_RATE = 48000;
constexpr double BLOCK_PERIOD_NS = 1e9 * FRAMES / SAMPLE_RATE;
constexpr float GAIN = 1.0001f;

// Resident bytes of this process.
double residentBytes()
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    return read == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) : 0;
}

// Kilobytes of pages one call of `run` touches: the referenced bits are
// cleared, `run` runs, and the pages referenced again are summed (0 where
// the kernel does not offer the bits).
template <class Run>
double touchedKilobytes(Run&& run)
{
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr) {
        return 0;
    }
    std::fputs("1", clear);
    std::fclose(clear);
    run();
    std::FILE* maps = std::fopen("/proc/self/smaps", "r");
    if (maps == nullptr) {
        return 0;
    }
    char line[256];
    double kilobytes = 0;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long value = 0;
        if (std::sscanf(line, "Referenced: %lu kB", &value) == 1) {
            kilobytes += double(value);
        }
    }
    std::fclose(maps);
    return kilobytes;
}

// Paced 1 and 2: until the next block boundary after `next` (which moves on
// by one period), asleep or polling the clock; paced 0 returns at once.
void waitForNextBlock(int64_t paced, timespec& next)
{
    if (paced == 0) {
        return;
    }
    next.tv_nsec += long(BLOCK_PERIOD_NS);
    while (next.tv_nsec >= 1000000000) {
        next.tv_nsec -= 1000000000;
        ++next.tv_sec;
    }
    if (paced == 2) {
        timespec now{};
        do {
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while (now.tv_sec < next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec < next.tv_nsec));
    } else {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}

// Runs `block` once per iteration, paced as asked, and gives each run's time.
template <typename Block>
std::vector<double> timedBlocks(benchmark::State& state, int64_t paced, Block& block)
{
    std::vector<double> blockNs;
    blockNs.reserve(std::size_t(state.max_iterations));
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (auto _ : state) {
        waitForNextBlock(paced, next);
        const auto start = std::chrono::steady_clock::now();
        block();
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ns * 1e-9);
        if (blockNs.size() < blockNs.capacity()) {
            blockNs.push_back(ns);
        }
    }
    return blockNs;
}

void counterOfMedian(benchmark::State& state, std::vector<double>& blockNs, double tracks)
{
    std::sort(blockNs.begin(), blockNs.end());
    const double median = blockNs[blockNs.size() / 2];
    state.counters["median_us"] = median * 1e-3;
    state.counters["p10_us"] = blockNs[blockNs.size() / 10] * 1e-3;
    state.counters["p90_us"] = blockNs[blockNs.size() * 9 / 10] * 1e-3;
    state.counters["ns_per_track"] = median / tracks;
}

void fillInput(engine::AudioBuffer& buffer, std::mt19937& random)
{
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    buffer.layout = 2;
    for (uint32_t i = 0; i < 2 * FRAMES; ++i) {
        buffer.samples()[i] = sample(random);
    }
}

// N stand-alone tracks of D devices each, made as a project's load makes them, and one block of all of them.
struct Tracks {
    // Devices outlive the tracks: a chain only refers to its devices.
    std::vector<std::unique_ptr<tmo::core::DeviceNode>> devices;
    std::vector<std::unique_ptr<engine::AudioOutport>> inputs;
    std::vector<std::unique_ptr<tmo::core::SelectableAudioSourceNode>> sources;
    std::vector<std::unique_ptr<tmo::core::TrackNode>> nodes;
    engine::Context context;

    Tracks(std::size_t tracks, std::size_t devicesPerTrack)
    {
        std::mt19937 random(7);
        tmo::core::TrackNode::Settings settings;
        settings.mixer.volumeValue = 0.8;
        settings.mixer.panValue = 0.3;
        for (std::size_t t = 0; t < tracks; ++t) {
            auto node = std::make_unique<tmo::core::TrackNode>(nullptr, settings, tmo::core::TrackNode::Members{});
            node->build();
            node->refreshSettingsNode();
            node->setDocumentNode(nullptr);
            tmo::core::DeviceChainNode* chain = node->getDeviceChain();
            {
                engine::PartArena::Scope arena(node->getPartArena());
                for (std::size_t d = 0; d < devicesPerTrack; ++d) {
                    tmo::core::DeviceNode::Setup setup;
                    setup.contentsNode = new tmo::core::test::GainContents(GAIN);
                    devices.push_back(std::make_unique<tmo::core::DeviceNode>(nullptr, setup));
                    devices.back()->build();
                    tmo::core::test::setEnabledEvents(*devices.back(), true);
                    chain->addChildNode(tmo::core::DeviceChainNode::DEVICE_KIND, devices.back().get(), d);
                }
            }
            node->channelActive = true;
            node->setEnclosingGroupsActive(true);
            node->activate();
            node->updateProcessFunc();
            inputs.push_back(std::make_unique<engine::AudioOutport>(FRAMES, 2));
            fillInput(*inputs.back()->getBuffer(), random);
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
        context.chunkLength = FRAMES;
        context.sampleRate = SAMPLE_RATE;
        context.inverseSampleRate = 1.0 / SAMPLE_RATE;
    }

    ~Tracks()
    {
        for (auto& node : nodes) {
            node->deactivate();
        }
    }

    void block(int64_t lookahead)
    {
        ++context.chunkCount;
        std::size_t planLines = 0;
        for (auto& node : nodes) {
            planLines += node->getPrefetchPlan()->size();
        }
        const bool pays = lookahead == 2 || (lookahead == 1 && engine::PrefetchLookahead::pays(planLines));
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const bool ahead = pays && i + 1 < nodes.size();
            engine::PrefetchLookahead::Scope next(ahead ? nodes[i + 1]->getPrefetchPlan() : nullptr);
            nodes[i]->processFunc.call(&context);
        }
        benchmark::ClobberMemory();
    }
};

void tracksBlock(benchmark::State& state)
{
    const auto tracks = std::size_t(state.range(0));
    const auto devicesPerTrack = std::size_t(state.range(1));
    const auto lookahead = state.range(2);
    const auto paced = state.range(3);
    engine::test::TestEngine engine(SAMPLE_RATE, FRAMES);
    malloc_trim(0);
    engine::PartArena::trimPool();
    const double residentBefore = residentBytes();

    Tracks set(tracks, devicesPerTrack);
    auto block = [&] { set.block(lookahead); };
    // The first blocks settle the switchers and ramps and touch every buffer.
    for (int warm = 0; warm < 4; ++warm) {
        block();
    }
    const double residentAfter = residentBytes();
    const double touched = touchedKilobytes(block);

    std::vector<double> blockNs = timedBlocks(state, paced, block);
    if (blockNs.empty()) {
        return;
    }
    counterOfMedian(state, blockNs, double(tracks));
    state.counters["tracks_per_core"] = BLOCK_PERIOD_NS / state.counters["ns_per_track"];
    state.counters["kb_per_track"] = (residentAfter - residentBefore) / 1024.0 / double(tracks);
    state.counters["touched_kb_per_track"] = touched / double(tracks);
}

// A bare sweep beside the engine: one read and one write of every cache line
// of as many bytes as the pages a block of that many 4-device tracks touches
// (measured here on such tracks, as touched_kb_per_track is), in one
// sequential sweep, nothing else, paced the same ways. A block need not reach
// every line of the pages it touches, so the sweep is no floor under the
// block's cost (it may cost more); its paced-to-back-to-back ratio is what the
// machine itself charges a pass over that much memory for the time between
// blocks, whatever the engine does.
void sweepBlock(benchmark::State& state)
{
    const auto tracks = std::size_t(state.range(0));
    const auto paced = state.range(1);
    double touchedKb = 0;
    {
        engine::test::TestEngine engine(SAMPLE_RATE, FRAMES);
        Tracks set(tracks, 4);
        auto block = [&] { set.block(1); };
        for (int warm = 0; warm < 4; ++warm) {
            block();
        }
        touchedKb = touchedKilobytes(block);
    }
    if (touchedKb == 0) {
        state.SkipWithError("the kernel gives no referenced bits to size the sweep by");
        return;
    }
    std::vector<uint64_t> memory(std::size_t(touchedKb * 1024) / sizeof(uint64_t), 1);
    constexpr std::size_t LINE = 64 / sizeof(uint64_t);
    auto block = [&] {
        uint64_t sum = 0;
        for (std::size_t i = 0; i < memory.size(); i += LINE) {
            sum += memory[i];
            memory[i] = sum;
        }
        benchmark::ClobberMemory();
    };
    for (int warm = 0; warm < 4; ++warm) {
        block();
    }
    std::vector<double> blockNs = timedBlocks(state, paced, block);
    if (!blockNs.empty()) {
        counterOfMedian(state, blockNs, double(tracks));
        state.counters["swept_kb_per_track"] = touchedKb / double(tracks);
    }
}

} // namespace

BENCHMARK(sweepBlock)
    ->ArgsProduct({{16, 64, 256, 512}, {0, 1, 2}})
    ->ArgNames({"tracks", "paced"})
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(tracksBlock)
    ->ArgsProduct({{16, 64, 256, 512}, {4, 0}, {1, 0, 2}, {0, 1, 2}})
    ->ArgNames({"tracks", "devices", "lookahead", "paced"})
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
