/*
 * Implements the test schema: member definitions that read plain fields of Node, class objects
 * that create and wire nodes, and the module that holds the class objects. Definitions and nodes
 * find each other through `TestModule::instance`, so a module must be registered before a node is
 * made. Edits to owned values go through Node's methods, which record the change first, then
 * update the storage and parent link, and attach a new value last. Hooks and the destructor append
 * to two static logs that tests read.
 */
#include "TestSchema.h"

#include "GadgetSchema.h"
#include "SchemaSupport.h"
#include "modrix/client/Client.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"

#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Member.h"
#include "modrix/core/Operation.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/PrimitiveType.h"
#include "modrix/core/SpecialTypes.h"

namespace modrix::core::test {

using base::core::SmartPtr;
using base::core::String;

// Static, so entries pile up across tests until a test clears them.
std::vector<std::string>& hookLog()
{
    static std::vector<std::string> log;
    return log;
}

// Holds copies of the labels, so an entry stays readable after its node is gone.
std::vector<std::string>& deletionLog()
{
    static std::vector<std::string> log;
    return log;
}

namespace {

// The cast is unchecked: the definitions below may be handed only a Node or a subclass such as
// DocumentNode.
Node& asNode(ModelObject* object)
{
    return *static_cast<Node*>(object);
}

// Needs a living module, since it dereferences the static instance.
NodeClass* nodeClass()
{
    return TestModule::instance->nodeClass.get();
}

} // namespace

class NodeClass::SizeAttributeDefinition final : public Int32AttributeDefinition {
public:
    SizeAttributeDefinition()
        : Int32AttributeDefinition(String("size"), 101, false, new base::core::Int32(256), new base::core::Int32(1),
                                   new base::core::Int32(65536))
    {
    }
    uint8_t getClassTraits() const override { return 0x03; }
    ClassDefinition* getDeclaringClass() const override { return nodeClass(); }
    SmartPtr<Member> createMember(ModelObject* object) override
    {
        // A new attribute object is made on each call, whereas the relationship definitions below
        // hand out the member embedded in the node.
        return SmartPtr<Member>(new Int32Attribute(object, this));
    }
    int32_t getValue(ModelObject* object) override { return asNode(object).size; }
    void storeValue(ModelObject* object, int32_t value) override { asNode(object).size = value; }
    // For an object that belongs to a client, the change goes into the client's reduction buffer
    // before the field is written. Without a client, only the field changes. `storeValue` alone
    // leaves no record.
    void publishValue(ModelObject* object, int32_t value) override
    {
        if (client::Client* client = client::Client::findClient(object)) {
            client->getReductionBuffer()->addInt32ValueChange(object, this, value);
        }
        storeValue(object, value);
    }
};

class NodeClass::ChildrenRelationshipDefinition final : public OneToManyRelationshipDefinition {
public:
    ChildrenRelationshipDefinition()
        : OneToManyRelationshipDefinition(String("children"), 102, false, OwnershipKind::strong(), String("child"))
    {
    }
    ClassDefinition* getDeclaringClass() const override { return nodeClass(); }
    ClassDefinition* getTargetClass() const override { return nodeClass(); }
    SmartPtr<Member> createMember(ModelObject* object) override
    {
        // Points into the node itself. The count taken in `initRelationships` keeps this one from
        // reaching zero, so dropping the returned pointer does not free embedded storage. The
        // other relationship definitions rely on the same count.
        return SmartPtr<Member>(&asNode(object).childrenMember);
    }
    uint64_t getValueCount(ModelObject* owner) override { return asNode(owner).children.size(); }
    ModelObject* getValueAt(ModelObject* owner, uint64_t index) override
    {
        // The index is not checked and must be below `getValueCount`.
        return asNode(owner).children[index].get();
    }
};

class NodeClass::ChildRelationshipDefinition final : public OneToOneRelationshipDefinition {
public:
    ChildRelationshipDefinition() : OneToOneRelationshipDefinition(String("child"), 103, false, OwnershipKind::strong(), true)
    {
    }
    ClassDefinition* getDeclaringClass() const override { return nodeClass(); }
    ClassDefinition* getTargetClass() const override { return nodeClass(); }
    SmartPtr<Member> createMember(ModelObject* object) override { return SmartPtr<Member>(&asNode(object).childMember); }
    // A to-one relationship has a single slot, so the index is ignored; an empty slot gives null.
    ModelObject* getValueAt(ModelObject* owner, uint64_t index) override { return asNode(owner).child.get(); }
};

class NodeClass::LinkRelationshipDefinition final : public OneToOneRelationshipDefinition {
public:
    LinkRelationshipDefinition() : OneToOneRelationshipDefinition(String("link"), 104, false, OwnershipKind::weak(), true) {}
    ClassDefinition* getDeclaringClass() const override { return nodeClass(); }
    ClassDefinition* getTargetClass() const override { return nodeClass(); }
    SmartPtr<Member> createMember(ModelObject* object) override { return SmartPtr<Member>(&asNode(object).linkMember); }
    ModelObject* getValueAt(ModelObject* owner, uint64_t index) override { return asNode(owner).link; }
};

class NodeClass::PeersRelationshipDefinition final : public OneToManyRelationshipDefinition {
public:
    PeersRelationshipDefinition()
        : OneToManyRelationshipDefinition(String("peers"), 105, false, OwnershipKind::shared(), String("peer"))
    {
    }
    ClassDefinition* getDeclaringClass() const override { return nodeClass(); }
    ClassDefinition* getTargetClass() const override { return nodeClass(); }
    SmartPtr<Member> createMember(ModelObject* object) override { return SmartPtr<Member>(&asNode(object).peersMember); }
    uint64_t getValueCount(ModelObject* owner) override { return asNode(owner).peers.size(); }
    // The result may be null, because the list can hold null entries.
    ModelObject* getValueAt(ModelObject* owner, uint64_t index) override { return asNode(owner).peers[index].get(); }
};

class NodeClass::ResizeOperationDefinition final : public OperationDefinition {
public:
    class FramesParam final : public ParameterDefinition {
    public:
        FramesParam() : ParameterDefinition(String("frames")) {}
        SmartPtr<Type> getType() override { return SmartPtr<Type>(Int32Type::instance()); }
    };

