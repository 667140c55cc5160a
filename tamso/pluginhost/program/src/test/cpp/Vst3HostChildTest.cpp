// Our own VST 3 plug-ins in the production plug-in host program, driven by
// the engine stand-in through the shared-memory path: creation, exact gain,
// sample-accurate parameter points, an instrument's pitch, presets across
// instances, and a faulty plug-in's output dropped and reported once.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EngineStandIn.h"
#include "IoTestSupport.h"
#include "PluginHostTestSupport.h"
#include "plugin/PluginEventRecords.h"
#include "plugin/PluginHostReplies.h"

using namespace plugintest;

namespace {

// These class ids select which plug-in of the one test library QUONTA_TEST_VST3_PLUGINS gets
// created. Each is 32 hex digits, the text form of a 16-byte VST 3 class id.
constexpr const char* GAIN = "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";
constexpr const char* SPLIT_GAIN = "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF";
constexpr const char* SINE = "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEF";
constexpr const char* FAULTY = "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";

// The returned pointer leads straight into the shared context, so a write through it changes the
// block's data in place. The offset counts bytes, not 32-bit integers.
std::int32_t* field(std::uint8_t* context, std::int64_t offset)
{
    return reinterpret_cast<std::int32_t*>(context + offset);
}

// Created on worker 0 with the reply's state, or the failure.
plugin::CreatePluginInstanceReply* create(EngineStandIn& engine, std::int32_t id, const char* classId,
                                          base::core::SmartPtr<RecordingReplyHandler>& reply)
{
    // The handler goes into the caller's smart pointer because the pointer returned below is
    // borrowed from the reply it holds. Callers keep that smart pointer in scope while they use
    // the result.
    reply = new RecordingReplyHandler();
    // Instance ids start at 1 and worker indexes at 0, so id 2 lands on index 1, which is why the
    // preset test uses context 1 for its second instance.
    engine.createPlugin(id, 1, QUONTA_TEST_VST3_PLUGINS, classId, id - 1, reply.get());
    const auto lines = reply->waitFor(1);
    // A fatal ASSERT needs a function returning void, so this only records the failure; callers
    // stop on the null result with ASSERT_NE.
    EXPECT_EQ(lines, std::vector<std::string>{"reply:CreatePluginInstanceReply"});
    return lines.size() == 1 ? static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get()) : nullptr;
}

// Resets the counts only; old records stay in memory but no longer count. It has to run before a
// block's records are written, since running it afterwards would discard them.
void clearRecords(std::uint8_t* context)
{
    *field(context, plugin::PluginAudioContext::PARAMETER_CHANGE_COUNT) = 0;
    *field(context, plugin::PluginAudioContext::INPUT_EVENT_COUNT) = 0;
    *field(context, plugin::PluginAudioContext::OUTPUT_EVENT_COUNT) = 0;
}

// Replaces the block's parameter changes rather than adding to them: records are written from the
// first slot and the count is overwritten. Each pair is a frame within the block and the value
// from that frame on.
void setGainPoints(std::uint8_t* context, const std::vector<std::pair<int, float>>& points)
{
    auto* records =
        reinterpret_cast<plugin::PluginParameterChangeRecord*>(context + plugin::PluginAudioContext::PARAMETER_CHANGES);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The record is built locally from zeroed bytes, so fields not set here, and any padding,
        // hold no leftover stack data when it is copied.
        plugin::PluginParameterChangeRecord record;
        std::memset(&record, 0, sizeof record);
        record.value = points[i].second;
        record.parameterIndex = 0;
        record.offsetAndEcho = static_cast<std::uint16_t>(points[i].first);
        // Zero is itself a valid MIDI key and channel, so these three must not keep the zero left
        // by memset.
        record.noteId = -1;
        record.key = -1;
        record.channel = -1;
        std::memcpy(records + i, &record, sizeof record);
    }
    *field(context, plugin::PluginAudioContext::PARAMETER_CHANGE_COUNT) = static_cast<std::int32_t>(points.size());
}

// GoogleTest builds a new fixture for each test, so files saved in one test are not seen by
// another.
struct Vst3ChildTest : ::testing::Test {
    iotest::TempDirectory dir;
};

