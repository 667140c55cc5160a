// The event atoms per block (64 and 512 frames): the arpeggiator engine
// with held notes in three modes over three octaves, the step sequencer and
// the clock on a stopped transport, and the note-to-MPE component on a
// sixteen-note chord against a plain copy of the same events. One program
// per instruction-set build; report the ratios (a loaded machine gives
// ratios, not absolutes).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "support/TestEngine.h"
#include "tmo/event/EventAtomProcessors.h"
#include "tmo/event/NoteToMpeMidiComponentNode.h"
#include "tmo/event/StepSequencerAtomProcessor.h"
#include "tmo/midi/AbstractArpeggiatorComponentNode.h"
#include "tmo/test/AtomProcessorRig.h"

namespace {

using namespace tmo::common_atoms;
using tmo::core::AbstractArpeggiatorComponentNode;
using tmo::test::AudioSource;
using tmo::test::EventSource;
using tmo::test::makeProcessor;

constexpr std::int32_t CARRIED = engine::kCarriedOver;

std::uint32_t framesOf(const benchmark::State& state)
{
    return std::uint32_t(state.range(0));
}

engine::NoteEvent noteOn(std::int32_t key)
{
    engine::NoteEvent e{};
    e.type = engine::NoteEvent::noteOn;
    e.key = key;
    e.velocity = 0.8f;
    e.stack = 256;
    e.noteId = -1;
    return e;
}

// Sixteenth steps (a step every 6,000 frames at 120 beats per minute), a
// short gate, so that blocks hold steps, note-offs and idle frames in turn.
class BenchArpeggiator final : public AbstractArpeggiatorComponentNode {
public:
    BenchArpeggiator() : AbstractArpeggiatorComponentNode(nullptr) { setEnabled(true); }
    double getGateLength() override { return 0.4; }
};

void BM_Arpeggiator(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    double tempo = 120.0;
    engine.context()->tempo = &tempo;
    EventSource<engine::NoteEvent> input(12, 64);
    BenchArpeggiator arp;
    arp.mode = std::uint32_t(state.range(2));
    arp.setOctaves(3);
    arp.connectInport(0, &input.port);
    std::vector<engine::NoteEvent> chord;
    for (std::int64_t k = 0; k < state.range(1); ++k) {
        chord.push_back(noteOn(36 + std::int32_t(k) * 2));
    }
    input.set(chord);
    arp.process(engine.context());
    input.set({});
    for (auto _ : state) {
        arp.process(engine.context());
        benchmark::ClobberMemory();
    }
    engine.context()->tempo = nullptr;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void BM_StepSequencer(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<StepSequencerAtomProcessor>({0, 26, 26, 25, 8}, {13});
    AudioSource rate(frames);
    rate.constant(16.0f);
    EventSource<engine::BoolEvent> sync(26), groove(26);
    EventSource<engine::IntEvent> steps(25);
    sync.set({{CARRIED, true}});
    groove.set({{CARRIED, false}});
    steps.set({{CARRIED, 16}});
    p->connectInport(0, &rate.port);
    p->connectInport(1, &sync.port);
    p->connectInport(2, &groove.port);
    p->connectInport(3, &steps.port);
    for (auto _ : state) {
        p->processFunc.call(engine.context());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void BM_Clock(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<ClockAtomProcessor>({0, 26, 26, 26}, {8});
    AudioSource rate(frames);
    rate.constant(64.0f); // hertz, free running
    p->connectInport(0, &rate.port);
    for (auto _ : state) {
        p->processFunc.call(engine.context());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

// Sixteen note-ons, then their note-offs, block after block.
std::vector<engine::NoteEvent> chordOf(bool on)
{
    std::vector<engine::NoteEvent> events;
    for (std::int32_t k = 0; k < 16; ++k) {
        engine::NoteEvent e = noteOn(48 + k);
        if (!on) {
            e.type = engine::NoteEvent::noteOff;
            e.velocity = 0.0f;
        }
        events.push_back(e);
    }
    return events;
}

void BM_NoteToMpe(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    NoteToMpeMidiComponentNode node(nullptr);
    EventSource<engine::NoteEvent> notes(12, 64);
    EventSource<engine::BoolEvent> mpe(26);
    mpe.set({{CARRIED, true}});
    node.connectInport(0, &notes.port);
    node.connectInport(1, &mpe.port);
    const std::vector<engine::NoteEvent> ons = chordOf(true), offs = chordOf(false);
    bool on = true;
    for (auto _ : state) {
        notes.set(on ? ons : offs);
        on = !on;
        node.processFunc.call(engine.context());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

// The peer: the same events copied into an outport, as MPE off does.
void BM_PlainCopy(benchmark::State& state)
{
    EventSource<engine::NoteEvent> notes(12, 64);
    engine::EventOutport out(12, 64);
    const std::vector<engine::NoteEvent> ons = chordOf(true), offs = chordOf(false);
    bool on = true;
    for (auto _ : state) {
        notes.set(on ? ons : offs);
        on = !on;
        engine::EventBufferBase* target = out.getBuffer();
        target->clear();
        const engine::EventBufferBase* source = notes.port.getBuffer();
        for (std::uint32_t i = 0; i < source->count; ++i) {
            target->append(source->event<engine::NoteEvent>(i));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * framesOf(state));
}

void blocks(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(512);
}

} // namespace

BENCHMARK(BM_Arpeggiator)
    ->ArgsProduct({{64, 512}, {1, 8, 32},
                   {AbstractArpeggiatorComponentNode::UP, AbstractArpeggiatorComponentNode::RANDOM,
                    AbstractArpeggiatorComponentNode::ALL}});
BENCHMARK(BM_StepSequencer)->Apply(blocks);
BENCHMARK(BM_Clock)->Apply(blocks);
BENCHMARK(BM_NoteToMpe)->Apply(blocks);
BENCHMARK(BM_PlainCopy)->Apply(blocks);

BENCHMARK_MAIN();
