// Clip launching end to end: the real engine program in render mode against
// the stand-in session. The master track's active launcher clip (a looping
// note clip in a slot, seed 41) starts when an offline render plays the
// transport: the stand-in hears "launched_on_engine" with the clip once its
// sound has left the engine, and the clip's "current_seed" and
// "current_loop_iteration" pass by pass. After "about_to_remove_launcher_clip"
// the render plays nothing of the clip. A loop of no length and follow-action
// delays of NaN and the largest double from the peer leave a clip that plays
// to its end, where its follow action is queued ("queued_stop_on_engine")
// and stops it ("stopped_on_engine"); the program exits cleanly every time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "RenderSession.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/protocol/PointerProtocolValue.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"
#include "tmo/core/TamsoDocument.h"
#include "tmo/core/MatrixTrackSlots.h"
#include "tmo/core/Track.h"
#include "tmo/core/TrackGroup.h"
#include "tmo/core/TimelineFixtures.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/core/EngineProgramPath.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;

using ::tmo::test::engineProgram;

constexpr int32_t ASK_ENGINE_TO_PROCESS_RENDER_QUEUE = 4092;
constexpr int32_t IS_PROCESSING_RENDERING_QUEUE = 4122;
constexpr int32_t LAUNCHED_ON_ENGINE = 365;
constexpr int32_t QUEUED_ON_ENGINE = 6733;
constexpr int32_t QUEUED_STOP_ON_ENGINE = 6756;
constexpr int32_t STOPPED_ON_ENGINE = 366;
constexpr int32_t ABOUT_TO_REMOVE_LAUNCHER_CLIP = 4819;
constexpr int32_t CURRENT_SEED = 12038;
constexpr int32_t CURRENT_LOOP_ITERATION = 12039;
constexpr int32_t FOLLOW_ACTION_DELAY = 1187;
constexpr int32_t LOOP_DURATION = 38;

template <class Definition>
Definition* member(ModelObject* object, const char* name)
{
    return dynamic_cast<Definition*>(object->getClassDefinition()->getMember(String(name)));
}

ModelObject* targetOf(ModelObject* owner, const char* name)
{
    SmartPtr<base::core::Object> target =
        member<modrix::core::OneToOneRelationshipDefinition>(owner, name)->getValueObject(owner);
    return dynamic_cast<ModelObject*>(target.get());
}

SmartPtr<ModelObject> call(int32_t target, int32_t operation)
{
    SmartPtr<ModelObject> request(modrix::protocol::ProtocolModel::getInstance()
                                      ->findClass(String("modrix_protocol.invoke_operation_request"))
                                      ->newInstance());
    request->initRelationships();
    auto* invoke = static_cast<modrix::protocol::InvokeOperationRequest*>(request.get());
    invoke->setTargetObjectId(target);
    invoke->setOperationId(operation);
    return request;
}

// What the stand-in heard of the master track and the clip during a render.
struct Heard {
    bool launched = false;   // "launched_on_engine" with the clip
    bool passes = false;     // "current_loop_iteration" 1 or more
    bool queuedStop = false; // "queued_stop_on_engine" true
    bool stopped = false;    // "stopped_on_engine"
    bool other = false;      // any other call on the track
    bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h)
{
    return out << "{launched " << h.launched << ", passes " << h.passes << ", queued stop " << h.queuedStop
               << ", stopped " << h.stopped << ", other " << h.other << "}";
}

