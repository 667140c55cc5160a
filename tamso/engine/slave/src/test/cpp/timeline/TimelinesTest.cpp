// Events and timelines mirrored into nodes: changes from the user interface
// as node records, list edits in model order, the clip's reports, fixed
// members, the playback-event decoding, and a whole tree of timelines built,
// edited and torn down on the node manager.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/gen/GeneratedMembers.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "support/FatalStop.h"
#include "tmo/core/AbsoluteClipAutomationTimeline.h"
#include "tmo/timeline/ArrangementAutomationTimeline.h"
#include "tmo/timeline/AudioNoteClipContentTimeline.h"
#include "tmo/timeline/AudioNoteClipEvent.h"
#include "tmo/core/AutomationEventTimeline.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/event/DecimalValueEvent.h"
#include "tmo/collaboration/DocumentState.h"
#include "tmo/resource/EngineAudioFileManager.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/control/IndexedValueAtom.h"
#include "tmo/event/IndexedValueEvent.h"
#include "tmo/core/IndexedValueItem.h"
#include "tmo/core/IndexedValueType.h"
#include "tmo/timeline/InstrumentNoteClipEvent.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/timeline/NoteClipEventTimeline.h"
#include "tmo/timeline/OnsetEventTimeline.h"
#include "tmo/timeline/PlaybackEventDecoding.h"
#include "tmo/sampling/SharedOnsetTimelines.h"
#include "tmo/sampling/SharedOnsetTimelinesNode.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/event/TimeSignatureEvent.h"
#include "tmo/timeline/TrackTimeline.h"
#include "tmo/timeline/TrackTimelineNode.h"
#include "TimelineFixtures.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using modrix::testserver::test::Session;
using test::appendItem;
using test::attachTarget;
using test::makeObject;
using test::timelineModule;

using Bytes = std::vector<unsigned char>;
using Requests = std::vector<SmartPtr<ModelObject>>;

// One node record as these tests compare it: type, message id or child kind,
// the object of the addressed node, and the arguments by tag (pointers as 0
// or 1).
struct Argument {
    // The tag takes part in the comparison, so an int32 5 and a beat time 5 are different
    // arguments.
    int16_t tag = 0;
    int64_t integer = 0;
    // Filled for float64 arguments and compared exactly. The values used in these tests, such as
    // 2.5, -0.25 and 0.02, pass through unchanged.
    double number = 0.0;
    bool operator==(const Argument&) const = default;
};
// All four fields must match, and the argument list must match in order as well as in content.
struct Record {
    uint32_t type = test::NodeRecord::message;
    uint32_t id = 0;
    uint32_t objectId = 0;
    std::vector<Argument> arguments;
    bool operator==(const Record&) const = default;
};

// Lets a failed comparison print the records readably. It has to stay in the namespace of Record,
// where the test library finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Record& record)
{
    out << "{type " << record.type << ", id " << record.id << ", object " << record.objectId << ",";
    for (const Argument& a : record.arguments) {
        out << " (" << a.tag << ": " << a.integer << ", " << a.number << ")";
    }
    return out << "}";
}

// The object id comes first, then the message id, so `message(3, 4, ...)` is message 4 to the node
// of object 3.
Record message(uint32_t objectId, uint32_t id, std::vector<Argument> arguments = {})
{
    return Record{test::NodeRecord::message, id, objectId, std::move(arguments)};
}
// This helper and those after it build expected arguments. Each one fills the field its tag uses
// and leaves the other at zero, as the equality test compares both.
Argument int32(int64_t v) { return {engine::Arguments::int32, v, 0.0}; }
Argument boolean(bool v) { return {engine::Arguments::boolean, v ? 1 : 0, 0.0}; }
Argument real(double v) { return {engine::Arguments::float64, 0, v}; }
// The value is in beat-time units, 2^32 to the beat: 2.5 beats are 10737418240 and -0.25 beats are
// -1073741824.
Argument beats(int64_t v) { return {engine::Arguments::beatTime, v, 0.0}; }
// A node argument is compared by its presence alone, since addresses change from run to run.
Argument node(bool present) { return {engine::Arguments::senderPointer, present ? 1 : 0, 0.0}; }
// A pointer whose target passes to the receiver. It is always expected to be non-null.
Argument handedOver() { return {engine::Arguments::pointer, 1, 0.0}; }

// Turns the manager's raw records into comparable ones. It reads the id of the target object, so
// it must run while the recorded objects are still alive.
std::vector<Record> compared(const test::RecordingNodeManager& manager)
{
    std::vector<Record> out;
    for (const test::NodeRecord& r : manager.records) {
        // A record without a target object gets id 0, which no tree in these tests uses, as their
        // ids start at 1.
        Record record{r.type, r.kindOrMessageId, r.targetObject != nullptr ? r.targetObject->getObjectId() : 0, {}};
        for (const test::RecordedArgument& a : r.arguments) {
            Argument argument{a.tag, a.integer, a.number};
            // Tags from `ownedBlock` upward stand for pointers and are reduced to 0 or 1.
            // `beatTime` also lies in that range but carries a number, so without the exception
            // each beat time would be compared as a missing or present pointer.
            if (a.tag >= engine::Arguments::ownedBlock && a.tag != engine::Arguments::beatTime) {
                argument.integer = a.pointer != nullptr ? 1 : 0;
            }
            record.arguments.push_back(argument);
        }
        out.push_back(record);
    }
    return out;
}

