// Debian's VST 2 plug-ins in the real plug-in host program, driven through
// the shared audio memory by an engine stand-in, against the same plug-ins
// driven directly by a minimal host in this process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "EngineStandIn.h"
#include "IoTestSupport.h"
#include "MinimalVst2Host.h"
#include "PluginHostTestSupport.h"
#include "plugin/PluginEventRecords.h"
#include "plugin/PluginHostReplies.h"

using namespace plugintest;

namespace {

// Plays the same signal through a plug-in in the host program, over shared memory, and through the
// same plug-in called directly in this process, and measures how far the outputs differ. The
// preset tests instead run two instances in one host program, change the parameters of the first,
// carry its state to the second through a file and compare the files and the sound. Audio moves in
// blocks: counts, records and input are written to an instance's context, then the block is
// processed, then its output is copied out. The tests are skipped where the plug-ins are not
// installed.
constexpr int RATE = 48000;
constexpr int BLOCK = 64;
constexpr int FRAMES = RATE; // one second
// 48000 / 64 is exactly 750. The loops run over whole blocks, so a rate that is not a multiple of
// the block would leave the last frames of the output at zero.
constexpr int BLOCKS = FRAMES / BLOCK;

// Stereo bursts of seeded noise: 100 ms on, 150 ms off.
std::vector<std::vector<float>> burstNoise()
{
    // The fixed seed makes repeated calls return the same signal, so the runs in a comparison get
    // equal input.
    std::mt19937 random(20261219);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> signal(2, std::vector<float>(FRAMES, 0.0f));
    for (int i = 0; i < FRAMES; ++i) {
        // A period is 12000 frames, 250 ms, of which the first 4800 are noise. The channels draw
        // from the generator in turn, so left and right differ.
        const bool on = i % 12000 < 4800;
        for (auto& channel : signal) {
            channel[i] = on ? noise(random) : 0.0f;
        }
    }
    return signal;
}

// A parameter change at one block, as the engine sends it and as a direct host makes it.
struct ParameterChange {
    // -1 matches no block and means no change.
    int block = -1;
    // The same parameter goes by two numbers: the shared-memory record names it by its position in
    // the list of the creation reply, setParameter by the plug-in's own index. runInChild fills in
    // both, so that runDirectly can repeat the change.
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
    // Empty on success. When it is set, output is empty too, so callers check it before they
    // compare.
    std::string failure;
};

// Appends at records[count] and advances count; the caller then stores the final count in the
// context.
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
    // The MIDI velocity 100 of the direct host as a fraction, about 0.787, so that both runs
    // strike the note equally hard.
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
    // The reply arrives asynchronously, so nothing may use the instance or the reply object before
    // this wait. The name is checked before the cast below, which itself checks nothing.
    const auto lines = reply->waitFor(1);
    if (lines.size() != 1 || lines[0] != "reply:CreatePluginInstanceReply") {
        run.failure = lines.empty() ? "no reply" : lines[0];
        engine.shutdown();
        return run;
    }
    auto* created = static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get());
    if (change.block >= 0) {
        const auto& parameters = created->getState()->getParameters();
        // Takes the first parameter the plug-in lists and records its own index, which may differ
        // from 0.
        change.position = 0;
        change.index = parameters.empty() ? 0 : parameters[0].info->getIndex();
        run.parameters.push_back(change);
    }
    // The context belongs to the memory shared with the host program: what is written through
    // these pointers is what the other process reads.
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
            // The change is tied to no single note, key or channel.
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
        // The counts, the records and the input have to be in the context by now; the output is
        // copied out before the next block is set up.
        engine.process(0, 1, BLOCK);
        for (int c = 0; c < 2; ++c) {
            std::memcpy(run.output[c].data() + b * BLOCK, engine.output(0, c), sizeof(float) * BLOCK);
        }
    }
    engine.stop(0, 1);
    // The exit code of the host program is part of the test: a crash while it ends would otherwise
    // go unseen.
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
    // Returns silence of full size, so that a comparison with it fails on its values and has no
    // missing channel to index.
    if (!host.ok()) {
        return output;
    }
    const int ins = host.effect->numInputs;
    const int outs = host.effect->numOutputs;
    // At least two buffers a side, while the loops below go by the plug-in's real channel counts.
    // Inputs beyond the second are fed silence; outputs beyond the second are rendered but not
    // copied.
    std::vector<std::vector<float>> in(static_cast<std::size_t>(std::max(ins, 2)), std::vector<float>(BLOCK));
    std::vector<std::vector<float>> out(static_cast<std::size_t>(std::max(outs, 2)), std::vector<float>(BLOCK));
    // Follows the layout of the VST 2 event list with room for two pointers, enough for a note on
    // and a note off in one block.
    struct Events {
        plugin::vst2::VstInt32 numEvents;
        plugin::vst2::VstIntPtr reserved;
        plugin::vst2::VstEvent* events[2];
    };
    for (int b = 0; b < BLOCKS; ++b) {
        // Set before the block is processed, at the same block number where the child run writes
        // its record.
        for (const ParameterChange& change : changes) {
            if (change.block == b) {
                host.effect->setParameter(host.effect, change.index, change.value);
            }
        }
        // Declared for the whole block, so that the events outlive the dispatch and are still
        // valid while the block is processed.
        plugin::vst2::VstMidiEvent midi[2] = {};
        Events events{};
        auto add = [&](bool on, int frame) {
            // numEvents is both the next free slot and the count, and it is raised only after the
            // slot is filled.
            plugin::vst2::VstMidiEvent& event = midi[events.numEvents];
            event.type = plugin::vst2::kVstMidiType;
            event.byteSize = sizeof event;
            event.deltaFrames = frame % BLOCK;
            // 0x90 is a MIDI note on and 0x80 a note off, both on the first channel, like channel
            // 0 in the note records.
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
        // Events have to be delivered before the block they belong to; deltaFrames places them
        // inside it.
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

// The sizes come from the first signal: the second needs at least as many channels and frames, and
// an empty first signal gives 0.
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

// A file that is too short gives an empty text, so a comparison fails with a message and never
// reads past the end.
std::string bytesText(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count)
{
    return bytes.size() < from + count ? std::string() : std::string(bytes.begin() + from, bytes.begin() + from + count);
}

// Two instances of one plug-in in the host program, on contexts 0 and 1.
struct PresetPair {
    EngineStandIn engine{2, std::string(), QUONTA_PLUGIN_HOST_PROGRAM};
    std::size_t parameterCount = 0;
    // The starting values by list position. The second instance overwrites those of the first,
    // which is harmless since both are the same plug-in.
    std::vector<double> defaults;

    explicit PresetPair(const std::string& path)
    {
        // Instance ids start at 1 and contexts at 0, hence id - 1 wherever a context is meant.
        for (std::int32_t id : {1, 2}) {
            base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
            engine.createPlugin(id, 0, path.c_str(), "", id - 1, reply.get());
            const auto lines = reply->waitFor(1);
            EXPECT_EQ(lines, std::vector<std::string>{"reply:CreatePluginInstanceReply"}) << path;
            auto* created = static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get());
            // The EXPECT above lets a failed creation go on, as an ASSERT can't be used in a
            // constructor, so the reply may be missing here.
            if (created != nullptr) {
                parameterCount = created->getState()->getParameters().size();
                defaults.clear();
                for (const auto& parameter : created->getState()->getParameters()) {
                    defaults.push_back(parameter.value);
                }
            }
            engine.start(id - 1, id);
        }
    }
    ~PresetPair()
    {
        // Both instances are stopped before the shutdown, whose result has to be 0.
        engine.stop(0, 1);
        engine.stop(1, 2);
        EXPECT_EQ(engine.shutdown(), 0);
    }

    // One block of the instance, with every listed parameter set when asked.
    void block(std::int32_t id, const float* input, float* output, bool setParameters)
    {
        std::uint8_t* context = engine.context(id - 1);
        auto* count = reinterpret_cast<std::int32_t*>(context + plugin::PluginAudioContext::PARAMETER_CHANGE_COUNT);
        *reinterpret_cast<std::int32_t*>(context + plugin::PluginAudioContext::INPUT_EVENT_COUNT) = 0;
        *count = 0;
        if (setParameters) {
            auto* records =
                reinterpret_cast<plugin::PluginParameterChangeRecord*>(context + plugin::PluginAudioContext::PARAMETER_CHANGES);
            for (std::size_t i = 0; i < parameterCount; ++i) {
                std::memset(&records[i], 0, sizeof records[i]);
                records[i].parameterIndex = static_cast<std::uint16_t>(i);
                // Near where the plug-in starts, so that it keeps making sound.
                const double value = defaults[i] < 0.9 ? defaults[i] + 0.05 : defaults[i] - 0.05;
                // A default of 0.5 becomes 0.55 and one of 0.95 becomes 0.90, so a value that
                // starts between 0 and 1 stays there, and the parameters are moved off their
                // defaults.
                records[i].value = static_cast<float>(value);
                records[i].noteId = -1;
            }
            *count = static_cast<std::int32_t>(parameterCount);
        }
        for (int c = 0; c < 2; ++c) {
            std::memcpy(engine.input(id - 1, c), input + c * BLOCK, sizeof(float) * BLOCK);
        }
        engine.process(id - 1, id, BLOCK);
        for (int c = 0; c < 2; ++c) {
            std::memcpy(output + c * BLOCK, engine.output(id - 1, c), sizeof(float) * BLOCK);
        }
    }

    // Returns "done", the error line of the reply, or "none" when no reply came. A verb other than
    // "save" loads.
    std::string preset(const char* verb, std::int32_t id, const std::string& path)
    {
        base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
        if (std::string(verb) == "save") {
            engine.proxy->savePreset(id, path.c_str(), reply.get());
        } else {
            engine.proxy->loadPreset(id, path.c_str(), reply.get());
        }
        const auto lines = reply->waitFor(1);
        if (lines.empty()) {
            return "none";
        }
        return lines[0].rfind("error:", 0) == 0 ? lines[0] : "done";
    }

    // After half a second of silence for both, a second of bursts through
    // both: the peak difference of their outputs.
    float nullAfterSettling(const std::vector<std::vector<float>>& input)
    {
        float in[2 * BLOCK] = {};
        float out1[2 * BLOCK];
        float out2[2 * BLOCK];
        // 375 blocks of silence let what still sounds from earlier blocks die down. Both instances
        // are given the same number of blocks, so that neither runs ahead.
        for (int b = 0; b < BLOCKS / 2; ++b) {
            block(1, in, out1, false);
            block(2, in, out2, false);
        }
        float peakDifference = 0.0f;
        float peakOutput = 0.0f;
        for (int b = 0; b < BLOCKS; ++b) {
            for (int c = 0; c < 2; ++c) {
                std::memcpy(in + c * BLOCK, input[c].data() + b * BLOCK, sizeof(float) * BLOCK);
            }
            block(1, in, out1, false);
            block(2, in, out2, false);
            for (int i = 0; i < 2 * BLOCK; ++i) {
                peakDifference = std::max(peakDifference, std::fabs(out1[i] - out2[i]));
                peakOutput = std::max(peakOutput, std::fabs(out1[i]));
            }
        }
        // Two silent instances would also show no difference, so the first one has to be audible
        // for the result to mean anything.
        EXPECT_GT(peakOutput, 0.01f);
        return peakDifference;
    }
};

struct Vst2ChildTest : ::testing::Test {
    void SetUp() override
    {
        // One missing plug-in skips the whole fixture, including tests that do not open it.
        for (const char* path : {"/usr/lib/vst/MaFreeverb-vst.so", "/usr/lib/vst/lsp-plugins/compressor-stereo.so",
                                 "/usr/lib/vst/Kars-vst.so", "/usr/lib/vst/MVerb-vst.so",
                                 "/usr/lib/lxvst/DragonflyRoomReverb-vst.so"}) {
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
        // Block 375, half a second in, so the comparison covers sound before and after the change.
        change.block = BLOCKS / 2;
        change.value = 0.9f;
        ChildRun child = runInChild(path, input, change);
        // Has to stop the test: after a failure the output is empty, and peakDifference would then
        // report a perfect 0.
        ASSERT_EQ(child.failure, "") << path;
        // child.parameters holds the change with the plug-in's own index filled in, which the
        // local variable lacks.
        const auto direct = runDirectly(path, input, child.parameters);
        EXPECT_LE(peakDifference(child.output, direct), 1e-6f) << path;
        EXPECT_GT(peak(child.output), 0.01f) << path;
        EXPECT_GT(peakDifference(child.output, input), 0.01f) << path << " left the input as it was";
    }
}

// The strongest frequency in 32,768 frames from `from`, by a plain DFT in 2 Hz
// steps over the octave around 440 Hz (the string's noise pluck can make its
// octave above the strongest partial).
double dominantFrequency(const std::vector<float>& signal, int from)
{
    double bestFrequency = 0.0;
    // Below any possible power, so the first frequency is always taken; for pure silence the
    // result is 300.
    double bestPower = -1.0;
    for (double frequency = 300.0; frequency <= 600.0; frequency += 2.0) {
        double re = 0.0;
        double im = 0.0;
        // The signal must hold 32768 frames after the start. From frame 1000 the window ends at
        // 33768, before the note off at 40000, so it covers the held note alone.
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
    // Block 15 at offset 40, since 15 * 64 is 960; the note off at 40000 falls on the first frame
    // of block 625.
    note.onFrame = 1000;
    note.offFrame = 40000;
    ChildRun child = runInChild(path, silence, ParameterChange(), note);
    ASSERT_EQ(child.failure, "");
    const auto direct = runDirectly(path, silence, {}, note);
    // Needed before the pitch check, as two silent runs would both report 300 Hz and agree.
    ASSERT_GT(peak(child.output), 0.01f);
    // The string is plucked with random noise, so the two runs cannot null;
    // they sound the same note. Its whole-sample delay line tunes note 69 a
    // little below 440 Hz.
    const double frequency = dominantFrequency(child.output[0], note.onFrame);
    // One step of the frequency scan is allowed between the two runs.
    EXPECT_NEAR(frequency, dominantFrequency(direct[0], note.onFrame), 2.0);
    EXPECT_NEAR(frequency, 440.0, 10.0);
    // Exact zeros up to frame 999 show that the offset inside the block is kept: a note started at
    // the beginning of block 15 would sound from frame 960.
    for (int i = 0; i < note.onFrame; ++i) {
        ASSERT_EQ(child.output[0][i], 0.0f) << "sound before the note's frame at " << i;
    }
}

// Debian's MVerb has parameters and one program ("Default"), no chunks; its
// bank and program files carry the values into a second instance.
TEST_F(Vst2ChildTest, ParameterBanksAndProgramsCarryAnInstanceIntoAnother)
{
    iotest::TempDirectory dir;
    const std::string path = "/usr/lib/vst/MVerb-vst.so";
    {
        // A separate instance in its own scope, gone before the pair is made. The cleared flag
        // confirms that the saved files will hold parameter values and not a chunk.
        MinimalVst2Host probe(path, static_cast<float>(RATE), BLOCK);
        ASSERT_TRUE(probe.ok());
        EXPECT_EQ(probe.effect->flags & plugin::vst2::effFlagsProgramChunks, 0);
    }
    PresetPair pair(path);
    ASSERT_GT(pair.parameterCount, 0u);
    float silence[2 * BLOCK] = {};
    float out[2 * BLOCK];
    // Moves the parameters of instance 1 alone. Instance 2 keeps its defaults, so the load has
    // something to change.
    pair.block(1, silence, out, true);
    pair.engine.proxy->setCurrentProgram(1, 0);

    const std::string bank = dir.path() + "/mverb.fxb";
    ASSERT_EQ(pair.preset("save", 1, bank), "done");
    const auto saved = fileBytes(bank);
    EXPECT_EQ(bytesText(saved, 0, 4), "CcnK");
    EXPECT_EQ(bytesText(saved, 8, 4), "FxBk");
    // The bank header takes 156 bytes and the first program follows; the program's name starts 28
    // bytes into it.
    EXPECT_EQ(bytesText(saved, 156 + 28, 7), "Default");
    // The last byte of a big-endian number at offset 28. A file that is too short gives 255 and
    // fails.
    EXPECT_EQ(saved.size() >= 32 ? saved[31] : 255, 0); // current program
    ASSERT_EQ(pair.preset("load", 2, bank), "done");
    ASSERT_EQ(pair.preset("save", 2, dir.path() + "/again.fxb"), "done");
    // Saving the second instance again must reproduce the file byte for byte, which shows that the
    // values arrived unchanged.
    EXPECT_EQ(fileBytes(dir.path() + "/again.fxb"), saved);

    const std::string program = dir.path() + "/mverb.fxp";
    ASSERT_EQ(pair.preset("save", 1, program), "done");
    EXPECT_EQ(bytesText(fileBytes(program), 8, 4), "FxCk");
    ASSERT_EQ(pair.preset("load", 2, program), "done");
    ASSERT_EQ(pair.preset("save", 2, dir.path() + "/again.fxp"), "done");
    EXPECT_EQ(fileBytes(dir.path() + "/again.fxp"), fileBytes(program));

    EXPECT_LE(pair.nullAfterSettling(burstNoise()), 1e-6f);
}

// LSP keeps its state in chunks: "FPCh" and "FBCh" files.
TEST_F(Vst2ChildTest, ChunkBanksAndProgramsCarryAnInstanceIntoAnother)
{
    iotest::TempDirectory dir;
    PresetPair pair("/usr/lib/vst/lsp-plugins/compressor-stereo.so");
    float silence[2 * BLOCK] = {};
    float out[2 * BLOCK];
    // Both run the same number of frames: the reverb's modulation moves with time.
    pair.block(1, silence, out, true);
    pair.block(2, silence, out, false);
    for (const char* name : {"/room.fxp", "/room.fxb"}) {
        const std::string file = dir.path() + name;
        ASSERT_EQ(pair.preset("save", 1, file), "done") << name;
        EXPECT_EQ(bytesText(fileBytes(file), 8, 4), std::string(name).back() == 'p' ? "FPCh" : "FBCh");
        ASSERT_EQ(pair.preset("load", 2, file), "done") << name;
        // name + 5 skips "/room" and keeps the extension, giving "/again.fxp" or "/again.fxb", so
        // the kind of file saved the second time matches the first.
        const std::string again = dir.path() + "/again" + (name + 5);
        ASSERT_EQ(pair.preset("save", 2, again), "done");
        EXPECT_EQ(fileBytes(again), fileBytes(file)) << name;
    }
    // LSP's chunk holds its values as rounded text: the copy sounds within
    // 1e-4 (about -80 dB) of the original, not bit for bit.
    EXPECT_LE(pair.nullAfterSettling(burstNoise()), 1e-4f);
}

} // namespace
