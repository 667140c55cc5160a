// Our test CLAP plug-ins in the real plug-in host program, driven through the
// shared audio memory by an engine stand-in: pitch, gain, output records,
// voice info, restart requests and state files, and the output against the
// same plug-in driven directly by a minimal host in this process.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EngineStandIn.h"
#include "MinimalClapHost.h"
#include "PluginHostTestSupport.h"
#include "plugin/PluginEventRecords.h"
#include "plugin/PluginHostReplies.h"
#include "IoTestSupport.h"

using namespace plugintest;
using namespace plugin::clap;

namespace {

// Has to be the rate the host program runs at, since the direct host is given it and the outputs
// are compared sample for sample.
constexpr int RATE = 48000;
// Frames per block and channel. The buffers in these tests hold two channels one after the other,
// so the left one starts at 0 and the right one at 64.
constexpr int BLOCK = 64;
constexpr const char* SYNTH = "com.quonta.test.synth";
constexpr const char* GAIN = "com.quonta.test.gain";

// A live pointer into the shared memory, not a copy: a write through it is what the host program
// reads at the next process call.
std::int32_t* field(std::uint8_t* context, std::int64_t offset)
{
    return reinterpret_cast<std::int32_t*>(context + offset);
}

// What one block carries: a note on at a frame, a gain record.
struct Block {
    // Negative means no note in this block; 0 is a real frame, the block's first.
    int noteFrame = -1;
    // Key 69 is the A of 440 Hz in standard tuning, the pitch the first test looks for.
    int key = 69;
    float gain = -1.0f; // normalized; negative: none
    int gainFrame = 0;
};

// One instance in the host program on context `k`.
struct ChildInstance {
    // Held by reference, so the engine has to outlive the instance. There is no destructor: each
    // test stops the context itself, with stop(k, id), before it shuts the engine down.
    EngineStandIn& engine;
    std::int32_t id;
    std::int32_t k;
    // Empty when the instance was created and started, else the reply that came instead. Tests
    // assert on it before the first block, since a failed instance never had its context started.
    std::string failure;

    ChildInstance(EngineStandIn& engine, std::int32_t id, std::int32_t k, const char* pluginId)
        : engine(engine), id(id), k(k)
    {
        base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
        engine.createPlugin(id, 2, QUONTA_TEST_CLAP_MODULE, pluginId, k, reply.get());
        const auto lines = reply->waitFor(1);
        if (lines.size() != 1 || lines[0] != "reply:CreatePluginInstanceReply") {
            failure = lines.empty() ? "no reply" : lines[0];
            return;
        }
        engine.start(k, id);
    }