// A session whose client mirrors the engine's model, logged in with `root`.
struct EngineSession : Session {
    // The base gets the engine's model so that the client can build these classes. The login then
    // delivers `root`, and the client works on its own copy, reached through clientRoot().
    explicit EngineSession(ModelObject* root)
        : Session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &test::engineModel())
    {
        acceptLogin(modrix::testserver::LoginAnswer(), root);
    }
    // The client's copy of the tree. It belongs to the manager thread, so callers use it inside
    // onManagerThread.
    ModelObject* clientRoot() { return client->getObjectManager()->getRoot(); }
    // Sends one request and waits until the client has processed it, so the records of successive
    // requests keep their order and are complete when the call returns.
    void apply(ModelObject* request)
    {
        connection->send(request);
        ++sent;
        // The counts are compared for equality, so every request after the login has to go through
        // here. One sent directly on the connection would put `sent` behind for good. A failed
        // assertion leaves this function but not the calling test.
        ASSERT_TRUE(modrix::testserver::test::eventually([&] { return client->processed.load() == sent; }));
    }
    int sent = 0;
};

// An atom whose value type lists items with the given ids in the given order. An item's place in
// that list is what the node receives: with {10, 20, 30}, id 30 is sent as 2.
SmartPtr<ModelObject> indexedAtom(uint32_t& nextId, const std::vector<int32_t>& itemIds)
{
    auto atom = makeObject(test::schemaClass("indexed_value_atom"), nextId);
    auto type = makeObject(test::schemaClass("indexed_value_type"), nextId);
    for (int32_t id : itemIds) {
        auto item = makeObject(test::schemaClass("indexed_value_item"), nextId);
        // This is the id that values refer to, separate from the object id taken from `nextId`.
        static_cast<IndexedValueItem*>(item.get())->setId(id);
        appendItem(type.get(), "items", item.get());
    }
    attachTarget(atom.get(), "value_type", type.get());
    return atom;
}

// An absolute clip lane (object 1) whose enum event timeline (2) holds an
// indexed value event (3).
SmartPtr<ModelObject> indexedLane()
{
    // The order of creation fixes the object ids, and the rows below address the event as object
    // 3. The cue markers come last so as not to shift it.
    uint32_t id = 1;
    auto lane = makeObject(test::schemaClass("absolute_clip_automation_timeline"), id);
    auto events = makeObject(test::schemaClass("enum_automation_event_timeline"), id);
    appendItem(events.get(), "events", makeObject(test::schemaClass("indexed_value_event"), id).get());
    attachTarget(lane.get(), "automation_event_timeline", events.get());
    attachTarget(lane.get(), "cue_marker_timeline", test::makeClipCueMarkers(id).get());
    return lane;
}

// The list must hold at least one event and that event must be an indexed value event, as neither
// is checked.
IndexedValueEvent* eventOfLane(ModelObject* lane)
{
    auto* automation = static_cast<AutomationTimeline*>(lane);
    return static_cast<IndexedValueEvent*>(automation->getAutomationEventTimeline()->getEventsAt(0));
}

