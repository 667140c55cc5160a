// What changes to tracks, mixers, sends, launcher slots, lanes, the preview
// player and the MIDI parameter container queue for their nodes: one table
// of changes and the records they leave with a recording node manager.
// Objects carry plain test nodes, so only what the model side queues is seen.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "tmo/timeline/ArrangementAutomationTimeline.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/timeline/InstrumentNoteClipEvent.h"
#include "tmo/core/LaunchClipFromBeatTimeQueuedMatrixAction.h"
#include "tmo/core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "tmo/core/LaunchLastClipQueuedMatrixAction.h"
#include "tmo/core/LaunchMode.h"
#include "tmo/core/LaunchQuantization.h"
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/matrix/MatrixTrackSlots.h"
#include "tmo/control/MidiParameterAtom.h"
#include "tmo/core/MidiParameterContainer.h"
#include "tmo/core/MonitorMode.h"
#include "tmo/track/PermanentAutomationLane.h"
#include "tmo/device/PreviewNotePlayer.h"
#include "tmo/core/RecordIntoSlotQueuedMatrixAction.h"
#include "tmo/device/SendModule.h"
#include "tmo/core/StopTrackQueuedMatrixAction.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackMixerModule.h"
#include "timeline/TimelineFixtures.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/WithNodeClass.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ClassDefinition;
using modrix::core::ModelObject;

using test::WithNode;
using test::WithNodeClass;
using test::madeNodes;

// One class definition per model type the table uses. All fields have the same pointer type and
// classes() fills them by position, so the order here must match the initialiser list there; two
// swapped entries would still compile.
struct Classes {
    ClassDefinition* track;
    ClassDefinition* mixer;
    ClassDefinition* send;
    ClassDefinition* slots;
    ClassDefinition* slot;
    ClassDefinition* clip;
    ClassDefinition* lane;
    ClassDefinition* timeline;
    ClassDefinition* atom;
    ClassDefinition* player;
    ClassDefinition* container;
    ClassDefinition* parameter;
};

