/*
 * Checks how class definitions describe model classes: which members they hold, how these are
 * found by name, id and kind, and how instances are created and validated. The expectations run
 * against classes of the core module and the test schema, with the fixture keeping a shortcut to
 * the node class. Member lists are flattened to strings so that names and order compare in one
 * step. The invariant test brings its own guarded class, plus a node that reports it as its class,
 * and the last test expects fatal stops instead of exceptions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FatalStop.h"
#include "StdText.h"
#include "TestModelFixture.h"
#include "TestSchema.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/ClassInvariant.h"
#include "modrix/core/InvariantFailedException.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Int32Attribute.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/SpecialTypes.h"
#include "modrix/core/UniqueObjectClassDefinition.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::text;

// Renders members as name:id in list order, so that one comparison covers names, ids and order;
// the attribute "size" with id 101 becomes "size:101".
std::vector<std::string> memberNames(const ClassDefinition& c)
{
    std::vector<std::string> names;
    for (const SmartPtr<MemberDefinition>& member : c.getMembers()) {
        names.push_back(text(member->getName()) + ":" + std::to_string(member->getMemberId()));
    }
    return names;
}

// Takes the lists by kind, whose elements must be raw pointers for auto* to match; getMembers
// holds smart pointers and goes through memberNames instead.
template <class List>
std::vector<std::string> namesOf(const List& list)
{
    std::vector<std::string> names;
    for (auto* member : list) {
        names.push_back(text(member->getName()));
    }
    return names;
}

// Passes 0 as its member id, which stands for having no id. The overrides do the minimum to make
// the class concrete, and the tests do not invoke it.
class UnnumberedOperation final : public OperationDefinition {
public:
    UnnumberedOperation() : OperationDefinition(String("unnumbered"), 0) {}
    ClassDefinition* getDeclaringClass() const override { return nullptr; }
    SmartPtr<Type> getReturnType() override { return SmartPtr<Type>(VoidType::instance()); }
    SmartPtr<base::core::Object> invoke(ModelObject*, const ObjectList&) override { return nullptr; }
};

// A condition on "size" that a framework subclass brings as an invariant.
class SizeIsEven final : public ClassInvariant {
public:
    // The cast is unchecked, so this invariant may be attached only to classes whose instances are
    // test::Node. A size of 4 holds, a size of 3 leaves remainder 1 and fails.
    bool holds(ModelObject& object) override { return static_cast<test::Node&>(object).size % 2 == 0; }
};

class GuardedClass final : public test::NodeClass {
public:
    // Appending in the constructor puts the invariant in place before the class is added to the
    // module; the test expects to find it at index 0 of getInvariants.
    GuardedClass() : NodeClass(String("guarded"), 130) { appendInvariant(new SizeIsEven()); }
};

// Returns the class it was given, so that validation of the object consults the guarded class and
// its invariant rather than the plain node class.
class GuardedNode final : public test::Node {
public:
    explicit GuardedNode(ClassDefinition* guarded) : mClass(guarded) {}
    ClassDefinition* getClassDefinition() const override { return mClass; }

private:
    // Not owned: the class must outlive the node. The test declares its smart pointer to the class
    // before the one to the node, so the node goes first.
    ClassDefinition* mClass;
};

class ClassDefinitionTest : public test::TestModelFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the next line reads the module instance.
        TestModelFixture::SetUp();
        nodeClass = test::TestModule::instance->nodeClass.get();
    }

    // Borrowed from the module's smart pointer; null until SetUp has run.
    test::NodeClass* nodeClass = nullptr;
};

// Inherited members come before a class's own and keep their ids: the unique object class lists
// managed_object_ID:14, then UUID:15. The document class adds no members and so lists the same as
// the node class.
TEST_F(ClassDefinitionTest, BuiltInAndGeneratedClassesListTheirMembersInOrder)
{
    using Names = std::vector<std::string>;
    CoreModuleDefinition* core = model->getCoreModule();
    struct Row {
        ClassDefinition* c;
        Names members;
    } rows[] = {
        {core->getObjectClass(), {"managed_object_ID:14"}},
        {core->getUniqueObjectClass(), {"managed_object_ID:14", "UUID:15"}},
        {nodeClass,
         {"managed_object_ID:14", "size:101", "children:102", "child:103", "link:104", "peers:105", "resize:106"}},
        {test::TestModule::instance->documentNodeClass.get(),
         {"managed_object_ID:14", "size:101", "children:102", "child:103", "link:104", "peers:105", "resize:106"}},
        {test::TestModule::instance->thingClass.get(), {"managed_object_ID:14"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(memberNames(*row.c), row.members) << text(row.c->getQualifiedName());
    }

    // Each class holds its own definitions of inherited members.
    ClassDefinition* document = test::TestModule::instance->documentNodeClass.get();
    EXPECT_NE(document->getMember(String("size")), nodeClass->getMember(String("size")));
    // The owner is the class whose list holds this definition, the declaring class the one that
    // introduced the member. For the inherited "size" they differ.
    EXPECT_EQ(document->getMember(String("size"))->getOwnerClass(), document);
    EXPECT_EQ(document->getMember(String("size"))->getDeclaringClass(), nodeClass);
    // isSameMember looks past the owner: two definitions of one declared member match although
    // their pointers differ.
    EXPECT_TRUE(document->getMember(String("size"))->isSameMember(nodeClass->getMember(String("size"))));
    EXPECT_FALSE(document->getMember(String("size"))->isSameMember(nodeClass->getMember(String("child"))));
    EXPECT_EQ(document->getSuperclass(), nodeClass);
    EXPECT_TRUE(document->isSubclassOf(core->getObjectClass()));
    EXPECT_FALSE(nodeClass->isSubclassOf(document));

    // The object-id attribute is declared by core.object, transient, never
    // required; UUID by core.unique_object, required.
    auto* id = static_cast<PropertyDefinition*>(nodeClass->getMemberById(14));
    EXPECT_EQ(id->getDeclaringClass(), core->getObjectClass());
    EXPECT_TRUE(id->isTransient());
    EXPECT_FALSE(id->isRequired());
    EXPECT_TRUE(static_cast<AttributeDefinition*>(id)->isBuiltIn());
    auto* uuid = static_cast<PropertyDefinition*>(core->getUniqueObjectClass()->getMember(String("UUID")));
    EXPECT_EQ(uuid->getDeclaringClass(), core->getUniqueObjectClass());
    EXPECT_TRUE(uuid->isRequired());
    EXPECT_EQ(text(uuid->getType()->toString()), "value<UUID>");
}

TEST_F(ClassDefinitionTest, MembersAreFoundByNameAndIdAndSortedByKind)
{
    // Name and id in a row belong to the same member, so both lookups must give the same pointer.
    // Attributes and relationships count as properties, operations do not. The last row has the
    // wrong letter case and an unused id, and both must give null.
    struct Row {
        const char* name;
        int32_t id;
        MemberDefinition* expected;
        bool property, attribute, relationship;
    } rows[] = {
        {"managed_object_ID", 14, nodeClass->getIdAttributeDefinition(), true, true, false},
        {"size", 101, nodeClass->size.get(), true, true, false},
        {"children", 102, nodeClass->children.get(), true, false, true},
        {"link", 104, nodeClass->link.get(), true, false, true},
        {"resize", 106, nodeClass->resize.get(), false, false, false},
        {"Size", 999, nullptr, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(nodeClass->getMember(String(row.name)), row.expected);
        EXPECT_EQ(nodeClass->getMemberById(row.id), row.expected);
        // The lookups by kind give null for a member of another kind: getAttribute("children") is
        // null although getMember finds it.
        EXPECT_EQ(nodeClass->getProperty(String(row.name)) != nullptr, row.property);
        EXPECT_EQ(nodeClass->getAttribute(String(row.name)) != nullptr, row.attribute);
        EXPECT_EQ(nodeClass->getRelationship(String(row.name)) != nullptr, row.relationship);
    }
    using Names = std::vector<std::string>;
    EXPECT_EQ(namesOf(nodeClass->getProperties()), (Names{"managed_object_ID", "size", "children", "child", "link", "peers"}));
    EXPECT_EQ(namesOf(nodeClass->getAttributes()), (Names{"managed_object_ID", "size"}));
    EXPECT_EQ(namesOf(nodeClass->getRelationships()), (Names{"children", "child", "link", "peers"}));
    // Strong relationships are a subset in the same order; "link" and "peers" are left out.
    EXPECT_EQ(namesOf(nodeClass->getStrongRelationships()), (Names{"children", "child"}));
    EXPECT_EQ(namesOf(nodeClass->getOperations()), (Names{"resize"}));
}

TEST_F(ClassDefinitionTest, AddingAMemberTwiceKeepsBothInTheListAndTheLaterInTheMaps)
{
    // A fresh class that has not had its properties defined, so its member list starts empty and
    // the count below is exactly 2.
    SmartPtr<test::ThingClass> c(new test::ThingClass());
    // Both definitions carry the name "managed_object_ID" and the id 14, so they collide in the
    // name map and in the id map.
    SmartPtr<Int32AttributeDefinition> first(new ObjectClassDefinition::IDAttributeDefinition());
    SmartPtr<Int32AttributeDefinition> second(new ObjectClassDefinition::IDAttributeDefinition());
    c->addMember(first.get());
    c->addMember(second.get());
    EXPECT_EQ(c->getMembers().size(), 2u);
    EXPECT_EQ(c->getMember(String("managed_object_ID")), second.get());
    EXPECT_EQ(c->getMemberById(14), second.get());
    EXPECT_EQ(first->getOwnerClass(), c.get());
    // A member without id is known by name only.
    c->addMember(new UnnumberedOperation());
    EXPECT_NE(c->getMember(String("unnumbered")), nullptr);
    EXPECT_EQ(c->getMemberById(0), nullptr);
}

TEST_F(ClassDefinitionTest, InstancesStartWithoutIdParentOrWriteIndex)
{
    SmartPtr<ModelObject> object(nodeClass->newInstance());
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(object->getObjectId(), 0u);
    EXPECT_EQ(object->getParentLink(), nullptr);
    EXPECT_EQ(object->getWriteIndex(), -1);
    EXPECT_EQ(object->getClassDefinition(), nodeClass);
    EXPECT_FALSE(nodeClass->hasDefaultConstructor());
    EXPECT_TRUE(object->invariantsHold());
    // validate reports failure by throwing, so returning normally is the check.
    object->validate();

    // The object id travels as the int32 attribute "managed_object_ID".
    SmartPtr<Attribute> id = object->getAttribute(14);
    auto* idDefinition = static_cast<Int32AttributeDefinition*>(id->getAttributeDefinition());
    // The signed value keeps its bits in the unsigned object id: -2 becomes 0xFFFFFFFE.
    idDefinition->storeValue(object.get(), -2);
    EXPECT_EQ(object->getObjectId(), 0xFFFFFFFEu);
    // The attribute was fetched before the store and still gives -2, so it reads the object's
    // current value and holds no snapshot.
    EXPECT_EQ(static_cast<Int32Attribute*>(id.get())->getValue(), -2);
    idDefinition->resetToDefault(object.get());
    EXPECT_EQ(object->getObjectId(), 0u);
}

TEST_F(ClassDefinitionTest, AFailingInvariantThrowsWithTheObjectAndTheInvariant)
{
    SmartPtr<GuardedClass> guarded(new GuardedClass());
    test::TestModule::instance->addClass(guarded.get());
    guarded->defineProperties();
    SmartPtr<GuardedNode> object(new GuardedNode(guarded.get()));
    // The node is built with new, not through newInstance, so its relationships are initialised by
    // hand.
    object->initRelationships();

    object->size = 4;
    EXPECT_TRUE(object->invariantsHold());
    object->validate();

    object->size = 3;
    EXPECT_FALSE(object->invariantsHold());
    try {
        object->validate();
        // Reached when validate returns; without this line a missing exception would let the test
        // pass.
        ADD_FAILURE() << "validate passed a broken invariant";
    } catch (const InvariantFailedException& e) {
        EXPECT_EQ(text(e.getMessage()), "Invariant failed");
        // Compared by pointer: the exception must name this very object and this very invariant.
        EXPECT_EQ(e.getFailedObject(), object.get());
        EXPECT_EQ(e.getInvariant(), guarded->getInvariants()[0].get());
    }
}

using ClassDefinitionDeathTest = ClassDefinitionTest;

TEST_F(ClassDefinitionDeathTest, AbstractClassesRefuseNewInstance)
{
    struct Row {
        ClassDefinition* c;
    } rows[] = {
        {model->getCoreModule()->getObjectClass()},
        {test::TestModule::instance->thingClass.get()},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(row.c->isAbstract());
        // The lowest trait bit marks an abstract class and must agree with isAbstract.
        EXPECT_EQ(row.c->getClassTraits() & 1, 1);
        QUONTA_EXPECT_FATAL_STOP(row.c->newInstance(),
                                 "Illegal state: Cannot allocate an instance of a class that is abstract");
    }
    // The node class is concrete and newInstance works on it, but it has no default constructor,
    // so this call stops with a message that names the class.
    QUONTA_EXPECT_FATAL_STOP(nodeClass->newDefaultInstance(),
                             "Illegal state: test.node does not have a default constructor");
}

} // namespace
} // namespace modrix::core
