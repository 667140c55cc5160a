// What a change of a plug-in contents' or parameter atom's member queues for
// the nodes, recorded by a recording node manager: messages on every call of
// the reacting setters, the parameter list's child edits, the value the
// plug-in reports stored as its own. Objects get a plain test node.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/core/AutoSuspendMode.h"
#include "tmo/core/InportConnection.h"
#include "tmo/plugin/ClapPluginDeviceParameterAtom.h"
#include "tmo/plugin/PluginDeviceParameterAtomNode.h"
#include "tmo/recording/TrackRecorderNode.h"
#include "tmo/track/TrackNode.h"
#include "tmo/plugin/Vst2PluginDeviceParameterAtom.h"
#include "tmo/routing/EngineDeviceMidiNoteDestination.h"
#include "tmo/plugin/ClapPluginDeviceContents.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/NamedObjects.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using Lines = std::vector<std::string>;
using Objects = test::NamedObjects;

// Notes whether the atom saw its value as the plug-in's while it stored it.
class WatchedAtom : public Vst2PluginDeviceParameterAtom {
public:
    // Notes the origin before passing the value on, because the mark is readable only while the
    // value is being stored. updateValueFromPlugin() ends up in this virtual setter as well, so
    // both origins are seen here. A report of 0.75 is noted as "plugin 0.750000".
    void setGuiValue(double value) override
    {
        seen.push_back(std::string(isValueFromPlugin() ? "plugin " : "user ") + std::to_string(value));
        Vst2PluginDeviceParameterAtom::setGuiValue(value);
    }
    // Sends nothing: no client serves the test's objects.
    std::vector<std::string> seen;
};

// `step` runs while a recording manager is active. `expected` is compared with the queued records
// as text, and `notes` with what the step wrote down about state that no record shows; it may be
// left out when there is nothing to note.
struct Case {
    const char* what;
    std::function<void(Objects&, Lines& note)> step;
    Lines expected;
    Lines notes = {};
};