// The definitions are made once, on the first call, and kept in a function-local static, so later
// calls get the same classes and the module is added a single time.
const Classes& classes()
{
    static const Classes made = [] {
        test::engineModel();
        TamsoCoreModule& core = *TamsoCoreModule::instance;
        // Each definition pairs a model type with its class type and takes a name, a number and
        // the core class as arguments. Names and numbers are distinct, the numbers running from
        // 990201 to 990212.
        Classes c{
            new WithNodeClass<Track, TrackClass>("test_track", 990201, core.trackClass.get()),
            new WithNodeClass<TrackMixerModule, TrackMixerModuleClass>("test_track_mixer_module", 990202,
                                                                       core.trackMixerModuleClass.get()),
            new WithNodeClass<SendModule, SendModuleClass>("test_send_module", 990203, core.sendModuleClass.get()),
            new WithNodeClass<MatrixTrackSlots, MatrixTrackSlotsClass>("test_matrix_track_slots", 990204,
                                                                       core.matrixTrackSlotsClass.get()),
            new WithNodeClass<MatrixSlot, MatrixSlotClass>("test_matrix_slot", 990205, core.matrixSlotClass.get()),
            new WithNodeClass<InstrumentNoteClipEvent, InstrumentNoteClipEventClass>(
                "test_instrument_note_clip_event", 990206, core.instrumentNoteClipEventClass.get()),
            new WithNodeClass<PermanentAutomationLane, PermanentAutomationLaneClass>(
                "test_permanent_automation_lane", 990207, core.permanentAutomationLaneClass.get()),
            new WithNodeClass<ArrangementAutomationTimeline, ArrangementAutomationTimelineClass>(
                "test_arrangement_automation_timeline", 990208, core.arrangementAutomationTimelineClass.get()),
            new WithNodeClass<DecimalValueAtom, DecimalValueAtomClass>("test_lane_decimal_value_atom", 990209,
                                                                       core.decimalValueAtomClass.get()),
            new WithNodeClass<PreviewNotePlayer, PreviewNotePlayerClass>("test_preview_note_player", 990210,
                                                                         core.previewNotePlayerClass.get()),
            new WithNodeClass<MidiParameterContainer, MidiParameterContainerClass>(
                "test_midi_parameter_container", 990211, core.midiParameterContainerClass.get()),
            new WithNodeClass<MidiParameterAtom, MidiParameterAtomClass>("test_track_midi_parameter_atom", 990212,
                                                                         core.midiParameterAtomClass.get()),
        };
        std::vector<modrix::core::ObjectClassDefinition*> all = {
            static_cast<modrix::core::ObjectClassDefinition*>(c.track),
            static_cast<modrix::core::ObjectClassDefinition*>(c.mixer),
            static_cast<modrix::core::ObjectClassDefinition*>(c.send),
            static_cast<modrix::core::ObjectClassDefinition*>(c.slots),
            static_cast<modrix::core::ObjectClassDefinition*>(c.slot),
            static_cast<modrix::core::ObjectClassDefinition*>(c.clip),
            static_cast<modrix::core::ObjectClassDefinition*>(c.lane),
            static_cast<modrix::core::ObjectClassDefinition*>(c.timeline),
            static_cast<modrix::core::ObjectClassDefinition*>(c.atom),
            static_cast<modrix::core::ObjectClassDefinition*>(c.player),
            static_cast<modrix::core::ObjectClassDefinition*>(c.container),
            static_cast<modrix::core::ObjectClassDefinition*>(c.parameter),
        };
        SmartPtr<modrix::core::ModuleDefinition> module(new modrix::core::ModuleDefinition(String("track_test")));
        for (modrix::core::ObjectClassDefinition* d : all) {
            module->addClass(d);
        }
        test::addTestModule(*module);
        module->addRequiredModule(TamsoCoreModule::instance);
        // A second pass: linking starts when all classes are in the module and the core module is
        // a requirement of it. For each class the superclass is linked before the properties are
        // defined.
        for (modrix::core::ObjectClassDefinition* d : all) {
            d->linkSuperclass();
            d->defineProperties();
        }
        return c;
    }();
    return made;
}