// Receives until the render queue has been processed, and a second more for
// what the render's last blocks reported. `seeds` gets every "current_seed".
Heard receiveRender(modrix::testserver::TestServerConnection& connection, int32_t track, int32_t clip,
                    std::vector<int32_t>& seeds)
{
    Heard heard;
    bool rendering = false;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        SmartPtr<ModelObject> received;
        try {
            received = connection.receive(100);
        } catch (const base::core::Exception&) {
            continue;
        }
        if (!received) {
            continue;
        }
        std::deque<ModelObject*> messages{received.get()};
        while (!messages.empty()) {
            ModelObject* message = messages.front();
            messages.pop_front();
            if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
                for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                    messages.push_back(composite->getRequestsAt(i));
                }
            } else if (auto* invoke = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(message)) {
                if (invoke->getTargetObjectId() != track) {
                    continue;
                }
                ModelObject* argument = invoke->getArgumentsCount() > 0 ? invoke->getArgumentsAt(0) : nullptr;
                auto* pointer = dynamic_cast<modrix::protocol::PointerProtocolValue*>(argument);
                auto* flag = dynamic_cast<modrix::protocol::BoolProtocolValue*>(argument);
                switch (invoke->getOperationId()) {
                case LAUNCHED_ON_ENGINE:
                    heard.launched = heard.launched || (pointer != nullptr && pointer->getPointerId() == clip);
                    break;
                case QUEUED_STOP_ON_ENGINE: heard.queuedStop = heard.queuedStop || (flag && flag->getValue()); break;
                case STOPPED_ON_ENGINE: heard.stopped = true; break;
                // A launch from the render's start replaces nothing queued.
                case QUEUED_ON_ENGINE: break;
                default: heard.other = true;
                }
            } else if (auto* value = dynamic_cast<modrix::protocol::Int32ValueChangeRequest*>(message)) {
                if (value->getObjectId() == clip && value->getPropertyId() == CURRENT_SEED) {
                    seeds.push_back(value->getValue());
                } else if (value->getObjectId() == clip && value->getPropertyId() == CURRENT_LOOP_ITERATION) {
                    heard.passes = heard.passes || value->getValue() >= 1;
                }
            } else if (auto* change = dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(message)) {
                if (change->getPropertyId() == IS_PROCESSING_RENDERING_QUEUE) {
                    if (rendering && !change->getValue()) {
                        limit = std::min(limit, std::chrono::steady_clock::now() + std::chrono::seconds(1));
                    }
                    rendering = change->getValue();
                }
            }
        }
    }
    return heard;
}

// What the user interface does before the render.
enum class Before { nothing, removeTheClip, sendValuesThatWouldBreakTheLoop };

