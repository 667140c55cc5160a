// A recorded file's reports from the writer thread, on a document served to
// a client: what the writer reports of a take reaches the user interface
// after the take's start, which the recorder's node reported first but which
// waits in the node manager's queue until the next tick, however fast the
// writer opened and closed the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "document/ProjectFixture.h"
#include "engine/core/Arguments.h"
#include "engine/file/SampleFile.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/recording/TrackRecorder.h"
#include "tmo/recording/TrackRecorderSampleBackgroundWriter.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "RenderSession.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;

struct DocumentSession : modrix::testserver::test::Session {
    explicit DocumentSession(ModelObject* root)
        : Session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &tmo::test::engineModel())
    {
        acceptLogin(modrix::testserver::LoginAnswer(), root);
    }
    TamsoDocument* document() { return static_cast<TamsoDocument*>(client->getObjectManager()->getRoot()); }
};

modrix::core::ClassDefinition* recorderClass()
{
    return TamsoCoreModule::instance->trackRecorderClass.get();
}

std::string recorderOperationName(int32_t id)
{
    modrix::core::MemberDefinition* named = recorderClass()->getMemberById(id);
    return named != nullptr ? named->getName().toStdString() : std::to_string(id);
}

TEST(TrackRecorderSampleBackgroundWriter, ATakeTheWriterEndsBeforeTheNextTickIsReportedAfterItsStart)
{
    tmo::test::engineModel();
    uint32_t nextId = 1;
    SmartPtr<ModelObject> served =
        tmo::test::makeWithRequiredTargets(TamsoCoreModule::instance->tamsoDocumentClass.get(), nextId);
    DocumentSession session(served.get());
    TamsoDocument* document = session.document();
    ASSERT_NE(document, nullptr);
    SmartPtr<test::RecordingDevice> device(new test::RecordingDevice(48000, 64, 2));
    std::unique_ptr<TamsoEngine> engine;
    TrackRecorder* recorder = nullptr;
    onManagerThread(*session.client, [&] {
        engine = std::make_unique<TamsoEngine>(document, device.get());
        engine->init();
        engine->getNodeManager()->commitPendingMessages();
        recorder = document->getTrackGroup()->getMasterTrack()->getTrackRecorder();
    });
    ASSERT_NE(recorder, nullptr);
    const int32_t recorderId = int32_t(recorder->getObjectId());

    // The recorder's node, on the audio thread: the take's start to the
    // model, then the file to the writer, started and stopped at once. The
    // document names no project folder, so the open fails and the writer
    // reports that error too. No tick of the node manager follows.
    auto* start = new engine::ArgumentsToObject();
    start->addInt(7);
    start->addSenderPointer(nullptr);
    start->addInt(3);
    start->addInt(48000);
    start->addInt(2);
    engine->getNodeManager()->sendMessageToComponent(recorder, TrackRecorder::audioFileStarted, start);
    engine::SampleDescription description;
    description.bitDepth = engine::SampleDescription::int24;
    description.channelCount = 2;
    description.sampleRate = 48000;
    {
        TrackRecorderSampleBackgroundWriter writer;
        writer.owner = recorder;
        writer.startWriting(7, String("Take"), 3, &TrackRecorderAudioFileBeingWrittenPathProvider::instance(),
                            description, false, 0, 0);
        writer.stopWriting();
        SampleBackgroundWriter::waitForPendingTasks();
    }

    tmo::test::EngineCalls calls;
    const int32_t finished =
        recorderClass()->getMember(String("finished_writing_audio_file"))->getMemberId();
    const bool arrived = tmo::test::awaitCall(*session.connection, recorderId, finished, calls, 20);
    std::vector<std::string> names;
    for (const tmo::test::EngineCall& call : calls.seen) {
        // The recorder's own warp markers may come with the end, on either
        // side of it in the same delivery: only the take's reports are ordered.
        if (call.target == recorderId &&
            recorderOperationName(call.operation) != "insert_audio_warp_marker") {
            names.push_back(recorderOperationName(call.operation));
        }
    }
    onManagerThread(*session.client, [&] {
        engine->detachAudioIoDevice();
        engine.reset();
    });
    currentNodeManager.store(nullptr);
    engineIsPresent.store(false);

    // The take's start first, its end last, the writer's error once between.
    ASSERT_TRUE(arrived) << ::testing::PrintToString(names);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "start_recording_audio_file") << ::testing::PrintToString(names);
    EXPECT_EQ(names.back(), "finished_writing_audio_file") << ::testing::PrintToString(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "error_writing_audio_file"), 1)
        << ::testing::PrintToString(names);
}

} // namespace
} // namespace tmo::core