// Every row's changes reach a freshly logged-in tree from the server; the
// records queued meanwhile are compared with the row's.
TEST(Timelines, ChangesFromTheServerReachTheNodes)
{
    using modrix::protocol::BoolValueChangeRequest;
    using modrix::protocol::DoubleValueChangeRequest;
    using modrix::protocol::Int32ValueChangeRequest;
    // The ids differ from their positions 0, 1 and 2, so sending the id in place of the position
    // would show.
    const std::vector<int32_t> items{10, 20, 30};
    // Returns a builder, not a tree: each row makes its tree when it runs. The id restarts at 1,
    // so the root is object 1, the target in the rows that use this.
    auto single = [](modrix::core::ClassDefinition* c) {
        return [c] {
            uint32_t id = 1;
            return c == test::schemaClass("audio_note_clip_content_timeline") ? test::makeClipContent(c, id)
                   : c == test::schemaClass("time_signature_event")         ? makeObject(c, id)
                                                                                 : test::makeClip(c, id);
        };
    };
    // Makes the nodes of the whole tree from its root. Without a node, a change would be stored
    // and nothing queued.
    auto rootNode = [](ModelObject* root) { static_cast<EngineObject*>(root)->createNode<EngineObjectNode>(); };
    // The atom arrives with no change of its own: "value_atom" is transient.
    auto laneWithAtom = [&](std::vector<int32_t> ids) {
        // The ids are captured by value because the returned function outlives this call.
        return [ids](ModelObject* lane) {
            // Ids from 100 up keep the atom's objects clear of those that came with the tree.
            uint32_t id = 100;
            static_cast<AutomationTimeline*>(lane)->setValueAtom(
                static_cast<ValueAtom*>(indexedAtom(id, ids).get()));
            // Only the event is asked for a node, so the row sees the event's record and none from
            // the lane.
            eventOfLane(lane)->createNode<EngineObjectNode>();
        };
    };
    // One case: the tree is built and sent, `prepare` sets up nodes, the requests arrive one by
    // one, `act` makes an edit on the client, and the queued records must equal `records`.
    struct Row {
        const char* name;
        std::function<SmartPtr<ModelObject>()> tree;
        // What this queues is cleared before the requests and is not compared.
        std::function<void(ModelObject*)> prepare;  // manager thread, before the changes
        std::function<Requests()> requests;
        // For edits that do not come as a request. It may be null, in which case the step is left
        // out.
        std::function<void(ModelObject*)> act;      // manager thread, after them
        // The complete list in order. An empty list means that nothing at all may be queued.
        std::vector<Record> records;
    };
    // The numbers in the requests are the object id, the property id and the new value. An indexed
    // value with no matching item, or with no atom, is still sent, as -1.
    const std::vector<Row> rows = {
        {"time-signature time 2.5", single(test::schemaClass("time_signature_event")), rootNode,
         [] { return Requests{DoubleValueChangeRequest::create(1, 687, 2.5)}; }, nullptr,
         {message(1, 0, {real(2.5)}), message(1, 5, {beats(10737418240)})}},
        {"time-signature time -0.25", single(test::schemaClass("time_signature_event")), rootNode,
         [] { return Requests{DoubleValueChangeRequest::create(1, 687, -0.25)}; }, nullptr,
         {message(1, 0, {real(-0.25)}), message(1, 5, {beats(-1073741824)})}},
        {"time-signature numerator stored only, measure sent", single(test::schemaClass("time_signature_event")), rootNode,
         [] {
             // Both changes arrive, but the first leaves no record. The single message carries 9,
             // the value of the second.
             return Requests{Int32ValueChangeRequest::create(1, 7362, 3), Int32ValueChangeRequest::create(1, 7319, 9)};
         },
         nullptr, {message(1, 6, {int32(9)})}},
        {"indexed value: third item", indexedLane, laneWithAtom(items),
         [] { return Requests{Int32ValueChangeRequest::create(3, 251, 30)}; }, nullptr,
         {message(3, 4, {int32(2)})}},
        {"indexed value: no item matches", indexedLane, laneWithAtom(items),
         [] { return Requests{Int32ValueChangeRequest::create(3, 251, 99)}; }, nullptr,
         {message(3, 4, {int32(-1)})}},
        {"indexed value: no atom", indexedLane,
         [](ModelObject* lane) { eventOfLane(lane)->createNode<EngineObjectNode>(); },
         [] { return Requests{Int32ValueChangeRequest::create(3, 251, 30)}; }, nullptr,
         {message(3, 4, {int32(-1)})}},
        {"seed twice", single(test::schemaClass("instrument_note_clip_event")), rootNode,
         [] {
             // The second change equals the stored value and is sent all the same, so equal values
             // are not filtered out.
             return Requests{Int32ValueChangeRequest::create(1, 11988, 7), Int32ValueChangeRequest::create(1, 11988, 7)};
         },
         nullptr, {message(1, 11, {int32(7)}), message(1, 11, {int32(7)})}},
        {"fades: only the fade-in reaches the node", single(test::schemaClass("audio_note_clip_event")), rootNode,
         [] {
             // Property 6472 is changed first and leaves no record. The one message carries the
             // -0.5 of property 6471.
             return Requests{DoubleValueChangeRequest::create(1, 6472, 0.5),
                             DoubleValueChangeRequest::create(1, 6471, -0.5)};
         },
         nullptr, {message(1, 9, {real(-0.5)})}},
        {"loop fade time", single(test::schemaClass("audio_note_clip_content_timeline")), rootNode,
         [] { return Requests{DoubleValueChangeRequest::create(1, 7510, 0.02)}; }, nullptr,
         {message(1, 3, {beats(85899345)})}},
        {"clip lane: value atom without a node", indexedLane, rootNode, [] { return Requests{}; },
         [](ModelObject* lane) {
             uint32_t id = 100;
             SmartPtr<ModelObject> atom = indexedAtom(id, {10});
             // `applyValue` runs the member's reactions, unlike the reader's `storeReadValue` used
             // by the fixtures. The atom has no node, so the lane's message goes out with a null
             // one.
             static_cast<modrix::core::OneToOneRelationshipDefinition*>(
                 lane->getClassDefinition()->getMember(String("value_atom")))
                 ->applyValue(lane, atom.get());
         },
         {message(1, 1, {node(false)})}},
        {"loop region duration: the message twice", [] {
             // One change of the duration queues two equal messages, and a comparison that merged
             // duplicates would miss that.
             uint32_t id = 1;
             return makeObject(test::schemaClass("loop_region"), id);
         },
         rootNode, [] { return Requests{DoubleValueChangeRequest::create(1, 38, 2.0)}; }, nullptr,
         {message(1, 1, {real(2.0)}), message(1, 1, {real(2.0)})}},
        {"loop enabled, unchanged, still sent", [] {
             uint32_t id = 1;
             return test::makeClipCueMarkers(id);
         },
         rootNode,
         [] {
             // Each of the two values gives its own record, in the order they were sent.
             return Requests{BoolValueChangeRequest::create(1, 2449, false), BoolValueChangeRequest::create(1, 2449, true)};
         },
         nullptr, {message(1, 1, {boolean(false)}), message(1, 1, {boolean(true)})}},
        {"arrangement lane: value atom sends nothing",
         [] {
             uint32_t id = 1;
             return test::makeLane(test::schemaClass("arrangement_automation_timeline"),
                                   test::schemaClass("float_automation_event_timeline"), id);
         },
         rootNode, [] { return Requests{}; },
         [](ModelObject* lane) {
             // The same edit as in the clip lane row, made on an arrangement lane. There it queues
             // a message, here the list of records must stay empty.
             uint32_t id = 100;
             SmartPtr<ModelObject> atom = indexedAtom(id, {10});
             static_cast<modrix::core::OneToOneRelationshipDefinition*>(
                 lane->getClassDefinition()->getMember(String("value_atom")))
                 ->applyValue(lane, atom.get());
         },
         {}},
    };
    // Each row gets a new session and a new manager, so no tree, node or record carries over to
    // the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineSession session(row.tree().get());
        // Declared after the session and so destroyed before it. The nodes must be gone by then,
        // which the last step on the manager thread sees to.
        test::RecordingNodeManager manager;
        test::ActiveNodeManager active(manager);
        // Model and nodes are touched on the client's manager thread. The call waits for the work,
        // so the records can be cleared right after it.
        onManagerThread(*session.client, [&] { row.prepare(session.clientRoot()); });
        manager.records.clear();
        for (const SmartPtr<ModelObject>& request : row.requests()) {
            session.apply(request.get());
        }
        if (row.act) {
            onManagerThread(*session.client, [&] { row.act(session.clientRoot()); });
        }
        std::vector<Record> records;
        onManagerThread(*session.client, [&] {
            // Read on the manager thread, where they were written, and before the nodes are
            // deleted.
            records = compared(manager);
            // The recording manager applies nothing, so nodes still attached to the tree are
            // deleted here by hand.
            test::deleteNodesLeftIn(session.clientRoot());
        });
        // Compared back on the test's thread, from the copy.
        EXPECT_EQ(records, row.records);
    }
}

