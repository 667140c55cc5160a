// The event atoms per block (64 and 512 frames): the arpeggiator engine
// with held notes in three modes over three octaves against Debian's
// qmidiarp arpeggiator (its LV2 plug-in hosted through lilv) on the same
// notes and tempo, the step sequencer and the clock on a stopped transport,
// and the note-to-MPE component on a sixteen-note chord against a plain copy
// of the same events. One program per instruction-set build; report the
// ratios (a loaded machine gives ratios, not absolutes).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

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

// Builds the note-on that the arpeggiator and chord benchmarks share. The braces value-initialise
// the event, so fields not set here don't hold leftover stack contents.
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

// Measures the arpeggiator while it steps through notes that are already held. A step lasts 6,000
// frames, so one begins about every 94 blocks of 64 frames or every 12 blocks of 512; the reported
// time is a mean over busy and idle blocks.
void BM_Arpeggiator(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    double tempo = 120.0;
    // The context gets the address of the local variable, not its value, so tempo has to stay
    // alive while blocks are processed.
    engine.context()->tempo = &tempo;
    EventSource<engine::NoteEvent> input(12, 64);
    BenchArpeggiator arp;
    arp.mode = std::uint32_t(state.range(2));
    arp.setOctaves(3);
    arp.connectInport(0, &input.port);
    std::vector<engine::NoteEvent> chord;
    for (std::int64_t k = 0; k < state.range(1); ++k) {
        // Whole-tone spacing keeps 32 notes distinct and within the MIDI range: the last key is 36
        // + 31 * 2 = 98.
        chord.push_back(noteOn(36 + std::int32_t(k) * 2));
    }
    input.set(chord);
    // One untimed block delivers the chord. The input is then emptied, so the timed blocks bring
    // no further note-ons and work from the held notes alone.
    arp.process(engine.context());
    input.set({});
    for (auto _ : state) {
        arp.process(engine.context());
        benchmark::ClobberMemory();
    }
    // tempo is declared after engine and so is destroyed before it; clearing the pointer keeps the
    // context from referring to a dead variable in between.
    engine.context()->tempo = nullptr;
    // Items are frames, which makes the rates for 64 and 512 frame blocks directly comparable.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

// ---- the peer: qmidiarp's LV2 arpeggiator ---------------------------------------------

// The URID map the plug-in requires.
std::vector<std::string> uris;
// Numbers each URI by its position in the list plus one, since LV2 reserves URID 0 for "none". The
// first URI mapped becomes 1, the second 2, and asking again for the first gives 1 again. Entries
// must not be removed or reordered, or numbers already handed to the plug-in would change their
// meaning.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    for (std::size_t i = 0; i < uris.size(); ++i) {
        if (uris[i] == uri) {
            return LV2_URID(i + 1);
        }
    }
    uris.emplace_back(uri);
    return LV2_URID(uris.size());
}

// The handle can be null because mapUri ignores it and works on the global list.
LV2_URID_Map uridMap{nullptr, mapUri};

// The plug-in takes its pattern only from saved state: the pattern the
// host's restore hands over.
struct PatternState {
    // retrievePattern hands out a pointer into this string, so it must stay unchanged while the
    // plug-in's restore runs.
    std::string pattern;
    LV2_URID key = 0, string = 0;
};

// Called back by the plug-in during restore to ask for one saved property. Only the pattern's key
// has a value; any other key gets null and leaves the output arguments untouched. The size counts
// the terminating zero, as LV2 strings require.
const void* retrievePattern(LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                            std::uint32_t* flags)
{
    const auto* state = static_cast<const PatternState*>(handle);
    if (key != state->key) {
        return nullptr;
    }
    *size = state->pattern.size() + 1;
    *type = state->string;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return state->pattern.c_str();
}

// One world for the program: loading every installed bundle takes a while.
LilvWorld* lv2World()
{
    // Built on the first call and kept until the program ends, so plug-in pointers obtained from
    // it stay valid across benchmark runs.
    static LilvWorld* world = [] {
        LilvWorld* w = lilv_world_new();
        lilv_world_load_all(w);
        return w;
    }();
    return world;
}