struct Case {
    const char* name;
    Before before;
    Heard heard;
    // The seeds reported, in order; values of one protocol flush are merged,
    // so a clip that stops soon may report its end only. The transport stops
    // at the render's end, which may clear a playing clip's seed as the
    // engine is told the render is done.
    std::vector<std::vector<int32_t>> seeds;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ClipLaunchEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(ClipLaunchEndToEnd, TheMasterTracksActiveClipPlaysInAnOfflineRender)
{
    const Case& c = GetParam();
    int32_t documentId = 0;
    int32_t trackId = 0;
    int32_t clipId = 0;
    int32_t loopId = 0;
    ModelObject* clipObject = nullptr;
    uint32_t nextId = 60000;
    base::core::test::TempDir directory;
    Heard heard;
    std::vector<int32_t> seeds;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        documentId = int32_t(document.getObjectId());
        Track* master = static_cast<TamsoDocument&>(document).getTrackGroup()->getMasterTrack();
        trackId = int32_t(master->getObjectId());
        SmartPtr<ModelObject> slot = test::makeWithRequiredTargets(tmo::test::schemaClass("matrix_slot"), nextId);
        SmartPtr<ModelObject> clip = tmo::test::makeClip(tmo::test::schemaClass("instrument_note_clip_event"), nextId);
        clipId = int32_t(clip->getObjectId());
        clipObject = clip.get();
        member<modrix::core::DoubleAttributeDefinition>(clip.get(), "time")->storeValue(clip.get(), 0.0);
        member<modrix::core::DoubleAttributeDefinition>(clip.get(), "duration")->storeValue(clip.get(), 4.0);
        member<modrix::core::Int32AttributeDefinition>(clip.get(), "seed")->storeValue(clip.get(), 41);
        ModelObject* content = targetOf(clip.get(), "content_timeline");
        ModelObject* cues = targetOf(content, "cue_marker_timeline");
        member<modrix::core::BoolAttributeDefinition>(cues, "is_loop_enabled")->storeValue(cues, true);
        ModelObject* loop = targetOf(cues, "loop_region");
        loopId = int32_t(loop->getObjectId());
        member<modrix::core::DoubleAttributeDefinition>(loop, "time")->storeValue(loop, 0.0);
        member<modrix::core::DoubleAttributeDefinition>(loop, "duration")->storeValue(loop, 1.0);
        test::storeRelationship(slot.get(), "clip", clip.get());
        test::storeRelationship(master->getMatrixSlots(), "slots", slot.get());
        // The launcher plays the clip, not the arrangement.
        test::storeRelationship(master, "active_matrix_clip", clip.get());
        member<modrix::core::BoolAttributeDefinition>(master, "is_arrangement_active")->storeValue(master, false);

        // An offline render of 2.5 beats at 120 BPM of the master track.
        SmartPtr<ModelObject> task = test::makeWithRequiredTargets(tmo::test::schemaClass("rendering_task"), nextId);
        member<modrix::core::DoubleAttributeDefinition>(task.get(), "start_beat_time")->storeValue(task.get(), 0.0);
        member<modrix::core::DoubleAttributeDefinition>(task.get(), "end_beat_time")->storeValue(task.get(), 2.5);
        member<modrix::core::BoolAttributeDefinition>(task.get(), "real_time")->storeValue(task.get(), false);
        SmartPtr<ModelObject> output =
            test::makeWithRequiredTargets(tmo::test::schemaClass("audio_rendering_sub_task"), nextId);
        test::storeRelationship(output.get(), "source_object", master);
        member<modrix::core::StringAttributeDefinition>(output.get(), "output_file")
            ->storeValue(output.get(), String(directory.file("render.wav").c_str()));
        test::storeRelationship(task.get(), "sub_tasks", output.get());
        test::storeRelationship(&document, "queued_rendering_tasks", task.get());
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        if (c.before == Before::removeTheClip) {
            SmartPtr<ModelObject> remove = call(trackId, ABOUT_TO_REMOVE_LAUNCHER_CLIP);
            static_cast<modrix::protocol::InvokeOperationRequest*>(remove.get())
                ->insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(clipObject, nullptr).get(), 0);
            connection.send(remove.get());
        } else if (c.before == Before::sendValuesThatWouldBreakTheLoop) {
            using modrix::protocol::DoubleValueChangeRequest;
            connection.send(DoubleValueChangeRequest::create(loopId, LOOP_DURATION, 0.0).get());
            connection.send(
                DoubleValueChangeRequest::create(clipId, FOLLOW_ACTION_DELAY, std::numeric_limits<double>::quiet_NaN())
                    .get());
            connection.send(
                DoubleValueChangeRequest::create(clipId, FOLLOW_ACTION_DELAY, std::numeric_limits<double>::max())
                    .get());
        }
        connection.send(call(documentId, ASK_ENGINE_TO_PROCESS_RENDER_QUEUE).get());
        heard = receiveRender(connection, trackId, clipId, seeds);
    };

    std::vector<std::string> lines;
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(
        engineProgram(), [&](const std::string& line) { lines.push_back(line); }, script);
    std::string log;
    for (const std::string& line : lines) {
        log += line + "\n";
    }
    log += result.engineOut + result.engineErr;

    ASSERT_TRUE(result.connected) << log;
    EXPECT_EQ(heard, c.heard) << log;
    EXPECT_THAT(c.seeds, ::testing::Contains(seeds)) << log;
    EXPECT_TRUE(result.renderFinished) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
    EXPECT_FALSE(result.crashDump) << log;
}

// The clip's loop is one beat, the render two and a half. Made unloopable
// it plays to its end, where its follow action stops it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipLaunchEndToEnd,
    ::testing::Values(Case{"plays", Before::nothing, {true, true, false, false, false}, {{41}, {41, 0}}},
                      Case{"removed", Before::removeTheClip, {false, false, false, false, false}, {{}}},
                      Case{"unloopable", Before::sendValuesThatWouldBreakTheLoop, {true, false, true, true, false},
                           {{0}, {41, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tmo::core
