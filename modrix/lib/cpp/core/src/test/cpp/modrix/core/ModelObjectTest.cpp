/*
 * Checks how model objects form a tree and announce changes to it: child and descendant walks,
 * paths, member lookup, change listeners, object managers and attach or detach notices. The
 * fixture builds one small document. Tests change it through the Node methods and then compare the
 * shared hook log with an exact list of lines. Listeners, the recording manager and the nodes' own
 * notifications all write to that one log, so the order between them is tested too. The log has to
 * be cleared after setup work, or those lines would end up in the comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StdText.h"
#include "TestModelFixture.h"
#include "TestSchema.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/FunctionType.h"
#include "modrix/core/ModelChangeListener.h"
#include "modrix/core/ModelPath.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/ObjectManagerModelChangeListener.h"
#include "modrix/core/Operation.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::text;
using test::hookLog;
using test::makeDocument;
using test::makeNode;
using test::Node;
using Log = std::vector<std::string>;

// Every object in these tests is a Node, so the cast is not checked. Null becomes the text "null",
// which lets a listener report a relationship being emptied.
std::string labelOf(ModelObject* object)
{
    return object ? static_cast<Node*>(object)->label : std::string("null");
}

// Writes every report into the shared hook log, so that listener reports
// and descendant notifications show in one order.
class RecordingListener final : public ModelChangeListener {
public:
    explicit RecordingListener(const char* name) : mName(name) {}

    // The release flag is not written here; the detach lines in the log show it as "(release)" or
    // "(move)".
    void recordToOneChange(OneToOneRelationship& member, ModelObject* newValue, bool release) override
    {
        hookLog().push_back(mName + ": " + text(member.getName()) + " := " + labelOf(newValue));
    }
    void recordInsertion(OneToManyRelationship& member, ModelObject* inserted) override
    {
        hookLog().push_back(mName + ": insert " + labelOf(inserted) + " into " + text(member.getName()));
    }
    void recordRemoval(OneToManyRelationship& member, ModelObject* removed, uint64_t index, bool release) override
    {
        hookLog().push_back(mName + ": remove " + labelOf(removed) + " at " + std::to_string(index));
    }
    void recordClear(OneToManyRelationship& member) override
    {
        // A clear arrives as one report for the whole relationship, so the line names the owner
        // and not the elements.
        hookLog().push_back(mName + ": clear " + labelOf(member.getOwner()) + "." + text(member.getName()));
    }

private:
    std::string mName;
};

// Stands in for a real manager: it claims to be on the owner thread, ignores posted actions and
// has no events to process. What remains is the attach, detach and clear calls, which go to the
// log.
class RecordingManager final : public ObjectManager {
public:
    void post(ObjectManagerAction* action) override {}
    bool isOnOwnerThread() override { return true; }
    void processEvents() override {}
    void attachObject(ModelObject* object) override { hookLog().push_back("manager: attach " + labelOf(object)); }
    void detachObject(ModelObject* object, bool release) override
    {
        hookLog().push_back("manager: detach " + labelOf(object) + (release ? " (release)" : " (move)"));
    }
    void recordClear(OneToManyRelationship& member) override
    {
        // Clearing is logged with the owner alone, which tells it apart from a series of single
        // detach calls.
        hookLog().push_back("manager: clear " + labelOf(member.getOwner()));
    }
};

// doc (wants descendant notifications)
//   children: a (children: a1, a2; child: c), b (link -> a weakly; peers: a)
class ModelObjectTest : public test::TestModelFixture {
protected:
    void SetUp() override
    {
        TestModelFixture::SetUp();
        doc = makeDocument("doc", 1);
        a = makeNode("a", 2);
        b = makeNode("b", 3);
        a1 = makeNode("a1", 4);
        a2 = makeNode("a2", 5);
        c = makeNode("c", 6);
        // The subtree of a is completed before a joins doc. The ids 1 to 6 are fixed by the
        // makeDocument and makeNode calls above.
        a->insertIntoChildren(a1.get(), 0);
        a->insertIntoChildren(a2.get(), 1);
        a->setChild(c.get());
        doc->insertIntoChildren(a.get(), 0);
        doc->insertIntoChildren(b.get(), 1);
        // A plain field assignment, so this weak link is set without any report. Together with the
        // peers entry it gives b two references to a that must not count as children.
        b->link = a.get();
        b->insertIntoPeers(a.get(), 0);
        // Building the tree may itself write to the log; each test starts from an empty one.
        hookLog().clear();
    }

    void TearDown() override { hookLog().clear(); }

    static Log labels(const std::vector<ModelObject*>& objects)
    {
        Log result;
        for (ModelObject* object : objects) {
            result.push_back(labelOf(object));
        }
        return result;
    }

    // These pointers keep the nodes alive after a test takes them out of the tree, so their parent
    // can still be checked afterwards.
    SmartPtr<Node> doc, a, b, a1, a2, c;
};

TEST_F(ModelObjectTest, ChildrenAndDescendantsFollowStrongRelationshipsInPreOrder)
{
    // For doc the order is a, then everything below a, then b. Within a, the children relationship
    // comes before child, which puts c after a1 and a2.
    struct Row {
        Node* object;
        Log children;
        Log descendants;
    } rows[] = {
        {doc.get(), {"a", "b"}, {"a", "a1", "a2", "c", "b"}},
        {a.get(), {"a1", "a2", "c"}, {"a1", "a2", "c"}},
        // Weak and shared values are not children.
        {b.get(), {}, {}},
        {a1.get(), {}, {}},
    };
    for (const Row& row : rows) {
        std::vector<ModelObject*> children;
        std::vector<ModelObject*> descendants;
        row.object->getChildren(children);
        row.object->getDescendants(descendants);
        EXPECT_EQ(labels(children), row.children) << row.object->label;
        EXPECT_EQ(labels(descendants), row.descendants) << row.object->label;
    }

    // Null elements of a to-many relationship are skipped.
    a->children.insert(a->children.begin(), nullptr);
    // The list now starts with null, yet the result has three entries and not four. The insertion
    // went straight into the vector, so no change was reported.
    std::vector<ModelObject*> children;
    a->getChildren(children);
    EXPECT_EQ(labels(children), (Log{"a1", "a2", "c"}));
    // Takes the null out again, so that the tree is whole when the fixture is torn down.
    a->children.erase(a->children.begin());
}

TEST_F(ModelObjectTest, ParentLinksGivePathsFromTheRoot)
{
    EXPECT_EQ(a2->getParent(), a.get());
    EXPECT_EQ(a2->getParentLink(), &a->childrenMember);
    EXPECT_EQ(c->getParent(), a.get());
    EXPECT_EQ(doc->getParent(), nullptr);

    // A step is a relationship name or id, with "#index" for to-many relationships: a2 is second
    // in a, which is first in doc, giving children#0/children#1. A property is added after a
    // slash, while a relationship taken as a member is added after "$", so "children#0$child"
    // means the relationship itself and "children#0/child" the object in it.
    struct Row {
        SmartPtr<ModelPath> path;
        const char* named;
        const char* numeric;
    } rows[] = {
        {doc->getPathFromRoot(), "", ""},
        {a->getPathFromRoot(), "children#0", "102#0"},
        {b->getPathFromRoot(true), "children#1", "102#1"},
        {a2->getPathFromRoot(), "children#0/children#1", "102#0/102#1"},
        {c->getPathFromRoot(), "children#0/child", "102#0/103"},
        {a->getProperty(String("size"))->getPathFromRoot(), "children#0/size", "102#0/101"},
        {doc->getRelationship(String("child"))->getPathFromRoot(), "$child", "$child"},
        {a->getRelationship(103)->getPathFromRoot(), "children#0$child", "102#0$child"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(text(row.path->toText(false)), row.named);
        EXPECT_EQ(text(row.path->toText(true)), row.numeric);
    }
    // The root has no steps, so its path is the one shared instance and can be compared by
    // pointer. Other paths are compared with equals, as in the next checks.
    EXPECT_EQ(doc->getPathFromRoot().get(), RootPath::instance());
    EXPECT_TRUE(a2->getPathFromRoot()->equals(a2->getPathFromRoot().get()));
    EXPECT_TRUE(a2->getPathFromRoot()->notEquals(a1->getPathFromRoot().get()));

    std::string rootText = text(doc->toString());
    // "path = " is seven characters long. The root's path is empty, so its text must end right
    // there.
    EXPECT_EQ(rootText.substr(rootText.size() - 7), "path = ");
    EXPECT_NE(rootText.find("DocumentNode@"), std::string::npos);
    std::string childText = text(a2->toString());
    EXPECT_EQ(childText.substr(childText.find("path = ")), "path = children#0/children#1");
}

TEST_F(ModelObjectTest, MembersAreFoundByIdAndNameAndOperationsTakeBoxedArguments)
{
    a->size = 256;
    SmartPtr<Property> size = a->getProperty(101);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->getOwner(), a.get());
    // The size was set to 256 directly just above, which is also the default, so the attribute
    // judges by value and not by whether it was ever written.
    EXPECT_TRUE(size->isDefaultValue());
    EXPECT_EQ(text(size->toString()), "modrix::core::Int32Attribute[value=256]");
    EXPECT_TRUE(size->equals(a->getAttribute(String("size")).get()));
    // The definition is the same but the owner differs, so the two attributes are not equal.
    EXPECT_FALSE(size->equals(b->getAttribute(String("size")).get()));

    EXPECT_EQ(a->getRelationship(String("children")).get(), &a->childrenMember);
    // A lookup by kind gives null when the member exists but is of another kind: children is a
    // relationship, 101 is an attribute and 106 is the resize operation. An unknown id or name
    // gives null as well.
    EXPECT_EQ(a->getAttribute(String("children")), nullptr);
    EXPECT_EQ(a->getRelationship(101), nullptr);
    EXPECT_EQ(a->getProperty(106), nullptr);
    EXPECT_EQ(a->getMember(999), nullptr);
    EXPECT_EQ(a->getMember(String("nothing")), nullptr);

    std::vector<SmartPtr<Property>> properties;
    a->getProperties(properties);
    std::vector<SmartPtr<Member>> members;
    a->getMembers(members);
    std::vector<SmartPtr<Relationship>> relationships;
    a->getRelationships(relationships);
    EXPECT_EQ(properties.size(), 6u);
    // One more than the properties: resize is a member but not a property.
    EXPECT_EQ(members.size(), 7u);
    ASSERT_EQ(relationships.size(), 4u);
    // Relationships come in definition order, so index 0 is children and index 1 is child.
    EXPECT_EQ(relationships[1]->getValueAt(0), c.get());
    EXPECT_EQ(relationships[0]->indexOf(a2.get()), 1u);
    // An object that is not found gives the element count, here 2 for a1 and a2, and not a
    // negative number.
    EXPECT_EQ(relationships[0]->indexOf(b.get()), 2u);

    // An operation member invoked with boxed arguments reaches the object.
    SmartPtr<Member> resize = a->getMember(String("resize"));
    auto* operation = dynamic_cast<Operation*>(resize.get());
    ASSERT_NE(operation, nullptr);
    // Arguments travel as boxed objects, so the operation has to unbox 480 before it can call
    // resize on the node.
    ObjectList arguments{SmartPtr<base::core::Object>(new base::core::Int32(480))};
    // A void operation returns null.
    EXPECT_EQ(operation->invoke(arguments), nullptr);
    EXPECT_EQ(a->size, 480);
    EXPECT_EQ(static_cast<Int32Attribute*>(a->getAttribute(101).get())->getValue(), 480);
    SmartPtr<Type> signature = operation->getType();
    SmartPtr<Type> again = operation->getType();
    EXPECT_EQ(text(signature->toString()), "(int32) => void");
    // Each getType call builds a new type object, so signatures must be compared with isSameType
    // and not by pointer.
    EXPECT_NE(signature.get(), again.get());
    EXPECT_TRUE(signature->isSameType(again.get()));
    // Operations follow the same rule as attributes: the same member on another owner is a
    // different one.
    EXPECT_TRUE(operation->equals(b->getMember(106).get()) == false);
    EXPECT_TRUE(operation->equals(a->getMember(106).get()));
}

TEST_F(ModelObjectTest, ChangesAreReportedAtEveryLevelBeforeTheyHappen)
{
    RecordingListener atDoc("doc listener");
    RecordingListener atA("a listener");
    doc->addChangeListener(&atDoc);
    a->addChangeListener(&atA);
    // d gets its own child before it joins the tree, so attaching it has to announce two nodes.
    SmartPtr<Node> d = makeNode("d");
    SmartPtr<Node> d1 = makeNode("d1");
    d->insertIntoChildren(d1.get(), 0);
    SmartPtr<Node> x = makeNode("x");
    // Drops what building d may have logged.
    hookLog().clear();

    // The children of a go from a1, a2 to just a1. Then c is replaced by d, x goes in front to
    // give x, a1, and the clear finally removes them in that order.
    a->removeFromChildren(a2.get(), 1, true);
    a->setChild(d.get());
    a->insertIntoChildren(x.get(), 0);
    // b has no listener of its own, so the report is first heard at doc.
    b->insertIntoPeers(x.get(), 0);
    a->clearChildren();

    Log expected{
        // removal: the owner first, then upwards; the subtree hears of it at
        // the ancestor that wants notifications, before that one's listeners
        "a listener: remove a2 at 1",
        "detached a2 from doc (release)",
        "doc listener: remove a2 at 1",
        // replacing a to-one value: the old subtree leaves before the change,
        // the new one is attached after it, deepest first
        "a listener: child := d",
        "detached c from doc (release)",
        "doc listener: child := d",
        "attached d1 under doc",
        "attached d under doc",
        "a listener: insert x into children",
        "doc listener: insert x into children",
        "attached x under doc",
        // a shared relationship is reported but moves nothing
        "doc listener: insert x into peers",
        "a listener: clear a.children",
        "detached x from doc (release)",
        "detached a1 from doc (release)",
        "doc listener: clear a.children",
    };
    EXPECT_EQ(hookLog(), expected);
    // Removed and replaced nodes lose their parent link, while d, which took the place of c, now
    // has one.
    EXPECT_EQ(a2->getParent(), nullptr);
    EXPECT_EQ(c->getParent(), nullptr);
    EXPECT_EQ(d->getParent(), a.get());

    // The listeners are local objects and doc and a outlive them, so they must be unregistered
    // before the test ends.
    doc->removeChangeListener(&atDoc);
    a->removeChangeListener(&atA);
}

TEST_F(ModelObjectTest, ObjectManagersHearOnlyStrongChanges)
{
    RecordingManager manager;
    // Turns listener reports into manager calls. The manager is declared first, so it is destroyed
    // after the listener that refers to it.
    SmartPtr<ObjectManagerModelChangeListener> listener(new ObjectManagerModelChangeListener(&manager));
    doc->addChangeListener(listener.get());
    SmartPtr<Node> d = makeNode("d");
    hookLog().clear();

    // Replacing c with d gives the manager a detach and then an attach; setting null afterwards
    // gives only a detach.
    a->setChild(d.get());
    a->setChild(nullptr);
    // Peers are shared, not owned, so this step adds no line to the expected log.
    b->insertIntoPeers(d.get(), 0);
    // With release false the node is only being moved, and the log says "(move)". Putting a1 back
    // at index 1 makes the order a2, a1, which is the order in which the clear detaches them.
    a->removeFromChildren(a1.get(), 0, false);
    a->insertIntoChildren(a1.get(), 1);
    a->clearChildren();

    // On attach the manager hears of a node before the node itself is notified; on detach the node
    // is notified first. The final clear reaches the manager once, although two nodes leave.
    Log expected{
        "detached c from doc (release)", "manager: detach c (release)", "manager: attach d",
        "attached d under doc",
        "detached d from doc (release)", "manager: detach d (release)",
        "detached a1 from doc (move)",   "manager: detach a1 (move)",
        "manager: attach a1",            "attached a1 under doc",
        "detached a2 from doc (release)", "detached a1 from doc (release)", "manager: clear a",
    };
    EXPECT_EQ(hookLog(), expected);
    doc->removeChangeListener(listener.get());
}

TEST_F(ModelObjectTest, ListenersAreHeldPerRegistrationAndRemovedOneAtATime)
{
    RecordingListener listener("l");
    SmartPtr<Node> x = makeNode("x");
    // Inserts into peers because a shared relationship causes no attach lines, so the log size
    // equals the number of listener reports. Each call adds x once more, and the count is taken
    // from a freshly cleared log.
    auto insertAndCount = [&] {
        hookLog().clear();
        doc->insertIntoPeers(x.get(), 0);
        return hookLog().size();
    };

    doc->addChangeListener(&listener);
    doc->addChangeListener(&listener);
    // Registering the same listener twice makes it hear each change twice, and one removal takes
    // away just one registration.
    EXPECT_EQ(insertAndCount(), 2u);
    doc->removeChangeListener(&listener);
    EXPECT_EQ(insertAndCount(), 1u);
    doc->removeChangeListener(&listener);
    EXPECT_EQ(insertAndCount(), 0u);
    // Removing what is not registered changes nothing.
    doc->removeChangeListener(&listener);
    a->removeChangeListener(&listener);
    EXPECT_EQ(insertAndCount(), 0u);
}

TEST_F(ModelObjectTest, NotificationWalksArePostOrder)
{
    hookLog().clear();
    // The walks only send notices and do not change the tree, so they can be called on nodes that
    // are already attached. The node itself comes last, after everything below it.
    a->notifyAttachedUnder(*doc);
    EXPECT_EQ(hookLog(), (Log{"attached a1 under doc", "attached a2 under doc", "attached c under doc",
                              "attached a under doc"}));

    hookLog().clear();
    // Starts from the children, so doc itself is not in the list; false shows up as "(move)".
    doc->notifyChildrenDetached(false);
    EXPECT_EQ(hookLog(), (Log{"detached a1 from doc (move)", "detached a2 from doc (move)",
                              "detached c from doc (move)", "detached a from doc (move)",
                              "detached b from doc (move)"}));

    // Only classes that want notifications announce their children.
    hookLog().clear();
    a->notifyChildrenDetached(true);
    EXPECT_TRUE(hookLog().empty());

    // After reading, the tree is announced deepest first.
    SmartPtr<Node> inner = makeDocument("inner");
    SmartPtr<Node> leaf = makeNode("leaf");
    // A document inside a document: both want notifications, so leaf has two ancestors that will
    // announce it.
    inner->insertIntoChildren(leaf.get(), 0);
    b->insertIntoChildren(inner.get(), 0);
    hookLog().clear();
    doc->notifyTreeAttached();
    // Eight lines: inner first announces leaf on its own, then doc announces its seven
    // descendants. That is why leaf appears twice, once under each document.
    EXPECT_EQ(hookLog(), (Log{"attached leaf under inner", "attached a1 under doc", "attached a2 under doc",
                              "attached c under doc", "attached a under doc", "attached leaf under doc",
                              "attached inner under doc", "attached b under doc"}));
}

} // namespace
} // namespace modrix::core