// The clip's reports are published as merged int32 changes while it sits in
// a timeline; once removed, a report is neither stored nor sent.
TEST(Timelines, ClipReportsArePublishedWhileTheClipIsOwned)
{
    // Ids again follow creation: the timeline is object 1 and the clip object 2, the target
    // expected in the published changes.
    uint32_t id = 1;
    auto timeline = makeObject(test::schemaClass("note_clip_event_timeline"), id);
    appendItem(timeline.get(), "events", test::makeClip(test::schemaClass("instrument_note_clip_event"), id).get());
    EngineSession session(timeline.get());
    // Plays the part of a message coming back from the clip's node: it hands the arguments
    // straight to the object, with no audio thread involved, and deletes them itself afterwards.
    auto report = [&](uint32_t messageId, int32_t value) {
        onManagerThread(*session.client, [&] {
            auto* clip = static_cast<ClipEvent*>(static_cast<NoteClipEventTimeline*>(session.clientRoot())->getEventsAt(0));
            auto* arguments = new engine::ArgumentsToObject();
            arguments->addInt(value);
            clip->handleNodeMessage(messageId, arguments);
            delete arguments;
        });
    };
    // Message 12 is published as property 12038 and message 13 as 12039. The values 5 and 3 differ
    // so that a swap would show.
    for (auto [messageId, memberId, value] : {std::tuple{12u, 12038, 5}, std::tuple{13u, 12039, 3}}) {
        report(messageId, value);
        // Takes the next request the client sent to the server. The cast gives null for any other
        // kind of request, and the assertion then ends the test before the null is used.
        SmartPtr<ModelObject> received = session.connection->receive();
        auto* change = dynamic_cast<modrix::protocol::Int32ValueChangeRequest*>(received.get());
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->getTargetObjectId(), 2);
        EXPECT_EQ(change->getPropertyId(), memberId);
        EXPECT_EQ(change->getValue(), value);
    }

    // Declared outside the call so that the clip lives on after the timeline has dropped it.
    SmartPtr<ClipEvent> removed;
    onManagerThread(*session.client, [&] {
        auto* events = static_cast<NoteClipEventTimeline*>(session.clientRoot());
        // The reference is taken before the removal. The other way round, the list could hold the
        // last one and the clip would be gone.
        removed = static_cast<ClipEvent*>(events->getEventsAt(0));
        events->removeFromEvents(removed.get(), 0, true);
    });
    report(12, 9);
    onManagerThread(*session.client, [&] { EXPECT_EQ(removed->getCurrentSeed(), 5); });
    // Out of every tree, the clip goes on the thread that plays the engine's
    // object-manager thread here, the test's own: an engine object released
    // on another is refused and kept.
    removed = nullptr;
}