// Sixteenths at 120 beats per minute (a step every 6,000 frames, as ours),
// free running, three octaves upwards; up and random step through the held
// notes one a step, all plays them together (the plug-in's chord pattern,
// which holds at most ten notes).
void BM_QmidiarpArpeggiator(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    LilvWorld* world = lv2World();
    LilvNode* uri = lilv_new_uri(world, "https://git.code.sf.net/p/qmidiarp/arp");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) {
        state.SkipWithError("qmidiarp's LV2 arpeggiator (package qmidiarp) is not installed");
        return;
    }
    LV2_Feature mapFeature{LV2_URID__map, &uridMap};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000, features);
    if (instance == nullptr) {
        state.SkipWithError("qmidiarp's LV2 arpeggiator did not instantiate");
        return;
    }
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // All three are indexed by port number, and controls starts out with the plug-in's default
    // values. The plug-in is given addresses of its elements below, so it must not be resized
    // while the instance exists.
    std::vector<float> minimum(ports), maximum(ports), controls(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), controls.data());
    // Atoms need 64-bit alignment, which a plain byte array doesn't promise. The buffers are
    // shared by successive runs, so the input is rewritten before the plug-in first reads it.
    alignas(16) static std::uint8_t inBuffer[8192];
    alignas(16) static std::uint8_t outBuffer[16384];
    lilv_instance_connect_port(instance, 0, inBuffer);
    lilv_instance_connect_port(instance, 1, outBuffer);
    // This relies on the plug-in's port order: events in on port 0, events out on port 1, and
    // single floats from port 2 on.
    for (std::uint32_t i = 2; i < ports; ++i) {
        lilv_instance_connect_port(instance, i, &controls[i]);
    }
    // Finds a port by its symbol and writes the float already connected to it, so the plug-in sees
    // the value on its next run. The symbol must be one that the plug-in declares.
    auto set = [&](const char* symbol, float value) {
        LilvNode* node = lilv_new_string(world, symbol);
        controls[lilv_port_get_index(plugin, lilv_plugin_get_port_by_symbol(plugin, node))] = value;
        lilv_node_free(node);
    };
    const auto mode = std::uint32_t(state.range(2));
    set("TRANSPORT_MODE", 0.0f); // free, at its own tempo
    set("TEMPO", 120.0f);
    set("OCTAVE_MODE", 1.0f);    // up
    set("OCTAVE_HIGH", 2.0f);    // three octaves
    set("REPEAT_MODE", mode == AbstractArpeggiatorComponentNode::RANDOM ? 3.0f : 1.0f);
    PatternState pattern;
    pattern.pattern = mode == AbstractArpeggiatorComponentNode::ALL ? ">>(0123456789)" : ">>0";
    // Key and type go through the same map that the plug-in received as a feature; otherwise its
    // numbers and these would not agree.
    pattern.key = uridMap.map(nullptr, "https://git.code.sf.net/p/qmidiarp#ARPPATTERN");
    pattern.string = uridMap.map(nullptr, LV2_ATOM__String);
    const auto* stateInterface =
        static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    // The pattern is restored before activation and before the first block. If the plug-in has no
    // state interface or refuses the pattern, the case is reported as an error, since timings
    // without the pattern would not be comparable.
    if (stateInterface == nullptr ||
        stateInterface->restore(lilv_instance_get_handle(instance), retrievePattern, &pattern, 0, features) !=
            LV2_STATE_SUCCESS) {
        lilv_instance_free(instance);
        state.SkipWithError("qmidiarp's LV2 arpeggiator took no pattern");
        return;
    }
    lilv_instance_activate(instance);
    const LV2_URID midiEvent = uridMap.map(nullptr, LV2_MIDI__MidiEvent);
    const LV2_URID chunk = uridMap.map(nullptr, LV2_ATOM__Chunk);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &uridMap);
    // The chord in the first block, then no input, as ours.
    auto input = [&](std::int64_t notes) {
        // Setting the buffer rewinds the forge, so each call replaces the previous sequence. An
        // event takes 24 bytes (8 time, 8 header, 3 MIDI bytes padded to 8); with the 16-byte
        // sequence header, 32 notes need 784 of the 8,192 bytes.
        lv2_atom_forge_set_buffer(&forge, inBuffer, sizeof inBuffer);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        for (std::int64_t k = 0; k < notes; ++k) {
            // The same keys as in BM_Arpeggiator, with velocity 102 for its 0.8 (0.8 * 127 =
            // 101.6).
            const std::uint8_t on[3] = {0x90, std::uint8_t(36 + k * 2), 102};
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_atom(&forge, 3, midiEvent);
            lv2_atom_forge_write(&forge, on, 3);
        }
        lv2_atom_forge_pop(&forge, &frame);
    };
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(outBuffer);
    auto run = [&] {
        // An LV2 host announces the room in an output sequence through the atom's size, here
        // 16,384 - 8 = 16,376 bytes. The plug-in overwrites that header with its result, so it
        // must be set again before each run.
        out->atom.type = chunk;
        out->atom.size = sizeof outBuffer - sizeof(LV2_Atom);
        lilv_instance_run(instance, frames);
    };
    input(state.range(1));
    run();
    // Without this the buffer would still hold the chord, and every timed block would strike it
    // again.
    input(0);
    std::int64_t events = 0;
    for (auto _ : state) {
        run();
        // An empty sequence is exactly as large as its body header, so anything larger means that
        // events were written. The counter below turns this into a share from 0 to 1; a value of 0
        // would show that the plug-in was timed while silent.
        events += out->atom.size > sizeof(LV2_Atom_Sequence_Body);
        benchmark::ClobberMemory();
    }
    state.counters["blocks with output"] = benchmark::Counter(double(events) / double(state.iterations()));
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

