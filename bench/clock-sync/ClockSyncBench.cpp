// Per-chunk cost of keeping time with the outside, 256 frames at 48 kHz:
// - the Link node's synchronizeChunk against the bare session calls it makes
//   (capture, two beats at a time, commit) on one session;
// - the MIDI clock master at 120 BPM against a plain loop that writes a clock
//   every 1000 frames into the same kind of buffer;
// - the slave reading a tick every 1000 frames against a plain loop that
//   drains the same queue and sums the intervals;
// - the time code node at 25 frames a second against a plain loop that writes
//   a quarter frame every 480 frames.
// The session needs a private network namespace (root); without one the Link
// pair is skipped.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/System.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/PortType.h"
#include "midiserver/MidiInputDispatch.h"
#include "tmo/master/AbletonLinkComponentNode.h"
#include "tmo/master/LinkPrivate.h"
#include "tmo/master/MidiClockEvents.h"
#include "tmo/master/MidiClockMasterComponentNode.h"
#include "tmo/master/MidiClockSlaveComponentNode.h"
#include "tmo/master/MidiTimecodeComponentNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/PrivateNetwork.h"

namespace {

using namespace tmo::core;

constexpr uint32_t FRAMES = 256;
constexpr double RATE = 48000.0;
// Two seconds at 48 kHz and exactly 375 chunks of 256 frames, so the ring wraps between chunks and
// not inside one.
constexpr int32_t HISTORY = 96000;

// Points at an object on main's stack, set before any benchmark runs; the Link rows use it without
// a null test.
tmo::test::PrivateNetwork* network = nullptr;

// The fields shared by the node rows. Block time starts at the current clock; a row that needs
// another time base overwrites it.
engine::Context chunkContext()
{
    engine::Context context;
    context.realtime = true;
    context.sampleRate = RATE;
    context.inverseSampleRate = 1.0 / RATE;
    context.chunkLength = FRAMES;
    context.deviceBlockLength = FRAMES;
    context.blockTime = base::core::System::currentTimeNanos(true);
    return context;
}

void BM_LinkSynchronizeChunk(benchmark::State& state)
{
    if (!network->available()) {
        state.SkipWithError("no private network namespace");
        return;
    }
    base::core::SmartPtr<LinkPrivate> session(new LinkPrivate(120.0, false));
    // The node is given a plain pointer, and the session is declared first so that it is destroyed
    // after the node.
    AbletonLinkComponentNode node(nullptr, session.get(), false, 0.0, nullptr);
    engine::Context context = chunkContext();
    // Set once, ahead of the loop: only the first chunk starts from this state, and later ones go
    // on from wherever the node has moved to.
    node.syncState = AbletonLinkComponentNode::startRequested;
    for (auto _ : state) {
        node.synchronizeChunk(&context, 0, nullptr);
        // 256 frames at 48 kHz last 5,333,333.3 ns; dropping the fraction loses a third of a
        // nanosecond per chunk.
        context.blockTime += 5'333'333;
        // Index 256 is one past the last frame, the position at the chunk's end.
        benchmark::DoNotOptimize(node.positions[FRAMES]);
    }
}
BENCHMARK(BM_LinkSynchronizeChunk);

void BM_LinkBareCalls(benchmark::State& state)
{
    if (!network->available()) {
        state.SkipWithError("no private network namespace");
        return;
    }
    base::core::SmartPtr<LinkPrivate> session(new LinkPrivate(120.0, false));
    int64_t micros = base::core::System::currentTimeNanos(true) / 1000;
    for (auto _ : state) {
        // The state is captured before the two reads and committed after them, as one round per
        // chunk. The reads are for the chunk's start and its end, 5333 microseconds later.
        session->captureAudioState();
        benchmark::DoNotOptimize(session->beatAtTime(micros, 4.0));
        benchmark::DoNotOptimize(session->beatAtTime(micros + 5333, 4.0));
        session->commitAudioState();
        micros += 5333;
    }
}
BENCHMARK(BM_LinkBareCalls);

// The transport's history at 120 BPM, playing, for the master.
struct History {
    std::vector<int64_t> positions = std::vector<int64_t>(HISTORY);
    std::vector<double> tempos = std::vector<double>(HISTORY, 120.0);
    std::vector<uint8_t> flags = std::vector<uint8_t>(HISTORY, 1);
    std::vector<int64_t> beatTimes = std::vector<int64_t>(FRAMES + 1);
    // Starts at -1 so that the first frame lands in entry 0.
    int32_t newest = -1;
    int64_t position = 0;