// A node manager that also notes how many events the timeline held when
// each record was queued: the edit's place around the list change.
struct OrderingManager : test::RecordingNodeManager {
    // Must be set before the first record is queued, as the overrides read it without a check.
    EventTimeline* timeline = nullptr;
    std::vector<uint64_t> countWhenQueued;
    // Notes the count first, then lets the base class record the edit as usual, so `records` and
    // `countWhenQueued` match entry by entry for child edits.
    void queueAddChildNode(EngineObjectNode* p, uint32_t k, EngineObjectNode* c, std::size_t i) override
    {
        countWhenQueued.push_back(timeline->getEventsCount());
        RecordingNodeManager::queueAddChildNode(p, k, c, i);
    }
    void queueRemoveChildNode(EngineObjectNode* p, uint32_t k, EngineObjectNode* c, std::size_t i) override
    {
        countWhenQueued.push_back(timeline->getEventsCount());
        RecordingNodeManager::queueRemoveChildNode(p, k, c, i);
    }
    // A clear has no child or index. The count alone shows whether it was queued before the list
    // was emptied.
    void queueClearChildNodes(EngineObjectNode* p, uint32_t k) override
    {
        countWhenQueued.push_back(timeline->getEventsCount());
        RecordingNodeManager::queueClearChildNodes(p, k);
    }
};

TEST(Timelines, ListEditsFollowTheModelOrder)
{
    uint32_t id = 1;
    SmartPtr<NoteClipEventTimeline> timeline(
        static_cast<NoteClipEventTimeline*>(makeObject(test::schemaClass("note_clip_event_timeline"), id).get()));
    SmartPtr<ModelObject> first = test::makeClip(test::schemaClass("audio_note_clip_event"), id);
    SmartPtr<ModelObject> second = test::makeClip(test::schemaClass("instrument_note_clip_event"), id);
    SmartPtr<ModelObject> content = test::makeClipContent(test::schemaClass("audio_note_clip_content_timeline"), id);
    auto* clipContent = static_cast<ClipContentTimeline*>(content.get());
    // Kept outside the block because these nodes are deleted after the manager has gone out of
    // scope.
    EngineObjectNode* timelineNode = nullptr;
    EngineObjectNode* contentNode = nullptr;
    EngineObjectNode* laneNode = nullptr;
    {
        OrderingManager manager;
        // Set before the manager becomes active, so that no edit can reach it without a timeline.
        manager.timeline = timeline.get();
        test::ActiveNodeManager active(manager);

        // Without the timeline's node only the list changes.
        timeline->insertIntoEvents(static_cast<TemporalEvent*>(first.get()), 0);
        EXPECT_TRUE(manager.records.empty());
        EXPECT_EQ(static_cast<EngineObject*>(first.get())->getNode(), nullptr);

        timelineNode = timeline->createNode<EngineObjectNode>();
        // Creating the node picks up the clip already in the list: one child, with no addChild
        // record for it.
        EXPECT_EQ(static_cast<EventTimelineNode*>(timelineNode)->getChildren(0).size(), 1u);
        // The timeline has a node now, so this insert also makes the clip's node and queues an
        // addChild record.
        timeline->insertIntoEvents(static_cast<TemporalEvent*>(second.get()), timeline->getEventsCount());
        // The first clip is removed while the list holds two, and the clears after it meet a list
        // of one and then of none.
        timeline->removeFromEvents(static_cast<TemporalEvent*>(first.get()), 0, true);
        timeline->clearEvents();
        // A clear of an empty list is queued as well, which gives the second of the two equal
        // clear records.
        timeline->clearEvents();

        // Lane lists of a clip content: clears reach the node, empty or not.
        contentNode = clipContent->createNode<EngineObjectNode>();
        // A separate range of ids keeps the lane's objects apart from those made with `id`.
        uint32_t laneId = 50;
        SmartPtr<ModelObject> lane =
            test::makeLane(test::schemaClass("absolute_clip_automation_timeline"), test::schemaClass("float_automation_event_timeline"), laneId);
        clipContent->insertIntoAbsoluteAutomationTimelines(static_cast<AbsoluteClipAutomationTimeline*>(lane.get()), 0);
        clipContent->clearAbsoluteAutomationTimelines();
        clipContent->clearAdditiveAutomationTimelines();
        // The lane's node is the parent's child until the cleared edit is
        // applied; here nothing applies it, so the test deletes it, after the
        // lane: the node deletes the nodes of the lane's cue markers with
        // itself, which their objects still name until they go.
        laneNode = static_cast<EngineObject*>(lane.get())->takeNode();

        // Child kind 0 is the timeline's events. Kinds 1 and 2 are the content's absolute and
        // additive lanes. The content's id is read from the object because it depends on how many
        // objects the clips before it took.
        const std::vector<Record> expected = {
            Record{test::NodeRecord::addChild, 0, 1, {}},     Record{test::NodeRecord::removeChild, 0, 1, {}},
            Record{test::NodeRecord::clearChildren, 0, 1, {}}, Record{test::NodeRecord::clearChildren, 0, 1, {}},
            Record{test::NodeRecord::addChild, 1, content->getObjectId(), {}},
            Record{test::NodeRecord::clearChildren, 1, content->getObjectId(), {}},
            Record{test::NodeRecord::clearChildren, 2, content->getObjectId(), {}},
        };
        EXPECT_EQ(compared(manager), expected);
        // Insert after the list change, remove and clear before it.
        EXPECT_EQ(std::vector<uint64_t>(manager.countWhenQueued.begin(), manager.countWhenQueued.begin() + 4),
                  (std::vector<uint64_t>{2, 2, 1, 0}));
        EXPECT_EQ(manager.records[0].index, 1u);  // inserted at the count: appended
        EXPECT_EQ(manager.records[0].childObject, second.get());
        EXPECT_EQ(manager.records[1].childObject, first.get());
        // The nodes still listed go with the test, not with the node manager,
        // and so does the second clip's, whose add was never applied.
        static_cast<EngineObject*>(timeline.get())->takeNode();
        clipContent->takeNode();
        // This clip's node became nobody's child, since its add was only recorded, so it has to be
        // deleted separately.
        delete static_cast<EngineObject*>(second.get())->takeNode();
    }
    // Edits queued but never applied: the children are still the parents'.
    delete timelineNode;
    delete contentNode;
    delete laneNode;
}

