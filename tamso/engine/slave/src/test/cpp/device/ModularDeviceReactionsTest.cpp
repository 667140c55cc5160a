// What edits of a modular device's model queue for the nodes: component
// settings' connections (each followed by the root's rewiring message), the
// root's components to execute and sleep settings, the device contents'
// voice count and true-mono flag, recorded by a recording node manager.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/GroupModule.h"
#include "tmo/core/InportConnection.h"
#include "tmo/core/RootGenericModuleProcessingStrategy.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/NamedObjects.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using Lines = std::vector<std::string>;
using Objects = test::NamedObjects;

// A root with a node, holding a component "group" (with settings
// "settings", both with nodes) and a source component "src" without a node.
struct Device {
    // The order matters little to the cases, since what the setup queues is cleared before a step
    // runs. The source is never made a child of the root: it serves only as the far end of
    // connections.
    explicit Device(Objects& o)
    {
        root = o.add<DeviceContents>("root", true);
        // Cases start from one voice, so the group is told a count of 1 until a step raises it.
        root->setAllocatedVoices(1);
        group = o.add<GroupModule>("group", true);
        source = o.add<GroupModule>("src", false);
        settings = o.add<ComponentSettings>("settings", true);
        root->insertIntoChildComponents(group, 0);
        group->setSettings(settings);
    }
    // Makes a connection that is in no list yet; the caller inserts it, or leaves it out to test
    // an unlisted one. A null `from` is allowed and is recorded as a null node, like a component
    // that has no node.
    InportConnection* connection(Component* from, int32_t outport, double constant)
    {
        SmartPtr<InportConnection> made(new InportConnection());
        made->initRelationships();
        made->setProcessableSourceComponent(from);
        made->setEngineOutportIndex(outport);
        made->setUnconnectedValue(constant);
        // The caller gets a raw pointer, so this reference keeps a connection alive even when no
        // settings list ever takes it.
        kept.push_back(made);
        return made.get();
    }
    DeviceContents* root;
    GroupModule* group;
    GroupModule* source;
    ComponentSettings* settings;
    std::vector<SmartPtr<InportConnection>> kept;
};

struct Case {
    const char* what;
    std::function<void(Device&, Objects&)> step;
    // Records in queue order: kind, target's name, message or list number, then arguments as
    // type:value. In "message settings 0 1:0 8:null 1:2 5:0.500000" the arguments are list index
    // 0, no source node, outport 2 and constant 0.5.
    Lines expected;
};

