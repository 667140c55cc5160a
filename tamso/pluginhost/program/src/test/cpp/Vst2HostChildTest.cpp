// Debian's VST 2 plug-ins in the real plug-in host program, driven through
// the shared audio memory by an engine stand-in, against the same plug-ins
// driven directly by a minimal host in this process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "EngineStandIn.h"
#include "MinimalVst2Host.h"
#include "PluginHostTestSupport.h"
#include "plugin/PluginEventRecords.h"
#include "plugin/PluginHostReplies.h"

using namespace plugintest;

namespace {

constexpr int RATE = 48000;
constexpr int BLOCK = 64;
constexpr int FRAMES = RATE; // one second
constexpr int BLOCKS = FRAMES / BLOCK;

// Stereo bursts of seeded noise: 100 ms on, 150 ms off.
std::vector<std::vector<float>> burstNoise()
{
    std::mt19937 random(20261219);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> signal(2, std::vector<float>(FRAMES, 0.0f));
    for (int i = 0; i < FRAMES; ++i) {
        const bool on = i % 12000 < 4800;
        for (auto& channel : signal) {
            channel[i] = on ? noise(random) : 0.0f;
        }
    }
    return signal;
}

// A parameter change at one block, as the engine sends it and as a direct host makes it.
struct ParameterChange {
    int block = -1;
    std::uint16_t position = 0; // in the instance's list
    std::int32_t index = 0;     // the plug-in's own
    float value = 0.0f;
};

// A note on and off in frames, as note records and as MIDI events.
struct Note {
    int onFrame = -1;
    int offFrame = -1;
    int key = 69;
};

struct ChildRun {
    std::vector<std::vector<float>> output;
    std::vector<ParameterChange> parameters; // positions filled from the creation reply
    std::string failure;
};

void writeNoteRecord(std::uint8_t* context, int& count, bool on, int offset, int key)
{
    auto* records = reinterpret_cast<plugin::PluginEventRecord*>(context + plugin::PluginAudioContext::INPUT_EVENTS);
    plugin::PluginEventRecord& record = records[count++];
    std::memset(&record, 0, sizeof record);
    record.type = static_cast<std::uint16_t>(on ? plugin::PluginEventType::NoteOn : plugin::PluginEventType::NoteOff);
    record.sampleOffset = static_cast<std::uint16_t>(offset);
    record.note.noteId = -1;
    record.note.channel = 0;
    record.note.key = static_cast<std::int16_t>(key);
    record.note.value = on ? 100.0f / 127.0f : 0.0f;
}

// The plug-in in the host program: 1 s through shared memory.
ChildRun runInChild(const std::string& path, const std::vector<std::vector<float>>& input, ParameterChange change,
               Note note = Note())
{
    ChildRun run;
    EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
    engine.createPlugin(1, 0, path.c_str(), "", 0, reply.get());
    const auto lines = reply->waitFor(1);
    if (lines.size() != 1 || lines[0] != "reply:CreatePluginInstanceReply") {
        run.failure = lines.empty() ? "no reply" : lines[0];
        engine.shutdown();
        return run;
    }
    auto* created = static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get());
    if (change.block >= 0) {
        const auto& parameters = created->getState()->getParameters();
        change.position = 0;
        change.index = parameters.empty() ? 0 : parameters[0].info->getIndex();
        run.parameters.push_back(change);
    }
    std::uint8_t* context = engine.context(0);
    auto* parameterCount = reinterpret_cast<std::int32_t*>(context + plugin::PluginAudioContext::PARAMETER_CHANGE_COUNT);
    auto* eventCount = reinterpret_cast<std::int32_t*>(context + plugin::PluginAudioContext::INPUT_EVENT_COUNT);
    engine.start(0, 1);
    run.output.assign(2, std::vector<float>(FRAMES, 0.0f));
    for (int b = 0; b < BLOCKS; ++b) {
        *parameterCount = 0;
        *eventCount = 0;
        if (b == change.block && !run.parameters.empty()) {
            auto* record =
                reinterpret_cast<plugin::PluginParameterChangeRecord*>(context + plugin::PluginAudioContext::PARAMETER_CHANGES);
            std::memset(record, 0, sizeof *record);
            record->value = change.value;
            record->parameterIndex = change.position;
            record->noteId = -1;
            record->key = -1;
            record->channel = -1;
            *parameterCount = 1;
        }
        int events = 0;
        if (note.onFrame / BLOCK == b) {
            writeNoteRecord(context, events, true, note.onFrame % BLOCK, note.key);
        }
        if (note.offFrame / BLOCK == b) {
            writeNoteRecord(context, events, false, note.offFrame % BLOCK, note.key);
        }
        *eventCount = events;
        for (int c = 0; c < 2; ++c) {
            std::memcpy(engine.input(0, c), input[c].data() + b * BLOCK, sizeof(float) * BLOCK);
        }
        engine.process(0, 1, BLOCK);
        for (int c = 0; c < 2; ++c) {
            std::memcpy(run.output[c].data() + b * BLOCK, engine.output(0, c), sizeof(float) * BLOCK);
        }
    }
    engine.stop(0, 1);
    EXPECT_EQ(engine.shutdown(), 0);
    return run;
}