// A lane's node that outlives its lane object (taken from it first): the
// deletions of its event timeline's and cue markers' nodes are applied while
// it lives, so it forgets them and later frees neither a second time.
TEST(Timelines, ALaneNodeForgetsThePartsWhoseDeletionComesFirst)
{
    // The lane class and how many of its parts have nodes of their own.
    for (auto [laneClass, parts] : {std::pair{"absolute_clip_automation_timeline", 2},
                                    std::pair{"arrangement_automation_timeline", 1}}) {
        SCOPED_TRACE(laneClass);
        uint32_t id = 1;
        SmartPtr<ModelObject> lane =
            test::makeLane(test::schemaClass(laneClass), test::schemaClass("float_automation_event_timeline"), id);
        NodeManager manager;
        EngineObjectNode* laneNode = nullptr;
        {
            test::ActiveNodeManager active(manager);
            static_cast<EngineObject*>(lane.get())->createNode<EngineObjectNode>();
            // Taking the node first leaves the lane object without it. Otherwise the lane's own
            // node would be among the pending deletions.
            laneNode = static_cast<EngineObject*>(lane.get())->takeNode();
            // Releasing the object releases its parts too, and their nodes are queued for deletion
            // while the lane's node still names them.
            lane = nullptr;
            EXPECT_EQ(manager.getPendingDeletionCount(), parts);
            // Applies the queued deletions here, with the lane's node alive to be told of them.
            manager.completeDeletions();
            EXPECT_EQ(manager.getPendingDeletionCount(), 0);
        }
        // Stays false if the node is of neither class, so an unexpected node type fails the test
        // too.
        bool forgotten = false;
        if (auto* clipLane = dynamic_cast<ClipAutomationTimelineNode*>(laneNode)) {
            // Slot 1 is the one checked for the lane's own cue markers.
            forgotten = clipLane->automationEventTimelineNode == nullptr && clipLane->cueMarkerTimelineNodes[1] == nullptr;
        } else if (auto* arrangement = dynamic_cast<ArrangementAutomationTimelineNode*>(laneNode)) {
            forgotten = arrangement->automationEventTimelineNode == nullptr;
        }
        // Still naming freed nodes, it would free them again: left unfreed.
        ASSERT_TRUE(forgotten);
        // Reached only when the node names none of its parts any more.
        delete laneNode;
    }
}

using TimelinesDeathTest = ::testing::Test;

// Members fixed once their object exists stop the engine with their texts.
TEST_F(TimelinesDeathTest, FixedMembersRefuseChanges)
{
    // The objects are built through the reader's path, which stores members without reactions.
    // That is why the content can be given its cue markers here although a later change to them is
    // refused.
    uint32_t id = 1;
    auto state = makeObject(test::schemaClass("time_selection_undo_snapshot_state"), id);
    auto operation = makeObject(test::schemaClass("slice_to_device_operation"), id);
    auto content = test::makeClipContent(test::schemaClass("instrument_note_clip_content_timeline"), id);
    // The definitions are taken from the class, not from the object. The casts are unchecked, so
    // each must match the kind of member in the model.
    auto selected = static_cast<modrix::core::OneToManyRelationshipDefinition*>(
        test::schemaClass("time_selection_undo_snapshot_state")->getMember(String("selected_items")));
    auto fromTime = static_cast<modrix::core::DoubleAttributeDefinition*>(
        test::schemaClass("time_selection_undo_snapshot_state")->getMember(String("from_time")));
    auto settings = static_cast<modrix::core::OneToOneRelationshipDefinition*>(
        test::schemaClass("slice_to_device_operation")->getMember(String("slice_settings")));
    auto markers = static_cast<modrix::core::OneToOneRelationshipDefinition*>(
        test::schemaClass("instrument_note_clip_content_timeline")->getMember(String("cue_marker_timeline")));
    // Insert and clear are tried separately, because each is an entry of its own into the list and
    // both must refuse.
    QUONTA_EXPECT_FATAL_STOP(selected->insert(state.get(), operation.get(), 0), "Illegal state: Cannot edit items");
    QUONTA_EXPECT_FATAL_STOP(selected->clear(state.get()), "Illegal state: Cannot edit items");
    // A plain attribute is refused with its own text, which names the attribute.
    QUONTA_EXPECT_FATAL_STOP(fromTime->applyValue(state.get(), 1.0),
                             "Illegal state: The value of the from_time attribute cannot be changed");
    // A null target is refused like any other. One member is tried through `applyValue` and the
    // next through `publishValue`, so both ways in are covered.
    QUONTA_EXPECT_FATAL_STOP(settings->applyValue(operation.get(), nullptr), "Illegal state: slice_settings is not settable");
    QUONTA_EXPECT_FATAL_STOP(markers->publishValue(content.get(), nullptr),
                             "Illegal state: cue_marker_timeline is not settable");
}

