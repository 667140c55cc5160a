// A polyphonic module of the voice atoms against Faust's mydsp_poly, playing
// the same sine per voice, per 512-frame block at 48 kHz, with 16 and 64
// voices held. Ours: the polyphonic note voice atom allocates the notes over
// the voices of a device's root module, each sounding voice runs a table
// sine at its pitch output times its velocity output, and the audio voice
// combiner mixes them into one stereo output, the root applying the voice
// states at the block's end. The peer: mydsp_poly over a voice of os.osc at
// the note's frequency, its gain the velocity (sine.dsp). Every eighth block
// both release their chord and start the next, so releases, fades and
// allocations are part of the cost. Compare ratios, since the machine is
// shared:
//   voice-atoms-bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <faust/dsp/dsp.h>
#include <faust/gui/MapUI.h>
#include <faust/gui/meta.h>

#include "FaustPolySine.h"

#include <faust/dsp/poly-dsp.h>

// The statics a Faust architecture file defines once per program.
std::list<GUI*> GUI::fGuiList;
ztimedmap GUI::gTimedZoneMap;

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/PortFixtures.h"
#include "support/TestEngine.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/component/VoiceStates.h"
#include "tmo/voice/PolyphonicNoteVoiceNode.h"
#include "tmo/voice/VoiceCombiners.h"

namespace {

using tmo::common_atoms::AudioVoiceCombinerAtomNode;
using tmo::common_atoms::AudioVoiceCombinerProcessor;
using tmo::common_atoms::PolyphonicNoteVoiceNode;
using tmo::common_atoms::PolyphonicNoteVoiceProcessor;

constexpr uint32_t kBlock = 512;
constexpr double kRate = 48000.0;
constexpr int kChordBlocks = 8;

// The chord of `voices` notes numbered `chord`: keys 36 up, shifted by one
// semitone per chord.
int keyOf(int chord, int note) { return 36 + (note + chord) % 64; }

// Faust's os.osc reads a 65,536-entry table; so does ours.
struct SineTable {
    SineTable() : values(65536)
    {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = float(std::sin(2.0 * M_PI * double(i) / double(values.size())));
        }
    }
    std::vector<float> values;
};
const SineTable sineTable;

engine::NoteEvent note(int32_t type, int key, float velocity)
{
    engine::NoteEvent e{};
    e.type = type;
    e.key = key;
    e.velocity = velocity;
    e.stack = 0x100;
    e.noteId = -1;
    return e;
}

struct OurModule {
    explicit OurModule(int32_t voices) : voices(voices), root(nullptr, true)
    {
        root.setChannelCount(uint32_t(voices));
        allocator = tmo::test::configureAtomNode<PolyphonicNoteVoiceProcessor>(
            node, {12}, {14, 0, 0, 0, 0, 0, 0, 0, 12, 13, 0, 13}, voices);
        tmo::test::sendIntMessage(node, PolyphonicNoteVoiceProcessor::DESIRED_VOICES, voices);
        tmo::test::sendIntMessage(node, PolyphonicNoteVoiceProcessor::SOFT_VOICE_LIMIT, voices);
        node.voiceStates = &root.getVoiceStates();
        node.connectInport(0, notes.port.get());
        node.updateProcessFunc();
        combiner = tmo::test::configureAtomNode<AudioVoiceCombinerProcessor>(combinerNode, {1, 0}, {1}, voices);
        combinerNode.voiceStates = &root.getVoiceStates();
        for (int32_t v = 0; v < voices; ++v) {
            sines.emplace_back(engine::Outport::create(1, kBlock));
            phases.push_back(0.0);
            combinerNode.connectVoiceInport(0, uint32_t(v), sines.back().get());
        }
        combinerNode.updateProcessFunc();
    }

