// The render queue end to end: the real engine program in render mode renders
// the stand-in's queued tasks offline and reports them on the protocol, in
// order: the start, the end marker once per task, each failing output's error
// once, and the outcome with its reason; the files and the streamed data
// carry what was rendered; a finished task is never rendered again. A
// real-time render clears the buffers of what the device runs as it starts
// and again once it ends, which a level meter among a device's components
// shows.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "DeviceBounce.h"
#include "RealtimeSession.h"
#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"
#include "tmo/core/AudioEncodingSettings.h"
#include "tmo/core/AudioPort.h"
#include "tmo/rendering/AudioRenderingSubTask.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/track/Track.h"
#include "tmo/rendering/RenderingTask.h"
#include "tmo/core/SampleBitDepth.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/analysis/VuMeterNode.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/test/WaveHeader.h"
#include "startup/EngineProgramPath.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using ::tmo::test::member;

using ::tmo::test::engineProgram;

constexpr int32_t STARTED_RENDERING = 4342;

void setHeader(uint8_t* at, uint64_t size)
{
    std::memcpy(at, &size, sizeof size);
}

// The stand-in's queue: tasks of one beat at 120 BPM, each named, and their
// outputs on the master track.
struct Queue {
    TamsoCoreModule& module = (tmo::test::engineModel(), *TamsoCoreModule::instance);
    ModelObject* document = nullptr;
    ModelObject* master = nullptr;
    uint32_t nextId = 50000;
    std::map<int32_t, std::string> names;
    bool realTime = false; // of the tasks made from here on

    ModelObject* task(const char* name, int32_t progressRecord = -1, SampleBitDepth* depth = nullptr)
    {
        SmartPtr<ModelObject> task = test::makeWithRequiredTargets(module.renderingTaskClass.get(), nextId);
        member<modrix::core::DoubleAttributeDefinition>(task.get(), "start_beat_time")->storeValue(task.get(), 0.0);
        member<modrix::core::DoubleAttributeDefinition>(task.get(), "end_beat_time")->storeValue(task.get(), 1.0);
        member<modrix::core::BoolAttributeDefinition>(task.get(), "real_time")->storeValue(task.get(), realTime);
        static_cast<RenderingTask*>(task.get())->getEngineSharedMemoryHelper()->setSharedMemoryId(progressRecord);
        if (depth != nullptr) {
            SmartPtr<ModelObject> settings =
                test::makeWithRequiredTargets(module.audioEncodingSettingsClass.get(), nextId);
            member<modrix::core::EnumAttributeDefinition>(settings.get(), "render_wav_bit_depth")
                ->storeValue(settings.get(), depth);
            // Undithered, so that silence stays silent.
            member<modrix::core::BoolAttributeDefinition>(settings.get(), "render_dither")
                ->storeValue(settings.get(), false);
            test::storeRelationship(task.get(), "encoding_settings", settings.get());
        }
        test::storeRelationship(document, "queued_rendering_tasks", task.get());
        names[int32_t(task->getObjectId())] = name;
        return task.get();
    }

    void output(ModelObject* task, const char* name, const std::string& file, int32_t receiver = 0,
                int32_t errorMode = 0, int32_t latency = 0)
    {
        SmartPtr<ModelObject> output = test::makeWithRequiredTargets(module.audioRenderingSubTaskClass.get(), nextId);
        test::storeRelationship(output.get(), "source_object", master);
        member<modrix::core::StringAttributeDefinition>(output.get(), "output_file")
            ->storeValue(output.get(), String(file.c_str()));
        member<modrix::core::Int32AttributeDefinition>(output.get(), "streamed_data_receiver_id")
            ->storeValue(output.get(), receiver);
        member<modrix::core::Int32AttributeDefinition>(output.get(), "error_simulation_mode")
            ->storeValue(output.get(), errorMode);
        member<modrix::core::Int32AttributeDefinition>(output.get(), "output_latency")
            ->storeValue(output.get(), latency);
        test::storeRelationship(task, "sub_tasks", output.get());
        names[int32_t(output->getObjectId())] = name;
    }
};

