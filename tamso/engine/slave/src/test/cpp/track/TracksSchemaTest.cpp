// Tracks, mixers, sends, launcher slots and queued actions as the schema
// makes them: what their class objects hold, a project with tracks read and
// written back through the real client and in JSON, and the launcher's
// reports as the user interface receives them.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/PointerProtocolValue.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/timeline/ClipEvent.h"
#include "tmo/core/ChannelTrackMixerModule.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/timeline/InstrumentNoteClipEvent.h"
#include "tmo/core/SourceIoBus.h"
#include "tmo/core/TrackNoteSourceWithCompensationDelay.h"
#include "tmo/core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "tmo/core/LaunchLastClipQueuedMatrixAction.h"
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/matrix/MatrixTrackSlots.h"
#include "tmo/core/MonitorMode.h"
#include "tmo/device/PreviewNotePlayer.h"
#include "tmo/device/SendModule.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/JsonText.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using Bytes = std::vector<uint8_t>;
using test::writeCompactBytes;
using test::writeJsonText;

// Calls engineModel() before reading the static instance pointer, so the model has been asked for
// by the time that pointer is dereferenced. The tests take their class objects from here.
TamsoCoreModule& coreModule()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// Gives only the names a class adds to its superclass. getMembers() lists the inherited members
// too, and this relies on them coming first, in one block. The class passed in must have a
// superclass, since its member count is read without a null check.
std::vector<std::string> ownMemberNames(modrix::core::ClassDefinition* c)
{
    std::vector<std::string> names;
    for (const auto& member : c->getMembers()) {
        names.push_back(member->getName().toStdString());
    }
    // The superclass's member count is the index of the first own member: with 5 inherited
    // members, names[5] is the first one kept.
    const std::size_t inherited = c->getSuperclass()->getMembers().size();
    return std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(inherited), names.end());
}

TEST(TracksSchema, ClassObjectsHoldTheirOwnMembersInOrder)
{
    TamsoCoreModule& core = coreModule();
    std::vector<std::string> track = ownMemberNames(core.trackClass.get());
    // The sum marks a boundary in the list: indexes 0 to 40 are the first 41 names and 41 to 49
    // the other nine. The checks on 40 and 41 pin both sides of it, so a member added to the wrong
    // part fails even if the total still fits. The size is asserted first because the fixed
    // indexes below would otherwise run past a shorter list.
    ASSERT_EQ(track.size(), 41u + 9u);
    EXPECT_EQ(track.front(), "is_frozen");
    EXPECT_EQ(track[40], "track_feedback");
    EXPECT_EQ(track[41], "launched_on_engine");
    EXPECT_EQ(track.back(), "about_to_remove_launcher_clip");

    // The preview player's operations, in definition order.
    std::vector<int32_t> ids;
    for (const auto& member : core.previewNotePlayerClass->getMembers()) {
        if (dynamic_cast<modrix::core::OperationDefinition*>(member.get())) {
            ids.push_back(member->getMemberId());
        }
    }
    // The ids are not ascending: 7047 stands between 1771 and 1772, and 5806 comes last. Comparing
    // whole vectors therefore checks the position of each operation as well as its presence;
    // sorting either side would lose that.
    EXPECT_EQ(ids, (std::vector<int32_t>{1770, 1771, 7047, 1772, 1773, 1774, 1775, 5806}));

    // The two action classes share names, not definitions.
    auto idOf = [](modrix::core::ClassDefinition* c, const char* name) {
        return c->getMember(String(name))->getMemberId();
    };
    // Each name is looked up in both classes, and the ids must lie exactly 3 apart. With
    // use_options at 13370 in the quantized action, the last-clip action has its own at 13373.
    for (const char* name : {"use_options", "launch_quantization", "launch_mode"}) {
        EXPECT_EQ(idOf(core.launchLastClipQueuedMatrixActionClass.get(), name) -
                      idOf(core.launchClipQuantizedQueuedMatrixActionClass.get(), name),
                  3)
            << name;
    }
    EXPECT_EQ(idOf(core.launchClipQuantizedQueuedMatrixActionClass.get(), "use_options"), 13370);
    // 13373 is the id of use_options in the last-clip action (13370 + 3), so a lookup by id in the
    // quantized action's class must come back empty.
    EXPECT_EQ(core.launchClipQuantizedQueuedMatrixActionClass->getMemberById(13373), nullptr);

    // A channel track's mixer lists the crossfade mode before the crossfade, after the mixer's members.
    std::vector<std::string> mixer = ownMemberNames(core.channelTrackMixerModuleClass.get());
    // Both lists are compared whole, so a member added to either class, or moved from one to the
    // other, fails here.
    EXPECT_EQ(mixer, (std::vector<std::string>{"crossfade"}));
    EXPECT_EQ(ownMemberNames(core.trackMixerModuleClass.get()), (std::vector<std::string>{"crossfade_mode"}));
}

