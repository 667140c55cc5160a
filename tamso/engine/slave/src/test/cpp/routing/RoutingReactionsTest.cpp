// What a change of a routing member from the user interface queues for the
// nodes: the reactions the schema data gives the generated bases, through
// the engine's node seam, recorded by a recording node manager. Objects get
// a plain test node where the routing nodes are not built.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "tmo/core/ArpeggiatorMode.h"
#include "tmo/routing/AudioInRoutingComponent.h"
#include "tmo/routing/AudioSidechainRoutingComponent.h"
#include "tmo/routing/ControlScriptNoteSource.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/routing/MonitoringRouter.h"
#include "tmo/routing/NoteLatchComponent.h"
#include "tmo/core/NoteLatchMode.h"
#include "tmo/routing/NoteSidechainRoutingComponent.h"
#include "tmo/routing/NoteSourceArpeggiatorComponent.h"
#include "tmo/routing/PluginAudioSidechainRoutingComponent.h"
#include "tmo/routing/SelectableAudioSource.h"
#include "tmo/routing/SelectableNoteSource.h"
#include "tmo/routing/SendAudioSource.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/core/TrackPostFaderAudioSource.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/NamedObjects.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using Lines = std::vector<std::string>;

using Objects = test::NamedObjects;

// One row of the test table. The step acts on fresh objects, and afterwards both the recorded
// queue and the step's own notes are compared with the lists here, so a row also fails on a record
// or note it does not list.
struct Case {
    const char* what;
    // Makes the objects, then changes them with the manager current (unless
    // `withoutManager`); `note` collects what the step saw.
    std::function<void(Objects&, test::RecordingNodeManager&, Lines& note)> step;
    // In queue order. A message line holds the name of the node's object, the message id, then the
    // arguments as type tag and value: in the rows below 1 marks an integer, 3 a flag, 5 a double
    // and 8 a node. So "message destination 0 1:0 8:first" is id 0 with index 0 and the node of
    // `first`.
    Lines expected;
    // Left empty, it demands that the step notes nothing, because the comparison is made for these
    // rows too.
    Lines notes = {};
    // Last, with a default, so that a row needs to spell it out only when the step must run with
    // no manager current.
    bool withoutManager = false;
};