TEST_F(Vst3ChildTest, GainIsExactAndItsPointsStepAtTheirFrame)
{
    std::string shm;
    pid_t pid = 0;
    {
        EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
        shm = "/dev/shm/" + plugin::PluginAudioThreadContextManager::getSharedMemory()->getName().toStdString();
        pid = engine.hostProcessId();
        base::core::SmartPtr<RecordingReplyHandler> reply;
        plugin::CreatePluginInstanceReply* created = create(engine, 1, GAIN, reply);
        ASSERT_NE(created, nullptr);
        ASSERT_EQ(created->getState()->getParameters().size(), 1u);
        EXPECT_EQ(created->getIOState()->getInputBuses()[0]->getChannelCount(), 2);
        EXPECT_EQ(created->getIOState()->getOutputBuses()[0]->getChannelCount(), 2);

        std::uint8_t* context = engine.context(0);
        engine.start(0, 1);
        std::uint32_t seed = 777;
        bool exact = true;
        for (int block = 0; block < 1000 && exact; ++block) {
            clearRecords(context);
            float expected[2][64];
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < 64; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    // The signed 32-bit range scaled by 1e-9 gives samples between about -2.15 and
                    // 2.15, so values beyond full scale must pass unclipped.
                    const float x = static_cast<float>(static_cast<std::int32_t>(seed)) * 1e-9f;
                    engine.input(0, c)[i] = x;
                    // No parameter point is sent in these blocks, so 0.5 has to be the plug-in's
                    // own starting gain. Halving such a float is exact, which allows the byte
                    // comparison below.
                    expected[c][i] = x * 0.5f;
                }
            }
            engine.process(0, 1, 64);
            for (int c = 0; c < 2; ++c) {
                exact = exact && std::memcmp(engine.output(0, c), expected[c], sizeof expected[c]) == 0;
            }
        }
        EXPECT_TRUE(exact);

        clearRecords(context);
        for (int i = 0; i < 64; ++i) {
            engine.input(0, 0)[i] = 1.0f;
            engine.input(0, 1)[i] = -1.0f;
        }
        // The value must jump, not glide: frame 31 still gives 0.25 and frame 32 gives 0.75. A
        // linear ramp between the points would already give 0.5 at frame 16 and fail.
        setGainPoints(context, {{0, 0.25f}, {32, 0.75f}});
        engine.process(0, 1, 64);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(engine.output(0, 0)[i], i < 32 ? 0.25f : 0.75f) << i;
            ASSERT_EQ(engine.output(0, 1)[i], i < 32 ? -0.25f : -0.75f) << i;
        }
        engine.stop(0, 1);
        EXPECT_EQ(engine.shutdown(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(shm));
    // A process that has ended but was not waited for keeps its /proc entry, so this also requires
    // the child to have been reaped.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

TEST_F(Vst3ChildTest, SineSoundsAtThePitchOfItsKey)
{
    EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    base::core::SmartPtr<RecordingReplyHandler> reply;
    ASSERT_NE(create(engine, 1, SINE, reply), nullptr);
    std::uint8_t* context = engine.context(0);
    engine.start(0, 1);
    constexpr int N = 4096;
    std::vector<float> signal;
    for (int block = 0; block < N / 64; ++block) {
        clearRecords(context);
        // The note is sent in the first block only and never released, so it has to sound through
        // all 64 blocks.
        if (block == 0) {
            plugin::PluginEventRecord note;
            std::memset(&note, 0, sizeof note);
            note.type = static_cast<std::uint16_t>(plugin::PluginEventType::NoteOn);
            note.note.noteId = -1;
            // Key 69 is the A at 440 Hz in MIDI's usual tuning.
            note.note.key = 69;
            note.note.value = 1.0f;
            std::memcpy(context + plugin::PluginAudioContext::INPUT_EVENTS, &note, sizeof note);
            *field(context, plugin::PluginAudioContext::INPUT_EVENT_COUNT) = 1;
        }
        engine.process(0, 1, 64);
        signal.insert(signal.end(), engine.output(0, 0), engine.output(0, 0) + 64);
    }
    engine.stop(0, 1);
    int peakBin = 0;
    double peak = 0;
    // A plain Fourier sum over bins 1 to 199, skipping the constant part at bin 0. A silent signal
    // leaves peakBin at 0 and fails the check.
    for (int k = 1; k < 200; ++k) {
        double re = 0;
        double im = 0;
        for (int n = 0; n < N; ++n) {
            // A Hann window, because 440 Hz falls between two bins and would otherwise leak widely
            // into others.
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * n / N);
            re += w * signal[n] * std::cos(2 * M_PI * k * n / N);
            im -= w * signal[n] * std::sin(2 * M_PI * k * n / N);
        }
        const double magnitude = re * re + im * im;
        if (magnitude > peak) {
            peak = magnitude;
            peakBin = k;
        }
    }
    // 440 * 4096 / 48000 is about 37.55, so a peak at bin 37 or 38 passes. A semitone higher,
    // about 466 Hz, would peak near bin 40 and fail.
    const double bin = 440.0 * N / 48000.0;
    EXPECT_LE(std::fabs(peakBin - bin), 1.0) << peakBin;
    EXPECT_EQ(engine.shutdown(), 0);
}