    void block(int index)
    {
        engine::EventBufferBase& events = notes.events();
        events.clear();
        if (index % kChordBlocks == 0) {
            const int chord = index / kChordBlocks;
            for (int n = 0; n < voices && chord > 0; ++n) {
                events.append(note(engine::NoteEvent::noteOff, keyOf(chord - 1, n), 0.5f));
            }
            for (int n = 0; n < voices; ++n) {
                events.append(note(engine::NoteEvent::noteOn, keyOf(chord, n), 0.5f));
            }
        }
        node.processFunc.call(engine.context());
        const tmo::core::VoiceStates& states = root.getVoiceStates();
        for (int32_t v = 0; v < voices; ++v) {
            engine::AudioBuffer& out = *static_cast<engine::AudioOutport*>(sines[std::size_t(v)].get())->getBuffer();
            if (states.current[std::size_t(v)] == tmo::core::VoiceStates::FREE) {
                out.setSilent();
                continue;
            }
            const engine::AudioBuffer& pitch = *static_cast<engine::AudioOutport*>(
                allocator->getVoiceOutport(PolyphonicNoteVoiceProcessor::PITCH, uint32_t(v)))->getBuffer();
            const engine::AudioBuffer& velocity = *static_cast<engine::AudioOutport*>(
                allocator->getVoiceOutport(PolyphonicNoteVoiceProcessor::VELOCITY, uint32_t(v)))->getBuffer();
            out.layout = 2;
            float* s = out.samples();
            double& phase = phases[std::size_t(v)];
            for (uint32_t f = 0; f < kBlock; ++f) {
                const float p = pitch.samples()[pitch.isCompressed() ? 0 : f];
                const float g = velocity.samples()[velocity.isCompressed() ? 0 : f];
                const double step = 440.0 * std::exp2((double(p) - 69.0) / 12.0) / kRate;
                phase += step;
                phase -= std::floor(phase);
                const float value = g * sineTable.values[std::size_t(phase * 65536.0) & 65535];
                s[2 * f] = value;
                s[2 * f + 1] = value;
            }
        }
        combinerNode.processFunc.call(engine.context());
        root.process(engine.context());
    }
    // Every voice plays and the mix is heard.
    bool sounds()
    {
        const tmo::core::VoiceStates& states = root.getVoiceStates();
        for (int32_t v = 0; v < voices; ++v) {
            if (states.current[std::size_t(v)] == tmo::core::VoiceStates::FREE) {
                return false;
            }
        }
        const engine::AudioBuffer& out =
            *static_cast<engine::AudioOutport*>(combinerNode.getOutport(0))->getBuffer();
        return !out.isCompressed() && out.samples()[2 * (kBlock - 1)] != 0.0f;
    }

    int32_t voices;
    engine::test::TestEngine engine{kRate, kBlock};
    tmo::core::DeviceContentsNode root;
    PolyphonicNoteVoiceNode node{nullptr};
    PolyphonicNoteVoiceProcessor* allocator = nullptr;
    AudioVoiceCombinerAtomNode combinerNode{nullptr};
    AudioVoiceCombinerProcessor* combiner = nullptr;
    engine::test::EventSource notes{12};
    std::vector<std::unique_ptr<engine::Outport>> sines;
    std::vector<double> phases;
};

struct FaustModule {
    explicit FaustModule(int voices) : voices(voices), poly(new FaustPolySine(), voices, true, false)
    {
        poly.init(int(kRate));
        for (auto& channel : output) {
            channel.resize(kBlock);
        }
    }
    void block(int index)
    {
        if (index % kChordBlocks == 0) {
            const int chord = index / kChordBlocks;
            for (int n = 0; n < voices && chord > 0; ++n) {
                poly.keyOff(0, keyOf(chord - 1, n), 64);
            }
            for (int n = 0; n < voices; ++n) {
                poly.keyOn(0, keyOf(chord, n), 64);
            }
        }
        float* outs[] = {output[0].data(), output[1].data()};
        poly.compute(int(kBlock), nullptr, outs);
    }
    bool sounds() const { return output[0][kBlock - 1] != 0.0f; }

    int voices;
    mydsp_poly poly;
    std::vector<float> output[2];
};

template <class Module>
void BM_Voices(benchmark::State& state)
{
    const auto voices = int32_t(state.range(0));
    Module module(voices);
    int index = 0;
    for (auto _ : state) {
        module.block(index++);
        benchmark::ClobberMemory();
    }
    for (int b = 0; b < 3; ++b) {
        module.block(index++ / kChordBlocks * kChordBlocks + 1);
    }
    if (!module.sounds()) {
        state.SkipWithError("not every voice sounds");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBlock) * voices);
}

} // namespace

BENCHMARK_TEMPLATE(BM_Voices, OurModule)->Arg(16)->Arg(64);
BENCHMARK_TEMPLATE(BM_Voices, FaustModule)->Arg(16)->Arg(64);

BENCHMARK_MAIN();