int16_t int16At(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8));
}

TEST(RenderQueueEndToEnd, QueuedTasksReportTheirOutputsAndOutcomesInOrderAndRenderOnce)
{
    base::core::test::TempDir directory;
    const std::string fine = directory.file("fine.wav");
    const std::string writeFails = directory.file("write-fails.wav");
    const std::string openFails = directory.file("open-fails.wav");
    const std::string closeFails = directory.file("close-fails.wav");
    const std::string cancelled = directory.file("cancelled.wav");
    constexpr int32_t CANCELLED_CELL = 1024;
    constexpr int32_t PROGRESS_CELL = 1088;

    Queue queue;
    int32_t documentId = 0;
    std::vector<std::string> reports;
    std::vector<std::string> reportsAgain;
    double progress = -1;
    tmo::test::RenderSessionScript script;
    script.acceptStreamedData = true;
    script.prepare = [&](ModelObject& document, uint8_t* chunk) {
        queue.document = &document;
        queue.master = static_cast<TamsoDocument&>(document).getTrackGroup()->getMasterTrack();
        documentId = int32_t(document.getObjectId());
        setHeader(chunk + CANCELLED_CELL, 16);
        const int32_t cancel = 1;
        std::memcpy(chunk + CANCELLED_CELL + 8 + 8, &cancel, sizeof cancel);
        setHeader(chunk + PROGRESS_CELL, 16);

        // One output writes, the other fails at its first write.
        ModelObject* t1 = queue.task("T1", PROGRESS_CELL);
        queue.output(t1, "A", fine, 0, 0, 64);
        queue.output(t1, "B", writeFails, 0, 2);
        // Both fail: on opening and on closing.
        ModelObject* t2 = queue.task("T2");
        queue.output(t2, "C", openFails, 0, 1);
        queue.output(t2, "D", closeFails, 0, 3);
        // Cancelled before it starts.
        ModelObject* t3 = queue.task("T3", CANCELLED_CELL);
        queue.output(t3, "E", cancelled);
        // Two streams on one connection, 16-bit.
        ModelObject* t4 = queue.task("T4", -1, SampleBitDepth::int16);
        queue.output(t4, "S5", std::string(), 5);
        queue.output(t4, "S7", std::string(), 7);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        connection.send(tmo::test::renderQueueRequest(documentId).get());
        reports = tmo::test::receiveRenderReports(connection, queue.names);
        std::memcpy(&progress, chunk + PROGRESS_CELL + 8, sizeof progress);
        // Everything finished: nothing renders again, so the next report is
        // the test render's.
        connection.send(tmo::test::renderQueueRequest(documentId).get());
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(engineProgram(), script);

    const std::string writeError = "Simulated error when bouncing and writing data";
    // Every sixteenth the transport crosses before the end is a warp marker
    // (120 BPM: a sixteenth every 0.125 s); the end marker follows.
    const std::vector<std::string> expected = {
        "T1 started_rendering",
        "queue true",
        "T1 add_warp_marker 0 0",
        "B error_writing_audio_file \"" + writeError + "\"",
        "T1 add_warp_marker 0.25 0.125",
        "T1 add_warp_marker 0.5 0.25",
        "T1 add_warp_marker 0.75 0.375",
        "T1 add_warp_marker 1 0.5",
        "T1 finished_rendering false \"" + writeFails + "\n   " + writeError + "\"",
        "T2 started_rendering",
        "C error_writing_audio_file \"Simulated error when bouncing and openning file\"",
        "T2 add_warp_marker 0 0",
        "T2 add_warp_marker 0.25 0.125",
        "T2 add_warp_marker 0.5 0.25",
        "T2 add_warp_marker 0.75 0.375",
        "D error_writing_audio_file \"Simulated error when bouncing and closing file\"",
        "T2 finished_rendering false \"" + openFails + "\n   Simulated error when bouncing and openning file\n" +
            closeFails + "\n   Simulated error when bouncing and closing file\"",
        "T3 started_rendering",
        "T3 finished_rendering false \"\"",
        "T4 started_rendering",
        "T4 add_warp_marker 0 0",
        "T4 add_warp_marker 0.25 0.125",
        "T4 add_warp_marker 0.5 0.25",
        "T4 add_warp_marker 0.75 0.375",
        "T4 finished_rendering true \"\"",
        "queue false",
    };
    EXPECT_EQ(reports, expected) << log;
    // Written every 32 blocks, the last time well into the beat.
    EXPECT_GT(progress, 0.5) << log;
    EXPECT_LE(progress, 1.0) << log;

    // The fine file: float (no encoding settings), one beat, finished.
    const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(tmo::test::readFileBytes(fine));
    EXPECT_EQ(wave.magic, "RIFF");
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.bitsPerSample, 32);
    EXPECT_EQ(wave.sampleRate, 48000);
    EXPECT_EQ(wave.frames, 24000);
    // A failed write leaves the file as it was being written; a failed open
    // and a cancelled task leave none.
    EXPECT_EQ(tmo::test::readWaveHeader(tmo::test::readFileBytes(writeFails)).magic, "RREC");
    EXPECT_TRUE(tmo::test::readFileBytes(openFails).empty());
    EXPECT_TRUE(tmo::test::readFileBytes(cancelled).empty());

    // The streams: chunks tagged 5 and 7 of 16-bit stereo silence, one beat
    // each, then both end markers; the connection closed after them.
    EXPECT_TRUE(result.streamConnected) << log;
    EXPECT_TRUE(result.streamClosed) << log;
    std::map<int32_t, std::size_t> bytes;
    std::vector<int32_t> ends;
    bool silent = true;
    for (const auto& record : result.streamed) {
        if (record.end) {
            ends.push_back(record.receiverId);
            continue;
        }
        EXPECT_TRUE(ends.empty()) << "data after an end marker";
        bytes[record.receiverId] += record.bytes.size();
        for (std::size_t i = 0; i + 1 < record.bytes.size(); i += 2) {
            silent = silent && int16At(record.bytes, i) == 0;
        }
    }
    EXPECT_EQ(bytes, (std::map<int32_t, std::size_t>{{5, 24000 * 4}, {7, 24000 * 4}}));
    EXPECT_EQ(ends, (std::vector<int32_t>{5, 7}));
    EXPECT_TRUE(silent);

    // The second request rendered nothing.
    int starts = 0;
    for (const std::string& request : result.requests) {
        starts += request.find(" " + std::to_string(STARTED_RENDERING)) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(starts, 0) << log;
    EXPECT_NE(result.engineOut.find("Rendering 2 files  offline"), std::string::npos) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
}

// In real time the device keeps running and the outputs' writers write the
// files in the background: the same reports, the markers arriving through the
// engine's node-to-model queue, a failing output reported once. The engine's
// document events run while it waits, so the failure is reported when its
// writer meets it, among the markers rather than after them.
TEST(RenderQueueEndToEnd, ARealTimeTaskWritesItsFilesWhileTheDeviceRunsAndReportsAsOffline)
{
    base::core::test::TempDir directory;
    const std::string fine = directory.file("fine.wav");
    const std::string openFails = directory.file("open-fails.wav");

    Queue queue;
    queue.realTime = true;
    int32_t documentId = 0;
    std::vector<std::string> reports;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        queue.document = &document;
        queue.master = static_cast<TamsoDocument&>(document).getTrackGroup()->getMasterTrack();
        documentId = int32_t(document.getObjectId());
        ModelObject* task = queue.task("T");
        queue.output(task, "A", fine);
        queue.output(task, "B", openFails, 0, 1);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        tmo::test::awaitFirstChunk(chunk);
        connection.send(tmo::test::renderQueueRequest(documentId).get());
        reports = tmo::test::receiveRenderReports(connection, queue.names);
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(engineProgram(), script);

    const std::string openError = "Simulated error opening file for bouncing";
    const std::string failure = "B error_writing_audio_file \"" + openError + "\"";
    const std::vector<std::string> expected = {
        "T started_rendering",
        "queue true",
        "T add_warp_marker 0 0",
        "T add_warp_marker 0.25 0.125",
        "T add_warp_marker 0.5 0.25",
        "T add_warp_marker 0.75 0.375",
        "T add_warp_marker 1 0.5",
        "T finished_rendering false \"" + openFails + "\n   " + openError + "\"",
        "queue false",
    };
    // Once, after the start and before the outcome.
    const auto reported = std::find(reports.begin(), reports.end(), failure);
    ASSERT_NE(reported, reports.end()) << log;
    EXPECT_GT(reported - reports.begin(), 1) << log;
    std::vector<std::string> others = reports;
    others.erase(others.begin() + (reported - reports.begin()));
    EXPECT_EQ(others, expected) << log;
    EXPECT_LT(reported - reports.begin(), std::ptrdiff_t(reports.size()) - 2) << log;
    const tmo::test::WaveHeader wave = tmo::test::readWaveHeader(tmo::test::readFileBytes(fine));
    EXPECT_EQ(wave.magic, "RIFF") << log;
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.bitsPerSample, 32);
    EXPECT_EQ(wave.sampleRate, 48000);
    EXPECT_EQ(wave.frames, 24000);
    EXPECT_TRUE(tmo::test::readFileBytes(openFails).empty());
    EXPECT_NE(result.engineOut.find("Rendering 2 files  in real-time"), std::string::npos) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
}