TEST(TracksSchema, NewObjectsReadTheirDefaults)
{
    test::TrackDocument d = test::makeTrackDocument();
    // makeTrackDocument resets every member before it sets its few values.
    EXPECT_EQ(d.master->getMonitorMode(), MonitorMode::auto_);
    EXPECT_TRUE(d.master->getIsArrangementActive());
    EXPECT_TRUE(d.master->getConvertPitchBendToPitchExpressions());
    EXPECT_EQ(d.master->getPitchBendRangeUp(), 2);
    EXPECT_EQ(d.master->getPitchBendRangeDown(), -2);
    EXPECT_EQ(d.master->getDefaultNoteLength(), -1.0);
    // Not a default but the wiring of the test document: the first send of the audio track's mixer
    // is the very object that the document struct holds as its send.
    EXPECT_TRUE(d.audio->getMixer()->getSendsAt(0) == d.send);
    SmartPtr<ModelObject> action(coreModule().launchLastClipQueuedMatrixActionClass->newInstance());
    action->initRelationships();
    // Every property is reset through its definition, so the checks below read the defaults the
    // schema declares and not whatever a new instance happens to hold.
    for (modrix::core::PropertyDefinition* property : action->getClassDefinition()->getProperties()) {
        property->resetToDefault(action.get());
    }
    // The cast is unchecked; it holds because the instance was made by the class object of this
    // same action type.
    auto* lastClip = static_cast<LaunchLastClipQueuedMatrixAction*>(action.get());
    EXPECT_FALSE(lastClip->getUseOptions());
    EXPECT_EQ(lastClip->getLaunchQuantization()->getName().toStdString(), "default");
    EXPECT_EQ(lastClip->getLaunchMode()->getName().toStdString(), "play_with_quantization");
}

// The pitch-bend ranges live in 8 bits: a value from the peer outside the
// declared range is refused and the stored one kept; the range ends store.
TEST(TracksSchema, PitchBendRangesOutsideTheirBoundsAreRefused)
{
    test::TrackDocument d = test::makeTrackDocument();
    Track* track = d.audio;
    // Stands in for a whole client, so that a change request can be applied directly, with no
    // connection or login. It resolves one id, that of the track under test, and answers null for
    // other ids, the model and the read options.
    struct Side final : modrix::protocol::ClientOrServer {
        ModelObject* track = nullptr;
        ModelObject* getObjectById(uint32_t id) override { return id == track->getObjectId() ? track : nullptr; }
        modrix::core::Model* getModel() override { return nullptr; }
        modrix::core::ReadOptions* getReadOptions() override { return nullptr; }
    } side;
    side.track = track;
    // Static so that the handler below can count without capturing anything; a lambda with no
    // captures can be passed as a plain function pointer.
    static int reports = 0;
    // Counts the reports so that a refusal can be asserted. The handler stays installed until the
    // pop at the end, which is why the loop uses EXPECT and not ASSERT: a failed ASSERT would
    // leave the test at once and skip the pop.
    base::core::pushAssertionHandler([](const String&, const String&, const char*, const char*, int, bool*) -> int {
        ++reports;
        return 0;
    });
    // One request: the member to change, the value sent, and the value the getter must give
    // afterwards. For a refused request the last two differ.
    struct Row {
        int32_t member;
        int32_t value;
        int32_t after;
    };
    const int32_t UP = 4803, DOWN = 4804;
    // The order matters, because all rows change the same track. For each member the refused
    // values come first, while the stored value is still the default 2 or -2; after the row that
    // stores 24, a refused value would have to leave 24 behind. The rows accept both ends, 1 and
    // 24 up and -24 and -1 down, and refuse the neighbours 0, 25 and -25.
    for (const Row& row : {Row{UP, 25, 2}, Row{UP, 0, 2}, Row{UP, 24, 24}, Row{UP, 1, 1}, Row{DOWN, 0, -2},
                           Row{DOWN, -25, -2}, Row{DOWN, -24, -24}, Row{DOWN, -1, -1}}) {
        SCOPED_TRACE(std::to_string(row.member) + " " + std::to_string(row.value));
        reports = 0;
        modrix::protocol::Int32ValueChangeRequest::create(track->getObjectId(), row.member, row.value)
            ->applyToClient(&side);
        // A value that equals the expected result was stored and must cause no report; any other
        // was refused and must cause exactly one. Sending 25 with 2 expected gives 1, sending 24
        // with 24 expected gives 0.
        EXPECT_EQ(reports, row.value == row.after ? 0 : 1);
        EXPECT_EQ(row.member == UP ? track->getPitchBendRangeUp() : track->getPitchBendRangeDown(), row.after);
    }
    base::core::popAssertionHandler();
}