    ResizeOperationDefinition() : OperationDefinition(String("resize"), 106) { addParameter(new FramesParam()); }
    ClassDefinition* getDeclaringClass() const override { return nodeClass(); }
    SmartPtr<Type> getReturnType() override { return SmartPtr<Type>(VoidType::instance()); }
    // Unboxes the first argument, which must be an Int32, and calls the virtual `resize`, so a
    // subclass can override what the operation does. The null result matches the void return type.
    SmartPtr<base::core::Object> invoke(ModelObject* target, const ObjectList& arguments) override
    {
        asNode(target).resize(static_cast<base::core::Int32*>(arguments.at(0).get())->getValue());
        return nullptr;
    }
};

NodeClass::NodeClass(const String& name, int32_t classId) : ObjectClassDefinition(name, classId) {}

ModelObject* NodeClass::newInstance()
{
    Node* node = new Node();
    // A separate step after construction, because it asks the virtual `getClassDefinition`; inside
    // Node's constructor that call would not reach DocumentNode's override.
    node->initRelationships();
    return node;
}

void NodeClass::linkSuperclass()
{
    // Goes through the model, so the module must have been added to one before classes are linked.
    setSuperclass(getModel()->getCoreModule()->getObjectClass());
}

// Creates the definitions and keeps them in typed fields, which `initRelationships` reads when a
// node is made. DocumentNodeClass inherits this method, so its own fields are filled in the same
// way.
void NodeClass::defineProperties()
{
    ObjectClassDefinition::defineProperties();
    size = new SizeAttributeDefinition();
    addMember(size.get());
    children = new ChildrenRelationshipDefinition();
    addMember(children.get());
    child = new ChildRelationshipDefinition();
    addMember(child.get());
    link = new LinkRelationshipDefinition();
    addMember(link.get());
    peers = new PeersRelationshipDefinition();
    addMember(peers.get());
    resize = new ResizeOperationDefinition();
    addMember(resize.get());
}

ModelObject* DocumentNodeClass::newInstance()
{
    DocumentNode* node = new DocumentNode();
    node->initRelationships();
    return node;
}

void DocumentNodeClass::linkSuperclass()
{
    // `nodeClass` is set in the module's constructor, so it is ready by the time classes are
    // linked.
    setSuperclass(TestModule::instance->nodeClass.get());
}

void ThingClass::linkSuperclass()
{
    setSuperclass(getModel()->getCoreModule()->getObjectClass());
}

// A plain pointer that owns nothing; it is null whenever no module is alive.
TestModule* TestModule::instance = nullptr;

TestModule::TestModule() : ModuleDefinition(String("test"))
{
    instance = this;
    nodeClass = new NodeClass();
    addClass(nodeClass.get());
    documentNodeClass = new DocumentNodeClass();
    addClass(documentNodeClass.get());
    thingClass = new ThingClass();
    addClass(thingClass.get());
    gadgetClass = new GadgetClass();
    addClass(gadgetClass.get());
    gadgetMode = new GadgetModeDefinition();
    addType(gadgetMode.get());
}

TestModule::~TestModule()
{
    // Lets `ensureRegistered` create a new module for the next model.
    instance = nullptr;
}

void TestModule::ensureRegistered(Model& model)
{
    // Tests for a living module, not for one in this particular model. A fresh model therefore
    // gets its module only once the previous model has released the old one.
    if (instance) {
        return;
    }
    // The model keeps the module; the module clears `instance` when the
    // model releases it.
    registerModule(model, new TestModule());
}

// Logs its own label before releasing what it owns, so an owner appears ahead of descendants that
// die with it. The parent links must be cut here: `childMember` is declared after `child` and is
// destroyed before it, so a surviving child would otherwise point to a dead member. Peers and
// `link` have no parent link to cut.
Node::~Node()
{
    deletionLog().push_back(label);
    releaseAll(children);
    if (child) {
        child->setParentLink(nullptr);
    }
}

void Node::initRelationships()
{
    // Takes the definitions from the object's actual class, so a document node binds to those held
    // by DocumentNodeClass.
    NodeClass* nodeClass = static_cast<NodeClass*>(getClassDefinition());
    bindMembers(this, {{&childrenMember, nodeClass->children.get()},
                       {&childMember, nodeClass->child.get()},
                       {&linkMember, nodeClass->link.get()},
                       {&peersMember, nodeClass->peers.get()}});
}

void Node::attachedUnder(ModelObject& ancestor)
{
    hookLog().push_back("attached " + label + " under " + static_cast<Node&>(ancestor).label);
}

// Moving a node x out of doc logs "detached x from doc (move)"; a releasing removal ends in
// "(release)". The ancestor must be a Node, as its label is read.
void Node::detachedFrom(ModelObject& ancestor, bool release)
{
    hookLog().push_back("detached " + label + " from " + static_cast<Node&>(ancestor).label +
                        (release ? " (release)" : " (move)"));
}

// Requires a non-null item and an index from 0 to the current size, where the size appends. The
// item is attached last, once the list and its parent link both show the new place.
void Node::insertIntoChildren(Node* item, uint64_t index)
{
    recordInsertion(childrenMember, item);
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), SmartPtr<Node>(item));
    item->setParentLink(&childrenMember);
    attachToModel(*item);
}

