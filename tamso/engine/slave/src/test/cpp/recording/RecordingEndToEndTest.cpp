// Recording end to end: the real engine program in render mode against the
// stand-in session. An armed track takes the metronome's output as its
// input; the arrangement's loop range is beats 1 to 5 and the transport
// punches in and out over it while it plays, then stops. The track
// recorder's operations arrive in order and the writer reports the finished
// file, which libsndfile reads from the project folder's "recordings"
// folder: 24-bit stereo at 48 kHz, closed (final header), a click every
// 24,000 frames (120 BPM) from the file's start, and the last warp marker at
// the file's end.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/MemberDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"
#include "tmo/timeline/ArrangementTimeline.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioDestination.h"
#include "tmo/core/AudioSource.h"
#include "tmo/timeline/CueMarkerTimeline.h"
#include "startup/EngineProgramPath.h"
#include "tmo/event/LoopRegion.h"
#include "tmo/master/Metronome.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/document/TamsoDocument.h"
#include "timeline/TimelineFixtures.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/recording/TrackRecorder.h"
#include "tmo/master/Transport.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/test/WaveHeader.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using ::tmo::test::member;

// Operation and member ids of "transport" and "track".
constexpr int32_t REQUEST_TRANSPORT_START = 5807;
constexpr int32_t TRANSPORT_STARTING = 5808;
constexpr int32_t REQUEST_TRANSPORT_STOP = 5809;
constexpr int32_t TRANSPORT_STOPPED = 5810;
constexpr int32_t TRANSPORT_STARTED = 5811;
constexpr int32_t TRANSPORT_READY_TO_START = 5812;
constexpr int32_t ARM = 242;

constexpr int64_t FRAMES_PER_BEAT = 24000; // 120 BPM at 48 kHz

int32_t recorderOperation(const char* name)
{
    return tmo::test::schemaClass("track_recorder")->getMember(String(name))->getMemberId();
}

std::string recorderOperationName(int32_t id)
{
    modrix::core::MemberDefinition* named = tmo::test::schemaClass("track_recorder")->getMemberById(id);
    return named != nullptr ? named->getName().toStdString() : std::to_string(id);
}