// Drives the processor directly through its process function, so the engine's block loop is not
// part of the time. The inputs are set once and stay the same for all blocks.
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
    // 64 Hz at 48,000 frames per second is a period of 750 frames: about one in twelve blocks of
    // 64 frames, or two in three blocks of 512.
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
        // Note-offs keep the key and remaining fields of the note-ons, so each pairs with one of
        // the sixteen notes, keys 48 to 63.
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
    // Both lists are built before the loop, which keeps their allocation out of the measured time.
    const std::vector<engine::NoteEvent> ons = chordOf(true), offs = chordOf(false);
    bool on = true;
    for (auto _ : state) {
        // Alternating the lists releases each chord before it is struck again, so held notes don't
        // pile up. Filling the source is timed here and in BM_PlainCopy alike, so it weighs on
        // both sides of the ratio.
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
        // The outport is reused, so without clearing it the events of earlier blocks would
        // accumulate.
        target->clear();
        const engine::EventBufferBase* source = notes.port.getBuffer();
        for (std::uint32_t i = 0; i < source->count; ++i) {
            target->append(source->event<engine::NoteEvent>(i));
        }
        benchmark::ClobberMemory();
    }
    // The copy does the same work for both block lengths; the frame count only scales the item
    // rate, to match BM_NoteToMpe.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * framesOf(state));
}

void blocks(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(512);
}

} // namespace

// The arguments are frames per block, held notes and mode, giving 2 * 3 * 3 = 18 cases. The peer
// below needs the same lists, or its rows would have no counterpart.
BENCHMARK(BM_Arpeggiator)
    ->ArgsProduct({{64, 512}, {1, 8, 32},
                   {AbstractArpeggiatorComponentNode::UP, AbstractArpeggiatorComponentNode::RANDOM,
                    AbstractArpeggiatorComponentNode::ALL}});
BENCHMARK(BM_QmidiarpArpeggiator)
    ->ArgsProduct({{64, 512}, {1, 8, 32},
                   {AbstractArpeggiatorComponentNode::UP, AbstractArpeggiatorComponentNode::RANDOM,
                    AbstractArpeggiatorComponentNode::ALL}});
BENCHMARK(BM_StepSequencer)->Apply(blocks);
BENCHMARK(BM_Clock)->Apply(blocks);
BENCHMARK(BM_NoteToMpe)->Apply(blocks);
BENCHMARK(BM_PlainCopy)->Apply(blocks);

BENCHMARK_MAIN();
