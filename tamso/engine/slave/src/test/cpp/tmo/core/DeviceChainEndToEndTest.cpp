// Device chains end to end: the real engine program in render mode against
// the stand-in session. The master track's chain, observing its input,
// reports the loudest note-on of a block to the user interface
// ("event_played_on_engine"), and nothing for note-offs; the notes come from
// the chain's preview note player, played by the stand-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "EngineProgramPath.h"
#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/testserver/TestServerConnection.h"
#include "tmo/core/DeviceChain.h"
#include "tmo/core/PreviewNotePlayer.h"
#include "tmo/core/TamsoDocument.h"
#include "tmo/core/Track.h"
#include "tmo/core/TrackGroup.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using ::tmo::test::member;

// Of "preview_note_player".
constexpr int32_t DO_START_PLAYING_NOTE = 1770;
constexpr int32_t DO_STOP_PLAYING_NOTE = 1771;

struct Note {
    int32_t operation;
    int32_t key;
    float velocity;
};

// The notes as one request, so that the engine plays them in one block.
SmartPtr<ModelObject> playNotes(int32_t player, const std::vector<Note>& notes)
{
    SmartPtr<ModelObject> composite(modrix::protocol::ProtocolModel::getInstance()
                                        ->findClass(base::core::String("modrix_protocol.composite_request"))
                                        ->newInstance());
    composite->initRelationships();
    for (const Note& note : notes) {
        SmartPtr<ModelObject> request = tmo::test::operationCall(player, note.operation);
        auto* call = static_cast<modrix::protocol::InvokeOperationRequest*>(request.get());
        const SmartPtr<base::core::Object> arguments[] = {SmartPtr<base::core::Object>(new base::core::Int32(0)),
                                                          SmartPtr<base::core::Object>(new base::core::Int32(note.key)),
                                                          SmartPtr<base::core::Object>(new base::core::Float(note.velocity))};
        for (uint64_t i = 0; i < 3; ++i) {
            call->insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(arguments[i].get(), nullptr).get(),
                                      i);
        }
        static_cast<modrix::protocol::CompositeRequest*>(composite.get())
            ->insertIntoRequests(request.get(), static_cast<modrix::protocol::CompositeRequest*>(composite.get())
                                                    ->getRequestsCount());
    }
    return composite;
}

// Reads until `line` arrived (false after 30 s of waiting).
bool receiveUntil(modrix::testserver::TestServerConnection& connection, const std::map<int32_t, std::string>& names,
                  std::vector<std::string>& lines, const std::string& line)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::find(lines.begin(), lines.end(), line) == lines.end()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        SmartPtr<ModelObject> received = connection.receive(100);
        if (received) {
            tmo::test::appendReportLines(received.get(), names, lines);
        }
    }
    return true;
}

TEST(DeviceChainEndToEnd, AnObservingChainReportsTheLoudestNoteOnOfABlockAndNothingForNoteOffs)
{
    std::map<int32_t, std::string> names;
    int32_t player = 0;
    std::vector<std::string> lines;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        auto* group = static_cast<TrackGroup*>(static_cast<TamsoDocument&>(document).getTrackGroup());
        DeviceChain* chain = group->getMasterTrack()->getDeviceChain();
        member<modrix::core::BoolAttributeDefinition>(chain, "observe_input_events")->storeValue(chain, true);
        names[int32_t(chain->getObjectId())] = "C";
        player = int32_t(chain->getPreviewNotePlayer()->getObjectId());
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        connection.send(playNotes(player, {{DO_START_PLAYING_NOTE, 60, 0.3f}, {DO_START_PLAYING_NOTE, 62, 0.8f}}).get());
        if (!receiveUntil(connection, names, lines, "C event_played_on_engine 0.8")) {
            return;
        }
        // Note-offs louder than anything after them: a report of theirs would show.
        connection.send(playNotes(player, {{DO_STOP_PLAYING_NOTE, 60, 0.9f}, {DO_STOP_PLAYING_NOTE, 62, 0.9f}}).get());
        connection.send(playNotes(player, {{DO_START_PLAYING_NOTE, 64, 0.5f}}).get());
        receiveUntil(connection, names, lines, "C event_played_on_engine 0.5");
    };
    auto [result, log] = tmo::test::runLoggedRenderSession(tmo::test::engineProgram(), script);

    EXPECT_EQ(lines, (std::vector<std::string>{"C event_played_on_engine 0.8", "C event_played_on_engine 0.5"}))
        << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
}

} // namespace
} // namespace tmo::core