TEST(RoutingReactionsTest, ChangesQueueTheRecordsTheirMembersName)
{
    // Called for its effect, as the result is dropped, and before any row makes an object.
    test::engineModel();
    const std::vector<Case> cases = {
        {"sources: insert at 0 twice, the source's node made",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             // The flag given to `add` says whether the object starts with a node. The destination
             // needs one to be told anything; the sources start without, yet the expected records
             // name them, which shows that the insert made their nodes.
             auto* destination = o.add<TrackAudioDestination>("destination", true);
             auto* first = o.add<TrackPostFaderAudioSource>("first", false);
             auto* second = o.add<TrackPostFaderAudioSource>("second", false);
             destination->insertIntoSources(first, 0);
             // Index 0 again, so `second` goes in front of `first`. Both records carry 1:0, the
             // index at the time of the call, and not a position corrected later.
             destination->insertIntoSources(second, 0);
             EXPECT_EQ(destination->getSourcesAt(0), second);
         },
         {"message destination 0 1:0 8:first", "message destination 0 1:0 8:second"}},
        {"sources: remove the last, after the erase; its node as it is",
         [](Objects& o, test::RecordingNodeManager& manager, Lines& note) {
             auto* destination = o.add<TrackAudioDestination>("destination", true);
             auto* a = o.add<TrackPostFaderAudioSource>("a", true);
             auto* b = o.add<TrackPostFaderAudioSource>("b", false);
             destination->insertIntoSources(a, 0);
             destination->insertIntoSources(b, 1);
             // Set only after both inserts, so that it notes the removal alone. It reads the list
             // while the message is being queued: a count of 1 proves that the erase came first,
             // where 2 would mean the node was told before the list changed.
             manager.inspect = [&note, destination](uint32_t id, const engine::Arguments&) {
                 note.push_back("message " + std::to_string(id) + " with " +
                                std::to_string(destination->getSourcesCount()) + " sources");
             };
             destination->removeFromSources(b, 1, false);
         },
         {"message destination 0 1:0 8:a", "message destination 0 1:1 8:b", "message destination 1 1:1 8:b"},
         {"message 1 with 1 sources"}},
        {"sources: clearing an empty list still tells the node",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             // Clearing has its own id, 2, and no arguments. It is queued without looking at the
             // list's length, but an object without a node queues nothing.
             o.add<TrackAudioDestination>("destination", true)->clearSources();
             o.add<TrackAudioDestination>("nodeless", false)->clearSources();
         },
         {"message destination 2"}},
        {"sources: nothing without a node manager, and no node made",
         [](Objects& o, test::RecordingNodeManager&, Lines& note) {
             auto* destination = o.add<TrackAudioDestination>("destination", true);
             auto* source = o.add<TrackPostFaderAudioSource>("source", false);
             // The same kind of insert that makes the source's node in the first row. With no
             // manager current it must leave the source without one, which the note checks.
             destination->insertIntoSources(source, 0);
             destination->clearSources();
             note.push_back(source->getNode() == nullptr ? "no node" : "node made");
         },
         {}, {"no node"}, true},
        {"engine_source: the held source again, then a nodeless one (no node made)",
         [](Objects& o, test::RecordingNodeManager&, Lines& note) {
             auto* selector = o.add<SourceSelector>("selector", true);
             auto* held = o.add<TrackPostFaderAudioSource>("held", true);
             auto* nodeless = o.add<TrackPostFaderAudioSource>("nodeless", false);
             selector->setEngineSource(held);
             // No comparison with the held value: the same source is sent a second time.
             selector->setEngineSource(held);
             // Unlike a list insert, this setter makes no node for its value. A source without one
             // goes out as 8:null, just like the null pointer in the next call.
             selector->setEngineSource(nodeless);
             selector->setEngineSource(nullptr);
             note.push_back(nodeless->getNode() == nullptr ? "no node" : "node made");
         },
         {"message selector 0 8:held", "message selector 0 8:held", "message selector 0 8:null",
          "message selector 0 8:null"},
         {"no node"}},
        {"source selector: delays on every call",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* selector = o.add<SourceSelector>("selector", true);
             // Zero on a fresh object is still queued. The two setters differ in id and in type: 1
             // with an integer, 2 with a flag.
             selector->setCompensationDelay(0);
             selector->setShouldCompensateDelay(true);
         },
         {"message selector 1 1:0", "message selector 2 3:1"}},
        {"solo_as_cue twice, mono_preview",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* router = o.add<MonitoringRouter>("router", true);
             router->setSoloAsCue(true);
             router->setSoloAsCue(true);
             // The ids do not follow the order of the calls: this member uses 0, `setSoloAsCue`
             // uses 1.
             router->setMonoPreview(false);
         },
         {"message router 1 3:1", "message router 1 3:1", "message router 0 3:0"}},
        {"unchanged cue flag",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             o.add<EngineHardwareAudioDestination>("output", true)->setShouldBeUsedForCueAndPreview(false);
         },
         {"message output 3 3:0"}},
        {"unchanged recording delays, audio and note; midi channel",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             o.add<SelectableAudioSource>("audio", true)->setAbsoluteDelayForRecordingCompensation(0);
             auto* notes = o.add<SelectableNoteSource>("notes", true);
             // The same member name has a different id in each class: 0 on the audio source, but 1
             // here, where 0 belongs to the MIDI channel. The channel's -1 is passed on unaltered.
             notes->setAbsoluteDelayForRecordingCompensation(0);
             notes->setMidiChannel(-1);
         },
         {"message audio 0 1:0", "message notes 1 1:0", "message notes 0 1:-1"}},
        {"has_source per concrete class",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             // These classes all use id 0 with a flag, so the name at the front of the record is
             // what tells the lines apart.
             o.add<AudioInRoutingComponent>("audio_in", true)->setHasSource(true);
             o.add<NoteSidechainRoutingComponent>("note_sidechain", true)->setHasSource(false);
             o.add<AudioSidechainRoutingComponent>("audio_sidechain", true)->setHasSource(true);
             o.add<PluginAudioSidechainRoutingComponent>("plugin_sidechain", true)->setHasSource(true);
         },
         {"message audio_in 0 3:1", "message note_sidechain 0 3:0", "message audio_sidechain 0 3:1",
          "message plugin_sidechain 0 3:1"}},
        {"include_in_all_inputs, switched off twice",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* source = o.add<ControlScriptNoteSource>("script", true);
             source->setIncludeInAllInputs(false);
             source->setIncludeInAllInputs(false);
         },
         {"message script 0 3:0", "message script 0 3:0"}},
        {"latch: mode by number, notes_on nothing, release",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* latch = o.add<NoteLatchComponent>("latch", true);
             latch->setMode(NoteLatchMode::velocity);
             // Changes the object only; the expected list goes straight from id 1 to id 3. The
             // mode before it travels as the enum's number, 2 for `velocity`.
             latch->setNotesOn(3);
             latch->setVelocityThreshold(64);
             latch->requestReleaseNotes();
             // A request has no value to store, so without a node it leaves no trace at all.
             o.add<NoteLatchComponent>("nodeless", false)->requestReleaseNotes();
         },
         {"message latch 1 1:2", "message latch 3 1:64", "message latch 4"}},
        {"arpeggiator: mode by number, a double, release",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* arpeggiator = o.add<NoteSourceArpeggiatorComponent>("arp", true);
             arpeggiator->setMode(ArpeggiatorMode::up_down);
             // The double keeps its own type and is printed with six decimals, 0.125000. The
             // release that follows is id 0 here, while the latch above uses 4 for its own.
             arpeggiator->setRate(0.125);
             arpeggiator->requestReleaseNotes();
         },
         {"message arp 7 1:3", "message arp 4 5:0.125000", "message arp 0"}},
        {"mute list: insert (node made), remove, clear, clear when empty",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* send = o.add<SendAudioSource>("send", true);
             auto* mixer = o.add<TrackMixerModule>("mixer", false);
             // This list is recorded as add, remove and clear with both objects named, not as a
             // message with an id. The mixer gets its node here and keeps it, so the removal can
             // name it.
             send->insertIntoTrackMixersToMuteFrom(mixer, 0);
             send->removeFromTrackMixersToMuteFrom(mixer, 0, false);
             send->insertIntoTrackMixersToMuteFrom(mixer, 0);
             send->clearTrackMixersToMuteFrom();
             // The list is already empty, yet a second clear is queued.
             send->clearTrackMixersToMuteFrom();
         },
         {"add send 0 mixer 0", "remove send 0 mixer 0", "add send 0 mixer 0", "clear send 0", "clear send 0"}},
        {"mute list: nothing without the send's node, and a nodeless mixer is not removed",
         [](Objects& o, test::RecordingNodeManager&, Lines& note) {
             auto* send = o.add<SendAudioSource>("send", false);
             auto* mixer = o.add<TrackMixerModule>("mixer", false);
             // With no node on the send, nothing is queued and the mixer is not given a node
             // either.
             send->insertIntoTrackMixersToMuteFrom(mixer, 0);
             // Giving the send its node now does not replay the earlier insert, so the record
             // stays empty.
             send->createNode<EngineObjectNode>();
             // The send could now be told, but the mixer still has no node to name, so no removal
             // is queued. The list itself does shrink, as the count of 0 shows.
             send->removeFromTrackMixersToMuteFrom(mixer, 0, false);
             note.push_back(std::to_string(send->getTrackMixersToMuteFromCount()));
         },
         {}, {"0"}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as the checks below are shared by the whole table.
        SCOPED_TRACE(c.what);
        // The objects go after the manager, so that their release queues nothing.
        Objects objects;
        // Declared before the manager, so it outlives the `inspect` callback, which may hold a
        // reference to it.
        Lines note;
        test::RecordingNodeManager manager;
        if (c.withoutManager) {
            c.step(objects, manager, note);
        } else {
            // Current only within this block, so the comparisons below run after the step's
            // changes are over.
            test::ActiveNodeManager active(manager);
            c.step(objects, manager, note);
        }
        // Needs the objects alive, since it turns the recorded nodes into the names they were
        // added under.
        EXPECT_EQ(objects.describe(manager.records), c.expected);
        EXPECT_EQ(note, c.notes);
    }
}

} // namespace
} // namespace tmo::core
