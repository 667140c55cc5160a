// What a change of a device-graph member queues for the nodes: the reactions
// the schema data gives the generated bases of devices, chains, containers,
// grids, modules and modulation sources, through the engine's node seam,
// recorded by a recording node manager. Objects get a plain test node where
// the device nodes are not built.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/core/DeviceChainInsertPreviewSession.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/control/DeviceModulationMapping.h"
#include "tmo/device/GroupModule.h"
#include "tmo/control/ModulationSourceAtom.h"
#include "tmo/core/Modulator.h"
#include "tmo/core/ModulatorGrid.h"
#include "tmo/device/NativeDevice.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/device/NestedDeviceChainSlot.h"
#include "tmo/device/ParallelNestedDeviceChainContainer.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/NamedObjects.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using Lines = std::vector<std::string>;
using Objects = test::NamedObjects;

// "<list> has <n>" for each child edit as it is queued: where the node edit
// stands against the list edit.
template <class Count>
void noteCounts(test::RecordingNodeManager& manager, Lines& note, const std::string& list, Count count)
{
    // The hook holds the note by reference and the count function by value, and stays set until it
    // is replaced. It runs while the edit is being queued, so a count that still includes the
    // removed item means the node edit came before the list edit. Clears do not reach it: the
    // first case clears twice with the hook set and expects no further note.
    manager.inspectEdit = [&note, list, count](const test::NodeRecord&) {
        note.push_back(list + " has " + std::to_string(count()));
    };
}

// One scenario: the step runs against fresh objects and a fresh manager, then the records it
// queued are compared with expected and the lines it wrote itself with notes. The notes default to
// none, for steps where the records say enough.
struct Case {
    const char* what;
    std::function<void(Objects&, test::RecordingNodeManager&, Lines& note)> step;
    Lines expected;
    Lines notes = {};
};