TEST(ModularDeviceReactionsTest, EditsQueueTheirMessagesBeforeTheNextBlock)
{
    test::engineModel();
    const std::vector<Case> cases = {
        {"a connection from a component without a node: null and the constant; then the root rewires",
         [](Device& d, Objects&) { d.settings->insertIntoInportConnections(d.connection(d.source, 2, 0.5), 0); },
         {"message settings 0 1:0 8:null 1:2 5:0.500000", "message root 0"}},
        {"a connection from a component with a node names it; removing it sends its index",
         [](Device& d, Objects&) {
             d.settings->insertIntoInportConnections(d.connection(d.group, 1, 0.0), 0);
             // The third argument aside, index 0 is what message 1 carries; the root's message 0
             // follows the removal just as it followed the insert.
             d.settings->removeFromInportConnections(d.settings->getInportConnectionsAt(0), 0, true);
         },
         {"message settings 0 1:0 8:group 1:1 5:0.000000", "message root 0", "message settings 1 1:0",
          "message root 0"}},
        {"clearing an empty list still sends its message and the root's",
         [](Device& d, Objects&) { d.settings->clearInportConnections(); },
         {"message settings 2", "message root 0"}},
        {"a changed connection overwrites its entry; one that is not listed sends nothing",
         [](Device& d, Objects&) {
             InportConnection* listed = d.connection(nullptr, 0, 0.0);
             d.settings->insertIntoInportConnections(listed, 0);
             // The setter and the call below together queue a single message 3, which already
             // carries 0.25.
             listed->setUnconnectedValue(0.25);
             d.settings->inportConnectionChanged(listed);
             // This connection was never inserted, so it has no index to send, and the root gets
             // no rewiring message either.
             d.settings->inportConnectionChanged(d.connection(d.source, 0, 1.0));
         },
         {"message settings 0 1:0 8:null 1:0 5:0.000000", "message root 0",
          "message settings 3 1:0 8:null 1:0 5:0.250000", "message root 0"}},
        {"components to execute: the channel count, then the add; removal and clear before the list edit",
         [](Device& d, Objects&) {
             d.root->insertIntoComponentsToExecute(d.group, 0);
             d.root->removeFromComponentsToExecute(d.group, 0, false);
             d.root->clearComponentsToExecute();
         },
         {"message group 268435456 1:1", "add root 3 group 0", "remove root 3 group 0", "clear root 3"}},
        {"unchanged voice count: message 5, then every component to execute resends in list order",
         [](Device& d, Objects& o) {
             // The second component has no settings, so its count stays 1 whatever the root's
             // voices are.
             auto* second = o.add<GroupModule>("second", true);
             d.root->insertIntoChildComponents(second, 1);
             d.settings->setIsEffectivelyPolyphonic(true);
             // Nothing is in the list to execute yet, so only the root's message 5 goes out.
             d.root->setAllocatedVoices(4);
             // Execution order is the reverse of child order here (second, then group), so the
             // resend at the end shows which of the two lists it follows.
             d.root->insertIntoComponentsToExecute(second, 0);
             d.root->insertIntoComponentsToExecute(d.group, 1);
             d.root->setAllocatedVoices(4);
         },
         {"add root 0 second 1", "message group 268435456 1:1", "message settings 4 3:1", "message root 5 1:4",
          "message second 268435456 1:1", "add root 3 second 0", "message group 268435456 1:4",
          "add root 3 group 1", "message root 5 1:4", "message second 268435456 1:1",
          "message group 268435456 1:4"}},
        {"voice counts beyond the module's 128 run 128; the attribute keeps the peer's value",
         [](Device& d, Objects&) {
             d.settings->setIsEffectivelyPolyphonic(true);
             d.root->insertIntoComponentsToExecute(d.group, 0);
             // The root's own message carries 666 as set; only the count sent to the polyphonic
             // group is limited, min(666, 128) = 128.
             d.root->setAllocatedVoices(666);
             EXPECT_EQ(d.root->getAllocatedVoices(), 666);
         },
         {"message group 268435456 1:1", "message settings 4 3:1", "message group 268435456 1:1",
          "add root 3 group 0", "message root 5 1:666", "message group 268435456 1:128"}},
        {"unchanged sleep settings, true mono and a strategy still send their messages",
         [](Device& d, Objects&) {
             d.root->setSleepLevelThreshold(-96.0);
             d.root->setSleepLevelTimeout(0.05);
             d.root->setTrueMono(true);
             d.root->setProcessingStrategy(RootGenericModuleProcessingStrategy::parallel_voices);
         },
         {"message root 2 5:-96.000000", "message root 3 5:0.050000", "message root 4 3:1", "message root 6 1:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh objects and a fresh manager for each case, so list indexes start at 0 again. The
        // objects are declared outside the inner block because the records are turned into names
        // after it ends.
        Objects objects;
        test::RecordingNodeManager manager;
        {
            test::ActiveNodeManager active(manager);
            Device device(objects);
            // Drops what building the device queued, such as the voice count and the child insert;
            // otherwise each expected list would have to begin with it.
            manager.records.clear();
            c.step(device, objects);
        }
        // Compares the whole list, so an extra, missing or reordered record fails the case. The
        // device is gone by now, and it went before `active` did, so a record queued while it was
        // torn down would count too.
        EXPECT_EQ(objects.describe(manager.records), c.expected);
    }
}

} // namespace
} // namespace tmo::core