// ----------------------------------------------------------- playback events

Bytes record(unsigned type, unsigned channel = 0, unsigned key = 60, unsigned expression = 0)
{
    // Everything not set below stays zero, including the space for ids and references.
    Bytes r(PlaybackRecord::SIZE, 0);
    // Bytes 8 to 11 hold type, channel, key and expression index. Each is one byte, so values just
    // past the limit, such as channel 16 or key 128, are stored unchanged and reach the decoder's
    // checks.
    r[8] = static_cast<unsigned char>(type);
    r[9] = static_cast<unsigned char>(channel);
    r[10] = static_cast<unsigned char>(key);
    r[11] = static_cast<unsigned char>(expression);
    return r;
}

// An audio note is type 3 and carries two ids, at bytes 34 and 42. They are 4 bytes long but lie 8
// apart: the decoder puts a 64-bit reference in each place.
Bytes audioNote(int32_t fileId, int32_t onsetId)
{
    Bytes r = record(3, 1, 0);
    // Copied byte by byte because offset 34 is not aligned for a 32-bit integer.
    std::memcpy(r.data() + 34, &fileId, 4);
    std::memcpy(r.data() + 42, &onsetId, 4);
    return r;
}

// Puts the parts end to end with nothing between them, so a part shorter than a record leaves an
// incomplete one at the end.
Bytes join(std::vector<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Reads 8 bytes with the lowest first, at any alignment. Bytes CD AB followed by six zeros give
// 0xABCD.
uint64_t at64(const PlaybackRecord& r, std::size_t offset)
{
    uint64_t v = 0;
    // Starts at the highest byte and shifts it upward, so the byte at `offset` ends up lowest.
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | r.bytes[offset + i];
    }
    return v;
}

// Knows one audio file, 7, and one onset timeline, 9, and answers 0 for all other ids. The two
// results differ, so mixing up the fields would show.
struct TableReferences final : PlaybackReferenceResolver {
    uint64_t audioFileHandle(int32_t id) const override { return id == 7 ? 0x1122334455667788u : 0; }
    uint64_t onsetTimelineNode(int32_t id) const override { return id == 9 ? 0xABCDu : 0; }
};

// Shared by all the rows, as `collect` has no object to store into. It must be cleared before each
// decode whose rejections are checked.
std::vector<std::string> rejections;
// Writes a rejection as index, field and value, for example "1 key 128".
void collect(std::size_t index, const char* field, unsigned value)
{
    rejections.push_back(std::to_string(index) + " " + field + " " + std::to_string(value));
}

TEST(Timelines, PlaybackEventsDecodeWholeCheckedRecords)
{
    // `types` are the types of the kept records in input order, and `rejected` the texts that
    // `collect` should have gathered.
    struct Row {
        const char* name;
        Bytes bytes;
        std::vector<unsigned> types;          // of the records kept
        std::vector<std::string> rejected;
    };
    const Bytes note = record(1);
    // A record is 56 bytes, so 55 bytes give none, 57 give one and 113 give two, and the
    // incomplete rest is dropped without a rejection. Rejected records are skipped and decoding
    // goes on behind them. Their index counts all records of the input: in the "bad type" row the
    // kept records are 0 and 4 and the rejected ones 1, 2 and 3. Channel 15, key 127 and
    // expression index 7 are the highest values accepted.
    const std::vector<Row> rows = {
        {"empty", {}, {}, {}},
        {"55 bytes", Bytes(55, 1), {}, {}},
        {"57 bytes", join({note, Bytes(1, 0)}), {1}, {}},
        {"113 bytes", join({note, record(2), Bytes(1, 0)}), {1, 2}, {}},
        {"every type the sequencer plays", join({note, record(2), audioNote(7, 9), record(4), record(5), record(6),
                                                 record(8)}),
         {1, 2, 3, 4, 5, 6, 8}, {}},
        {"bad type", join({note, record(0), record(7), record(9), record(2)}), {1, 2},
         {"1 type 0", "2 type 7", "3 type 9"}},
        {"bad channel and key", join({record(1, 16), record(2, 0, 128), record(5, 15, 127, 7), note}), {5, 1},
         {"0 channel 16", "1 key 128"}},
        {"bad expression index", join({record(5, 0, 60, 8), note}), {1}, {"0 expression index 8"}},
    };
    TableReferences references;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rejections.clear();
        // A new list for each row, so the types read back belong to this row alone.
        PlaybackEventList list;
        decodePlaybackEvents(row.bytes.data(), row.bytes.size(), references, list, collect);
        std::vector<unsigned> types;
        for (const PlaybackRecord& r : list) {
            types.push_back(r.bytes[8]);
        }
        // Also checks the order, since kept records must stay in the order of the input.
        EXPECT_EQ(types, row.types);
        EXPECT_EQ(rejections, row.rejected);
    }

    // Ids of audio notes become references; unknown ids give 0.
    PlaybackEventList list;
    // The second note has ids the table does not know. It is kept all the same, with both
    // references 0.
    const Bytes bytes = join({audioNote(7, 9), audioNote(8, 10)});
    decodePlaybackEvents(bytes.data(), bytes.size(), references, list, collect);
    // Stops here on a wrong size, as the lines below index both entries.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(at64(list[0], 34), 0x1122334455667788u);
    EXPECT_EQ(at64(list[0], 42), 0xABCDu);
    EXPECT_EQ(at64(list[1], 34), 0u);
    EXPECT_EQ(at64(list[1], 42), 0u);
}