// A record reads as its kind, the object's name, then for a message its id and its arguments as
// type:value. The types seen here are 1 for integers, 3 for booleans, 5 for doubles and 8 for
// object references. setTransportTimeAlignmentDelay(-12) on "contents" thus gives "message
// contents 4 1:-12". Both the number and the order of the records have to match.
TEST(PluginReactionsTest, ChangesQueueTheRecordsTheirMembersName)
{
    test::engineModel();
    const std::vector<Case> cases = {
        {"the six reacting attributes post on every call, also unchanged",
         [](Objects& o, Lines&) {
             // The second argument of add() says whether the object gets a node right away. An
             // object without one can still be given its node by a setter that needs to refer to
             // it.
             auto* c = o.add<Vst2PluginDeviceContents>("contents", true);
             // The second round passes the same values again. Twelve records instead of six show
             // that these setters do not compare with the stored value first.
             for (int i = 0; i < 2; ++i) {
                 c->setSupportsMpe(true);
                 c->setTransportTimeAlignmentDelay(-12);
                 c->setForceMpe(false);
                 c->setMpePitchBendRange(96);
                 c->setVoiceStackSize(5);
                 c->setAutoSuspend(AutoSuspendMode::on);
             }
         },
         {"message contents 6 3:1", "message contents 4 1:-12", "message contents 8 3:0", "message contents 9 1:96",
          "message contents 10 1:5", "message contents 11 1:1", "message contents 6 3:1", "message contents 4 1:-12",
          "message contents 8 3:0", "message contents 9 1:96", "message contents 10 1:5", "message contents 11 1:1"}},
        {"plain stores post nothing",
         [](Objects& o, Lines&) {
             auto* c = o.add<Vst2PluginDeviceContents>("contents", true);
             c->setSupportsVst3NoteExpressions(true);
             c->setIsHungWhileProcessingAudio(true);
             c->setSelectedProgramIndex(4);
             c->setDeviceVersion(7);
         },
         {}},
        {"the note destination's node, made for message 5; none for an emptied one",
         [](Objects& o, Lines& note) {
             auto* c = o.add<Vst2PluginDeviceContents>("contents", true);
             // Starts without a node on purpose: the message has to refer to the destination's
             // node, so the setter must make it first. Setting null afterwards posts "8:null" and
             // needs no node.
             auto* destination = o.add<EngineDeviceMidiNoteDestination>("destination", false);
             c->setMidiNoteDestination(destination);
             note.push_back(destination->getNode() ? "node made" : "no node");
             c->setMidiNoteDestination(nullptr);
         },
         {"message contents 5 8:destination", "message contents 5 8:null"}, {"node made"}},
        {"parameters: insert makes the node and adds it at the index; remove before; clear also when empty",
         [](Objects& o, Lines& note) {
             auto* c = o.add<Vst2PluginDeviceContents>("contents", true);
             auto* a = o.add<Vst2PluginDeviceParameterAtom>("a", false);
             auto* b = o.add<Vst2PluginDeviceParameterAtom>("b", true);
             c->insertIntoParameters(a, 0);
             // Also inserted at index 0, so the list is now b, a. Removing b at index 0 moves a to
             // the front, which the note "a left" confirms.
             c->insertIntoParameters(b, 0);
             note.push_back(a->getNode() ? "a has a node" : "a has none");
             c->removeFromParameters(b, 0, false);
             note.push_back(c->getParametersAt(0) == a ? "a left" : "a lost");
             // The first call empties the list and the second finds it empty, yet each queues a
             // clear record.
             c->clearParameters();
             c->clearParameters();
         },
         {"add contents 0 a 0", "add contents 0 b 0", "remove contents 0 b 0", "clear contents 0",
          "clear contents 0"},
         {"a has a node", "a left"}},
        {"atoms: index and obsolete again post again; gui value changes only when it changes, the value always",
         [](Objects& o, Lines&) {
             auto* a = o.add<Vst2PluginDeviceParameterAtom>("a", true);
             a->setPluginParamIndex(3);
             a->setPluginParamIndex(3);
             a->setIsObsolete(true);
             a->setIsObsolete(true);
             // The first call changes 0 to 0.5 and queues two records, 1073744776 for the change
             // and 2 for the value. The second changes nothing and queues the value alone, so
             // message 2 appears twice and the other once. The default value and the hidden flag
             // set below queue nothing.
             a->setGuiValue(0.5);
             a->setGuiValue(0.5);
             a->setDefaultValue(0.25);
             a->setIsHidden(true);
         },
         {"message a 28 1:3", "message a 28 1:3", "message a 27 3:1", "message a 27 3:1", "message a 1073744776 5:0.500000",
          "message a 2 5:0.500000 3:0 3:0", "message a 2 5:0.500000 3:0 3:0"}},
        {"in the plug-in's gesture its value counts as an edit it holds; while a preset is assigned nothing is an edit",
         [](Objects& o, Lines&) {
             // The two booleans of message 2 say that the value is no edit and that the plug-in
             // already holds it. A user's value gives 0 0, a plug-in's report outside a gesture 1
             // 1, and a report inside one 0 1, so it counts as an edit. While a preset is
             // assigned, even a plain setGuiValue() gives 1 1.
             auto* a = o.add<Vst2PluginDeviceParameterAtom>("a", true);
             a->setPluginEditInProgress(true);
             a->updateValueFromPlugin(0.5);
             a->setPluginEditInProgress(false);
             isAssigningPluginPreset.store(true);
             a->setGuiValue(0.25);
             // The flag is global to the process, so it must be reset here or the cases that
             // follow would see their values marked as part of a preset.
             isAssigningPluginPreset.store(false);
         },
         {"message a 29 3:1", "message a 1073744776 5:0.500000", "message a 2 5:0.500000 3:0 3:1", "message a 29 3:0",
          "message a 1073744776 5:0.250000", "message a 2 5:0.250000 3:1 3:1"}},
        {"a value that is no number is neither stored nor posted, from the plug-in or not",
         [](Objects& o, Lines& note) {
             auto* a = o.add<Vst2PluginDeviceParameterAtom>("a", true);
             // Gives the atom a known value first. The three calls after it must leave 0.25 in
             // place and add no record. NaN compares unequal to every number, so a mere test for
             // change would let it through.
             a->setGuiValue(0.25);
             a->setGuiValue(std::nan(""));
             a->updateValueFromPlugin(std::numeric_limits<double>::infinity());
             a->updateValueFromPlugin(-std::numeric_limits<double>::infinity());
             note.push_back(std::to_string(a->getGuiValue()));
         },
         {"message a 1073744776 5:0.250000", "message a 2 5:0.250000 3:0 3:0"}, {"0.250000"}},
        {"clap atoms: both modulation flags post on every call",
         [](Objects& o, Lines&) {
             auto* a = o.add<ClapPluginDeviceParameterAtom>("a", true);
             a->setSupportsModulationEvents(true);
             a->setSupportsModulationEvents(true);
             a->setSupportsPolyphonicModulationEvents(false);
         },
         {"message a 33 3:1", "message a 33 3:1", "message a 34 3:0"}},
        {"a value from the plug-in is stored as the plug-in's",
         [](Objects& o, Lines& note) {
             auto* a = o.add<WatchedAtom>("a", true);
             // The plug-in's mark must be gone again when the call returns: the setGuiValue() that
             // follows is noted as the user's and posts 0 0.
             a->updateValueFromPlugin(0.75);
             a->setGuiValue(0.125);
             note = a->seen;
         },
         {"message a 1073744776 5:0.750000", "message a 2 5:0.750000 3:1 3:1", "message a 1073744776 5:0.125000",
          "message a 2 5:0.125000 3:0 3:0"},
         {"plugin 0.750000", "user 0.125000"}},
        {"a contents without a node: lists only",
         [](Objects& o, Lines& note) {
             // Neither the contents nor the atom has a node, so there is nothing to address a
             // record to. The list is still kept, which the noted count of 1 shows.
             auto* c = o.add<ClapPluginDeviceContents>("contents", false);
             auto* a = o.add<ClapPluginDeviceParameterAtom>("a", false);
             c->insertIntoParameters(a, 0);
             c->setForceMpe(true);
             note.push_back(std::to_string(c->getParametersCount()));
         },
         {}, {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The objects go after the manager, so that their release queues nothing.
        Objects objects;
        Lines note;
        // Declared after `objects` and therefore destroyed before it.
        test::RecordingNodeManager manager;
        {
            // Setters queue to this manager only while the guard lives, so nothing done after the
            // inner block adds to the records.
            test::ActiveNodeManager active(manager);
            c.step(objects, note);
        }
        // The records are turned into text while the objects still exist, because the names come
        // from them.
        EXPECT_EQ(objects.describe(manager.records), c.expected);
        EXPECT_EQ(note, c.notes);
    }
}

// A plug-in parameter atom's settings outside any root generic module: an
// edit of its inport connections queues the settings' message and the
// atom's port configuration, nothing for a root; outside an event nothing.
TEST(PluginReactionsTest, InportConnectionsOfAnAtomInNoRootGenericModule)
{
    test::engineModel();
    const struct {
        const char* what;
        bool inEvent;
        Lines expected;
    } rows[] = {
        {"in an event", true,
         {"message settings 0 1:0 8:null 1:3 5:0.500000", "message a 268435456 1:1", "message settings 1 1:0",
          "message a 268435456 1:1"}},
        {"outside an event", false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Objects objects;
        test::RecordingNodeManager manager;
        auto* atom = objects.add<Vst2PluginDeviceParameterAtom>("a", true);
        auto* settings = objects.add<ComponentSettings>("settings", true);
        base::core::SmartPtr<InportConnection> connection(new InportConnection());
        connection->initRelationships();
        // Set before the connection is inserted, so that the insert message carries them: "1:3" is
        // the outport index and "5:0.500000" the unconnected value, after the list index 0 and a
        // null source.
        connection->setEngineOutportIndex(3);
        connection->setUnconnectedValue(0.5);
        {
            // Held by pointer so that the guard can be left out. For the row outside an event it
            // stays null, no manager is active, and the same edits must queue nothing.
            std::unique_ptr<test::ActiveNodeManager> active;
            if (row.inEvent) {
                active = std::make_unique<test::ActiveNodeManager>(manager);
            }
            atom->setSettings(settings);
            // Attaching the settings may queue records of its own; they are dropped so that just
            // the two list edits are compared.
            manager.records.clear();
            // Insert and remove queue two records each: the settings' own message first, then the
            // atom's port configuration, which reads the same both times.
            settings->insertIntoInportConnections(connection.get(), 0);
            settings->removeFromInportConnections(connection.get(), 0, false);
        }
        EXPECT_EQ(objects.describe(manager.records), row.expected);
    }
}

// The atom's messages handed to a parameter node on a recording track: the
// plug-in's reports in its gesture reach the track's recorder as edits, its
// reports outside one do not; the user's edits do.
TEST(PluginReactionsTest, ReportsInThePluginsGestureReachTheTracksRecorder)
{
    test::engineModel();
    Objects objects;
    test::RecordingNodeManager manager;
    PluginDeviceParameterAtomNode node(nullptr);
    TrackNode track(nullptr);
    TrackRecorderNode recorder(nullptr);
    track.setRecorderNode(&recorder);
    engine::ArgumentsToNode link;
    // The track is passed as its EngineObjectNode base. A pointer to a base can differ from one to
    // the full object, so the type given here has to be the one the receiver takes out again.
    link.addPointer(static_cast<EngineObjectNode*>(&track));
    // The node is told its track and then that automation is allowed. Both have to come before the
    // first value, since the value handling relies on them to reach the recorder.
    node.processMessage(ValueAtomNode::TRACK_LINK_MESSAGE, &link);
    engine::Arguments allow;
    allow.addBool(true);
    node.processMessage(ValueAtomNode::ALLOW_AUTOMATION_MESSAGE, &allow);
    // Joins the two halves of the test: what the atom queues goes straight into the parameter
    // node. Just the value and gesture messages are passed on; the atom's other messages would be
    // of no use to this test.
    manager.inspect = [&](uint32_t id, const engine::Arguments& arguments) {
        if (id == PluginDeviceParameterAtomNode::VALUE_MESSAGE || id == PluginDeviceParameterAtomNode::PLUGIN_EDIT_MESSAGE) {
            node.processMessage(id, &arguments);
        }
    };
    auto* atom = objects.add<Vst2PluginDeviceParameterAtom>("a", true);
    {
        test::ActiveNodeManager active(manager);
        // Opens the gesture, so the report of 0.625 counts as an edit. The report of 0.375 comes
        // after its end and must not be recorded, while the user's 0.25 must be.
        atom->setPluginEditInProgress(true);
        atom->updateValueFromPlugin(0.625);
        atom->setPluginEditInProgress(false);
        atom->updateValueFromPlugin(0.375);
        atom->setGuiValue(0.25);
    }
    std::vector<std::pair<double, double>> recorded;
    for (const AtomValueChange& change : recorder.valueChanges) {
        EXPECT_EQ(change.kind, AtomValueChange::CHANGE);
        recorded.emplace_back(change.value, change.previousValue);
    }
    // The second pair's previous value is 0.375, not 0.625. The report outside the gesture was
    // thus taken over by the node as its current value, although it was not recorded as an edit.
    EXPECT_EQ(recorded, (std::vector<std::pair<double, double>>{{0.625, 0.0}, {0.25, 0.375}}));
}

} // namespace
} // namespace tmo::core
