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
// A launch queued over the protocol (a queued action object on the track)
// waits while the transport, started through its handshake, plays before the
// next bar line, and launches on it once the transport plays there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <functional>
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
#include "modrix/protocol/SetPointerValueFromDataChangeRequest.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/WriteOptions.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/protocol/PointerProtocolValue.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/master/Transport.h"
#include "tmo/matrix/MatrixTrackSlots.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "timeline/TimelineFixtures.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "startup/EngineProgramPath.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using ::tmo::test::member;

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
constexpr int32_t QUEUED_MATRIX_ACTION = 352;
constexpr int32_t QUEUED_MATRIX_ACTION_LAUNCHED_ON_ENGINE = 10664;
constexpr int32_t REQUEST_TRANSPORT_START = 5807;
constexpr int32_t TRANSPORT_STARTING = 5808;
constexpr int32_t TRANSPORT_STOPPED = 5810;
constexpr int32_t TRANSPORT_STARTED = 5811;
constexpr int32_t TRANSPORT_READY_TO_START = 5812;
constexpr int32_t PLAYBACK_STOP_AFTER_DURATION = 9681;

ModelObject* targetOf(ModelObject* owner, const char* name)
{
    SmartPtr<base::core::Object> target =
        member<modrix::core::OneToOneRelationshipDefinition>(owner, name)->getValueObject(owner);
    return dynamic_cast<ModelObject*>(target.get());
}

// A note clip of four beats in a new launcher slot of `track`, seed 41,
// looping its first beat; `loopId` names its loop region.
ModelObject* addLoopingClip(Track& track, uint32_t& nextId, int32_t& loopId)
{
    SmartPtr<ModelObject> slot = test::makeWithRequiredTargets(tmo::test::schemaClass("matrix_slot"), nextId);
    SmartPtr<ModelObject> clip = tmo::test::makeClip(tmo::test::schemaClass("instrument_note_clip_event"), nextId);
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
    test::storeRelationship(track.getMatrixSlots(), "slots", slot.get());
    return clip.get();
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
// what the render's last blocks reported. `seeds` gets every "current_seed",
// `highestIteration` the highest "current_loop_iteration" (-1: none).
Heard receiveRender(modrix::testserver::TestServerConnection& connection, int32_t track, int32_t clip,
                    std::vector<int32_t>& seeds, int32_t& highestIteration)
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
        tmo::test::forEachRequest(received.get(), [&](ModelObject& request) {
            ModelObject* message = &request;
            if (auto* invoke = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(message)) {
                if (invoke->getTargetObjectId() != track) {
                    return;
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
                if (value->getTargetObjectId() == clip && value->getPropertyId() == CURRENT_SEED) {
                    seeds.push_back(value->getValue());
                } else if (value->getTargetObjectId() == clip && value->getPropertyId() == CURRENT_LOOP_ITERATION) {
                    heard.passes = heard.passes || value->getValue() >= 1;
                    highestIteration = std::max(highestIteration, value->getValue());
                }
            } else if (auto* change = dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(message)) {
                if (change->getPropertyId() == IS_PROCESSING_RENDERING_QUEUE) {
                    if (rendering && !change->getValue()) {
                        limit = std::min(limit, std::chrono::steady_clock::now() + std::chrono::seconds(1));
                    }
                    rendering = change->getValue();
                }
            }
        });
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
    // The most passes the render's beats allow: the warm-up before an offline
    // render must not play the clip ahead of the render.
    int32_t highestIteration;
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
    int32_t highestIteration = -1;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        documentId = int32_t(document.getObjectId());
        Track* master = static_cast<TamsoDocument&>(document).getTrackGroup()->getMasterTrack();
        trackId = int32_t(master->getObjectId());
        clipObject = addLoopingClip(*master, nextId, loopId);
        clipId = int32_t(clipObject->getObjectId());
        // The launcher plays the clip, not the arrangement.
        test::storeRelationship(master, "active_matrix_clip", clipObject);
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
            SmartPtr<ModelObject> remove = tmo::test::operationCall(trackId, ABOUT_TO_REMOVE_LAUNCHER_CLIP);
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
        connection.send(tmo::test::operationCall(documentId, ASK_ENGINE_TO_PROCESS_RENDER_QUEUE).get());
        heard = receiveRender(connection, trackId, clipId, seeds, highestIteration);
    };

    auto [result, log] = tmo::test::runLoggedRenderSession(engineProgram(), script);

    ASSERT_TRUE(result.connected) << log;
    EXPECT_EQ(heard, c.heard) << log;
    EXPECT_THAT(c.seeds, ::testing::Contains(seeds)) << log;
    EXPECT_LE(highestIteration, c.highestIteration) << log;
    EXPECT_TRUE(result.renderFinished) << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
    EXPECT_FALSE(result.crashDump) << log;
}