    // One block; input stereo (may be null), output stereo.
    void block(const Block& b, const float* input, float* output)
    {
        // The shared memory keeps what the last block left in it. The three counts are cleared
        // first, so that an old event isn't played again and an output count read afterwards
        // belongs to this block.
        std::uint8_t* context = engine.context(k);
        *field(context, plugin::PluginAudioContext::PARAMETER_CHANGE_COUNT) = 0;
        *field(context, plugin::PluginAudioContext::INPUT_EVENT_COUNT) = 0;
        *field(context, plugin::PluginAudioContext::OUTPUT_EVENT_COUNT) = 0;
        // Zero is a valid normalized gain (-12 dB), so only a negative value means that there is
        // no record.
        if (b.gain >= 0.0f) {
            auto* record = reinterpret_cast<plugin::PluginParameterChangeRecord*>(
                context + plugin::PluginAudioContext::PARAMETER_CHANGES);
            // Clears what an earlier block or a test left in the slot; the fields not set below,
            // such as the parameter index, are then 0.
            std::memset(record, 0, sizeof *record);
            record->value = b.gain;
            // The field carries the echo along with the frame. Only the frame is set here, and it
            // has to lie below BLOCK.
            record->offsetAndEcho = static_cast<std::uint16_t>(b.gainFrame);
            // With note, key and channel at -1 the value is meant for the whole plug-in and not
            // for one voice.
            record->noteId = -1;
            record->key = -1;
            record->channel = -1;
            *field(context, plugin::PluginAudioContext::PARAMETER_CHANGE_COUNT) = 1;
        }
        if (b.noteFrame >= 0) {
            auto* record = reinterpret_cast<plugin::PluginEventRecord*>(context + plugin::PluginAudioContext::INPUT_EVENTS);
            std::memset(record, 0, sizeof *record);
            record->type = static_cast<std::uint16_t>(plugin::PluginEventType::NoteOn);
            record->sampleOffset = static_cast<std::uint16_t>(b.noteFrame);
            // No note ID is given, so the note is known by its key alone.
            record->note.noteId = -1;
            record->note.key = static_cast<std::int16_t>(b.key);
            record->note.value = 1.0f;
            *field(context, plugin::PluginAudioContext::INPUT_EVENT_COUNT) = 1;
        }
        for (int c = 0; c < 2; ++c) {
            // Without input the channels are left as they are, which will do for the synth.
            if (input != nullptr) {
                std::memcpy(engine.input(k, c), input + c * BLOCK, sizeof(float) * BLOCK);
            }
        }
        // The outputs are copied out right after this call, so it has to come back only when the
        // host program has finished the block.
        engine.process(k, id, BLOCK);
        for (int c = 0; c < 2; ++c) {
            std::memcpy(output + c * BLOCK, engine.output(k, c), sizeof(float) * BLOCK);
        }
    }