// A client session on the engine's model. The constructor already answers the login with the given
// root, so a test needs no further handshake before it asks for the document.
struct EngineSession : modrix::testserver::test::Session {
    explicit EngineSession(ModelObject* root)
        : Session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &test::engineModel())
    {
        acceptLogin(modrix::testserver::LoginAnswer(), root);
    }
    // Looks the root up in the client's object manager. The cast is unchecked, so the root given
    // to the constructor must be a TamsoDocument. The tests call this inside onManagerThread.
    TamsoDocument* document() { return static_cast<TamsoDocument*>(client->getObjectManager()->getRoot()); }
};

TEST(TracksSchema, AProjectWithTracksReadsAndWritesBackUnchanged)
{
    test::TrackDocument d = test::makeTrackDocument();
    // Taken before the session starts, these bytes are the reference for both round trips below:
    // through the client, and through JSON.
    const Bytes sent = writeCompactBytes(d.root.get());

    EngineSession session(d.root.get());
    Bytes received;
    onManagerThread(*session.client, [&] {
        TrackGroup* group = session.document()->getTrackGroup();
        // A failing ASSERT inside the lambda leaves only the lambda. The bytes then stay empty,
        // and the comparison after the block fails as well.
        ASSERT_EQ(group->getOwnedMainTracksCount(), 2u);
        auto* instrument = static_cast<Track*>(group->getOwnedMainTracksAt(1));
        EXPECT_TRUE(instrument->getArm());
        EXPECT_EQ(instrument->getMonitorMode(), MonitorMode::on);
        EXPECT_EQ(instrument->getPitchBendRangeUp(), 12);
        ASSERT_EQ(instrument->getMatrixSlots()->getSlotsCount(), 1u);
        EXPECT_NE(instrument->getMatrixSlots()->getSlotsAt(0)->getClip(), nullptr);
        auto* audio = static_cast<Track*>(group->getOwnedMainTracksAt(0));
        ASSERT_EQ(audio->getMixer()->getSendsCount(), 1u);
        SendModule* send = audio->getMixer()->getSendsAt(0);
        EXPECT_FALSE(send->getIsActive());
        // The two getters need not return the same pointer type, so both sides are cast to the
        // common base before their addresses are compared. Equality means the send's reference was
        // resolved to the effect track's own input object, not to a second object with equal
        // content.
        EXPECT_EQ(static_cast<ModelObject*>(send->getReturnSummationPoint()),
                  static_cast<ModelObject*>(static_cast<Track*>(group->getOwnedEffectTracksAt(0))->getInputSummationPoint()));
        DirectMidiNoteDestination* destination = session.document()->getDirectMidiNoteDestinationsAt(0);
        ASSERT_EQ(destination->getSourcesCount(), 1u);
        EXPECT_EQ(static_cast<ModelObject*>(destination->getSourcesAt(0)),
                  static_cast<ModelObject*>(instrument->getPostFxNoteSourceWithDelay()));
        received = writeCompactBytes(session.document());
    });
    EXPECT_EQ(received, sent);

    const std::string json = writeJsonText(d.root.get());
    SmartPtr<ModelObject> read = coreModule().tamsoDocumentClass->readObjectFromStream(
        Bytes(json.begin(), json.end()), modrix::json_io::JSONSerializationFormat::getInstance(),
        modrix::core::ReadOptions::allProperties);
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(writeJsonText(read.get()), json);
    // Closes the loop between the formats: the document read from JSON must give the same compact
    // bytes as the original, so nothing the compact form carries may get lost in the text.
    EXPECT_EQ(writeCompactBytes(read.get()), sent);
}

// A summation point without a bus type hears whatever is routed to it; a
// saved project read back keeps it so, in JSON as in compact form.
TEST(TracksSchema, AnInputSummationPointWithoutABusTypeReadsBackWithoutOne)
{
    test::TrackDocument d = test::makeTrackDocument();
    TrackAudioDestination* input = d.effect->getInputSummationPoint();
    ASSERT_NE(input, nullptr);
    // Cleared before the document is written, so the text comes from a summation point whose bus
    // type is null.
    input->setAudioBusType(nullptr);

    const std::string json = writeJsonText(d.root.get());
    SmartPtr<ModelObject> read = coreModule().tamsoDocumentClass->readObjectFromStream(
        Bytes(json.begin(), json.end()), modrix::json_io::JSONSerializationFormat::getInstance(),
        modrix::core::ReadOptions::allProperties);
    ASSERT_NE(read.get(), nullptr);
    auto* group = static_cast<TamsoDocument*>(read.get())->getTrackGroup();
    auto* effect = static_cast<Track*>(group->getOwnedEffectTracksAt(0));
    // The value is read directly because equal text only shows that both documents are written
    // alike, not that the bus type is null.
    EXPECT_EQ(effect->getInputSummationPoint()->getAudioBusType(), nullptr);
    EXPECT_EQ(writeJsonText(read.get()), json);
}