// A real-time render writes files only: a task with a streamed output is
// refused before it starts, with a reason that says so, and the queue goes
// on to render the next task.
TEST(RenderQueueEndToEnd, ARealTimeTaskWithAStreamedOutputIsRefusedAndTheNextOneRenders)
{
    base::core::test::TempDir directory;
    const std::string beside = directory.file("beside-the-stream.wav");
    const std::string fine = directory.file("fine.wav");

    Queue queue;
    queue.realTime = true;
    int32_t documentId = 0;
    std::vector<std::string> reports;
    tmo::test::RenderSessionScript script;
    script.acceptStreamedData = true;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        queue.document = &document;
        queue.master = static_cast<TamsoDocument&>(document).getTrackGroup()->getMasterTrack();
        documentId = int32_t(document.getObjectId());
        ModelObject* streamed = queue.task("S");
        queue.output(streamed, "F", beside);
        queue.output(streamed, "S5", std::string(), 5);
        ModelObject* next = queue.task("T");
        queue.output(next, "A", fine);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        tmo::test::awaitFirstChunk(chunk);
        connection.send(tmo::test::renderQueueRequest(documentId).get());
        reports = tmo::test::receiveRenderReports(connection, queue.names);
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(engineProgram(), script);

    const std::vector<std::string> expected = {
        "S started_rendering",
        "queue true",
        "S finished_rendering false \"Streaming the output of a real-time render is not supported; render it "
        "offline\"",
        "T started_rendering",
        "T add_warp_marker 0 0",
        "T add_warp_marker 0.25 0.125",
        "T add_warp_marker 0.5 0.25",
        "T add_warp_marker 0.75 0.375",
        "T add_warp_marker 1 0.5",
        "T finished_rendering true \"\"",
        "queue false",
    };
    EXPECT_EQ(reports, expected) << log;
    // Nothing of the refused task ran: no file, no stream.
    EXPECT_TRUE(tmo::test::readFileBytes(beside).empty()) << log;
    EXPECT_FALSE(result.streamConnected) << log;
    EXPECT_EQ(tmo::test::readWaveHeader(tmo::test::readFileBytes(fine)).frames, 24000) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
}

