// 10,000 sixteenth notes (each a thirty-second long, 625 beats) played through
// the note lane sequencer chain at 120 BPM and 48 kHz in 512-frame blocks,
// every note on and off reaching the chain's note outport; against libsmf
// walking the same 20,000 note events of a MIDI track from its start.

#include <benchmark/benchmark.h>
#include <smf.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/sequencer/NoteLaneSequencerChain.h"

namespace {

using namespace tmo::core;

constexpr int NOTES = 10000;
constexpr double STEP = 0.0625; // beats between notes
// Beat positions are fixed-point integers with 32 fractional bits, so one beat is 2^32 and STEP,
// 0.0625 beats, is 268435456.
constexpr int64_t BEAT = int64_t(1) << 32;
constexpr uint32_t BLOCK = 512;

// Packs a note by byte offset: position in bytes 0 to 7, type in 8, key in 10, velocity in 11 to
// 14. Byte 9 keeps the zero from the initialiser. The velocity has to go in by memcpy because
// offset 11 is not aligned for a float.
PlaybackRecord noteRecord(double position, uint8_t type, int key, float velocity)
{
    PlaybackRecord r{};
    const int64_t at = int64_t(position * double(BEAT));
    std::memcpy(r.bytes, &at, 8);
    r.bytes[8] = type;
    r.bytes[10] = uint8_t(key);
    std::memcpy(r.bytes + 11, &velocity, 4);
    return r;
}

std::unique_ptr<ClipEventNode> clip()
{
    const double length = NOTES * STEP;
    auto* cues = new ClipCueMarkerTimelineNode(nullptr, nullptr, new LoopRegionEventNode(nullptr, 0.0, length), false,
                                               new CueMarkerNode(nullptr, 0.0, 0.0),
                                               new CueMarkerNode(nullptr, length, 0.0));
    auto* events = new PlaybackEventList();
    // Records go in by rising time: type 1 at i * STEP, type 2 half a step later, before the next
    // type 1. For i = 1 that is 0.0625 and 0.09375 beats. Keys cycle from 36 to 83.
    for (int i = 0; i < NOTES; ++i) {
        events->push_back(noteRecord(i * STEP, 1, 36 + i % 48, 0.8f));
        events->push_back(noteRecord(i * STEP + STEP / 2, 2, 36 + i % 48, 0.5f));
    }
    auto* content = new InstrumentNoteClipContentTimelineNode(
        nullptr, cues, false, 0.0, int32_t(engine::TimeSignature::kDefaultSignature), events, nullptr);
    return std::make_unique<InstrumentNoteClipEventNode>(nullptr, 0.0, length, content, ClipEventNode::Settings{},
                                                         nullptr);
}

void NoteLaneChain(benchmark::State& state)
{
    std::unique_ptr<ClipEventNode> node = clip();
    double tempo = 120.0;
    // At 120 BPM and 48 kHz a beat lasts 24000 frames, so 625 beats are 15,000,000 frames, or
    // 29296.875 blocks. The cast drops the fraction and the added block covers it, giving 29297.
    const int64_t blocks = int64_t(NOTES * STEP * 24000.0 / BLOCK) + 1;
    int64_t notes = 0;
    for (auto _ : state) {
        // A new chain for each iteration makes every pass start from the clip's beginning; its
        // construction is part of the measured time.
        NoteLaneSequencerChain chain;
        engine::EventOutport clipEvents(NoteLaneSequencerChain::CLIP_EVENTS, 8);
        chain.connectInport(0, &clipEvents);
        engine::ClipEvent start{};
        start.kind = engine::ClipEvent::startClip;
        start.node = node.get();
        clipEvents.getBuffer()->append(start);
        engine::Context context;
        context.tempo = &tempo;
        context.advancing = true;
        context.sampleRate = 48000;
        context.inverseSampleRate = 1.0 / 48000;
        context.oversamplingFactor = 1.0;
        context.chunkLength = BLOCK;
        for (int64_t b = 0; b < blocks; ++b) {
            // Computed from the block index rather than summed, so truncation does not build up:
            // block 1 starts at 91625968, block 375 at exactly 8 beats.
            context.blockBeatTime = int64_t(double(b) * BLOCK * double(BEAT) / 24000.0);
            chain.process(&context);
            notes += chain.notes.getBuffer()->count;
            // Empties the inport's source after the first block, so the start event is not
            // presented again.
            clipEvents.getBuffer()->clear();
        }
    }
    state.counters["events"] = benchmark::Counter(double(notes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(NoteLaneChain)->Unit(benchmark::kMillisecond);

void LibsmfWalk(benchmark::State& state)
{
    smf_t* smf = smf_new();
    smf_track_t* track = smf_track_new();
    // The track must belong to the song before events are added by pulses, since libsmf works out
    // their times from the song's tempo map.
    smf_add_track(smf, track);
    const int ppqn = smf->ppqn;
    for (int i = 0; i < NOTES; ++i) {
        const int key = 36 + i % 48;
        // Pulses are truncated: with a ppqn of 120, the first two notes go on at 0 and 7 and off
        // at 3 and 11, so the order holds.
        smf_track_add_event_pulses(track, smf_event_new_from_bytes(0x90, key, 102), int(i * STEP * ppqn));
        smf_track_add_event_pulses(track, smf_event_new_from_bytes(0x80, key, 64),
                                   int((i * STEP + STEP / 2) * ppqn));
    }
    int64_t events = 0;
    for (auto _ : state) {
        // Reading moves the song's position to the end, where the next call returns null; without
        // the rewind, later iterations would walk nothing.
        smf_rewind(smf);
        while (smf_event_t* event = smf_get_next_event(smf)) {
            benchmark::DoNotOptimize(event->midi_buffer[0]);
            ++events;
        }
    }
    state.counters["events"] = benchmark::Counter(double(events), benchmark::Counter::kAvgIterations);
    // Frees the attached track and its events too.
    smf_delete(smf);
}
BENCHMARK(LibsmfWalk)->Unit(benchmark::kMillisecond);

} // namespace