    // Adds one chunk to the ring and points the context at it. The context then holds raw pointers
    // into these vectors, so this object must outlive its use and the vectors must not be resized.
    void next(engine::Context& context)
    {
        // Each position is stored before it is advanced, so the first frame is at 0. Tempo and
        // flags are constant and were filled at construction, so they need no writing here.
        for (uint32_t i = 0; i < FRAMES; ++i) {
            newest = (newest + 1) % HISTORY;
            positions[std::size_t(newest)] = position;
            beatTimes[i] = position;
            position += 178956970; // 120 BPM at 48 kHz, nearly
        }
        // After the loop, newest is the chunk's last frame: 255 after the first call, 511 after
        // the second.
        context.positionHistory = {newest, HISTORY, positions.data()};
        context.tempoHistory = {newest, HISTORY, tempos.data()};
        context.transportFlagHistory = {newest, HISTORY, flags.data()};
        context.beatTimeTable = beatTimes.data();
        context.sampleFrame += FRAMES;
    }
};

void BM_MidiClockMaster(benchmark::State& state)
{
    MidiClockMasterComponentNode master(nullptr);
    master.offset = int32_t(FRAMES);
    engine::Context context = chunkContext();
    History history;
    for (auto _ : state) {
        // Filling the history is inside the timing, so this row carries its 256 steps as well as
        // the master's own work.
        history.next(context);
        master.process(&context);
        benchmark::DoNotOptimize(master.outport.getBuffer()->count);
    }
}
BENCHMARK(BM_MidiClockMaster);

void BM_PlainClockLoop(benchmark::State& state)
{
    engine::EventOutport outport(engine::port_type::kNoteEvents, 32);
    int64_t frame = 0;
    for (auto _ : state) {
        engine::EventBufferBase& events = *outport.getBuffer();
        // Without this, events from earlier chunks would pile up in the same buffer.
        events.clear();
        for (uint32_t i = 0; i < FRAMES; ++i, ++frame) {
            // The frame count runs on across chunks, so most chunks write nothing: after frame 0
            // the next clock is at 1000 = 3 * 256 + 232, entry 232 of the fourth chunk.
            if (frame % 1000 == 0) {
                // 0xF8 is MIDI's timing clock, sent 24 times a beat: at 120 BPM that is 48 a
                // second, or one every 1000 frames.
                midiclock::appendMessage(events, int32_t(i), 0xF8);
            }
        }
        benchmark::DoNotOptimize(events.count);
    }
}
BENCHMARK(BM_PlainClockLoop);

// A tick every 1000 frames pushed ahead of each chunk.
struct Ticks {
    MidiSystem::MidiInputDispatch queue{0};
    int64_t next = 0;

