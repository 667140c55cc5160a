#pragma once

// A small schema written the way generated schema code is shaped: a module
// with a static instance and one field per class object, class objects with
// nested member definitions and `defineProperties`, and model classes with
// inline storage, embedded relationship members and accessors that follow
// the change sequences of relationships.
//
//   test.node (100)           concrete; "size" int32 (101), "children"
//                             strong to-many (102), "child" strong to-one
//                             (103), "link" weak to-one (104), "peers"
//                             shared to-many (105), "resize" operation (106)
//   test.document_node (110)  subclass of node; hears descendant changes
//   test.thing (120)          abstract, directly below core.object

#include <string>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Int32Attribute.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/Relationship.h"

namespace modrix::core::test {

class Node;
class GadgetClass;
class GadgetModeDefinition;

// What the hooks of the test objects saw, in order ("attached b under a").
std::vector<std::string>& hookLog();
// The labels of the nodes destroyed so far, in order.
std::vector<std::string>& deletionLog();

class NodeClass : public ObjectClassDefinition {
public:
    NodeClass(const base::core::String& name = base::core::String("node"), int32_t classId = 100);

    bool isAbstract() const override { return false; }
    ModelObject* newInstance() override;
    void linkSuperclass() override;
    void defineProperties() override;

    class SizeAttributeDefinition;
    class ChildrenRelationshipDefinition;
    class ChildRelationshipDefinition;
    class LinkRelationshipDefinition;
    class PeersRelationshipDefinition;
    class ResizeOperationDefinition;

    base::core::SmartPtr<Int32AttributeDefinition> size;
    base::core::SmartPtr<OneToManyRelationshipDefinition> children;
    base::core::SmartPtr<OneToOneRelationshipDefinition> child;
    base::core::SmartPtr<OneToOneRelationshipDefinition> link;
    base::core::SmartPtr<OneToManyRelationshipDefinition> peers;
    base::core::SmartPtr<OperationDefinition> resize;
};

class DocumentNodeClass final : public NodeClass {
public:
    DocumentNodeClass() : NodeClass(base::core::String("document_node"), 110) {}
    ModelObject* newInstance() override;
    void linkSuperclass() override;
};

class ThingClass final : public ObjectClassDefinition {
public:
    ThingClass() : ObjectClassDefinition(base::core::String("thing"), 120) {}
    bool isAbstract() const override { return true; }
    void linkSuperclass() override;
};

class TestModule final : public ModuleDefinition {
public:
    TestModule();
    ~TestModule() override;

    // Registers the module with `model` once per process life of the module.
    static void ensureRegistered(Model& model);
    static TestModule* instance;

    base::core::SmartPtr<NodeClass> nodeClass;
    base::core::SmartPtr<DocumentNodeClass> documentNodeClass;
    base::core::SmartPtr<ThingClass> thingClass;
    base::core::SmartPtr<GadgetClass> gadgetClass;
    base::core::SmartPtr<GadgetModeDefinition> gadgetMode;
};

class Node : public ModelObject {
public:
    Node() { setClassTraits(0); }
    ~Node() override;

    ClassDefinition* getClassDefinition() const override { return TestModule::instance->nodeClass.get(); }
    void initRelationships() override;
    void attachedUnder(ModelObject& ancestor) override;
    void detachedFrom(ModelObject& ancestor, bool release) override;

    // Test name used by the hook log.
    std::string label;

    int32_t size = 0;
    std::vector<base::core::SmartPtr<Node>> children;
    base::core::SmartPtr<Node> child;
    Node* link = nullptr;
    std::vector<base::core::SmartPtr<Node>> peers;
    OneToManyRelationship childrenMember;
    OneToOneRelationship childMember;
    OneToOneRelationship linkMember;
    OneToManyRelationship peersMember;

    void insertIntoChildren(Node* item, uint64_t index);
    void removeFromChildren(Node* item, uint64_t index, bool releasing);
    void clearChildren();
    void setChild(Node* target);
    void insertIntoPeers(Node* item, uint64_t index);
    virtual void resize(int32_t frames) { size = frames; }
};

class DocumentNode final : public Node {
public:
    DocumentNode() { setClassTraits(TRAIT_DESCENDANT_NOTIFICATIONS); }
    ClassDefinition* getClassDefinition() const override { return TestModule::instance->documentNodeClass.get(); }
};

// A new node with a label (and the object id given), held.
base::core::SmartPtr<Node> makeNode(const char* label, uint32_t objectId = 0);
base::core::SmartPtr<Node> makeDocument(const char* label, uint32_t objectId = 0);

} // namespace modrix::core::test