    // Saves or loads a state file and gives back the first reply as text, or "none" when no reply
    // came. An error arrives as text too, so a test can search it for the reason of a refusal.
    std::string preset(bool save, const std::string& path)
    {
        base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
        if (save) {
            engine.proxy->savePreset(id, path.c_str(), reply.get());
        } else {
            engine.proxy->loadPreset(id, path.c_str(), reply.get());
        }
        const auto lines = reply->waitFor(1);
        return lines.empty() ? "none" : lines[0];
    }
};

// The same events for the minimal host: the record's gain as the plug-in's value, in merged order.
std::vector<float> runDirectly(const char* id, const std::vector<Block>& blocks, const std::vector<float>& input)
{
    MinimalClapHost host(QUONTA_TEST_CLAP_MODULE, id, RATE, BLOCK);
    EXPECT_TRUE(host.ok());
    // Laid out as the child's output is: for each block 64 left samples, then 64 right ones. Block
    // i starts at 128 * i, so the two vectors can be compared whole.
    std::vector<float> output(2 * BLOCK * blocks.size());
    std::vector<float> in(2 * BLOCK);
    std::vector<float> out(2 * BLOCK);
    // When the module can't be loaded the loop doesn't run and the output stays silent; the
    // expectation above has failed by then.
    for (std::size_t i = 0; i < blocks.size() && host.ok(); ++i) {
        const Block& b = blocks[i];
        clap_event_param_value value{};
        value.header = {sizeof value, static_cast<std::uint32_t>(b.gainFrame), 0, CLAP_EVENT_PARAM_VALUE, 0};
        value.param_id = 7;
        value.note_id = -1;
        value.port_index = -1;
        value.key = -1;
        value.channel = -1;
        // The normalized value on the plug-in's scale of -12 to 12 dB: 0.25 * 24 - 12 = -6. fma
        // rounds once, which matters because the outputs are compared for exact equality.
        value.value = std::fma(static_cast<double>(b.gain), 24.0, -12.0);
        clap_event_note note{};
        // Without a note the frame -1 turns into a huge unsigned time. That does no harm, as the
        // event is then left out of the list below.
        note.header = {sizeof note, static_cast<std::uint32_t>(b.noteFrame), 0, CLAP_EVENT_NOTE_ON, 0};
        note.note_id = -1;
        note.key = static_cast<std::int16_t>(b.key);
        note.velocity = 1.0;
        std::vector<const clap_event_header*> events;
        // CLAP wants events in time order and nothing is sorted here. A block with both a gain and
        // a note therefore needs its gain frame no later than its note frame.
        if (b.gain >= 0.0f) {
            events.push_back(&value.header);
        }
        if (b.noteFrame >= 0) {
            events.push_back(&note.header);
        }
        if (!input.empty()) {
            std::memcpy(in.data(), input.data() + 2 * BLOCK * i, sizeof(float) * 2 * BLOCK);
        }
        // Stays empty for a plug-in without input, so the host is given no input channels instead
        // of silent ones.
        std::vector<float*> ins;
        if (!input.empty()) {
            ins = {in.data(), in.data() + BLOCK};
        }
        host.process(ins, {out.data(), out.data() + BLOCK}, events);
        std::memcpy(output.data() + 2 * BLOCK * i, out.data(), sizeof(float) * 2 * BLOCK);
    }
    return output;
}

// Correlates the signal with a sine and a cosine at each whole frequency from 300 to 600 Hz and
// returns the strongest. The steps are exact in a double, so a test may compare the result with
// 440.0 by equality. The range from + count must lie inside the signal.
double dominantFrequency(const std::vector<float>& left, int from, int count)
{
    double best = 0.0;
    // Below any real power, so that the first frequency is taken even for silence, which gives
    // 300.
    double bestPower = -1.0;
    for (double frequency = 300.0; frequency <= 600.0; frequency += 1.0) {
        double re = 0.0;
        double im = 0.0;
        for (int i = 0; i < count; ++i) {
            const double phase = 2.0 * M_PI * frequency * i / RATE;
            // Sine and cosine parts together make the power independent of the phase at which the
            // note starts.
            re += left[from + i] * std::cos(phase);
            im += left[from + i] * std::sin(phase);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = frequency;
        }
    }
    return best;
}

TEST(ClapChildTest, SynthPlaysItsNoteAndNullsAgainstADirectHost)
{
    EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    ChildInstance synth(engine, 1, 0, SYNTH);
    ASSERT_EQ(synth.failure, "");
    std::vector<Block> blocks(400);
    // Sample 2 * 64 + 17 = 145 of the whole run. The frame is not a block's first, so a host that
    // moved events to the block start would be caught.
    blocks[2].noteFrame = 17;
    blocks[200].gain = 0.25f; // -6 dB from here
    blocks[200].gainFrame = 33;
    std::vector<float> child(2 * BLOCK * blocks.size());
    std::vector<float> left;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        synth.block(blocks[i], nullptr, child.data() + 2 * BLOCK * i);
        // Only the left channel, joined without gaps over the blocks, for the pitch and level
        // checks.
        left.insert(left.end(), child.begin() + 2 * BLOCK * i, child.begin() + 2 * BLOCK * i + BLOCK);
    }
    engine.stop(0, 1);
    EXPECT_EQ(engine.shutdown(), 0);

    // Silent before its frame, then 440 Hz.
    for (int i = 0; i < 2 * BLOCK + 17; ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
    }
    EXPECT_NE(left[2 * BLOCK + 18], 0.0f);
    // The 8192 samples end at 8337, well before the gain changes at 200 * 64 + 33 = 12833, so the
    // level is steady while the pitch is measured.
    EXPECT_EQ(dominantFrequency(left, 2 * BLOCK + 17, 8192), 440.0);
    // The gain record: the level after it against the level before.
    auto peak = [&](int from, int to) {
        float value = 0.0f;
        for (int i = from; i < to; ++i) {
            value = std::max(value, std::fabs(left[i]));
        }
        return value;
    };
    // Block 200 is in neither range, because the gain changes inside it at frame 33. Each range
    // holds over 50 periods of 440 Hz, so its peak comes close to the true one.
    const double before = peak(100 * BLOCK, 200 * BLOCK);
    const double after = peak(201 * BLOCK, 300 * BLOCK);
    EXPECT_NEAR(20.0 * std::log10(after / before), -6.0, 0.01);