TEST(RecordingEndToEnd, APunchOverTheLoopRangeRecordsTheMetronomeIntoAClosedFileAndReportsItInOrder)
{
    int32_t transportId = 0;
    int32_t trackId = 0;
    int32_t recorderId = 0;
    uint32_t nextId = 60000;
    base::core::test::TempDir directory;
    tmo::test::EngineCalls calls;
    bool started = false;
    bool finished = false;

    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        auto& typed = static_cast<TamsoDocument&>(document);
        Transport* transport = typed.getTransport();
        transportId = int32_t(transport->getObjectId());
        Track* track = typed.getTrackGroup()->getMasterTrack();
        trackId = int32_t(track->getObjectId());
        recorderId = int32_t(track->getTrackRecorder()->getObjectId());
        tmo::test::storeRelationship(track, "transport", transport);
        member<modrix::core::StringAttributeDefinition>(&document, "project_dir_path")
            ->storeValue(&document, String(directory.path()));
        // Punch in and out over the loop range, beats 1 to 5; the loop
        // itself is off, so the transport plays on past it.
        LoopRegion* region = typed.getTrackGroup()->getMasterArrangement()->getCueMarkerTimeline()->getLoopRegion();
        member<modrix::core::DoubleAttributeDefinition>(region, "time")->storeValue(region, 1.0);
        member<modrix::core::DoubleAttributeDefinition>(region, "duration")->storeValue(region, 4.0);
        member<modrix::core::BoolAttributeDefinition>(transport, "punch_in")->storeValue(transport, true);
        member<modrix::core::BoolAttributeDefinition>(transport, "punch_out")->storeValue(transport, true);
        member<modrix::core::BoolAttributeDefinition>(track, "arm")->storeValue(track, true);
        // The metronome plays into a send source that a hardware output
        // lists and that the track takes as its input.
        SmartPtr<ModelObject> send = tmo::test::metronomeSend(typed, 0.0, nextId);
        tmo::test::stereoHardwareOutput(typed, send.get(), nextId);
        tmo::test::storeRelationship(track->getTrackSource(), "engine_source", send.get());
        // Takes are named "Click-<n>", counting on from 2.
        SmartPtr<ModelObject> provider =
            test::makeWithRequiredTargets(tmo::test::schemaClass("engine_recorded_file_name_provider"), nextId);
        member<modrix::core::StringAttributeDefinition>(provider.get(), "base_name")
            ->storeValue(provider.get(), String("Click"));
        member<modrix::core::Int32AttributeDefinition>(provider.get(), "recording_number")->storeValue(provider.get(), 2);
        tmo::test::storeRelationship(&document, "recorded_file_name_providers", provider.get());
        tmo::test::storeRelationship(track->getTrackRecorder(), "recorded_file_name_provider", provider.get());
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        // The status record, written after a chunk, tells that the engine runs.
        tmo::test::awaitFirstChunk(chunk);
        connection.send(tmo::test::operationCall(transportId, REQUEST_TRANSPORT_START).get());
        if (!tmo::test::awaitCall(connection, transportId, TRANSPORT_STARTING, calls)) {
            return;
        }
        connection.send(tmo::test::operationCall(transportId, TRANSPORT_READY_TO_START).get());
        started = tmo::test::awaitCall(connection, transportId, TRANSPORT_STARTED, calls);
        // The punch-out at beat 5 ends the take. The writer thread's report
        // is not ordered against the recorder's own calls: both are awaited.
        finished = tmo::test::awaitCall(connection, recorderId, recorderOperation("finished_writing_audio_file"), calls) &&
                   tmo::test::awaitCall(connection, recorderId, recorderOperation("stop_undoable_recording"), calls);
        connection.send(tmo::test::operationCall(transportId, REQUEST_TRANSPORT_STOP).get());
        tmo::test::awaitCall(connection, transportId, TRANSPORT_STOPPED, calls);
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(tmo::test::engineProgram(), script);
    std::vector<std::string> names;
    for (const tmo::test::EngineCall& call : calls.seen) {
        if (call.target == recorderId) {
            names.push_back(recorderOperationName(call.operation));
            log += "recorder: " + names.back() + "\n";
        }
    }
    ASSERT_TRUE(result.connected) << log;
    ASSERT_TRUE(started) << log;
    ASSERT_TRUE(finished) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
    EXPECT_FALSE(result.crashDump) << log;

    // The recorder's operations in order, each run of one name once; the
    // warp markers and clip extensions come as the take grows, the writer
    // thread's report once, after the file's start: it reaches the recorder
    // in an action of its manager, the file's start in the node's message,
    // and a take can be written and closed before the next tick delivers
    // that message (a render runs as fast as it can; seen under load).
    std::vector<std::string> once;
    for (const std::string& name : names) {
        if (name != "insert_audio_warp_marker" && name != "extend_recording_clip" &&
            name != "finished_writing_audio_file" && (once.empty() || once.back() != name)) {
            once.push_back(name);
        }
    }
    EXPECT_EQ(once, (std::vector<std::string>{"start_undoable_recording", "start_recording", "start_recording_audio_file",
                                              "start_recording_audio_on_arrangement",
                                              "stop_recording_audio_on_arrangement", "stop_recording_audio_file",
                                              "stop_recording", "stop_undoable_recording"}))
        << log;
    EXPECT_EQ(std::count(names.begin(), names.end(), "finished_writing_audio_file"), 1) << log;
    EXPECT_GT(std::find(names.begin(), names.end(), "finished_writing_audio_file"),
              std::find(names.begin(), names.end(), "start_recording_audio_file"))
        << log;
    const tmo::test::EngineCall* file = calls.find(recorderId, recorderOperation("start_recording_audio_file"));
    const tmo::test::EngineCall* done = calls.find(recorderId, recorderOperation("finished_writing_audio_file"));
    ASSERT_NE(file, nullptr) << log;
    ASSERT_EQ(file->integers.size(), 4u) << log; // id, recording number, rate, channels
    EXPECT_EQ(file->integers[1], 3);
    EXPECT_EQ(file->integers[2], 48000);
    EXPECT_EQ(file->integers[3], 2);
    ASSERT_EQ(done->integers.size(), 2u) << log; // id, frames
    EXPECT_EQ(done->integers[0], file->integers[0]);
    EXPECT_EQ(done->texts, std::vector<std::string>{""});

    const std::string path = directory.path() + "/recordings/Click-3.wav";
    const std::vector<uint8_t> bytes = tmo::test::readFileBytes(path);
    const tmo::test::WaveHeader header = tmo::test::readWaveHeader(bytes);
    EXPECT_EQ(header.magic, "RIFF") << log;
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr) << "\n" << log;
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.frames, done->integers[1]);
    // Beats 1 to 5.
    EXPECT_EQ(info.frames, 4 * FRAMES_PER_BEAT) << log;
    std::vector<float> samples(std::size_t(info.frames) * 2);
    sf_readf_float(sound, samples.data(), info.frames);
    sf_close(sound);
    // Click onsets: a sounding sample after at least 1000 silent ones.
    std::vector<int64_t> onsets;
    int64_t silent = 1000;
    for (int64_t frame = 0; frame < info.frames; ++frame) {
        if (samples[std::size_t(frame) * 2] != 0.0f) {
            if (silent >= 1000) {
                onsets.push_back(frame);
            }
            silent = 0;
        } else {
            ++silent;
        }
    }
    ASSERT_EQ(onsets.size(), 4u) << log;
    EXPECT_LE(onsets[0], 1) << "the first click is beat 1's, at the take's start";
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        EXPECT_EQ(onsets[i] - onsets[i - 1], FRAMES_PER_BEAT) << "click " << i;
    }
    // The file's last warp marker: beat 4 of the take at its last second.
    ASSERT_FALSE(header.warpMarkers.empty()) << log;
    const auto& last = header.warpMarkers.back();
    EXPECT_NEAR(last.seconds, double(info.frames) / 48000.0, 1e-6);
    EXPECT_NEAR(last.beats, last.seconds * 2.0, 1e-3);
}

} // namespace
} // namespace tmo::core