// Makes an object of the given class ready for use: relationships first, then default values, then
// an id. It does not create a node; a row that wants one calls createNode itself. The cast to T is
// unchecked, so T has to fit the class, as in make<Track>(c.track).
template <class T>
SmartPtr<T> make(ClassDefinition* c)
{
    // A static in a function template exists once per T, so ids are counted per type, from 100 up,
    // and run on from row to row. Expected lines therefore take ids from the objects with id() and
    // do not spell out numbers.
    static uint32_t nextId = 100;
    SmartPtr<ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(nextId++);
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

// A record as the table writes it: "message 22 (1:64 1:256)", "add 0 @1 #105",
// "remove 0 @0 #105", "clear 1"; node arguments as "#object id" or "null".
std::string describe(const test::NodeRecord& r)
{
    std::ostringstream out;
    // A record without a child object prints none, while a null node argument further down prints
    // null.
    auto object = [](EngineObject* o) { return o ? "#" + std::to_string(o->getObjectId()) : std::string("none"); };
    switch (r.type) {
    case test::NodeRecord::message:
        out << "message " << r.kindOrMessageId << " (";
        for (std::size_t i = 0; i < r.arguments.size(); ++i) {
            const test::RecordedArgument& a = r.arguments[i];
            out << (i ? " " : "") << a.tag << ":";
            // The tag decides which field of the argument holds its value: number for 4 and 5,
            // pointer for 8, integer for the rest. A flag thus prints as 3:1 or 3:0.
            if (a.tag == 4 || a.tag == 5) {
                out << a.number;
            } else if (a.tag == 8) {
                // A node argument is printed by the id of the object it belongs to, not by
                // address. Expected lines can therefore be written before the change has made the
                // node.
                out << (a.pointer ? object(static_cast<const EngineObjectNode*>(a.pointer)->getEngineObject())
                                  : std::string("null"));
            } else {
                out << a.integer;
            }
        }
        out << ")";
        break;
    case test::NodeRecord::addChild:
        out << "add " << r.kindOrMessageId << " @" << r.index << " " << object(r.childObject);
        break;
    case test::NodeRecord::removeChild:
        out << "remove " << r.kindOrMessageId << " @" << r.index << " " << object(r.childObject);
        break;
    case test::NodeRecord::clearChildren:
        out << "clear " << r.kindOrMessageId;
        break;
    // The test filters out freeArguments records before calling this, so they do not reach the
    // comparison.
    default:
        out << "free";
        break;
    }
    return out.str();
}

std::string id(ModelObject* o)
{
    return "#" + std::to_string(o->getObjectId());
}

using Lines = std::vector<std::string>;
// A row's change: runs the changes and answers what it observed besides the
// records (nodes made), appended to the records it queued.
using Change = std::function<Lines()>;

// Reports how many nodes were made for the object, in the form "nodes #101 1". A row uses it to
// show that an insertion made a node, or that an existing one was kept and not made again.
template <class T>
std::string nodes(T* object)
{
    return "nodes " + id(object) + " " + std::to_string(madeNodes(object));
}

// One row: a set-up that makes the objects (and the nodes the row wants),
// returns the expected lines and leaves the change to run.
struct Row {
    const char* name;
    // Runs the set-up and returns the expected lines, but only stores the change. The test clears
    // the records between the two, so whatever the set-up queues is not compared.
    std::function<Lines(Change& change)> run;
};

// Builds the table. The row functions run after this has returned, so they capture by value;
// trackWithNode captures a reference, but it refers to the static in classes() and stays valid.
std::vector<Row> rows()
{
    const Classes& c = classes();
    // The node is what lets the setters queue: the row with a nodeless track expects no records
    // from the same kind of calls.
    auto trackWithNode = [&c] {
        auto track = make<Track>(c.track);
        track->createNode<EngineObjectNode>();
        return track;
    };
    return {
        {"arm true twice: one forward of the change", [=](Change& change) {
             auto t = trackWithNode();
             change = [t] {
                 // The second call finds arm already true and queues nothing, hence one expected
                 // line. Booleans are recorded under tag 3, so true reads 3:1.
                 t->setArm(true);
                 t->setArm(true);
                 return Lines{};
             };
             return Lines{"message 1073742066 (3:1)"};
         }},
        {"monitor mode on: its number widened, once", [=](Change& change) {
             auto t = trackWithNode();
             change = [t] {
                 // Three calls, two messages: the repeated mode is dropped. The mode is recorded
                 // under tag 2, unlike the integers under tag 1 in the rows below, and the flag of
                 // the third call is a message of its own.
                 t->setMonitorMode(MonitorMode::on);
                 t->setMonitorMode(MonitorMode::on);
                 t->setCanMonitorSelectedSource(true);
                 return Lines{};
             };
             return Lines{"message 1073744551 (2:2)", "message 1073746460 (3:1)"};
         }},
        {"track settings: every call, unchanged ones too", [=](Change& change) {
             auto t = trackWithNode();
             change = [t] {
                 // The expected lines follow the order of the calls, one message for each. The
                 // downward range keeps its sign and reads 1:-3.
                 t->setConvertPitchBendToPitchExpressions(true);
                 t->setTrackType(TrackType::audio);
                 t->setPitchBendRangeUp(12);
                 t->setPitchBendRangeDown(-3);
                 t->setNoteOutputCompensationDelay(7);
                 return Lines{};
             };
             return Lines{"message 14 (3:1)", "message 10 (1:1)", "message 15 (1:12)", "message 16 (1:-3)",
                          "message 23 (1:7)"};
         }},
        {"both delays travel together, input first", [=](Change& change) {
             auto t = trackWithNode();
             // Set before the change, so its own record is cleared, but the value stays in the
             // track. That is why the first message reads 64 and 256 although only the sequencer
             // delay has just been set; the second then reads 32 and 256.
             t->setDelayAtInputRelativeToSequencer(64);
             change = [t] {
                 t->setTrackSequencerDelay(256);
                 t->setDelayAtInputRelativeToSequencer(32);
                 return Lines{};
             };
             return Lines{"message 22 (1:64 1:256)", "message 22 (1:32 1:256)"};
         }},
        {"the track's channel members", [=](Change& change) {
             auto t = trackWithNode();
             change = [t] {
                 t->setActive(false);
                 t->setFilterNoteChannel(3);
                 t->setOverrideNoteChannel(-1);
                 t->setCompensationLatencyInSamples(128);
                 return Lines{};
             };
             return Lines{"message 20 (3:0)", "message 17 (1:3)", "message 18 (1:-1)", "message 21 (1:128)"};
         }},
        {"lanes inserted at 0, 1, 0 get made nodes; a removal goes first", [=](Change& change) {
             auto t = trackWithNode();
             auto a = make<PermanentAutomationLane>(c.lane);
             auto b = make<PermanentAutomationLane>(c.lane);
             auto l = make<PermanentAutomationLane>(c.lane);
             change = [t, a, b, l] {
                 // The list goes from a to a, b and then l, a, b, so lane a sits at index 1 when
                 // it is removed, and l and b remain. The index given to the removal is the
                 // position at that moment, not the one used on insertion.
                 t->insertIntoAutomationLanes(a.get(), 0);
                 t->insertIntoAutomationLanes(b.get(), 1);
                 t->insertIntoAutomationLanes(l.get(), 0);
                 t->removeFromAutomationLanes(a.get(), 1, true);
                 return Lines{nodes(a.get()), nodes(b.get()), nodes(l.get()),
                              "lanes " + std::to_string(t->getAutomationLanesCount())};
             };
             return Lines{"add 0 @0 " + id(a.get()), "add 0 @1 " + id(b.get()), "add 0 @0 " + id(l.get()),
                          "remove 0 @1 " + id(a.get()), "nodes " + id(a.get()) + " 1",
                          "nodes " + id(b.get()) + " 1", "nodes " + id(l.get()) + " 1", "lanes 2"};
         }},
        {"a track without a node: lists change, nothing queued or made", [=](Change& change) {
             auto t = make<Track>(c.track);
             auto a = make<PermanentAutomationLane>(c.lane);
             change = [t, a] {
                 t->insertIntoAutomationLanes(a.get(), 0);
                 t->setTrackType(TrackType::hybrid);
                 return Lines{nodes(a.get())};
             };
             return Lines{"nodes " + id(a.get()) + " 0"};
         }},
        {"prerequisites: a nodeless track gets its node; a clear is one edit", [=](Change& change) {
             auto t = trackWithNode();
             auto p = make<Track>(c.track);
             auto q = trackWithNode();
             change = [t, p, q] {
                 // p has its node made by this insertion, while q brings one from the set-up; both
                 // end at a count of 1, which shows that q did not get a second. Clearing two
                 // tracks gives the single line "clear 1", where the 1 names the list and is not a
                 // count.
                 t->insertIntoPrerequisiteTracks(p.get(), 0);
                 t->insertIntoPrerequisiteTracks(q.get(), 1);
                 t->clearPrerequisiteTracks();
                 return Lines{nodes(p.get()), nodes(q.get())};
             };
             return Lines{"add 1 @0 " + id(p.get()), "add 1 @1 " + id(q.get()), "clear 1",
                          "nodes " + id(p.get()) + " 1", "nodes " + id(q.get()) + " 1"};
         }},
        {"mixer settings and sends; a moved send keeps its node; clearing sends clears the children first",
         [=](Change& change) {
             auto m = make<TrackMixerModule>(c.mixer);
             m->createNode<EngineObjectNode>();
             auto fresh = make<SendModule>(c.send);
             auto moved = make<SendModule>(c.send);
             moved->createNode<EngineObjectNode>();
             change = [m, fresh, moved] {
                 m->setSolo(false);
                 m->setMutedBySoloInPlace(true);
                 m->setOutputAlignmentCompensationDelay(5);
                 m->insertIntoSends(fresh.get(), 0);
                 m->insertIntoSends(moved.get(), 1);
                 // fresh leaves from index 0, and one send is still in the list when clearSends
                 // runs. That gives one clear record, not a removal per send, in contrast to the
                 // slots row.
                 m->removeFromSends(fresh.get(), 0, true);
                 m->clearSends();
                 return Lines{nodes(fresh.get()), nodes(moved.get())};
             };
             return Lines{"message 1 (3:0)", "message 2 (3:1)", "message 0 (1:5)", "add 0 @0 " + id(fresh.get()),
                          "add 0 @1 " + id(moved.get()), "remove 0 @0 " + id(fresh.get()), "clear 0",
                          "nodes " + id(fresh.get()) + " 1", "nodes " + id(moved.get()) + " 1"};
         }},
        {"send settings: every call", [=](Change& change) {
             auto s = make<SendModule>(c.send);
             s->createNode<EngineObjectNode>();
             change = [s] {
                 s->setPreFaderResult(true);
                 s->setOutputAlignmentCompensationDelay(9);
                 s->setIsActive(false);
                 s->setIsMutedBySolo(false);
                 s->setIsDelayed(true);
                 return Lines{};
             };
             return Lines{"message 0 (3:1)", "message 1 (1:9)", "message 2 (3:0)", "message 3 (3:0)",
                          "message 4 (3:1)"};
         }},
        {"slots: insert at 0 of three, remove; clearing removes each, last first", [=](Change& change) {
             auto slots = make<MatrixTrackSlots>(c.slots);
             slots->createNode<EngineObjectNode>();
             std::vector<SmartPtr<MatrixSlot>> s;
             for (int i = 0; i < 4; ++i) {
                 s.push_back(make<MatrixSlot>(c.slot));
             }
             for (int i = 0; i < 3; ++i) {
                 slots->insertIntoSlots(s[i].get(), i);
             }
             change = [slots, s] {
                 // The set-up left slots 0, 1, 2, so the order becomes 3, 0, 1, 2; slot 1 is then
                 // removed at index 2 and 3, 0, 2 are left. Clearing takes them from the back at
                 // indices 2, 1 and 0, which keeps the remaining indices valid.
                 slots->insertIntoSlots(s[3].get(), 0);
                 slots->removeFromSlots(s[1].get(), 2, true);
                 slots->clearSlots();
                 return Lines{"slots " + std::to_string(slots->getSlotsCount())};
             };
             return Lines{"add 0 @0 " + id(s[3].get()), "remove 0 @2 " + id(s[1].get()),
                          "remove 0 @2 " + id(s[2].get()), "remove 0 @1 " + id(s[0].get()),
                          "remove 0 @0 " + id(s[3].get()), "slots 0"};
         }},
        {"a slot's clip: made node, the same again, emptied, moved out", [=](Change& change) {
             auto slot = make<MatrixSlot>(c.slot);
             slot->createNode<EngineObjectNode>();
             auto clip = make<InstrumentNoteClipEvent>(c.clip);
             change = [slot, clip] {
                 slot->setClip(clip.get());
                 // Setting the same clip again is queued again, unlike a repeated arm or monitor
                 // mode on a track.
                 slot->setClip(clip.get());
                 slot->setClip(nullptr);
                 slot->setClip(clip.get());
                 // Moving the clip out does not go through setClip but through the relationship
                 // definition, looked up by its member name. The slot's node has to hear of it in
                 // the same way, as message 0 with null. The cast expects "clip" to be a movable
                 // one-to-one relationship.
                 static_cast<modrix::core::MovableOneToOneRelationshipDefinition*>(
                     slot->getClassDefinition()->getMember(String("clip")))
                     ->releaseForMove(slot.get());
                 return Lines{nodes(clip.get()), slot->getClip() ? "held" : "empty"};
             };
             // The same line is expected three times, once per setClip with the clip; the count of
             // 1 shows that one node served them all.
             const std::string made = "message 0 (8:" + id(clip.get()) + ")";
             return Lines{made, made, "message 0 (8:null)", made, "message 0 (8:null)",
                          "nodes " + id(clip.get()) + " 1", "empty"};
         }},
        {"a lane's timeline (made) and value atom (as it is)", [=](Change& change) {
             auto lane = make<PermanentAutomationLane>(c.lane);
             lane->createNode<EngineObjectNode>();
             auto timeline = make<ArrangementAutomationTimeline>(c.timeline);
             auto atom = make<DecimalValueAtom>(c.atom);
             change = [lane, timeline, atom] {
                 // This call has no line in the expected list: the records begin with the
                 // timeline.
                 lane->setIsEnabled(false);
                 lane->setArrangementTrackAutomationTimeline(timeline.get());
                 lane->setArrangementTrackAutomationTimeline(nullptr);
                 // The atom is treated differently from the timeline: its missing node goes out as
                 // null. After createNode the same call carries the atom's id, so the atom's node
                 // has to exist before the atom is set if the lane's node is to receive it.
                 lane->setValueAtom(atom.get());  // no node yet: none is made
                 atom->createNode<EngineObjectNode>();
                 lane->setValueAtom(atom.get());
                 lane->setValueAtom(nullptr);
                 return Lines{nodes(timeline.get())};
             };
             return Lines{"message 0 (8:" + id(timeline.get()) + ")", "message 0 (8:null)", "message 1 (8:null)",
                          "message 1 (8:" + id(atom.get()) + ")", "message 1 (8:null)",
                          "nodes " + id(timeline.get()) + " 1"};
         }},
        {"preview notes and MIDI", [=](Change& change) {
             auto player = make<PreviewNotePlayer>(c.player);
             player->createNode<EngineObjectNode>();
             change = [player] {
                 // 0.5 and 0.25 are exact in binary, so they print without rounding digits and can
                 // be compared as text. 0x90 prints as decimal 144.
                 player->doStartPlayingNote(0, 60, 0.5f);
                 player->doSendMidi(0x90, 60, 100);
                 player->doUpdateNotePressure(1, 61, 0.25f);
                 return Lines{};
             };
             return Lines{"message 0 (1:0 1:60 4:0.5)", "message 2 (1:144 1:60 1:100)",
                          "message 7 (1:1 1:61 4:0.25)"};
         }},
        {"MIDI parameters: made node, removal first, clear when empty", [=](Change& change) {
             auto container = make<MidiParameterContainer>(c.container);
             container->createNode<EngineObjectNode>();
             auto parameter = make<MidiParameterAtom>(c.parameter);
             change = [container, parameter] {
                 container->insertIntoParameters(parameter.get(), 0);
                 // The removal leaves the container empty, and clearParameters still queues its
                 // clear record.
                 container->removeFromParameters(parameter.get(), 0, true);
                 container->clearParameters();
                 return Lines{nodes(parameter.get())};
             };
             return Lines{"add 0 @0 " + id(parameter.get()), "remove 0 @0 " + id(parameter.get()), "clear 0",
                          "nodes " + id(parameter.get()) + " 1"};
         }},
        {"queued launcher actions by their exact class; the arrangement only when it becomes active", [=](Change& change) {
             TamsoCoreModule& core = *TamsoCoreModule::instance;
             auto t = trackWithNode();
             auto clip = make<InstrumentNoteClipEvent>(c.clip);
             clip->createNode<EngineObjectNode>();
             // This slot gets no node, which is why the record action below is expected as message
             // 3 with null, while the actions aimed at the clip carry the clip's id.
             auto slot = make<MatrixSlot>(c.slot);
             auto launch = make<LaunchClipQuantizedQueuedMatrixAction>(core.launchClipQuantizedQueuedMatrixActionClass.get());
             test::attachTarget(launch.get(), "clip", clip.get());
             launch->setUseOptions(true);
             // These options come out in message 0 as 1:7 and 1:2 after the flag 3:1. The row sets
             // none on the last-clip action below, and its three values are expected as 0.
             launch->setLaunchQuantization(LaunchQuantization::quarter);
             launch->setLaunchMode(LaunchMode::continue_immediately);
             auto last = make<LaunchLastClipQueuedMatrixAction>(core.launchLastClipQueuedMatrixActionClass.get());
             auto fromBeat =
                 make<LaunchClipFromBeatTimeQueuedMatrixAction>(core.launchClipFromBeatTimeQueuedMatrixActionClass.get());
             test::attachTarget(fromBeat.get(), "clip", clip.get());
             auto record = make<RecordIntoSlotQueuedMatrixAction>(core.recordIntoSlotQueuedMatrixActionClass.get());
             test::attachTarget(record.get(), "slot", slot.get());
             auto stop = make<StopTrackQueuedMatrixAction>(core.stopTrackQueuedMatrixActionClass.get());
             change = [t, clip, slot, launch, last, fromBeat, record, stop] {
                 // The kind of action picks the message: 0, 1, 2, 3 and 4 in the order set here,
                 // with 8 for null.
                 t->setQueuedMatrixAction(launch.get());
                 t->setQueuedMatrixAction(last.get());
                 t->setQueuedMatrixAction(fromBeat.get());
                 t->setQueuedMatrixAction(record.get());
                 t->setQueuedMatrixAction(stop.get());
                 t->setQueuedMatrixAction(nullptr);
                 t->setIsArrangementActive(false);
                 t->setIsArrangementActive(true);
                 t->aboutToRemoveLauncherClip(clip.get());
                 return Lines{};
             };
             return Lines{"message 0 (8:" + id(clip.get()) + " 3:1 1:7 1:2)", "message 1 (3:0 1:0 1:0)",
                          "message 2 (8:" + id(clip.get()) + " 5:0 3:0)", "message 3 (8:null)", "message 4 ()",
                          "message 8 ()", "message 7 ()", "message 19 (8:" + id(clip.get()) + ")"};
         }},
    };
}

TEST(TrackReactions, ChangesQueueTheRecordsOfTheirNodes)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        Change change;  // holds the row's objects: they outlive the manager
        test::RecordingNodeManager manager;
        // Has to be in place before row.run, because the set-up already creates nodes and sets
        // values.
        test::ActiveNodeManager active(manager);
        // The expected lines are complete before the change runs, so they rest on ids and
        // constants, not on anything the change produces.
        const Lines expected = row.run(change);
        manager.records.clear();
        const Lines observed = change();
        Lines got;
        for (const test::NodeRecord& r : manager.records) {
            if (r.type != test::NodeRecord::freeArguments) {
                got.push_back(describe(r));
            }
        }
        // The observations go after the records whatever moment they describe, which is why counts
        // stand at the end of the expected lists.
        got.insert(got.end(), observed.begin(), observed.end());
        // EXPECT, not ASSERT, so that a failing row does not keep the later ones from running.
        EXPECT_EQ(got, expected);
    }
}

} // namespace
} // namespace tmo::core