// The index decides what is erased and `item` is only recorded, so the two must name the same
// element. `releasing` also goes only to the record; the storage is changed the same way for a
// move and a release.
void Node::removeFromChildren(Node* item, uint64_t index, bool releasing)
{
    recordRemoval(childrenMember, item, index, releasing);
    // Keeps the node alive past the erase, which may drop the list's count, so that its link can
    // still be cut.
    SmartPtr<Node> removed = children[index];
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    removed->setParentLink(nullptr);
}

void Node::clearChildren()
{
    // An empty list returns before `recordClear`, so clearing twice records one change.
    if (children.empty()) {
        return;
    }
    recordClear(childrenMember);
    // Links are cut while the list still holds the elements; after `clear` some may no longer
    // exist.
    for (SmartPtr<Node>& item : children) {
        item->setParentLink(nullptr);
    }
    children.clear();
}

void Node::setChild(Node* target)
{
    // Setting the present value again, or null on an empty slot, leaves no record and does not
    // detach and reattach the child.
    if (target == child.get()) {
        return;
    }
    // Recorded while `child` still holds the old value.
    recordToOneChange(childMember, target, true);
    // Holds the replaced value until the method returns, beyond the assignment that drops the
    // slot's count.
    SmartPtr<Node> old = child;
    if (old) {
        old->setParentLink(nullptr);
    }
    child = target;
    if (target) {
        target->setParentLink(&childMember);
        attachToModel(*target);
    }
}

// Shared values get a record and a count but no parent link and no `attachToModel`, so a peer does
// not become part of this node's tree.
void Node::insertIntoPeers(Node* item, uint64_t index)
{
    recordInsertion(peersMember, item);
    peers.insert(peers.begin() + static_cast<std::ptrdiff_t>(index), SmartPtr<Node>(item));
}

SmartPtr<Node> makeNode(const char* label, uint32_t objectId)
{
    // The returned pointer holds a count, so the node outlives its removal from a tree for as long
    // as the caller keeps it.
    SmartPtr<Node> node(static_cast<Node*>(TestModule::instance->nodeClass->newInstance()));
    node->label = label;
    node->setObjectId(objectId);
    return node;
}

SmartPtr<Node> makeDocument(const char* label, uint32_t objectId)
{
    // Creates a DocumentNode, whose class traits ask for descendant notifications; a plain node
    // sets no traits.
    SmartPtr<Node> node(static_cast<Node*>(TestModule::instance->documentNodeClass->newInstance()));
    node->label = label;
    node->setObjectId(objectId);
    return node;
}

} // namespace modrix::core::test