// ---- the small project, rendered offline ----

struct Rendered {
    std::vector<std::string> reports;
    double progress = -1;
    SF_INFO info{};
    std::vector<float> samples; // interleaved
    std::vector<uint8_t> bytes;
    std::string log;
    int exitStatus = -1;
};

Rendered renderTheSmallProject(bool realTime = false)
{
    base::core::test::TempDir directory;
    const std::string path = directory.file("master.wav");
    tmo::test::MilestoneProject project;
    Rendered rendered;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t* chunk) {
        project = tmo::test::prepareMilestoneProject(document, chunk, path, realTime);
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        if (!realTime) {
            connection.send(tmo::test::renderQueueRequest(project.documentId).get());
        } else if (!tmo::test::awaitFirstChunk(chunk) || !tmo::test::startTransportAndRender(connection, project)) {
            return;
        }
        rendered.reports = tmo::test::receiveRenderReports(connection, project.names);
        std::memcpy(&rendered.progress, chunk + tmo::test::MilestoneProject::PROGRESS_CELL + 8,
                    sizeof rendered.progress);
    };
    std::vector<std::string> lines;
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(
        engineProgram(), [&](const std::string& line) { lines.push_back(line); }, script);
    for (const std::string& line : lines) {
        rendered.log += line + "\n";
    }
    rendered.log += result.engineOut + result.engineErr;
    rendered.exitStatus = result.exitStatus;
    rendered.bytes = tmo::test::readFileBytes(path);
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &rendered.info)) {
        rendered.samples.resize(std::size_t(rendered.info.frames) * std::size_t(rendered.info.channels));
        sf_readf_float(file, rendered.samples.data(), rendered.info.frames);
        sf_close(file);
    }
    return rendered;
}