// What the server receives of the engine's launcher reports, up to a marker
// flag published last.
struct Call {
    int32_t id;
    std::vector<std::string> values;
    bool operator==(const Call&) const = default;
};

// Lets gtest print a call readably when a comparison fails, for example "6756 true". It has to be
// in the namespace of Call to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Call& call)
{
    out << call.id;
    for (const std::string& value : call.values) {
        out << " " << value;
    }
    return out;
}

// Publishes the marker on the manager thread, then reads the connection until it arrives, so a
// caller needs no timeout or expected count. It must run after the reports have been made, and it
// depends on messages arriving in the order they were published. The track must be the client's
// object, as taken from the session's document.
std::vector<Call> callsUpToMarker(EngineSession& session, Track* track)
{
    const int32_t MARKER = 6816;  // is_frozen, published by its method only
    onManagerThread(*session.client, [&] { track->publishIsFrozen(true); });
    std::vector<Call> calls;
    bool marked = false;
    while (!marked) {
        SmartPtr<ModelObject> received = session.connection->receive();
        // Nothing received means the marker cannot be reached: the failure is recorded and the
        // calls gathered so far are returned, where going on would loop without end.
        if (!received) {
            ADD_FAILURE() << "no marker";
            break;
        }
        // Composites are unpacked through a queue, not by recursion. The parts of a flat composite
        // keep their order, but nested parts go behind their parent's siblings: [A, [B, C], D] is
        // visited as A, D, B, C. The raw pointers are used only while the received message is
        // still held.
        std::deque<ModelObject*> messages{received.get()};
        while (!messages.empty()) {
            ModelObject* message = messages.front();
            messages.pop_front();
            if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
                for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                    messages.push_back(composite->getRequestsAt(i));
                }
            } else if (auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(message)) {
                EXPECT_EQ(call->getTargetObjectId(), int32_t(track->getObjectId()));
                Call c{call->getOperationId(), {}};
                for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
                    ModelObject* value = call->getArgumentsAt(i);
                    if (auto* pointer = dynamic_cast<modrix::protocol::PointerProtocolValue*>(value)) {
                        c.values.push_back("#" + std::to_string(pointer->getPointerId()));
                    } else if (auto* flag = dynamic_cast<modrix::protocol::BoolProtocolValue*>(value)) {
                        c.values.push_back(flag->getValue() ? "true" : "false");
                    } else {
                        // An argument of another kind is kept as a question mark, so it shows up
                        // as a mismatch and does not vanish from the list.
                        c.values.push_back("?");
                    }
                }
                calls.push_back(c);
            } else if (auto* flag = dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(message)) {
                // Once set, the flag stays set, and the outer loop tests it only after the queue
                // is empty. Calls that share a message with the marker are therefore still
                // collected, even behind it.
                marked = marked || flag->getPropertyId() == MARKER;
            }
        }
    }
    return calls;
}

TEST(TracksSchema, LauncherReportsLeaveAsTheTracksOperationsOneByOne)
{
    test::TrackDocument d = test::makeTrackDocument();
    // The expected id comes from the original document, while the report is made with the client's
    // clip, so the test also needs both to carry the same object id.
    const uint32_t clipId = d.clip->getObjectId();
    EngineSession session(d.root.get());
    Track* track = nullptr;
    onManagerThread(*session.client, [&] {
        TrackGroup* group = session.document()->getTrackGroup();
        track = static_cast<Track*>(group->getOwnedMainTracksAt(1));
        ModelObject* clip = track->getMatrixSlots()->getSlotsAt(0)->getClip();
        track->launchedOnEngine(static_cast<ClipEvent*>(clip));
        // This report goes out by invoking the operation's definition with an empty argument list,
        // where the others use the track's methods. It must arrive in the same form, as a call
        // with no values.
        static_cast<modrix::core::OperationDefinition*>(track->getClassDefinition()->getMember(String("stopped_on_engine")))
            ->invoke(track, modrix::core::ObjectList());
        track->queuedStopOnEngine(true);
        track->queuedStopOnEngine(false);
    });
    // Two stop reports in a row, true then false, must arrive as two calls of 6756; merging them
    // into the latest state would fail here.
    EXPECT_EQ(callsUpToMarker(session, track),
              (std::vector<Call>{{365, {"#" + std::to_string(clipId)}}, {366, {}}, {6756, {"true"}}, {6756, {"false"}}}));
}

} // namespace
} // namespace tmo::core