TEST_F(Vst3ChildTest, ASavedPresetRestoresAChangedGainInAFreshInstance)
{
    EngineStandIn engine(2, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    base::core::SmartPtr<RecordingReplyHandler> first;
    ASSERT_NE(create(engine, 1, SPLIT_GAIN, first), nullptr);
    std::uint8_t* context = engine.context(0);
    engine.start(0, 1);
    clearRecords(context);
    setGainPoints(context, {{0, 0.125f}});
    // The point reaches the plug-in with a processed block, so this must come before saving; the
    // output itself is not checked.
    engine.process(0, 1, 64);
    engine.stop(0, 1);
    const std::string path = dir.path() + "/changed.vstpreset";
    base::core::SmartPtr<RecordingReplyHandler> saved(new RecordingReplyHandler());
    engine.proxy->savePreset(1, path.c_str(), saved.get());
    ASSERT_EQ(saved->waitFor(1).size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(path));

    base::core::SmartPtr<RecordingReplyHandler> second;
    // No gain point is ever sent to this instance, so the 0.125 checked at the end has to come
    // from the preset.
    ASSERT_NE(create(engine, 2, SPLIT_GAIN, second), nullptr);
    base::core::SmartPtr<RecordingReplyHandler> loaded(new RecordingReplyHandler());
    engine.proxy->loadPreset(2, path.c_str(), loaded.get());
    ASSERT_EQ(loaded->waitFor(1).size(), 1u);
    // Searching backwards from position 0 matches a prefix only, so "error" later in the line does
    // not count.
    EXPECT_EQ(loaded->seen()[0].rfind("error", 0), std::string::npos) << loaded->seen()[0];
    std::uint8_t* other = engine.context(1);
    engine.start(1, 2);
    clearRecords(other);
    for (int i = 0; i < 64; ++i) {
        engine.input(1, 0)[i] = 1.0f;
    }
    engine.process(1, 2, 64);
    // The input is 1.0, so the output sample equals the gain.
    EXPECT_EQ(engine.output(1, 0)[10], 0.125f);
    engine.stop(1, 2);
    EXPECT_EQ(engine.shutdown(), 0);
}

TEST_F(Vst3ChildTest, AFaultyNoteIsDroppedAndReportedOnce)
{
    EngineStandIn engine(1, std::string(), QUONTA_PLUGIN_HOST_PROGRAM);
    base::core::SmartPtr<RecordingReplyHandler> reply;
    ASSERT_NE(create(engine, 1, FAULTY, reply), nullptr);
    std::uint8_t* context = engine.context(0);
    engine.start(0, 1);
    // The fault is provoked in three blocks, so one report at the end shows that repeats are
    // suppressed. The single remaining note each time shows that dropping the bad one spares the
    // valid one.
    for (int block = 0; block < 3; ++block) {
        clearRecords(context);
        engine.process(0, 1, 64);
        ASSERT_EQ(*field(context, plugin::PluginAudioContext::OUTPUT_EVENT_COUNT), 1);
        auto* out = reinterpret_cast<plugin::PluginEventRecord*>(context + plugin::PluginAudioContext::OUTPUT_EVENTS);
        EXPECT_EQ(out[0].note.key, 60);
    }
    engine.stop(0, 1);
    // Counts occurrences rather than batches, since one batch could carry the same report twice.
    // MIDI pitches end at 127, so 128 is the first invalid one.
    const auto pitchReports = [](const std::vector<std::string>& batches) {
        std::size_t reports = 0;
        for (const auto& batch : batches) {
            for (std::size_t at = batch.find("invalid pitch: 128"); at != std::string::npos;
                 at = batch.find("invalid pitch: 128", at + 1)) {
                ++reports;
            }
        }
        return reports;
    };
    // The reports reach the engine from the host's main thread, in batches of
    // their own that a busy machine sends late: wait for the one that holds it.
    std::vector<std::string> batches = engine.replyHandler->waitFor(1);
    // Each round asks for one batch more than already seen, and stops early once the report is
    // there. Six rounds bound the wait if it never comes.
    for (int wait = 0; wait < 6 && pitchReports(batches) == 0; ++wait) {
        batches = engine.replyHandler->waitFor(batches.size() + 1);
    }
    EXPECT_EQ(pitchReports(batches), 1u);
    // A second report of the same fault would leave the host right after the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Asking for zero batches requires no further arrival, so this takes whatever has come in
    // during the pause.
    EXPECT_EQ(pitchReports(engine.replyHandler->waitFor(0)), 1u);
    EXPECT_EQ(engine.shutdown(), 0);
}

} // namespace
