// 64-voice chord storms, in events per second, each beside the peer on the same events:
//  - the voice allocator (64 voices, poly, soft limit 64): per 256-frame block a chord of 64 note-ons spread
//    over the block, a pitch expression for each, and the note-offs of the chord before;
//  - MPE conversion of the same stream (member channels, bends, channel messages through the output hooks);
//  - the peer: a plain copy of the same note events into another event buffer (no Debian library allocates
//    voices or converts notes to MPE), the least any consumer of the stream must do.
// Compare ratios, since the machine is shared.

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/NoteToMidiConverter.h"
#include "engine/port/Outport.h"
#include "engine/processor/NoteVoiceExpanderProcessor.h"

#include "support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace engine;

constexpr std::uint32_t kBlock = 256;
constexpr std::int32_t kVoices = 64;

// Two blocks that alternate: chord A on (and chord B off), then chord B on (and chord A off).
struct Storm {
    std::unique_ptr<EventOutport> blocks[2];
    std::uint32_t events = 0; // per block

    Storm() {
        for (int b = 0; b < 2; ++b) {
            blocks[b].reset(static_cast<EventOutport*>(Outport::create(12, 0)));
            EventBufferBase& out = *blocks[b]->getBuffer();
            const std::int32_t onBase = b == 0 ? 20 : 84, offBase = b == 0 ? 84 : 20;
            for (std::int32_t i = 0; i < kVoices; ++i) {
                const time_fx1616 t = frameToTime(i * 4);
                NoteEvent off{t, NoteEvent::noteOff, i % 16, offBase + (i % 40), 0.5f, 0x100, -1, {}, 0};
                NoteEvent on{t, NoteEvent::noteOn, i % 16, onBase + (i % 40), 0.8f, 0x100, -1, {}, 0};
                NoteEvent bend{t, NoteEvent::pitchExpression, i % 16, onBase + (i % 40), 0.5f, 16, -1, {}, 0};
                out.append(off);
                out.append(on);
                out.append(bend);
            }
            events = out.count;
        }
    }
};

class Allocator : public NoteVoiceExpanderProcessor {
public:
    enum State : std::uint8_t { freeVoice, held, released };
    State states[kVoices] = {};
    using NoteVoiceExpanderProcessor::NoteVoiceExpanderProcessor;
    void voiceStarted(time_fx1616, uint v, std::int32_t, std::int32_t, std::int32_t) override { states[v] = held; }
    void voiceReleased(time_fx1616, uint v) override {
        if (states[v] != freeVoice)
            states[v] = released;
    }
    void voiceEnded(time_fx1616, uint v, bool) override { states[v] = freeVoice; }
    bool isVoiceReleased(uint v) override { return states[v] == released; }
    bool isVoiceInUse(uint v) override { return states[v] != freeVoice; }
    bool isVoiceHeld(uint v) override { return states[v] == held; }
};

class Mpe : public NoteToMidiConverter {
public:
    const EventBufferBase* input = nullptr;
    std::uint64_t sent = 0;
    void sendMidi(std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t) override { ++sent; }
    void sendNoteExpression(std::int32_t, std::uint8_t, std::int32_t, std::uint16_t, std::uint16_t, float) override {}
    void sendData(std::int32_t, const void*, std::int32_t) override {}
    bool usesNoteExpressions() override { return false; }
    bool isMpe() override { return true; }
    bool isChannelEnabled(std::int32_t) override { return true; }
    const EventBufferBase* getInputEvents(std::int32_t channel, bool* filter) override {
        *filter = false;
        return channel == 0 ? input : nullptr;
    }
};

void BM_Allocator(benchmark::State& state) {
    test::TestEngine engine(48000, kBlock);
    PortLayout layout{nullptr, {12}, {14, 0, 0, 0, 0, 0, 0, 0, 12, 25, 0, 25}, getOversamplingOneX()};
    auto allocator = std::make_unique<Allocator>(&layout, std::uint16_t(kVoices));
    allocator->desiredVoices = kVoices;
    allocator->softVoiceLimit = kVoices;
    Storm storm;
    std::uint32_t block = 0;
    for (auto _ : state) {
        allocator->connectInport(0, storm.blocks[block & 1].get());
        benchmark::DoNotOptimize(allocator->process(engine.context(), 1.0f / 4800.0f));
        // The owner's envelopes end released voices after their block.
        for (auto& s : allocator->states)
            if (s == Allocator::released)
                s = Allocator::freeVoice;
        ++block;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * storm.events);
}

void BM_Mpe(benchmark::State& state) {
    Context context;
    context.chunkLength = kBlock;
    Mpe mpe;
    Storm storm;
    std::uint32_t block = 0;
    for (auto _ : state) {
        mpe.input = storm.blocks[block & 1]->getBuffer();
        mpe.convert(context);
        ++block;
    }
    benchmark::DoNotOptimize(mpe.sent);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * storm.events);
}

void BM_PlainCopy(benchmark::State& state) {
    Storm storm;
    std::unique_ptr<EventOutport> copy(static_cast<EventOutport*>(Outport::create(12, 0)));
    std::uint32_t block = 0;
    for (auto _ : state) {
        copy->getBuffer()->copyFrom(*storm.blocks[block & 1]->getBuffer());
        benchmark::DoNotOptimize(copy->getBuffer()->data);
        benchmark::ClobberMemory();
        ++block;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * storm.events);
}

BENCHMARK(BM_Allocator);
BENCHMARK(BM_Mpe);
BENCHMARK(BM_PlainCopy);

} // namespace

BENCHMARK_MAIN();