    // Exact equality of both channels over all 400 blocks: the way through the other process and
    // the shared memory may not change a single bit.
    EXPECT_EQ(runDirectly(SYNTH, blocks, {}), child);
}

TEST(ClapChildTest, GainRecordOfAQuarterIsMinusSixDecibels)
{
    EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    ChildInstance gain(engine, 1, 0, GAIN);
    ASSERT_EQ(gain.failure, "");
    std::vector<float> input(2 * BLOCK);
    for (int i = 0; i < BLOCK; ++i) {
        // 1000 Hz at 48000 is 48 samples a period. Both channels carry the same signal.
        input[i] = input[BLOCK + i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / RATE));
    }
    std::vector<float> output(2 * BLOCK);
    Block b;
    // The frame stays at 0, so the whole block is already at 0.25 * 24 - 12 = -6 dB.
    b.gain = 0.25f;
    gain.block(b, input.data(), output.data());
    engine.stop(0, 1);
    EXPECT_EQ(engine.shutdown(), 0);
    for (int i = 1; i < 2 * BLOCK; ++i) {
        // The sine is exactly 0 at the first frame of each channel, indices 0 and 64, and the
        // ratio there would be 0 / 0.
        if (i % BLOCK != 0) {
            EXPECT_NEAR(20.0 * std::log10(std::fabs(output[i] / input[i])), -6.0, 0.01) << i;
        }
    }
}

