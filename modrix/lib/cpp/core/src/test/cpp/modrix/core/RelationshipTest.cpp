/*
 * Exercises relationship edits on a managed document tree and checks ownership, parent links,
 * registration by object id and time of destruction. The fixture builds a document with id 1 and
 * wraps it in a ManagedTree; the tests then edit nodes inside `inEvent` and look at the outcome
 * through the manager. Destruction is observed through the process-wide deletion log, which the
 * node destructor writes and SetUp clears. Several checks sit inside the event on purpose, because
 * a released node is unregistered at once but lives until the event ends.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/FatalStop.h"
#include "ManagedTree.h"
#include "TestModelFixture.h"
#include "TestSchema.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/Relationship.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using test::makeDocument;
using test::makeNode;
using test::ManagedTree;
using test::Node;

// Looks for an exact label, so a test must give its nodes distinct labels to tell which one died.
bool wasDeleted(const std::string& label)
{
    const auto& log = test::deletionLog();
    return std::find(log.begin(), log.end(), label) != log.end();
}

class RelationshipTest : public test::TestModelFixture {
protected:
    void SetUp() override
    {
        // The base comes first: it registers the test module, and `makeDocument` reaches the
        // document class through the module's static instance.
        TestModelFixture::SetUp();
        // The log is static and still holds labels of nodes destroyed by earlier tests, including
        // those freed in their teardown.
        test::deletionLog().clear();
        doc = makeDocument("doc", 1);
        tree = std::make_unique<ManagedTree>(doc.get());
    }
    void TearDown() override
    {
        // The tree was built from a raw pointer to the document, so it goes before the fixture
        // drops its own hold.
        tree.reset();
        doc = nullptr;
    }

    // A new node known only to the tree once inserted.
    Node* adopt(const char* label, uint32_t id)
    {
        // Unlike `makeNode`, this returns a raw pointer and keeps no count. The slot the node is
        // inserted into becomes its holder, so taking it out again can really destroy it.
        auto* node = static_cast<Node*>(test::TestModule::instance->nodeClass->newInstance());
        node->label = label;
        node->setObjectId(id);
        return node;
    }

    DefaultObjectManager& manager() { return *tree->manager; }

    SmartPtr<Node> doc;
    std::unique_ptr<ManagedTree> tree;
};

TEST_F(RelationshipTest, StrongValuesBecomeRegisteredChildrenAndDieWithTheirOwner)
{
    tree->inEvent([&] {
        SmartPtr<Node> a = makeNode("a", 2);
        SmartPtr<Node> a1 = makeNode("a1", 3);
        SmartPtr<Node> c = makeNode("c", 4);
        // `a1` goes under `a` while `a` is still outside the document, so inserting `a` must
        // register a whole subtree. `c` is set afterwards and covers the other case, a value added
        // to an owner that is already in the tree.
        a->insertIntoChildren(a1.get(), 0);
        doc->insertIntoChildren(a.get(), 0);
        a->setChild(c.get());
    });
    Node* a = static_cast<Node*>(manager().getObjectById(2));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getParent(), doc.get());
    EXPECT_EQ(a->getParentLink(), &doc->childrenMember);
    EXPECT_EQ(manager().getObjectById(3)->getParent(), a);
    EXPECT_EQ(manager().getObjectById(4)->getParentLink(), &a->childMember);
    EXPECT_EQ(ObjectManager::findObjectManager(manager().getObjectById(3)), tree->manager.get());
    // The document counts too: doc, a, a1 and c make 4.
    EXPECT_EQ(manager().getRegisteredObjectCount(), 4u);

    // Only the tree holds them: releasing the document releases them all.
    tree.reset();
    doc = nullptr;
    for (const char* label : {"doc", "a", "a1", "c"}) {
        EXPECT_TRUE(wasDeleted(label)) << label;
    }
}

TEST_F(RelationshipTest, RemoveWithReleaseFreesAtTheEndOfTheEventUnlessHeld)
{
    tree->inEvent([&] {
        doc->insertIntoChildren(adopt("x", 2), 0);
        doc->insertIntoChildren(adopt("y", 3), 1);
    });
    // This extra count on y is the one difference between the two nodes, and it is what lets y
    // outlive the event below.
    SmartPtr<Node> kept(static_cast<Node*>(manager().getObjectById(3)));
    tree->inEvent([&] {
        doc->removeFromChildren(static_cast<Node*>(manager().getObjectById(2)), 0, true);
        // Index 0 again: y moved from 1 to 0 when x was erased.
        doc->removeFromChildren(kept.get(), 0, true);
        EXPECT_EQ(manager().getObjectById(2), nullptr);
        EXPECT_FALSE(wasDeleted("x")); // alive until the event ends
    });
    EXPECT_TRUE(wasDeleted("x"));
    EXPECT_FALSE(wasDeleted("y"));
    EXPECT_EQ(kept->getParent(), nullptr);
    // Holding y keeps the object alive but not its registration.
    EXPECT_EQ(manager().getObjectById(3), nullptr);
}

// A move within one event keeps the object and its id, whichever way it is
// taken out.
TEST_F(RelationshipTest, RemoveThenInsertWithinOneEventMovesAndKeepsTheId)
{
    tree->inEvent([&] {
        Node* a = adopt("a", 2);
        Node* b = adopt("b", 3);
        doc->insertIntoChildren(a, 0);
        doc->insertIntoChildren(b, 1);
        a->insertIntoChildren(adopt("m", 4), 0);
        a->insertIntoChildren(adopt("n", 5), 1);
    });
    auto* a = static_cast<Node*>(manager().getObjectById(2));
    auto* b = static_cast<Node*>(manager().getObjectById(3));
    auto* m = static_cast<Node*>(manager().getObjectById(4));
    auto* n = static_cast<Node*>(manager().getObjectById(5));

    tree->inEvent([&] {
        // Even a releasing removal can be undone within the event: m loses its id here, and the
        // insertion under b registers the same object again before anything is freed.
        a->removeFromChildren(m, 0, true);
        EXPECT_EQ(manager().getObjectById(4), nullptr); // unregistered at the removal
        b->insertIntoChildren(m, 0);
        EXPECT_EQ(manager().getObjectById(4), m);

        // With `releasing` false the manager treats n as moving until it gets a new parent. n is
        // at index 0 because m has already left the list.
        a->removeFromChildren(n, 0, false);
        EXPECT_EQ(manager().getObjectById(5), n); // stays registered throughout
        EXPECT_TRUE(manager().isMoving(n));
        // Changes inside the moved subtree still reach the manager.
        n->insertIntoChildren(adopt("n1", 6), 0);
        EXPECT_NE(manager().getObjectById(6), nullptr);
        // The move ends in a different kind of slot, from a to-many list to a to-one value, and
        // that alone completes it.
        b->setChild(n);
        EXPECT_FALSE(manager().isMoving(n));
    });
    EXPECT_FALSE(wasDeleted("m"));
    EXPECT_FALSE(wasDeleted("n"));
    EXPECT_EQ(m->getParent(), b);
    EXPECT_EQ(n->getParentLink(), &b->childMember);
    EXPECT_EQ(manager().getObjectById(4), m);
    EXPECT_EQ(manager().getObjectById(5), n);
    EXPECT_EQ(manager().getObjectById(6)->getParent(), n);
}

TEST_F(RelationshipTest, ObjectTakenOutForAMoveStaysAliveUntilTheManagerGoes)
{
    tree->inEvent([&] { doc->insertIntoChildren(adopt("lost", 2), 0); });
    tree->inEvent([&] {
        // Nothing inserts the node again, so it is still registered when the event ends and is
        // freed only with the tree.
        doc->removeFromChildren(static_cast<Node*>(manager().getObjectById(2)), 0, false);
    });
    EXPECT_FALSE(wasDeleted("lost"));
    EXPECT_NE(manager().getObjectById(2), nullptr);
    tree.reset();
    EXPECT_TRUE(wasDeleted("lost"));
}

TEST_F(RelationshipTest, ClearingReleasesEveryElementAtOnce)
{
    tree->inEvent([&] {
        for (uint32_t id = 2; id <= 4; ++id) {
            Node* node = adopt(("e" + std::to_string(id)).c_str(), id);
            // Ids 2, 3 and 4 go to indexes 0, 1 and 2, so each insertion appends.
            doc->insertIntoChildren(node, id - 2);
        }
    });
    tree->inEvent([&] {
        doc->clearChildren();
        // Only the document is left registered, while the empty log shows that the three elements
        // are still alive inside the event.
        EXPECT_EQ(manager().getRegisteredObjectCount(), 1u);
        EXPECT_TRUE(test::deletionLog().empty());
        doc->clearChildren(); // empty: nothing happens
    });
    std::vector<std::string> deleted = test::deletionLog(); // released in address order
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"e2", "e3", "e4"}));
}

TEST_F(RelationshipTest, ReplacingAStrongToOneValueReleasesTheOldOne)
{
    tree->inEvent([&] { doc->setChild(adopt("old", 2)); });
    tree->inEvent([&] {
        doc->setChild(adopt("new", 3));
        // The slot already holds the new node here; the old one is kept until the event closes.
        EXPECT_FALSE(wasDeleted("old"));
    });
    EXPECT_TRUE(wasDeleted("old"));
    EXPECT_EQ(manager().getObjectById(2), nullptr);
    EXPECT_EQ(manager().getObjectById(3), doc->child.get());
}

TEST_F(RelationshipTest, WeakAndSharedValuesAreNeitherChildrenNorRegistered)
{
    SmartPtr<Node> outside = makeNode("outside", 9);
    int32_t countBefore = outside->getRefCount();
    tree->inEvent([&] {
        doc->insertIntoPeers(outside.get(), 0);
        // `link` is a plain pointer field, so it is assigned directly and takes no count.
        doc->link = outside.get();
    });
    // The expected increase of one comes from the SmartPtr in `peers`.
    EXPECT_EQ(outside->getRefCount(), countBefore + 1); // shared holds one, weak none
    EXPECT_EQ(outside->getParent(), nullptr);
    EXPECT_EQ(manager().getObjectById(9), nullptr);
    EXPECT_EQ(doc->linkMember.getValue(), outside.get());
    EXPECT_EQ(doc->peersMember.getValueCount(), 1u);
    // The weak pointer does not keep its target alive, so it is cleared before the local holder
    // goes out of scope.
    doc->link = nullptr;
}

TEST_F(RelationshipTest, MembersAnswerThroughTheirDefinitions)
{
    tree->inEvent([&] {
        doc->insertIntoPeers(adopt("p", 2), 0);
        // Written straight into the storage, because `insertIntoPeers` would record the insertion.
        // It gives the list a null entry, which still counts as a value: the size below is 2.
        doc->peers.push_back(nullptr);
    });
    OneToManyRelationship& peers = doc->peersMember;
    auto values = peers.getValues();
    ASSERT_EQ(values->size(), 2);
    EXPECT_EQ((*values)[1].get(), nullptr);
    EXPECT_EQ(peers.indexOfValue((*values)[0].get()), 0u);
    EXPECT_EQ(peers.indexOf(doc.get()), 2u); // absent: the count
    EXPECT_FALSE(peers.isBuiltIn());
    EXPECT_TRUE(doc->childMember.getRelationshipDefinition()->isOneToOne());
    EXPECT_FALSE(peers.getRelationshipDefinition()->isOneToOne());
    EXPECT_EQ(doc->childMember.getValueCount(), 0u);
}

using RelationshipDeathTest = RelationshipTest;

// GoogleTest runs suites whose names end in DeathTest before the others, hence the alias for the
// same fixture. The definitions are called directly here, past the node's own editing methods; the
// test definitions do not override these calls, so the base versions answer with a fatal stop.
TEST_F(RelationshipDeathTest, EditsWithoutAGeneratedPathStopTheProcess)
{
    auto* children = static_cast<OneToManyRelationshipDefinition*>(doc->childrenMember.getRelationshipDefinition());
    auto* child = static_cast<OneToOneRelationshipDefinition*>(doc->childMember.getRelationshipDefinition());
    QUONTA_EXPECT_FATAL_STOP(children->insert(doc.get(), nullptr, 0), "Illegal state: Cannot edit items");
    QUONTA_EXPECT_FATAL_STOP(child->publishValue(doc.get(), nullptr), "Illegal state: child is not settable");
    QUONTA_EXPECT_FATAL_STOP(doc->peersMember.setValue(nullptr), "Illegal state: Cannot set value of a 1-many");
    QUONTA_EXPECT_FATAL_STOP(doc->childMember.addValueListener(nullptr), "Illegal state: child is not observable");
}

} // namespace
} // namespace modrix::core