// The clip's loop is one beat, the render two and a half: passes 0, 1, 2.
// Made unloopable it plays to its end, where its follow action stops it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipLaunchEndToEnd,
    ::testing::Values(Case{"plays", Before::nothing, {true, true, false, false, false}, {{41}, {41, 0}}, 2},
                      Case{"removed", Before::removeTheClip, {false, false, false, false, false}, {{}}, -1},
                      Case{"unloopable", Before::sendValuesThatWouldBreakTheLoop, {true, false, true, true, false},
                           {{0}, {41, 0}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes the one object it is given with every reference as an external
// one: the object id a reference's write index stands for, which the engine
// resolves among its own objects.
class ExternalReferencesOutput : public modrix::core::CompactBinaryObjectOutput {
public:
    using CompactBinaryObjectOutput::CompactBinaryObjectOutput;
    void writeObjectReference(uint32_t writeIndex) override
    {
        writeExternalObjectReference(String(std::to_string(writeIndex).c_str()));
    }
};

// "queued_matrix_action" of `track` := a quantized launch of `clip` (the
// document's quantization), sent as data.
SmartPtr<ModelObject> queueLaunch(int32_t track, ModelObject* clip, uint32_t& nextId)
{
    SmartPtr<ModelObject> action =
        test::makeWithRequiredTargets(tmo::test::schemaClass("launch_clip_quantized_queued_matrix_action"), nextId);
    test::storeRelationship(action.get(), "clip", clip);
    std::vector<uint8_t> bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<ExternalReferencesOutput> output(new ExternalReferencesOutput(stream.get()));
    clip->setWriteIndex(int32_t(clip->getObjectId()));
    action->write(*output, modrix::core::WriteOptions::allProperties);
    clip->setWriteIndex(-1);
    output->flush();
    SmartPtr<ModelObject> request(modrix::protocol::ProtocolModel::getInstance()
                                      ->findClass(String("modrix_protocol.set_pointer_value_from_data_change_request"))
                                      ->newInstance());
    request->initRelationships();
    auto* set = static_cast<modrix::protocol::SetPointerValueFromDataChangeRequest*>(request.get());
    set->setTargetObjectId(track);
    set->setPropertyId(QUEUED_MATRIX_ACTION);
    set->setObjectData(bytes);
    return request;
}

// Receives until `done` holds (or `timeoutMillis` passed); the calls on the
// transport and the track go to `lines` by name.
void receiveUntil(modrix::testserver::TestServerConnection& connection, int32_t transport, int32_t track,
                  int32_t clip, std::vector<std::string>& lines, const std::function<bool()>& done,
                  int32_t timeoutMillis = 30000)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        SmartPtr<ModelObject> received;
        try {
            received = connection.receive(100);
        } catch (const base::core::Exception&) {
            continue;
        }
        tmo::test::forEachRequest(received.get(), [&](ModelObject& message) {
            auto* invoke = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(&message);
            if (invoke == nullptr) {
                return;
            }
            ModelObject* argument = invoke->getArgumentsCount() > 0 ? invoke->getArgumentsAt(0) : nullptr;
            auto* pointer = dynamic_cast<modrix::protocol::PointerProtocolValue*>(argument);
            const bool withClip = pointer != nullptr && pointer->getPointerId() == clip;
            const int32_t id = invoke->getOperationId();
            if (invoke->getTargetObjectId() == transport) {
                lines.push_back(id == TRANSPORT_STARTING  ? "transport_starting"
                                : id == TRANSPORT_STARTED ? "transport_started"
                                : id == TRANSPORT_STOPPED ? "transport_stopped"
                                                          : "transport " + std::to_string(id));
            } else if (invoke->getTargetObjectId() == track) {
                const std::string about = withClip ? "" : pointer == nullptr ? " (none)" : " (another clip)";
                lines.push_back(id == QUEUED_ON_ENGINE                        ? "queued_on_engine" + about
                                : id == LAUNCHED_ON_ENGINE                    ? "launched_on_engine" + about
                                : id == QUEUED_MATRIX_ACTION_LAUNCHED_ON_ENGINE ? "queued_matrix_action_launched_on_engine"
                                : id == STOPPED_ON_ENGINE                     ? "stopped_on_engine"
                                                                              : "track " + std::to_string(id));
            }
        });
    }
}

TEST(ClipLaunchEndToEnd, AQueuedLaunchWaitsForTheBarLineWhileTheTransportPlays)
{
    int32_t transportId = 0;
    int32_t trackId = 0;
    int32_t clipId = 0;
    ModelObject* clipObject = nullptr;
    uint32_t nextId = 60000;
    std::vector<std::string> beforeBar;
    std::vector<std::string> pastBar;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t*) {
        auto& typed = static_cast<TamsoDocument&>(document);
        ModelObject* transport = typed.getTransport();
        transportId = int32_t(transport->getObjectId());
        // Playback starts half a beat into the first bar and stops by
        // itself: after three beats (before the next bar line at beat 4),
        // later after four.
        member<modrix::core::DoubleAttributeDefinition>(transport, "playback_start_time")->storeValue(transport, 0.5);
        member<modrix::core::DoubleAttributeDefinition>(transport, "playback_stop_after_duration")
            ->storeValue(transport, 3.0);
        Track* master = typed.getTrackGroup()->getMasterTrack();
        trackId = int32_t(master->getObjectId());
        // The document only refers to its transport; the master track owns
        // it, so that the engine knows it by id.
        test::storeRelationship(master, "transport", transport);
        int32_t loopId = 0;
        clipObject = addLoopingClip(*master, nextId, loopId);
        clipId = int32_t(clipObject->getObjectId());
    };
    auto playUntilStopped = [&](modrix::testserver::TestServerConnection& connection, std::vector<std::string>& lines) {
        auto count = [&](const char* line) { return std::count(lines.begin(), lines.end(), std::string(line)); };
        connection.send(tmo::test::operationCall(transportId, REQUEST_TRANSPORT_START).get());
        receiveUntil(connection, transportId, trackId, clipId, lines, [&] { return count("transport_starting") > 0; });
        connection.send(tmo::test::operationCall(transportId, TRANSPORT_READY_TO_START).get());
        receiveUntil(connection, transportId, trackId, clipId, lines, [&] { return count("transport_stopped") > 0; });
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        connection.send(queueLaunch(trackId, clipObject, nextId).get());
        playUntilStopped(connection, beforeBar);
        // Reports of the last blocks before the stop have all arrived with it;
        // a little more time for any that would not.
        receiveUntil(connection, transportId, trackId, clipId, beforeBar, [] { return false; }, 500);
        connection.send(modrix::protocol::DoubleValueChangeRequest::create(transportId, PLAYBACK_STOP_AFTER_DURATION,
                                                                           4.0)
                            .get());
        playUntilStopped(connection, pastBar);
        receiveUntil(connection, transportId, trackId, clipId, pastBar,
                     [&] { return std::count(pastBar.begin(), pastBar.end(), "launched_on_engine") > 0; });
    };

    std::vector<std::string> lines;
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(
        engineProgram(), [&](const std::string& line) { lines.push_back(line); }, script);
    std::string log;
    for (const std::string& line : lines) {
        log += line + "\n";
    }
    log += "before the bar: " + ::testing::PrintToString(beforeBar) + "\npast the bar: " +
           ::testing::PrintToString(pastBar) + "\n" + result.engineOut + result.engineErr;

    ASSERT_TRUE(result.connected) << log;
    // Not launched while the transport played from beat 0.5 to 3.5 (nor when
    // it stopped); launched on the bar line at beat 4 once it played there:
    // the queued clip is cleared, the action reported done, then the clip
    // launched.
    EXPECT_EQ(beforeBar, (std::vector<std::string>{"transport_starting", "transport_started", "transport_stopped"}))
        << log;
    EXPECT_EQ(pastBar, (std::vector<std::string>{"transport_starting", "transport_started", "queued_on_engine (none)",
                                                 "queued_matrix_action_launched_on_engine", "launched_on_engine",
                                                 "transport_stopped"}))
        << log;
    EXPECT_EQ(result.exitStatus, 0) << log;
    EXPECT_FALSE(result.crashDump) << log;
}

} // namespace
} // namespace tmo::core