TEST(ClapChildTest, OutputNotesAndValuesVoiceInfoAndRestartReachTheEngine)
{
    EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    ChildInstance synth(engine, 1, 0, SYNTH);
    ASSERT_EQ(synth.failure, "");
    std::vector<float> output(2 * BLOCK);
    Block b;
    b.noteFrame = 5;
    b.key = 60;
    b.gain = 0.9f; // 9.6 dB: the plug-in marks its echo not to be recorded
    b.gainFrame = 3;
    synth.block(b, nullptr, output.data());
    std::uint8_t* context = engine.context(0);
    // One record for the echoed gain and one for the note the plug-in sends on. They are checked
    // in frame order, 3 before 5.
    ASSERT_EQ(*field(context, plugin::PluginAudioContext::OUTPUT_EVENT_COUNT), 2);
    auto* out = reinterpret_cast<plugin::PluginEventRecord*>(context + plugin::PluginAudioContext::OUTPUT_EVENTS);
    EXPECT_EQ(out[0].type, static_cast<std::uint16_t>(plugin::PluginEventType::ParameterValue));
    EXPECT_EQ(out[0].sampleOffset, 3);
    EXPECT_EQ(out[0].parameterValue.parameterId, 7u);
    EXPECT_EQ(out[0].parameterValue.parameterIndex, 0);
    // Back on the normalized scale: (9.6 + 12) / 24 = 0.9. The tolerance covers the way through a
    // float.
    EXPECT_NEAR(out[0].parameterValue.value, 0.9, 1e-6);
    EXPECT_EQ(out[0].parameterValue.flags, 0u);
    EXPECT_EQ(out[1].type, static_cast<std::uint16_t>(plugin::PluginEventType::NoteOn));
    EXPECT_EQ(out[1].note.key, 60);
    EXPECT_EQ(out[1].sampleOffset, 5);

    // A second value the plug-in lets be recorded.
    b = Block();
    // 0.5 * 24 - 12 = 0 dB. The fresh block carries no note, so the echo is the one output record
    // expected.
    b.gain = 0.5f;
    synth.block(b, nullptr, output.data());
    ASSERT_EQ(*field(context, plugin::PluginAudioContext::OUTPUT_EVENT_COUNT), 1);
    // The pointer from before still holds, since each block writes its output records to the same
    // place in the shared memory.
    EXPECT_EQ(out[0].parameterValue.flags, 1u);

    // A latency change: the restart request reaches the engine.
    auto* record = reinterpret_cast<plugin::PluginEventRecord*>(context + plugin::PluginAudioContext::INPUT_EVENTS);
    // A Block can't carry a MIDI message, so the record and the counts are written by hand here
    // and process is called directly.
    std::memset(record, 0, sizeof *record);
    record->type = static_cast<std::uint16_t>(plugin::PluginEventType::MidiMessage);
    record->midi = {0xB0, 100, 32};
    *field(context, plugin::PluginAudioContext::INPUT_EVENT_COUNT) = 1;
    *field(context, plugin::PluginAudioContext::PARAMETER_CHANGE_COUNT) = 0;
    engine.process(0, 1, BLOCK);
    bool voiceInfo = false;
    bool restart = false;
    // Notifications come on their own time, not with the block, so they are polled for up to 100 *
    // 50 ms = 5 s. The flags stay set once found.
    for (int wait = 0; wait < 100 && !(voiceInfo && restart); ++wait) {
        for (const auto& batch : engine.replyHandler->waitFor(0)) {
            // The searched text ends inside the argument list, so the fields after the third may
            // have any value.
            voiceInfo = voiceInfo || batch.find("PluginVoiceInfoNotification(8, 16, true") != std::string::npos;
            restart = restart || batch.find("RequestRestartProcessing") != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(voiceInfo);
    EXPECT_TRUE(restart);
    engine.stop(0, 1);
    EXPECT_EQ(engine.shutdown(), 0);
}

TEST(ClapChildTest, SavedStateLoadsIntoANewInstanceAndRefusesAnother)
{
    iotest::TempDirectory dir;
    const std::string path = dir.path() + "/synth.clapstate";
    // Three instances live at once, each on a context of its own: 0, 1 and 2.
    EngineStandIn engine(3, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    ChildInstance first(engine, 1, 0, SYNTH);
    ASSERT_EQ(first.failure, "");
    std::vector<float> output(2 * BLOCK);
    Block b;
    b.gain = 0.8f;
    // One block has to be run to bring the gain to the plug-in before its state is saved.
    first.block(b, nullptr, output.data());
    EXPECT_EQ(first.preset(true, path), "reply:SavePresetReply");

    ChildInstance second(engine, 2, 1, SYNTH);
    ASSERT_EQ(second.failure, "");
    EXPECT_EQ(second.preset(false, path), "reply:LoadPresetReply");
    ChildInstance gain(engine, 3, 2, GAIN);
    ASSERT_EQ(gain.failure, "");
    // The state file names the plug-in it came from, and a synth's file must not load into the
    // gain plug-in.
    EXPECT_NE(gain.preset(false, path).find("Plugin ID do not match"), std::string::npos);

    // Both synths play one note at the saved gain: their outputs null.
    std::vector<float> a(2 * BLOCK);
    std::vector<float> c(2 * BLOCK);
    float peak = 0.0f;
    for (int i = 0; i < 50; ++i) {
        Block note;
        // The note starts in the first block alone and sounds through the other 49.
        note.noteFrame = i == 0 ? 0 : -1;
        first.block(note, nullptr, a.data());
        second.block(note, nullptr, c.data());
        ASSERT_EQ(a, c) << i;
        for (float x : a) {
            peak = std::max(peak, std::fabs(x));
        }
    }
    // Two silent or two unchanged synths would match as well, so the level is checked too: 0.8 *
    // 24 - 12 = 7.2 dB, and 0.25 * 10^(7.2 / 20) is about 0.573.
    EXPECT_NEAR(peak, 0.25 * std::pow(10.0, (0.8 * 24.0 - 12.0) / 20.0), 0.01);
    engine.stop(0, 1);
    engine.stop(1, 2);
    engine.stop(2, 3);
    EXPECT_EQ(engine.shutdown(), 0);
}

} // namespace