// The expected lines read as action, owner, then kind, child and index for list edits, or message
// number and value for messages. In the values, 3: stands before flags, 1: before integers and 8:
// before the object whose node is passed, so "message nested 3 1:-1" is message 3 of nested with
// the integer -1.
TEST(DeviceReactionsTest, ChangesQueueTheRecordsTheirMembersName)
{
    test::engineModel();
    const std::vector<Case> cases = {
        {"playback devices: add (node made), remove at 2 before the list edit, clear, clear when empty",
         [](Objects& o, test::RecordingNodeManager& manager, Lines& note) {
             // The second argument of add says whether the object starts with a node. The chain
             // has one, the devices below do not, so inserting them has to make theirs.
             auto* chain = o.add<DeviceChain>("chain", true);
             std::vector<NativeDevice*> devices;
             for (const char* name : {"a", "b", "c"}) {
                 devices.push_back(o.add<NativeDevice>(name, false));
                 // The device is already in the vector, so size minus one is its own index: 0, 1,
                 // 2.
                 chain->insertIntoPlaybackDevices(devices.back(), devices.size() - 1);
             }
             // Set only after the inserts, so that the removal alone leaves a note.
             noteCounts(manager, note, "playback", [chain] { return chain->getPlaybackDevicesCount(); });
             chain->removeFromPlaybackDevices(devices[2], 2, false);
             // With c gone from index 2, b must still be at index 1.
             note.push_back(chain->getPlaybackDevicesAt(1) == devices[1] ? "order kept" : "order lost");
             chain->clearPlaybackDevices();
             // The list is already empty here, yet a second clear record is expected.
             chain->clearPlaybackDevices();
         },
         {"add chain 0 a 0", "add chain 0 b 1", "add chain 0 c 2", "remove chain 0 c 2", "clear chain 0",
          "clear chain 0"},
         {"playback has 3", "order kept"}},
        {"devices: the node is made, nothing queued; a device that has one keeps it",
         [](Objects& o, test::RecordingNodeManager&, Lines& note) {
             auto* chain = o.add<DeviceChain>("chain", true);
             auto* fresh = o.add<NativeDevice>("fresh", false);
             auto* built = o.add<NativeDevice>("built", true);
             // Remembered before any insert, so that the end of the step can tell a kept node from
             // a replaced one.
             EngineObjectNode* node = built->getNode();
             // Being put into the document's list is enough to give the device a node, as the
             // chain has one, but no record follows.
             chain->insertIntoDevices(fresh, 0);
             chain->insertIntoDevices(built, 1);
             // The only call of this step that queues a record. Its device already has a node, and
             // the record is the same kind of add as for one made on the spot.
             chain->insertIntoPlaybackDevices(built, 0);
             chain->removeFromDevices(fresh, 0, false);
             chain->clearDevices();
             note.push_back(fresh->getNode() != nullptr ? "fresh has a node" : "fresh has none");
             note.push_back(built->getNode() == node ? "built kept its node" : "built has another");
         },
         {"add chain 0 built 0"},
         {"fresh has a node", "built kept its node"}},
        {"a chain without a node: lists only, no node made",
         [](Objects& o, test::RecordingNodeManager&, Lines& note) {
             auto* chain = o.add<DeviceChain>("chain", false);
             auto* device = o.add<NativeDevice>("device", false);
             // Both lists are tried, since each of them makes a node for its device when the chain
             // has one.
             chain->insertIntoDevices(device, 0);
             chain->insertIntoPlaybackDevices(device, 0);
             chain->clearPlaybackDevices();
             note.push_back(device->getNode() == nullptr ? "no node" : "node made");
         },
         {}, {"no node"}},
        {"chain messages on every call",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* chain = o.add<DeviceChain>("chain", true);
             // Setting false and then true must give two messages in that order; the setter does
             // not hold back a value because it may already be the current one.
             chain->setObserveInputEvents(false);
             chain->setObserveInputEvents(true);
             // A position of -1 travels as it is, as a plain integer.
             chain->setPositionOfFirstInstrument(-1);
         },
         {"message chain 1 3:0", "message chain 1 3:1", "message chain 2 1:-1"}},
        {"device: unchanged flags still post; contents' node made for message 0",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* device = o.add<NativeDevice>("device", true);
             device->setHasNoteOutput(false);
             device->setHasAudioOutput(true);
             // A negative delay is passed on unchanged, as 1:-7.
             device->setDeviceContentsDelay(-7);
             device->setEffectiveActive(true);
             device->setIsEngineReady(true);
             device->setHasNoteInput(true);  // no message
             // The message carries the contents' node, so that node has to exist before the
             // message is queued. The contents start without one.
             device->setDeviceContents(o.add<DeviceContents>("contents", false));
             // Taking the contents away posts the same message number with null, which tells the
             // device node to let go of the former contents.
             device->setDeviceContents(nullptr);
         },
         {"message device 4 3:0", "message device 3 3:1", "message device 1 1:-7", "message device 2 3:1",
          "message device 5 3:1", "message device 0 8:contents", "message device 0 8:null"}},
        {"nested chain: unchanged kind flag, play note -1, the rest of its messages",
         [](Objects& o, test::RecordingNodeManager&, Lines& note) {
             auto* nested = o.add<NestedDeviceChain>("nested", true);
             nested->setIsForDrums(false);
             nested->setIsForEffect(true);
             nested->setHasDedicatedNoteInput(true);
             // A play note of -1 is kept as set and posted as 1:-1; the note at the end of the
             // step checks the stored value too.
             nested->setPlayNote(-1);
             nested->setOutputAlignmentCompensationDelay(64);
             nested->setHasDependencies(true);
             note.push_back(std::to_string(nested->getPlayNote()));
         },
         {"message nested 0 3:0", "message nested 1 3:1", "message nested 2 3:1", "message nested 3 1:-1",
          "message nested 6 1:64", "message nested 9 3:1"},
         {"-1"}},
        {"container: nested chains add (node made), remove before, clear when empty",
         [](Objects& o, test::RecordingNodeManager& manager, Lines& note) {
             auto* container = o.add<ParallelNestedDeviceChainContainer>("container", true);
             auto* first = o.add<NestedDeviceChain>("first", false);
             auto* second = o.add<NestedDeviceChain>("second", true);
             container->insertIntoNestedDeviceChains(first, 0);
             // This chain already has its node, while the first one gets its node on insertion;
             // both give the same kind of add record.
             container->insertIntoNestedDeviceChains(second, 1);
             noteCounts(manager, note, "chains", [container] { return container->getNestedDeviceChainsCount(); });
             // The note "chains has 2" shows both chains still listed when the removal is queued.
             container->removeFromNestedDeviceChains(first, 0, false);
             // Takes the hook away before the clears, so that the notes hold the removal alone.
             manager.inspectEdit = nullptr;
             container->clearNestedDeviceChains();
             container->clearNestedDeviceChains();
         },
         {"add container 0 first 0", "add container 0 second 1", "remove container 0 first 0",
          "clear container 0", "clear container 0"},
         {"chains has 2"}},
        {"slot: the chain's node (made), the same chain again, emptied",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* slot = o.add<NestedDeviceChainSlot>("slot", true);
             auto* nested = o.add<NestedDeviceChain>("nested", false);
             slot->setNestedDeviceChain(nested);
             // Setting the chain the slot already holds posts the message again, so the expected
             // lines name nested twice.
             slot->setNestedDeviceChain(nested);
             slot->setNestedDeviceChain(nullptr);
             slot->setMustHaveDeviceChain(false);  // no message
         },
         {"message slot 0 8:nested", "message slot 0 8:nested", "message slot 0 8:null"}},
        {"grid: playback modulators as kind-0 children, remove before; the document's list alone queues nothing",
         [](Objects& o, test::RecordingNodeManager& manager, Lines& note) {
             auto* grid = o.add<ModulatorGrid>("grid", true);
             auto* owned = o.add<Modulator>("owned", false);
             auto* lfo = o.add<Modulator>("lfo", false);
             // This list belongs to the document: the modulator gets no node and nothing is
             // queued, even though the grid has a node.
             grid->insertIntoAuxiliaryDevices(owned, 0);
             // The playback list is the one the nodes follow. The modulator gets its node here and
             // is added as a child of kind 0.
             grid->insertIntoPlaybackAuxiliaryDevices(lfo, 0);
             noteCounts(manager, note, "playback", [grid] { return grid->getPlaybackAuxiliaryDevicesCount(); });
             grid->removeFromPlaybackAuxiliaryDevices(lfo, 0, false);
             grid->clearPlaybackAuxiliaryDevices();
             note.push_back(owned->getNode() == nullptr ? "owned has no node" : "owned has a node");
         },
         {"add grid 0 lfo 0", "remove grid 0 lfo 0", "clear grid 0"},
         {"playback has 1", "owned has no node"}},
        {"grid without a node: list only, the modulator gets no node",
         [](Objects& o, test::RecordingNodeManager&, Lines& note) {
             auto* grid = o.add<ModulatorGrid>("grid", false);
             auto* lfo = o.add<Modulator>("lfo", false);
             // Without a node on the grid there is nothing to attach to, so only the list changes.
             grid->insertIntoPlaybackAuxiliaryDevices(lfo, 0);
             grid->clearPlaybackAuxiliaryDevices();
             note.push_back(lfo->getNode() == nullptr ? "no node" : "node made");
         },
         {}, {"no node"}},
        {"modulation source: mappings of kinds 0 and 1, removed after the list edit",
         [](Objects& o, test::RecordingNodeManager& manager, Lines& note) {
             auto* source = o.add<ModulationSourceAtom>("source", true);
             auto* own = o.add<DeviceModulationMapping>("own", false);
             auto* shared = o.add<DeviceModulationMapping>("shared", false);
             source->insertIntoModulationMappings(own, 0);
             source->insertIntoAuxiliaryModulationMappings(shared, 0);
             // Counts both lists together, so one hook serves both removals. With one mapping in
             // each, the notes read 1 and then 0 because each list is edited first; queueing first
             // would give 2 and then 1.
             noteCounts(manager, note, "mappings", [source] {
                 return source->getModulationMappingsCount() + source->getAuxiliaryModulationMappingsCount();
             });
             // The two removals pass different last arguments, and both are queued after the list
             // edit.
             source->removeFromModulationMappings(own, 0, true);
             source->removeFromAuxiliaryModulationMappings(shared, 0, false);
             manager.inspectEdit = nullptr;
             source->clearModulationMappings();
             source->clearAuxiliaryModulationMappings();
         },
         {"add source 0 own 0", "add source 1 shared 0", "remove source 0 own 0", "remove source 1 shared 0",
          "clear source 0", "clear source 1"},
         {"mappings has 1", "mappings has 0"}},
        {"module: children of kinds 0-2; proxy ports removed after, components before",
         [](Objects& o, test::RecordingNodeManager& manager, Lines& note) {
             auto* module = o.add<GroupModule>("module", true);
             auto* inner = o.add<GroupModule>("inner", true);
             auto* in = o.add<ProxyInPortComponent>("in", false);
             std::vector<ProxyOutPortComponent*> outs;
             module->insertIntoChildComponents(inner, 0);
             module->insertIntoProxyInPorts(in, 0);
             for (const char* name : {"out0", "out1", "out2"}) {
                 outs.push_back(o.add<ProxyOutPortComponent>(name, false));
                 module->insertIntoProxyOutPorts(outs.back(), outs.size() - 1);
             }
             // Drops the add records of the setup, so that the expected lines start with the
             // removals.
             manager.records.clear();
             // Packs three counts into one number: components in the hundreds, proxy inports in
             // the tens, proxy outports in the units. The start is 113. Removing out2 edits the
             // list first and notes 112. Removing inner is queued first, so its component still
             // counts and the note is 112 again; the other order would give 12.
             noteCounts(manager, note, "lists", [module] {
                 return module->getChildComponentsCount() * 100 + module->getProxyInPortsCount() * 10 +
                        module->getProxyOutPortsCount();
             });
             module->removeFromProxyOutPorts(outs[2], 2, true);
             module->removeFromChildComponents(inner, 0, false);
             manager.inspectEdit = nullptr;
             module->clearProxyInPorts();
             // An empty proxy list still queues its clear, so the line appears twice.
             module->clearProxyInPorts();
         },
         {"remove module 2 out2 2", "remove module 0 inner 0", "clear module 1", "clear module 1"},
         {"lists has 112", "lists has 112"}},
        {"wake-up two levels below a root: the root's message 1 once; none without a root",
         [](Objects& o, test::RecordingNodeManager&, Lines&) {
             auto* root = o.add<DeviceContents>("root", false);
             auto* middle = o.add<GroupModule>("middle", false);
             auto* inner = o.add<GroupModule>("inner", false);
             root->insertIntoChildComponents(middle, 0);
             middle->insertIntoChildComponents(inner, 0);
             // The root gets its node only after the tree is built, so the inserts above queue
             // nothing.
             root->createNode<EngineObjectNode>();
             // The call climbs from inner through middle to the root. Neither of the two has a
             // node, so the message can come only from the root.
             inner->doWakeUp();
             // Here both modules have nodes, but the topmost is a group module and not a device
             // contents, so the wake-up finds no root and only the insert is recorded.
             auto* top = o.add<GroupModule>("top", true);
             auto* lone = o.add<GroupModule>("lone", true);
             top->insertIntoChildComponents(lone, 0);
             lone->doWakeUp();
         },
         {"message root 1", "add top 0 lone 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The objects go after the manager, so that their release queues nothing.
        Objects objects;
        // Declared before the manager, whose hook refers to it, so the note is still there for as
        // long as the hook can be.
        Lines note;
        test::RecordingNodeManager manager;
        {
            // The manager receives edits only within this block. It is inactive again before the
            // comparisons and before the objects are released.
            test::ActiveNodeManager active(manager);
            c.step(objects, manager, note);
        }
        // Turns the records into lines with the objects' names, so the objects must still be alive
        // here.
        EXPECT_EQ(objects.describe(manager.records), c.expected);
        EXPECT_EQ(note, c.notes);
    }
}

