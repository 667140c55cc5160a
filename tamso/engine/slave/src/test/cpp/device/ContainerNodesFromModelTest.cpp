// Containers made from their model objects: each class makes its node with
// the chains, index parameter, choke table and slot chain the model holds,
// a nested chain's device chain stays that chain object's node, and a chain
// inserted through the model reaches the container's node through the node
// manager.

#include <gtest/gtest.h>

#include <vector>

#include "base/core/SmartPtr.h"
#include "support/TestEngine.h"
#include "tmo/device/ChainSelectorNodes.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/DrumChoke.h"
#include "tmo/device/DrumPads.h"
#include "tmo/device/DrumPadsNode.h"
#include "tmo/device/EffectSelector.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/device/NestedDeviceChainSlot.h"
#include "tmo/device/NestedDeviceChainSlotNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/device/NoteEffectLayer.h"
#include "tmo/device/NoteEffectNodes.h"
#include "tmo/device/ParallelNestedDeviceChainContainer.h"
#include "tmo/device/ParallelNestedDeviceChainContainerNode.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

// Makes model objects and keeps a reference to each one in `held`, so that the raw pointers it
// hands out stay usable until that vector is cleared or destroyed.
struct Objects {
    template <class T>
    T* make(modrix::core::ClassDefinition* c)
    {
        // The cast below checks nothing at run time, so the class definition passed in has to be
        // the one that belongs to T.
        held.push_back(test::makeWithRequiredTargets(c, nextId));
        return static_cast<T*>(held.back().get());
    }
    NestedDeviceChain* chain()
    {
        auto* chain = make<NestedDeviceChain>(TamsoCoreModule::instance->nestedDeviceChainClass.get());
        // Set before a container takes the chain; the rack test below expects a dedicated note
        // input on the chain's node and nothing else there asks for one.
        chain->setHasDedicatedNoteInput(true);
        return chain;
    }
    uint32_t nextId = 1000;
    std::vector<SmartPtr<modrix::core::ModelObject>> held;
};

TEST(ContainerNodesFromModel, EveryClassMakesItsNodeFromWhatTheModelHolds)
{
    test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    engine::test::TestEngine engine(48000, 64);
    Objects objects;
    NodeManager manager;
    // Declared outside the inner block because the node is read again after the pending batches
    // have been applied.
    ParallelNestedDeviceChainContainerNode* rackNode = nullptr;
    ParallelNestedDeviceChainContainer* rack = nullptr;
    {
        test::ActiveNodeManager active(manager);
        rack = objects.make<ParallelNestedDeviceChainContainer>(m.parallelNestedDeviceChainContainerClass.get());
        NestedDeviceChain* first = objects.chain();
        // Both chains go in before the rack has a node, so createNode has to pick them up from the
        // model; the count of 2 shows that it does.
        rack->insertIntoNestedDeviceChains(first, 0);
        rack->insertIntoNestedDeviceChains(objects.chain(), 1);
        rackNode = rack->createNode<ParallelNestedDeviceChainContainerNode>();
        ASSERT_EQ(rackNode->getChainCount(), 2u);
        EXPECT_EQ(rackNode->getChain(0), first->getNode());
        // The embedded chain is compared by address, cast to the base type that the model side
        // returns, so a second node made for the same device chain would fail here.
        EXPECT_EQ(first->getDeviceChain()->getNode(),
                  static_cast<EngineObjectNode*>(&rackNode->getChain(0)->getEmbeddedChain()));
        // Nothing in the test sets a play note, so 60 is the value a newly made chain brings
        // along.
        EXPECT_EQ(rackNode->getChain(0)->getPlayNote(), 60);
        EXPECT_NE(rackNode->getChain(0)->getDedicatedNoteInput(), nullptr);

        auto* selector = objects.make<EffectSelector>(m.effectSelectorClass.get());
        selector->insertIntoNestedDeviceChains(objects.chain(), 0);
        // The node is asked for by its base type; the dynamic_cast then shows that the model class
        // itself chose the concrete node type. The test does this for the drum pads, the layer and
        // the slot as well.
        auto* selectorNode = dynamic_cast<EffectSelectorNode*>(selector->createNode<EngineObjectNode>());
        ASSERT_NE(selectorNode, nullptr);
        EXPECT_NE(selectorNode->getIndexNode(), nullptr);
        EXPECT_EQ(selectorNode->getChainCount(), 1u);

        auto* pads = objects.make<DrumPads>(m.drumPadsClass.get());
        auto* choke = objects.make<DrumChoke>(m.drumChokeClass.get());
        // The keys are set and the choke is inserted before the node exists, so the pair reaches
        // the node at creation, source key first: {36, 42}.
        choke->setSrcKey(36);
        choke->setDstKey(42);
        pads->insertIntoChokes(choke, 0);
        auto* padsNode = dynamic_cast<DrumPadsNode*>(pads->createNode<EngineObjectNode>());
        ASSERT_NE(padsNode, nullptr);
        EXPECT_EQ(*padsNode->getChokeTable(), (DrumChokeTable{{36, 42}}));

        auto* layer = objects.make<NoteEffectLayer>(m.noteEffectLayerClass.get());
        // The layer gets its node without any chain inserted.
        EXPECT_NE(dynamic_cast<NoteEffectLayerNode*>(layer->createNode<EngineObjectNode>()), nullptr);

        auto* slot = objects.make<NestedDeviceChainSlot>(m.nestedDeviceChainSlotClass.get());
        NestedDeviceChain* slotted = objects.chain();
        slot->setNestedDeviceChain(slotted);
        auto* slotNode = dynamic_cast<NestedDeviceChainSlotNode*>(slot->createNode<EngineObjectNode>());
        ASSERT_NE(slotNode, nullptr);
        // The slot refers to the chain's own node, so both sides must give the same pointer.
        EXPECT_EQ(slotNode->getChain(), slotted->getNode());

        // A chain inserted while the rack has its node: an add through the manager.
        rack->insertIntoNestedDeviceChains(objects.chain(), 1);
        // The insertion above takes two steps to reach the node: it is committed here, while the
        // manager is still the active one, and applied after this block. The new count is read
        // only after both.
        manager.commitPendingMessages();
    }
    manager.applyPendingMessageBatches();
    EXPECT_EQ(rackNode->getChainCount(), 3u);
    // The new chain went in at index 1 and moved the former second chain to index 2, so this asks
    // about the newcomer: its notes must be routed although it arrived after the node was built.
    EXPECT_TRUE(rackNode->isNotesRouted(1));
    // The objects go while a node manager takes their nodes, as in an engine.
    test::ActiveNodeManager active(manager);
    // Locals are destroyed in reverse order, so without this line the manager would be gone before
    // `objects` released its models. Clearing here lets them go while a manager is active.
    objects.held.clear();
}

} // namespace
} // namespace tmo::core