// Every sixteenth of the four beats as a warp marker (120 BPM: seconds =
// beats / 2), the end last, then the outcome.
std::vector<std::string> smallProjectReports()
{
    std::vector<std::string> expected = {"T started_rendering", "queue true"};
    for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
        std::ostringstream line;
        line << "T add_warp_marker " << sixteenth * 0.25 << " " << sixteenth * 0.125;
        expected.push_back(line.str());
    }
    expected.push_back("T add_warp_marker 4 2");
    expected.push_back("T finished_rendering true \"\"");
    expected.push_back("queue false");
    return expected;
}

// The size field of the file's "QNBM" chunk, or -1 without one.
int64_t warpChunkSize(const std::vector<uint8_t>& bytes)
{
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find("QNBM");
    if (at == std::string::npos || at + 8 > bytes.size()) {
        return -1;
    }
    return int64_t(bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t(bytes[at + 7]) << 24);
}

TEST(RenderQueueEndToEnd, TheSmallProjectRendersOfflineToFourSilentBeatsWithTheirMarkersAndProgress)
{
    const Rendered rendered = renderTheSmallProject();
    EXPECT_EQ(rendered.reports, smallProjectReports()) << rendered.log;
    EXPECT_GT(rendered.progress, 0.8) << rendered.log;
    EXPECT_LE(rendered.progress, 1.0) << rendered.log;
    EXPECT_EQ(rendered.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << rendered.log;
    EXPECT_EQ(rendered.info.channels, 2);
    EXPECT_EQ(rendered.info.samplerate, 48000);
    EXPECT_EQ(rendered.info.frames, 96000);
    // No metronome offline and no instrument on the note track.
    EXPECT_TRUE(std::all_of(rendered.samples.begin(), rendered.samples.end(), [](float v) { return v == 0.0f; }));
    // Two points (start and end: the rest lie on their line), 16 bytes each,
    // after the version and the count.
    EXPECT_EQ(warpChunkSize(rendered.bytes) + 8, 48);
    EXPECT_EQ(rendered.exitStatus, 0) << rendered.log;
}

// A click as the rendered file holds it: where it begins, its first sample,
// how many frames it sounds and how often its sign changes.
struct RenderedClick {
    int64_t onset = 0;
    float first = 0;
    int64_t length = 0;
    int signChanges = 0;
};

std::vector<RenderedClick> clicksIn(const Rendered& rendered)
{
    std::vector<RenderedClick> clicks;
    const int channels = rendered.info.channels;
    const auto at = [&](int64_t frame) { return rendered.samples[std::size_t(frame * channels)]; };
    for (int64_t frame = 0; frame < rendered.info.frames; ++frame) {
        if (at(frame) == 0.0f) {
            continue;
        }
        RenderedClick click{frame, at(frame)};
        // A click ends where a run of 64 silent frames begins.
        int64_t end = frame;
        for (int64_t f = frame; f < rendered.info.frames && f < end + 64; ++f) {
            if (at(f) != 0.0f) {
                if (f > frame && (at(f) < 0) != (at(end) < 0)) {
                    ++click.signChanges;
                }
                end = f;
            }
        }
        click.length = end + 1 - frame;
        clicks.push_back(click);
        frame = end;
    }
    return clicks;
}

TEST(RenderQueueEndToEnd, TheSmallProjectRendersInRealTimeWithTheMetronomesClicks)
{
    const Rendered rendered = renderTheSmallProject(true);
    EXPECT_EQ(rendered.reports, smallProjectReports()) << rendered.log;
    ASSERT_EQ(rendered.info.channels, 2) << rendered.log;
    EXPECT_EQ(rendered.info.frames, 96000);
    // One click per beat at one offset, the downbeat's at 1200 Hz (about
    // 14 sign changes in 278 samples), the others at 600 Hz (about 7); each
    // begins at -1 (the master at unity, panned to the centre).
    const std::vector<RenderedClick> clicks = clicksIn(rendered);
    ASSERT_EQ(clicks.size(), 4u) << rendered.log;
    for (std::size_t beat = 0; beat < clicks.size(); ++beat) {
        SCOPED_TRACE(beat);
        EXPECT_EQ(clicks[beat].onset, clicks[0].onset + int64_t(beat) * 24000);
        EXPECT_LE(clicks[beat].length, 278);
        EXPECT_GT(clicks[beat].length, 250);
        EXPECT_NEAR(clicks[beat].first, -1.0f, 1e-3);
        if (beat == 0) {
            EXPECT_GE(clicks[beat].signChanges, 12);
        } else {
            EXPECT_LE(clicks[beat].signChanges, 8);
        }
    }
    EXPECT_EQ(rendered.exitStatus, 0) << rendered.log;
}


// ---- the buffers cleared around a real-time render ----

// A level meter among the components of a device on the master's chain, fed
// by the device's input, its record in the stand-in's chunk (past the task's
// progress cell).
constexpr uint32_t METER_RECORD = 2048;

// Each new peak (left) the stand-in read in the meter's record, and whether
// the render had been asked for by then.
struct MeterReading {
    float peak = 0;
    bool afterRequest = false;
};

float meterPeak(uint8_t* chunk)
{
    return std::atomic_ref<float>(*reinterpret_cast<float*>(chunk + METER_RECORD + 8)).load(std::memory_order_acquire);
}

// Polls the meter's peak until `condition` holds of it or `limit` has passed.
template <class Condition>
bool awaitPeak(uint8_t* chunk, std::chrono::milliseconds limit, Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition(meterPeak(chunk))) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The transport plays the metronome's clicks through the meter; then a
// real-time render of beats 0.25 to 1.125 is asked for: silent up to the
// click of beat 1, which still sounds when the render ends. The device runs
// paced in real time, as a user watches the meter. A level only ever decays
// through small values before it shows zero; a cleared meter drops to zero
// straight from the level it held. So the readings drop straight to zero
// twice: as the render starts, from the tail of the click heard before it,
// and once it has ended, from the render's own click.
TEST(RenderQueueEndToEnd, ARealTimeRenderClearsALevelMeterOfTheDeviceAtItsStartAndAfterItsEnd)
{
    base::core::test::TempDir directory;
    const std::string path = directory.file("master.wav");
    tmo::test::MilestoneProject project;
    uint32_t nextId = 90000;
    tmo::test::ContentsMaker maker(nextId);
    tmo::test::RenderSessionScript script;
    script.configuration = tmo::test::realtimeDummyConfiguration();
    script.prepare = [&](ModelObject& document, uint8_t* chunk) {
        project = tmo::test::prepareMilestoneProject(document, chunk, path, true);
        member<modrix::core::DoubleAttributeDefinition>(project.task, "start_beat_time")->storeValue(project.task, 0.25);
        tmo::test::setRenderEnd(project, 1.125);
        auto* meter = maker.make<VuMeterAtom>(TamsoCoreModule::instance->vuMeterAtomClass.get());
        meter->insertIntoInPorts(maker.stereoPort(), 0);
        auto* helper = dynamic_cast<EngineSharedMemoryHelper*>(meter->getEngineAnalysisHelper());
        ASSERT_NE(helper, nullptr);
        helper->setShouldBeUpdatedByEngine(true);
        helper->setSharedMemoryId(int32_t(METER_RECORD));
        setHeader(chunk + METER_RECORD, VuMeterNode::RECORD_BYTES);
        auto* group = static_cast<TrackGroup*>(static_cast<TamsoDocument&>(document).getTrackGroup());
        maker.addDevice(
            group->getMasterTrack()->getDeviceChain(), true, std::vector<Component*>{meter},
            [&](ProxyInPortComponent* in) { meter->setSettings(maker.settingsFrom({in})); },
            tmo::test::OutputFrom::audioIn);
    };
    std::vector<MeterReading> readings;
    std::vector<std::string> reports;
    bool heardTheClick = false;
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        if (!tmo::test::awaitFirstChunk(chunk)) {
            return;
        }
        std::atomic<bool> requested{false};
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            float last = -1.0f;
            // One more read once told to stop: what the session waited for.
            for (bool stopping = false; !stopping;) {
                stopping = done;
                const float peak = meterPeak(chunk);
                if (peak != last) {
                    readings.push_back({peak, requested.load()});
                    last = peak;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        if (tmo::test::startTransport(connection, project)) {
            heardTheClick = awaitPeak(chunk, std::chrono::seconds(20), [](float peak) { return peak > 0.1f; });
        }
        if (heardTheClick) {
            requested = true;
            connection.send(tmo::test::renderQueueRequest(project.documentId).get());
            reports = tmo::test::receiveRenderReports(connection, project.names);
            // The clear after the end reaches the meter with the device's
            // next chunk; a decaying level would take seconds to show zero.
            awaitPeak(chunk, std::chrono::milliseconds(500), [](float peak) { return peak == 0.0f; });
        }
        done = true;
        watcher.join();
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(engineProgram(), script);

    ASSERT_TRUE(heardTheClick) << log;
    EXPECT_NE(std::find(reports.begin(), reports.end(), "T finished_rendering true \"\""), reports.end()) << log;
    std::ostringstream seen;
    std::vector<std::size_t> drops;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        seen << readings[i].peak << (readings[i].afterRequest ? "* " : " ");
        if (i > 0 && readings[i - 1].peak > 1e-3f && readings[i].peak == 0.0f) {
            drops.push_back(i);
        }
    }
    ASSERT_EQ(drops.size(), 2u) << "peaks read (* once the render was asked for): " << seen.str() << "\n" << log;
    EXPECT_TRUE(readings[drops[0]].afterRequest) << seen.str();
    float between = 0.0f;
    for (std::size_t i = drops[0]; i < drops[1]; ++i) {
        between = std::max(between, readings[i].peak);
    }
    EXPECT_GT(between, 0.1f) << "the render's click shows between the two: " << seen.str();
    EXPECT_EQ(result.exitStatus, 0) << log;
}

} // namespace
} // namespace tmo::core