// The document above a note clip's content resolves onset timelines in its
// document state, then its preview document state; with no document above,
// every reference is 0. A value equal to the stored one is decoded and sent
// again.
TEST(Timelines, PlaybackReferencesComeFromTheDocumentAbove)
{
    uint32_t id = 1;
    SmartPtr<TamsoDocument> document(static_cast<TamsoDocument*>(makeObject(test::schemaClass("tamso_document"), id).get()));
    attachTarget(document.get(), "engine_audio_file_manager", makeObject(test::schemaClass("engine_audio_file_manager"), id).get());
    SmartPtr<ModelObject> onset;
    // Both states get an onset timeline of their own, with lookup id 4 in the document state and 9
    // in the preview state. A lookup of 9 therefore has to go past the first state.
    for (const char* member : {"document_state", "preview_document_state"}) {
        auto state = makeObject(test::schemaClass("document_state"), id);
        auto shared = makeObject(test::schemaClass("shared_onset_timelines"), id);
        auto timeline = makeObject(test::schemaClass("onset_event_timeline"), id);
        static_cast<OnsetEventTimeline*>(timeline.get())->setEngineLookupId(std::string(member) == "document_state" ? 4 : 9);
        appendItem(shared.get(), "timelines", timeline.get());
        attachTarget(state.get(), "shared_onset_timelines", shared.get());
        attachTarget(document.get(), member, state.get());
        // Overwritten on each pass, so it ends up holding the preview state's timeline, the one
        // with id 9.
        onset = timeline;
    }
    // Just this timeline gets a node. The one with id 4 stays without, to show that being found is
    // not enough.
    EngineObjectNode* onsetNode = static_cast<EngineObject*>(onset.get())->createNode<EngineObjectNode>();
    DocumentPlaybackReferences references(document.get());
    // The reference is the node's address as a number.
    EXPECT_EQ(references.onsetTimelineNode(9), reinterpret_cast<uintptr_t>(onsetNode));
    EXPECT_EQ(references.onsetTimelineNode(4), 0u);  // found in the document state, without a node
    EXPECT_EQ(references.onsetTimelineNode(5), 0u);
    // The document has a file manager, but no file 7 was added to it, so the handle is 0.
    EXPECT_EQ(references.audioFileHandle(7), 0u);
    EXPECT_EQ(DocumentPlaybackReferences(nullptr).onsetTimelineNode(9), 0u);

    SmartPtr<ModelObject> content = test::makeClipContent(test::schemaClass("instrument_note_clip_content_timeline"), id);
    auto* notes = static_cast<NoteClipContentTimeline*>(content.get());
    const Bytes bytes = audioNote(7, 9);
    // There is no node yet, so this just stores the bytes for the build below.
    notes->setEnginePlaybackEvents(bytes);
    // Decodes the stored bytes into a new list that belongs to the caller. The content is under no
    // document, so the note is kept and its onset reference is 0, although id 9 exists in the
    // document above.
    PlaybackEventList* orphan = notes->buildPlaybackEvents();
    ASSERT_EQ(orphan->size(), 1u);
    EXPECT_EQ(at64((*orphan)[0], 42), 0u);
    delete orphan;

    test::RecordingNodeManager manager;
    std::vector<std::size_t> sizes;
    // Called for a message when it is queued. The list was handed over with the message and no
    // node will take it here, so this deletes it after noting its size.
    manager.inspect = [&](uint32_t messageId, const engine::Arguments& arguments) {
        auto* list = static_cast<PlaybackEventList*>(arguments.getPointer(0));
        sizes.push_back(list->size());
        delete list;
    };
    EngineObjectNode* contentNode = nullptr;
    {
        test::ActiveNodeManager active(manager);
        // Made while the manager is active. Creating it queues no playback message, so the two
        // records expected below both come from the setters.
        contentNode = notes->createNode<EngineObjectNode>();
        notes->setEnginePlaybackEvents(bytes);
        // The same bytes once more: a new list is decoded and sent, with no check for a changed
        // value.
        notes->setEnginePlaybackEvents(bytes);
        // Detaches the node while the manager is still active. The test then owns it and deletes
        // it after the block.
        notes->takeNode();
    }
    // One event in each of the two lists.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(compared(manager), (std::vector<Record>{message(content->getObjectId(), 2, {handedOver()}),
                                                     message(content->getObjectId(), 2, {handedOver()})}));
    delete contentNode;
    // The object must give up its node first, or it would still name the node deleted on the next
    // line.
    static_cast<EngineObject*>(onset.get())->takeNode();
    delete onsetNode;
}

} // namespace
} // namespace tmo::core