// The same plug-in driven directly.
std::vector<std::vector<float>> runDirectly(const std::string& path, const std::vector<std::vector<float>>& input,
                                            const std::vector<ParameterChange>& changes, Note note = Note())
{
    MinimalVst2Host host(path, static_cast<float>(RATE), BLOCK);
    EXPECT_TRUE(host.ok()) << path;
    std::vector<std::vector<float>> output(2, std::vector<float>(FRAMES, 0.0f));
    if (!host.ok()) {
        return output;
    }
    const int ins = host.effect->numInputs;
    const int outs = host.effect->numOutputs;
    std::vector<std::vector<float>> in(static_cast<std::size_t>(std::max(ins, 2)), std::vector<float>(BLOCK));
    std::vector<std::vector<float>> out(static_cast<std::size_t>(std::max(outs, 2)), std::vector<float>(BLOCK));
    struct Events {
        plugin::vst2::VstInt32 numEvents;
        plugin::vst2::VstIntPtr reserved;
        plugin::vst2::VstEvent* events[2];
    };
    for (int b = 0; b < BLOCKS; ++b) {
        for (const ParameterChange& change : changes) {
            if (change.block == b) {
                host.effect->setParameter(host.effect, change.index, change.value);
            }
        }
        plugin::vst2::VstMidiEvent midi[2] = {};
        Events events{};
        auto add = [&](bool on, int frame) {
            plugin::vst2::VstMidiEvent& event = midi[events.numEvents];
            event.type = plugin::vst2::kVstMidiType;
            event.byteSize = sizeof event;
            event.deltaFrames = frame % BLOCK;
            event.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
            event.midiData[1] = static_cast<char>(note.key);
            event.midiData[2] = static_cast<char>(on ? 100 : 0);
            events.events[events.numEvents++] = reinterpret_cast<plugin::vst2::VstEvent*>(&event);
        };
        if (note.onFrame / BLOCK == b) {
            add(true, note.onFrame);
        }
        if (note.offFrame / BLOCK == b) {
            add(false, note.offFrame);
        }
        if (events.numEvents > 0) {
            host.dispatch(plugin::vst2::effProcessEvents, 0, 0, &events);
        }
        std::vector<float*> inputs;
        std::vector<float*> outputs;
        for (int c = 0; c < ins; ++c) {
            std::fill(in[c].begin(), in[c].end(), 0.0f);
            if (c < 2) {
                std::memcpy(in[c].data(), input[c].data() + b * BLOCK, sizeof(float) * BLOCK);
            }
            inputs.push_back(in[c].data());
        }
        for (int c = 0; c < outs; ++c) {
            outputs.push_back(out[c].data());
        }
        host.process(inputs, outputs);
        for (int c = 0; c < std::min(outs, 2); ++c) {
            std::memcpy(output[c].data() + b * BLOCK, out[c].data(), sizeof(float) * BLOCK);
        }
    }
    return output;
}

float peakDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float peak = 0.0f;
    for (std::size_t c = 0; c < a.size(); ++c) {
        for (std::size_t i = 0; i < a[c].size(); ++i) {
            peak = std::max(peak, std::fabs(a[c][i] - b[c][i]));
        }
    }
    return peak;
}

float peak(const std::vector<std::vector<float>>& signal)
{
    float value = 0.0f;
    for (const auto& channel : signal) {
        for (float x : channel) {
            value = std::max(value, std::fabs(x));
        }
    }
    return value;
}

struct Vst2ChildTest : ::testing::Test {
    void SetUp() override
    {
        for (const char* path : {"/usr/lib/vst/MaFreeverb-vst.so", "/usr/lib/vst/lsp-plugins/compressor-stereo.so",
                                 "/usr/lib/vst/Kars-vst.so"}) {
            if (!std::filesystem::exists(path)) {
                GTEST_SKIP() << path << " is not installed";
            }
        }
    }
};

TEST_F(Vst2ChildTest, DebianEffectsProcessInTheHostProgramAsTheyDoAlone)
{
    const auto input = burstNoise();
    for (const std::string path : {"/usr/lib/vst/MaFreeverb-vst.so", "/usr/lib/vst/lsp-plugins/compressor-stereo.so"}) {
        // Half-way, a parameter record moves the first listed parameter.
        ParameterChange change;
        change.block = BLOCKS / 2;
        change.value = 0.9f;
        ChildRun child = runInChild(path, input, change);
        ASSERT_EQ(child.failure, "") << path;
        const auto direct = runDirectly(path, input, child.parameters);
        EXPECT_LE(peakDifference(child.output, direct), 1e-6f) << path;
        EXPECT_GT(peak(child.output), 0.01f) << path;
        EXPECT_GT(peakDifference(child.output, input), 0.01f) << path << " left the input as it was";
    }
}

// The strongest frequency in 32,768 frames from `from` (a plain DFT in 2 Hz
// steps over the range a note can have).
double dominantFrequency(const std::vector<float>& signal, int from)
{
    double bestFrequency = 0.0;
    double bestPower = -1.0;
    for (double frequency = 100.0; frequency <= 2000.0; frequency += 2.0) {
        double re = 0.0;
        double im = 0.0;
        for (int i = 0; i < 32768; ++i) {
            const double phase = 2.0 * M_PI * frequency * i / RATE;
            re += signal[from + i] * std::cos(phase);
            im += signal[from + i] * std::sin(phase);
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            bestFrequency = frequency;
        }
    }
    return bestFrequency;
}

TEST_F(Vst2ChildTest, NoteRecordsPlayASynthAtTheirPitch)
{
    const std::string path = "/usr/lib/vst/Kars-vst.so";
    const std::vector<std::vector<float>> silence(2, std::vector<float>(FRAMES, 0.0f));
    Note note;
    note.onFrame = 1000;
    note.offFrame = 40000;
    ChildRun child = runInChild(path, silence, ParameterChange(), note);
    ASSERT_EQ(child.failure, "");
    const auto direct = runDirectly(path, silence, {}, note);
    ASSERT_GT(peak(child.output), 0.01f);
    // The string is plucked with random noise, so the two runs cannot null;
    // they sound the same note. Its whole-sample delay line tunes note 69 a
    // little below 440 Hz.
    const double frequency = dominantFrequency(child.output[0], note.onFrame);
    EXPECT_NEAR(frequency, dominantFrequency(direct[0], note.onFrame), 2.0);
    EXPECT_NEAR(frequency, 440.0, 10.0);
    for (int i = 0; i < note.onFrame; ++i) {
        ASSERT_EQ(child.output[0][i], 0.0f) << "sound before the note's frame at " << i;
    }
}

} // namespace