    // Pushes the ticks that fall before the given time in nanoseconds, the first of them at time
    // 0.
    void fill(int64_t until)
    {
        while (next < until) {
            const uint64_t w = queue.tickQueue.write.load();
            // The two counters only grow, and their difference is the number of unread ticks. At
            // 256 the ring is full and filling stops; next is left alone, so that tick is pushed
            // by a later call.
            if (w - queue.tickQueue.read.load() > 255) {
                break;
            }
            // The entry is written before the write counter moves, so a reader that trusts the
            // counter does not meet an unfilled slot.
            queue.tickQueue.entries[w & 255] = MidiSystem::ClockEntry{0, 0, next};
            queue.tickQueue.write.store(w + 1);
            // A 48th of a second, which is 1000 frames at 48 kHz.
            next += 20'833'333;
        }
    }
};

void BM_MidiClockSlave(benchmark::State& state)
{
    Ticks ticks;
    MidiClockSlaveComponentNode slave(nullptr);
    // The slave gets a pointer to the queue, so the ticks are declared before it and destroyed
    // after it.
    slave.useQueue(&ticks.queue);
    slave.setFollowed(true);
    engine::Context context = chunkContext();
    // Tick times count from 0, so the block time has to as well; the wall clock would lie far
    // beyond them.
    context.blockTime = 0;
    ticks.next = 0;
    for (auto _ : state) {
        ticks.fill(context.blockTime + 5'333'333);
        slave.process(&context);
        context.blockTime += 5'333'333;
        benchmark::DoNotOptimize(slave.tempos[FRAMES - 1]);
    }
}
BENCHMARK(BM_MidiClockSlave);

void BM_PlainTickLoop(benchmark::State& state)
{
    Ticks ticks;
    ticks.queue.clockSlaveEnabled.store(true);
    int64_t blockTime = 0, last = 0;
    std::vector<double> tempos(FRAMES);
    for (auto _ : state) {
        ticks.fill(blockTime + 5'333'333);
        auto& ring = ticks.queue.tickQueue;
        double tempo = 120.0;
        for (uint32_t i = 0; i < FRAMES; ++i) {
            // The end of frame i, multiplied before dividing to keep precision: 20,833 ns for the
            // first frame and 5,333,333 for the last. The 64-bit cast matters, as the product
            // would overflow an int.
            const int64_t end = blockTime + int64_t(i + 1) * 1'000'000'000 / 48000;
            for (uint64_t r = ring.read.load(); r != ring.write.load(); ++r) {
                const MidiSystem::ClockEntry entry = ring.entries[r & 255];
                // Belongs to a later frame, so it stays unread in the ring.
                if (entry.time >= end) {
                    break;
                }
                // The first tick is at 0, equal to last, and this test keeps it from dividing by
                // zero. From the second on, 2.5e9 (a minute in nanoseconds over 24) / 20,833,333
                // gives 120 BPM.
                if (entry.time > last) {
                    tempo = 2.5e9 / double(entry.time - last);
                }
                last = entry.time;
                ring.read.store(r + 1);
            }
            tempos[i] = tempo;
        }
        blockTime += 5'333'333;
        benchmark::DoNotOptimize(tempos[FRAMES - 1]);
    }
}
BENCHMARK(BM_PlainTickLoop);

void BM_MidiTimecode(benchmark::State& state)
{
    MidiTimecodeComponentNode node(nullptr, nullptr, 25.0, 25, 1);
    engine::Context context = chunkContext();
    context.advancing = true;
    double seconds = 0;
    for (auto _ : state) {
        context.secondsPosition = seconds;
        node.process(&context);
        // The position advances by about 5.33 ms per chunk, so the node sees a running transport.
        seconds += FRAMES / RATE;
        benchmark::DoNotOptimize(node.outport.getBuffer()->count);
    }
}
BENCHMARK(BM_MidiTimecode);

void BM_PlainQuarterFrameLoop(benchmark::State& state)
{
    engine::EventOutport outport(engine::port_type::kNoteEvents, 32);
    int64_t frame = 0;
    uint8_t piece = 0;
    for (auto _ : state) {
        engine::EventBufferBase& events = *outport.getBuffer();
        events.clear();
        for (uint32_t i = 0; i < FRAMES; ++i, ++frame) {
            // 25 frames of four quarters are 100 messages a second, one every 480 frames. The
            // second falls at entry 224 of the second chunk.
            if (frame % 480 == 0) {
                // 0xF1 is the quarter frame message. The piece number goes in the high half of its
                // data byte and the value half stays zero; at most 7 << 4 = 0x70, a valid MIDI
                // data byte.
                midiclock::appendMessage(events, int32_t(i), 0xF1, uint8_t(piece << 4));
                piece = (piece + 1) & 7;
            }
        }
        benchmark::DoNotOptimize(events.count);
    }
}
BENCHMARK(BM_PlainQuarterFrameLoop);

} // namespace

// Written out instead of using the library's macro because the model and the network have to exist
// before any row runs. The network stays alive until main returns.
int main(int argc, char** argv)
{
    tmo::test::engineModel();
    tmo::test::PrivateNetwork privateNetwork;
    network = &privateNetwork;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