// The auditioned device gets its node when set, and that node its settings,
// without any edit: the engine's session wires it. Without a node manager
// nothing is made; a device that has a node keeps it untouched.
TEST(DeviceReactionsTest, APreviewPlaybackDeviceGetsItsNodeAndNothingIsQueued)
{
    test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    Objects objects;
    auto* device = objects.add<NativeDevice>("device", false);
    auto* built = objects.add<NativeDevice>("built", true);
    EngineObjectNode* node = built->getNode();
    // The session is made straight from its class definition, so its relationships have to be
    // initialized by hand before it is used.
    SmartPtr<DeviceChainInsertPreviewSession> session(
        static_cast<DeviceChainInsertPreviewSession*>(m.deviceChainInsertPreviewSessionClass->newInstance()));
    session->initRelationships();

    // No manager is active yet, so the setter stores the device and makes no node.
    session->setPreviewPlaybackDevice(device);
    EXPECT_EQ(device->getNode(), nullptr);
    // Empties the session again, so that setting the same device below is a change.
    session->setPreviewPlaybackDevice(nullptr);

    test::RecordingNodeManager manager;
    {
        test::ActiveNodeManager active(manager);
        // The same call as before, now with an active manager: this time the device gets its node.
        session->setPreviewPlaybackDevice(device);
        session->setPreviewPlaybackDevice(built);
        // Emptying the session must queue nothing either. The device keeps the node it was given,
        // as the checks below read it.
        session->setPreviewPlaybackDevice(nullptr);
    }
    // Stops the test on null, because the next line reads through the pointer.
    ASSERT_NE(device->getNode(), nullptr);
    // Exactly one refresh gives the new node its settings. The cast relies on the nodes here being
    // plain test nodes.
    EXPECT_EQ(static_cast<test::TestNode*>(device->getNode())->refreshes, 1);
    EXPECT_EQ(built->getNode(), node);
    // A node that existed before must not be refreshed when its device is set.
    EXPECT_EQ(static_cast<test::TestNode*>(node)->refreshes, 0);
    EXPECT_TRUE(manager.records.empty());
}

} // namespace
} // namespace tmo::core
