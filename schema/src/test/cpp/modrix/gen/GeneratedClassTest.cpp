// The generated class pattern, on the test schema: registration and linking,
// class objects and member lists, storage and accessors, the four ways a
// value changes (store, set, apply, publish), relationships of every
// ownership, operations, and the fatal texts of changes a member refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/FatalStop.h"
#include "RecordingClient.h"
#include "base/core/Assertions.h"
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "RegisterTestSchemaModules.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/Value.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelChangeListener.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "tst/Color.h"
#include "tst/Gadget.h"
#include "tst/GadgetsModule.h"
#include "tst/Part.h"
#include "tst/Pinboard.h"
#include "tst/Reactor.h"
#include "tst/Ring.h"
#include "tst/SpecialGadget.h"
#include "tst/SpecialPart.h"
#include "tst/SwitchState.h"

namespace modrix::gen {
namespace {

using base::core::SmartPtr;
using base::core::String;

// Converts to std::string so that gtest can compare the value with a literal and print it when an
// expectation fails.
std::string text(const String& s)
{
    return s.toStdString();
}

// Gives each test a model of its own with the test schema registered. The make helpers build
// objects through the class objects of the module, the way the framework does, rather than by
// constructor. Handles local to a test body are gone before TearDown drops the model.
class GeneratedClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration needs the model first, and it is what sets the module's static instance.
        // The assertion in here keeps the test body from running with a null module, because gtest
        // skips the body after a fatal failure in SetUp.
        model = new core::Model();
        quonta::test_schema::registerTestSchemaModules(*model);
        module = tst::GadgetsModule::instance;
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        // Letting go of the model must also clear the module's static instance; otherwise the next
        // SetUp could pick up the module of an earlier model. From here on `module` must not be
        // used.
        model = nullptr;
        EXPECT_EQ(tst::GadgetsModule::instance, nullptr);
    }

    // Creates an object in the steps a test needs: newInstance, a checked cast, initRelationships,
    // then the id. T has to be a type that the instances of `classObject` really have, since the
    // cast result is used straight after the check. The id is what protocol requests and recorded
    // lines name the object by, so objects sharing one tree should get different ids.
    template <class T>
    SmartPtr<T> make(core::ClassDefinition* classObject, uint32_t objectId)
    {
        SmartPtr<T> object(dynamic_cast<T*>(classObject->newInstance()));
        EXPECT_NE(object.get(), nullptr);
        object->initRelationships();
        object->setObjectId(objectId);
        return object;
    }
    SmartPtr<tst::Gadget> gadget(uint32_t id = 1) { return make<tst::Gadget>(module->gadgetClass.get(), id); }
    SmartPtr<tst::Part> part(uint32_t id) { return make<tst::Part>(module->partClass.get(), id); }

    // The member names of a class object's member list, in order.
    static std::vector<std::string> memberNames(core::ClassDefinition* c)
    {
        std::vector<std::string> names;
        for (const auto& member : c->getMembers()) {
            names.push_back(text(member->getName()));
        }
        return names;
    }

    // Holds the model for the length of a test; the class objects, definitions and enum values
    // that tests reach by raw pointer are used only while it is held.
    SmartPtr<core::Model> model;
    // Borrowed from the static instance, not owned: it is valid from SetUp until `model` is
    // released.
    tst::GadgetsModule* module = nullptr;
};

TEST_F(GeneratedClassTest, RegistersClassesAndEnumsUnderTheirNamesAndIds)
{
    // Ids and qualified names lead to the same class object. Types are the wider lookup: 9100
    // names an enumeration, so findType finds it while findClass, asked further down for the same
    // id, returns null.
    EXPECT_EQ(model->findClass(9004), module->gadgetClass.get());
    EXPECT_EQ(model->findClass(String("gadgets.gadget")), module->gadgetClass.get());
    EXPECT_EQ(model->findType(9100), module->colorDefinition.get());
    EXPECT_EQ(model->findType(String("gadgets.switch_state")), module->switchStateDefinition.get());
    EXPECT_EQ(model->findClass(9100), nullptr);

    EXPECT_TRUE(module->thingClass->isAbstract());
    EXPECT_FALSE(module->gadgetClass->isAbstract());
    EXPECT_EQ(module->getRequiredModules().size(), 1u);
    EXPECT_EQ(module->getRequiredModules()[0].get(), model->getCoreModule());

    // A second registration changes nothing.
    size_t classes = model->getClasses().size();
    // Registering again has to be recognised as a repeat. Part's subclass list is checked besides
    // the class count, because linking a subclass a second time would lengthen that list without
    // adding a class.
    quonta::test_schema::registerTestSchemaModules(*model);
    EXPECT_EQ(model->getClasses().size(), classes);
    EXPECT_EQ(module->partClass->getSubclasses().size(), 1u);
}

TEST_F(GeneratedClassTest, LinksSuperclassesAndSubclassesInRegistrationOrder)
{
    core::ClassDefinition* object = model->getCoreModule()->getObjectClass();
    EXPECT_EQ(module->thingClass->getSuperclass(), object);
    EXPECT_EQ(module->partClass->getSuperclass(), object);
    EXPECT_EQ(module->specialGadgetClass->getSuperclass(), module->gadgetClass.get());
    // Compares only the last five direct subclasses, since the core module may have put its own in
    // front. SpecialGadget is not among them because its superclass is Gadget, and Gadget is not
    // because it sits below Thing. The subtraction requires at least five entries.
    std::vector<core::ClassDefinition*> roots(object->getSubclasses().end() - 5, object->getSubclasses().end());
    EXPECT_EQ(roots,
              (std::vector<core::ClassDefinition*>{module->thingClass.get(), module->partClass.get(),
                                                   module->reactorClass.get(), module->pinboardClass.get(),
                                                   module->ringClass.get()}));
    // The test follows the chain, not just the direct link: SpecialGadget leads to Gadget, and
    // Gadget to Thing.
    EXPECT_TRUE(module->specialGadgetClass->isSubclassOf(module->thingClass.get()));
}

TEST_F(GeneratedClassTest, MemberListHoldsInheritedMembersFirstAndNarrowingsInPlace)
{
    std::vector<std::string> gadgetMembers = memberNames(module->gadgetClass.get());
    // The sum follows the inheritance chain: one member of the core object class at index 0, then
    // 22 from `enabled` at index 1 to `level` at index 22, then 11 from `parts` at index 23 to
    // `wake` at index 33. Adding a schema member shifts these positions, so the numbers here have
    // to change with it.
    ASSERT_EQ(gadgetMembers.size(), 1u + 22u + 11u);
    EXPECT_EQ(gadgetMembers[0], "managed_object_ID");
    EXPECT_EQ(gadgetMembers[1], "enabled");
    EXPECT_EQ(gadgetMembers[22], "level");
    EXPECT_EQ(gadgetMembers[23], "parts");
    EXPECT_EQ(gadgetMembers.back(), "wake");

    std::vector<std::string> special = memberNames(module->specialGadgetClass.get());
    // The subclass list is the parent's 34 names unchanged plus two new ones, 36 in all. The
    // narrowed `buddy` adds no entry: it takes the slot of the inherited one, so positions known
    // for the parent hold for the subclass too.
    std::vector<std::string> expected = gadgetMembers;
    expected.push_back("twin");
    expected.push_back("spare");
    EXPECT_EQ(special, expected);

    // Each class object holds definitions of its own; the narrowed one names
    // the narrower target and counts as transient.
    auto* inherited = static_cast<core::OneToOneRelationshipDefinition*>(
        module->gadgetClass->getMember(String("buddy")));
    // Looking up the same name on two class objects gives two definitions. For the narrowed one,
    // the owner class is the class object that holds it, while the declaring class stays Gadget,
    // where the member was first introduced.
    auto* narrowed = static_cast<core::OneToOneRelationshipDefinition*>(
        module->specialGadgetClass->getMember(String("buddy")));
    EXPECT_NE(inherited, narrowed);
    EXPECT_EQ(inherited->getTargetClass(), module->partClass.get());
    EXPECT_EQ(narrowed->getTargetClass(), module->specialPartClass.get());
    EXPECT_FALSE(inherited->isTransient());
    EXPECT_TRUE(narrowed->isTransient());
    EXPECT_EQ(narrowed->getMemberId(), 9406);
    EXPECT_EQ(narrowed->getOwnerClass(), module->specialGadgetClass.get());
    EXPECT_EQ(narrowed->getDeclaringClass(), module->gadgetClass.get());
    EXPECT_NE(module->gadgetClass->getMember(String("enabled")), module->specialGadgetClass->getMember(String("enabled")));
}

// Which accessors a generated base offers, per member kind and flags.
template <class T>
concept PublishesEnabled = requires(T& t) { t.publishEnabled(true); };
// Each of these concepts asks whether one call would compile. A missing accessor makes the concept
// false instead of stopping the build, which is what lets the assertions below state that an
// accessor is absent. Nothing is ever called.
template <class T>
concept SetsEnabled = requires(T& t) { t.setEnabled(true); };
template <class T>
concept PublishesLocked = requires(T& t) { t.publishLocked(true); };
template <class T>
concept SetsLocked = requires(T& t) { t.setLocked(true); };
template <class T>
concept PublishesMidCount = requires(T& t) { t.publishMidCount(1); };
template <class T>
concept SetsMidCount = requires(T& t) { t.setMidCount(1); };
template <class T>
concept PublishesState = requires(T& t) { t.publishState(nullptr); };
template <class T>
concept SetsState = requires(T& t) { t.setState(nullptr); };
template <class T>
concept SetsLink = requires(T& t) { t.setLink(nullptr); };
template <class T>
concept SetsMainPart = requires(T& t) { t.setMainPart(nullptr); };
template <class T>
concept SetsBuddy = requires(T& t) { t.setBuddy(nullptr); };
// True only if all six calls compile, the reading ones included, so a list that offers just some
// of them does not satisfy it.
template <class T>
concept EditsParts = requires(T& t) {
    t.insertIntoParts(nullptr, 0);
    t.removeFromParts(nullptr, 0, true);
    t.clearParts();
    t.indexInParts(nullptr);
    t.getPartsAt(0);
    t.getPartsCount();
};

// The checks are made at compile time, so a wrong accessor set fails the build and not the run.
// They ask the generated bases rather than the engine classes, so that a method an engine class
// adds by hand cannot satisfy a concept.
TEST(GeneratedAccessorTest, AccessorsExistAsTheMemberFlagsSay)
{
    // Generic publish with publish and set in the table.
    static_assert(PublishesEnabled<tst::ThingBase> && SetsEnabled<tst::ThingBase>);
    // Neither generic publish nor engine words: read only.
    static_assert(!PublishesLocked<tst::ThingBase> && !SetsLocked<tst::ThingBase>);
    // Generic publish alone: the peer's values arrive through set<N>; the engine publishes nothing.
    static_assert(!PublishesMidCount<tst::ThingBase> && SetsMidCount<tst::ThingBase>);
    // Every enumeration attribute has set<N>, none has publish<N>.
    static_assert(!PublishesState<tst::ThingBase> && SetsState<tst::ThingBase>);
    // To-one: settable or marked set; a plain one has only get<N>.
    static_assert(SetsLink<tst::GadgetBase> && SetsMainPart<tst::GadgetBase> && !SetsBuddy<tst::GadgetBase>);
    // `parts` is an editable list and therefore has the full set; the fixed list `pinned` at the
    // end of the tests is its counterpart.
    static_assert(EditsParts<tst::GadgetBase>);
    // Handled operations are pure until an engine class implements them.
    static_assert(std::is_abstract_v<tst::GadgetBase> && !std::is_abstract_v<tst::Gadget>);
    // SpecialGadget has to be concrete as well, because other tests create it through its class
    // object.
    static_assert(!std::is_abstract_v<tst::SpecialGadget>);
    SUCCEED();
}

TEST_F(GeneratedClassTest, MemberDefinitionsCarryTheirTraits)
{
    // The traits byte is compared as a whole, so a change in any one flag of a member shows up as
    // another number. The rows mix attributes, relationships and operations, and inherited members
    // with Gadget's own, all looked up on Gadget's class object.
    struct Row {
        const char* member;
        uint8_t traits;
    } rows[] = {
        {"managed_object_ID", 11}, {"enabled", 3}, {"count", 2},   {"locked", 1},       {"state", 1},
        {"parts", 0},              {"link", 5},    {"buddy", 4},   {"notify_level", 1}, {"ping", 0},
    };
    for (const Row& row : rows) {
        core::MemberDefinition* member = module->gadgetClass->getMember(String(row.member));
        ASSERT_NE(member, nullptr) << row.member;
        EXPECT_EQ(member->getClassTraits(), row.traits) << row.member;
    }
}

TEST_F(GeneratedClassTest, InstancesCarryTheTraitsOfTheirOwnClass)
{
    // Traits belong to the exact class and are not taken over from the superclass: SpecialGadget
    // answers 3 although its superclass Gadget answers 4. The last check confirms that an instance
    // names its own class object too.
    SmartPtr<core::ModelObject> p(module->partClass->newInstance());
    SmartPtr<core::ModelObject> g(module->gadgetClass->newInstance());
    SmartPtr<core::ModelObject> s(module->specialGadgetClass->newInstance());
    SmartPtr<core::ModelObject> sp(module->specialPartClass->newInstance());
    EXPECT_EQ(p->getClassTraits(), 1);
    EXPECT_NE(dynamic_cast<tst::Gadget*>(g.get()), nullptr);
    EXPECT_EQ(g->getClassTraits(), 4);
    EXPECT_EQ(s->getClassTraits(), 3);
    EXPECT_EQ(sp->getClassTraits(), 0);
    EXPECT_EQ(s->getClassDefinition(), module->specialGadgetClass.get());
}

TEST_F(GeneratedClassTest, DefaultInstancesComeHeldAndBound)
{
    EXPECT_TRUE(module->gadgetClass->hasDefaultConstructor());
    EXPECT_FALSE(module->partClass->hasDefaultConstructor());
    // The returned handle is the only reference, hence a count of 1. Unlike an object from
    // newInstance, this one takes a part at once, with no initRelationships call by the test; the
    // parent check shows that its list is bound to its owner.
    SmartPtr<core::ModelObject> made = module->gadgetClass->newDefaultInstance();
    EXPECT_EQ(made->getRefCount(), 1);
    auto* g = dynamic_cast<tst::Gadget*>(made.get());
    ASSERT_NE(g, nullptr);
    SmartPtr<tst::Part> p = part(2);
    g->insertIntoParts(p.get(), 0);
    EXPECT_EQ(p->getParent(), g);
}

TEST_F(GeneratedClassTest, NewInstanceAppliesNoDefaultsAndResetDoes)
{
    // Before the reset the fields hold plain zero values, and an enum attribute holds null. Code
    // that reads an enum right after newInstance therefore has to allow for null.
    SmartPtr<tst::Gadget> g = gadget();
    EXPECT_EQ(g->getSmallCount(), 0);
    EXPECT_FALSE(g->getEnabled());
    EXPECT_EQ(g->getColor(), nullptr);
    // Walks the inherited members as well, since the member list includes them. Members that are
    // not properties have no default to go back to, and the cast passes over them.
    for (const auto& member : module->gadgetClass->getMembers()) {
        if (auto* property = dynamic_cast<core::PropertyDefinition*>(member.get())) {
            property->resetToDefault(g.get());
        }
    }
    EXPECT_EQ(g->getSmallCount(), -1);
    EXPECT_EQ(g->getMidCount(), 1);
    EXPECT_EQ(g->getCount(), 0);
    EXPECT_EQ(g->getBigCount(), 5);
    EXPECT_TRUE(g->getEnabled());
    EXPECT_EQ(g->getRatio(), 0.5f);
    EXPECT_EQ(g->getGain(), -0.25);
    EXPECT_EQ(text(g->getTitle()), "hi \"there\"");
    EXPECT_EQ(g->getColor(), tst::Color::blue);
    // No default: the first declared value, not the lowest ordinal.
    EXPECT_EQ(g->getState(), tst::SwitchState::off);
    EXPECT_TRUE(g->getBlob().empty());
    // Resetting stores the defaults directly. Had it gone through setCount, the gadget would have
    // recorded a reaction here, as it does in the tests that call that setter.
    EXPECT_TRUE(g->reactions.empty());
}

TEST_F(GeneratedClassTest, NarrowInt32StorageReadsBackSignExtended)
{
    SmartPtr<tst::Gadget> g = gadget();
    // These definitions come from Thing's class object and are used on a Gadget: a superclass
    // definition works on instances of its subclasses.
    auto* small = static_cast<core::Int32AttributeDefinition*>(module->thingClass->getMember(String("small_count")));
    auto* mid = static_cast<core::Int32AttributeDefinition*>(module->thingClass->getMember(String("mid_count")));
    // The telling value is -1. Kept in fewer bits and widened without its sign it would come back
    // positive, for instance as 255 out of eight bits. The 10000 is the upper end of `mid_count`
    // and needs more than eight bits.
    small->storeValue(g.get(), -1);
    mid->storeValue(g.get(), 10000);
    EXPECT_EQ(small->getValue(g.get()), -1);
    EXPECT_EQ(mid->getValue(g.get()), 10000);
    g->setSmallCount(15);
    EXPECT_EQ(g->getSmallCount(), 15);
}

// A text handed over by move lands in the field with the caller's buffer and
// no count added; the very same text object stored into itself keeps its value.
TEST_F(GeneratedClassTest, MovedTextsAreStoredWithTheirOwnBuffer)
{
    SmartPtr<tst::Gadget> g = gadget();
    auto* title = static_cast<core::StringAttributeDefinition*>(module->thingClass->getMember(String("title")));
    String moving("moved in");
    // Remembered before the move, because `moving` no longer owns the buffer afterwards. The
    // pointer stays usable below as long as the field holds that buffer.
    const base::core::StringBuffer* buffer = moving.getBuffer();
    title->storeMovedValue(g.get(), std::move(moving));
    String scratch;
    const String& stored = title->getValueReference(g.get(), scratch);
    EXPECT_EQ(text(stored), "moved in");
    EXPECT_EQ(stored.getBuffer(), buffer);
    // A count of 1 proves a move: had the text been copied into the field, `moving` and the field
    // would share the buffer and the count would be 2.
    EXPECT_EQ(buffer->getRefCount(), 1);
    // Moves the field onto itself. The cast is needed because the reference is const. A store that
    // let go of the old buffer before taking the new one would lose the text here; the text and
    // the count of 1 must both survive.
    title->storeMovedValue(g.get(), const_cast<String&&>(std::move(stored)));
    EXPECT_EQ(text(title->getValue(g.get())), "moved in");
    EXPECT_EQ(buffer->getRefCount(), 1);
}

// The peer's int32 changes are held to the member's declared range, as read
// values are: a narrow field would otherwise keep only the low bits.
TEST_F(GeneratedClassTest, Int32ChangesOutsideTheRangeAreRefusedAndTheValueKept)
{
    // The smallest peer side that a change request can be applied to: it resolves id 1 to the
    // gadget and any other id to null. The gadget is therefore made with id 1, and the requests
    // below are addressed to 1.
    struct OneObject final : protocol::ClientOrServer {
        core::ModelObject* object = nullptr;
        core::ModelObject* getObjectById(uint32_t id) override { return id == 1 ? object : nullptr; }
        core::Model* getModel() override { return nullptr; }
        core::ReadOptions* getReadOptions() override { return nullptr; }
    } side;
    SmartPtr<tst::Gadget> g = gadget(1);
    side.object = g.get();
    g->setSmallCount(3);
    g->setMidCount(300);

    // Static so that the handler below can reach it without a capture; a lambda that captures
    // cannot be turned into a plain function pointer. It outlives a single row, so the loop
    // empties it before each request.
    static std::vector<std::string> reported;
    // While this handler is in place, a refused change is noted down and execution goes on, which
    // lets the loop check that the old value was kept.
    base::core::pushAssertionHandler([](const String&, const String& message, const char*, const char*, int,
                                        bool*) -> int {
        reported.push_back(message.toStdString());
        return 0;
    });
    struct Row {
        const char* member;
        int32_t value;
        bool accepted;
    };
    // The rows probe both ends of each range and the values just past them: -1 to 15 for
    // `small_count`, 1 to 10000 for `mid_count`. The row with 65536 + 5 is the sharp one: cut to
    // sixteen bits it becomes 5, which lies inside the range, so only a check on the full 32-bit
    // value refuses it.
    const Row rows[] = {
        {"small_count", 16, false},  {"small_count", -2, false},   {"small_count", 300, false},
        {"small_count", 15, true},   {"small_count", -1, true},    {"mid_count", 10001, false},
        {"mid_count", 0, false},     {"mid_count", 65536 + 5, false}, {"mid_count", 10000, true},
        {"mid_count", 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.member) + " " + std::to_string(row.value));
        auto* definition = static_cast<core::Int32AttributeDefinition*>(module->thingClass->getMember(String(row.member)));
        // Read anew for each row, since accepted rows change the value: the `small_count` rows
        // start from 3 and end at -1, the `mid_count` rows start from 300 and end at 1.
        const int32_t before = definition->getValue(g.get());
        reported.clear();
        SmartPtr<protocol::Int32ValueChangeRequest> request =
            protocol::Int32ValueChangeRequest::create(1, definition->getMemberId(), row.value);
        // Takes the whole incoming path: the request finds the object by id and the member by its
        // member id, and the range is checked before anything is stored.
        request->applyToClient(&side);
        if (row.accepted) {
            EXPECT_TRUE(reported.empty());
            EXPECT_EQ(definition->getValue(g.get()), row.value);
        } else {
            ASSERT_EQ(reported.size(), 1u);
            // A match at position 0 makes this a prefix test, so the message may go on after the
            // member name.
            EXPECT_EQ(reported[0].rfind("Unsupported operation: Value " + std::to_string(row.value) +
                                            " is outside the range of member " + row.member,
                                        0),
                      0u)
                << reported[0];
            EXPECT_EQ(definition->getValue(g.get()), before);
        }
    }
    // The handler was pushed for this test alone; taking it off gives later tests the previous one
    // back.
    base::core::popAssertionHandler();
}

TEST_F(GeneratedClassTest, SetStoresOnlyADifferentValue)
{
    SmartPtr<tst::Gadget> g = gadget();
    g->setCount(4);
    g->setCount(4);
    // Two entries for two equal calls: the gadget's own setCount runs on every call, and only the
    // store underneath it is skipped when the value is the same. Reactions must therefore cope
    // with calls that change nothing.
    EXPECT_EQ(g->reactions, (std::vector<std::string>{"setCount 4 -> 4", "setCount 4 -> 4"}));

    String first("same text");
    g->setTitle(first);
    // Equal text in a different buffer. The field still has the buffer of `first` afterwards, so
    // the comparison is by content and the second text was not stored.
    g->setTitle(String("same text"));
    EXPECT_EQ(g->getTitle().getBuffer(), first.getBuffer());

    double nan = std::numeric_limits<double>::quiet_NaN();
    // `gain` uses plain inequality, under which NaN differs from everything, so a NaN is stored
    // and 1.0 replaces it. Attributes tested with isSameOrUnordered would refuse both steps.
    g->setGain(nan);
    EXPECT_TRUE(std::isnan(g->getGain()));
    g->setGain(1.0);
    EXPECT_EQ(g->getGain(), 1.0);

    // The trailing underscore exists because `default` is a C++ keyword; the value's name in the
    // schema has none.
    g->setState(tst::SwitchState::default_);
    EXPECT_EQ(g->getState(), tst::SwitchState::default_);
}

// The writer reads texts through the reference: the field itself, never the
// caller's scratch copy, and current after each change.
TEST_F(GeneratedClassTest, AStringMemberLendsTheStoredTextItself)
{
    SmartPtr<tst::Gadget> g = gadget();
    auto* title = static_cast<core::StringAttributeDefinition*>(module->gadgetClass->getMember(String("title")));
    String scratch;
    // The empty text in the middle matters: it too has to be lent from the field and not through
    // the scratch copy, whose buffer stays null in every round.
    for (const char* value : {"first", "", "second"}) {
        g->setTitle(String(value));
        const String& lent = title->getValueReference(g.get(), scratch);
        EXPECT_EQ(&lent, &g->getTitle());
        EXPECT_EQ(text(lent), value);
        EXPECT_EQ(scratch.getBuffer(), nullptr);
    }
}

TEST_F(GeneratedClassTest, ValuesFromThePeerRunThroughTheAccessors)
{
    SmartPtr<tst::Gadget> g = gadget();
    SmartPtr<tst::Part> p = part(2);
    auto* count = static_cast<core::Int32AttributeDefinition*>(module->gadgetClass->getMember(String("count")));
    // A value applied through the definition ends up in the gadget's own setCount, so it leaves
    // the same reaction as a direct call, and a repeated value leaves a second one. The insertion
    // below reaches insertIntoParts in the same way.
    count->applyValue(g.get(), 7);
    count->applyValue(g.get(), 7);
    auto* parts = static_cast<core::OneToManyRelationshipDefinition*>(module->gadgetClass->getMember(String("parts")));
    parts->insert(g.get(), p.get(), 0);
    EXPECT_EQ(g->reactions, (std::vector<std::string>{"setCount 7 -> 7", "setCount 7 -> 7", "insertIntoParts 0"}));

    auto* mainPart = static_cast<core::OneToOneRelationshipDefinition*>(
        module->gadgetClass->getMember(String("main_part")));
    SmartPtr<tst::Part> q = part(3);
    // Applying a strong to-one member also takes ownership: the part gets the gadget as its
    // parent, exactly as setMainPart would do.
    mainPart->applyValue(g.get(), q.get());
    EXPECT_EQ(g->getMainPart(), q.get());
    EXPECT_EQ(q->getParent(), g.get());

    auto* enabled = static_cast<core::BoolAttributeDefinition*>(module->gadgetClass->getMember(String("enabled")));
    enabled->applyValue(g.get(), true);
    EXPECT_TRUE(g->getEnabled());

    auto* color = static_cast<core::EnumAttributeDefinition*>(module->gadgetClass->getMember(String("color")));
    color->applyValue(g.get(), tst::Color::green);
    EXPECT_EQ(g->getColor(), tst::Color::green);

    auto* blob = static_cast<core::ByteArrayAttributeDefinition*>(module->gadgetClass->getMember(String("blob")));
    blob->applyValue(g.get(), {1, 2, 3});
    EXPECT_EQ(g->getBlob(), (std::vector<unsigned char>{1, 2, 3}));
}

TEST_F(GeneratedClassTest, PublishingQueuesForThePeerAndStoresWithoutAReaction)
{
    SmartPtr<tst::Gadget> g = gadget(7);
    SmartPtr<tst::Part> p = part(8);
    g->insertIntoParts(p.get(), 0);
    // Serves the tree whose root is the gadget and records what is queued for it. The part was
    // inserted beforehand, so it belongs to the same tree and its id can be named as a pointer
    // target.
    test::RecordingClient sink(g.get());

    g->publishCount(5);
    g->publishTitle(String("new"));
    // A set is not a publish: the new size is stored, yet no line for object 8 appears in the
    // expected list.
    p->setSize(3);
    g->publishIndices({4, 5});
    g->publishLevel(0.5);
    auto* enabled = static_cast<core::BoolAttributeDefinition*>(module->gadgetClass->getMember(String("enabled")));
    // Publishing through the definition has the same effect as a generated publish accessor: the
    // change is queued and the value stored.
    enabled->publishValue(g.get(), true);
    auto* link = static_cast<core::OneToOneRelationshipDefinition*>(module->gadgetClass->getMember(String("link")));
    link->publishValue(g.get(), p.get());

    // The lines stand in call order. An array line ends in the element count, so {4, 5} shows as
    // 2, and the pointer line ends in the id of its target, here 8.
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"int32 7 count=5", "string 7 title=new", "int32[] 7 indices=2",
                                                    "double 7 level=0.500000", "bool 7 enabled=true",
                                                    "pointer 7 link=8"}));
    EXPECT_EQ(g->getCount(), 5);
    EXPECT_EQ(text(g->getTitle()), "new");
    EXPECT_EQ(g->getLevel(), 0.5);
    EXPECT_TRUE(g->getEnabled());
    // Arrays and targets stay as they are until the change comes back.
    EXPECT_TRUE(g->getIndices().empty());
    EXPECT_EQ(g->getLink(), nullptr);
    // The only entry is from the insertion made before publishing. publishCount stored 5 without
    // going through setCount, so the engine does not react to its own change.
    EXPECT_EQ(g->reactions, (std::vector<std::string>{"insertIntoParts 0"}));

    // A tree without a client stores and drops the change.
    SmartPtr<tst::Gadget> lonely = gadget(9);
    lonely->publishCount(6);
    EXPECT_EQ(lonely->getCount(), 6);
    EXPECT_EQ(sink.lines.size(), 6u);
}

// Counts the reports that reach the listeners of an object.
class CountingListener final : public core::ModelChangeListener {
public:
    // Every kind of report counts as one, so tests compare the total before and after a call
    // instead of telling kinds apart.
    void recordToOneChange(core::OneToOneRelationship&, core::ModelObject*, bool) override { ++changes; }
    void recordInsertion(core::OneToManyRelationship&, core::ModelObject*) override { ++changes; }
    void recordRemoval(core::OneToManyRelationship&, core::ModelObject*, uint64_t, bool) override { ++changes; }
    void recordClear(core::OneToManyRelationship&) override { ++changes; }
    int changes = 0;
};

TEST_F(GeneratedClassTest, RelationshipsFollowTheirOwnership)
{
    SmartPtr<tst::Gadget> g = gadget();
    SmartPtr<tst::Part> a = part(2);
    SmartPtr<tst::Part> b = part(3);
    CountingListener listener;
    g->addChangeListener(&listener);

    g->insertIntoParts(a.get(), 0);
    // An index equal to the current count appends.
    g->insertIntoParts(b.get(), g->getPartsCount());
    EXPECT_EQ(g->getPartsAt(1), b.get());
    EXPECT_EQ(a->getParent(), g.get());

    SmartPtr<tst::Gadget> other = gadget(4);
    other->insertIntoFriends(a.get(), 0);
    other->removeFromFriends(a.get(), 0, true);
    EXPECT_EQ(a->getParent(), g.get());  // shared: the parent link is left alone

    // Taken as a baseline, because the number of strong references already held does not matter;
    // what counts is that a weak list neither adds one on insertion nor drops one on clear.
    int32_t count = a->getRefCount();
    g->insertIntoWatchers(a.get(), 0);
    EXPECT_EQ(a->getRefCount(), count);  // weak: no reference
    // An item that is not in the list yields the list's size: only `a` is in there, so asking for
    // `b` gives 1. Callers have to compare the result with the count before using it as an index.
    EXPECT_EQ(g->indexInWatchers(b.get()), 1u);
    g->clearWatchers();
    EXPECT_EQ(a->getRefCount(), count);

    // Removing from a strong list clears the parent link. Afterwards the list holds only `b`, so
    // the search for `a` gives 1, again the size and not a position.
    g->removeFromParts(a.get(), 0, true);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(g->indexInParts(a.get()), 1u);

    int before = listener.changes;
    g->clearFriends();
    EXPECT_EQ(listener.changes, before);  // an empty relationship reports nothing

    // Both parts are free to become the main part: `a` was just removed from the list, and `b` is
    // still in it. Replacing `a` clears its parent, while `b` keeps the gadget as its parent.
    g->setMainPart(a.get());
    g->setMainPart(b.get());  // b leaves parts' parent link to the main part
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(b->getParent(), g.get());
    g->setLink(a.get());
    EXPECT_EQ(g->getLink(), a.get());
    EXPECT_EQ(g->getBuddy(), nullptr);

    // The listener is declared after the gadget and so is destroyed before it; it has to be taken
    // off first, or the gadget would keep a pointer to a dead object.
    g->removeChangeListener(&listener);

    // The member instance is bound to the definition of the object's own class object.
    SmartPtr<core::ModelObject> s(module->specialGadgetClass->newInstance());
    s->initRelationships();
    core::MemberDefinition* partsOfSpecial = module->specialGadgetClass->getMember(String("parts"));
    // createMember hands out the member instance of this one object. Its definition must be
    // SpecialGadget's own, not the one Gadget's class object holds under the same name.
    SmartPtr<core::Member> member = partsOfSpecial->createMember(s.get());
    EXPECT_EQ(member->getDefinition(), partsOfSpecial);
    EXPECT_EQ(member->getOwner(), s.get());
    // Made once: every handle and a strong value's parent link name the same instance.
    SmartPtr<tst::Part> c = part(5);
    dynamic_cast<tst::Gadget&>(*s).insertIntoParts(c.get(), 0);
    EXPECT_EQ(c->getParentLink(), member.get());
    EXPECT_EQ(partsOfSpecial->createMember(s.get()).get(), member.get());
    // A handle that outlives the owner keeps the instance (never its owner).
    s = nullptr;
    // Destroying the owner clears the parent link of a part that lives on through another handle.
    // The member instance survives because `member` holds it, but its owner is gone, so only its
    // definition is asked for.
    EXPECT_EQ(c->getParentLink(), nullptr);
    EXPECT_EQ(member->getDefinition(), partsOfSpecial);
}

TEST_F(GeneratedClassTest, AWeakMemberReadsNullOnceItsTargetIsDestroyed)
{
    SmartPtr<tst::Gadget> g = gadget();
    SmartPtr<tst::Part> kept = part(3);
    {
        // Lives only to the end of this block. It is placed in one strong list, one weak to-one
        // member and two slots of a weak list, so each of those slots has to be cleared on its
        // own.
        SmartPtr<tst::Part> doomed = part(2);
        g->insertIntoParts(doomed.get(), 0);
        g->setLink(doomed.get());
        g->insertIntoWatchers(doomed.get(), 0);
        g->insertIntoWatchers(kept.get(), 1);
        g->insertIntoWatchers(doomed.get(), 2);
        // Copies of a weak list (a vector that grows) keep following their targets.
        for (uint32_t i = 0; i < 20; ++i) {
            g->insertIntoWatchers(kept.get(), g->getWatchersCount());
        }
        // Gives up the list's strong reference, which leaves the local handle as the last one. The
        // part is then destroyed exactly when the block ends.
        g->removeFromParts(doomed.get(), 0, true);
        EXPECT_EQ(g->getLink(), doomed.get());  // still held here
    }
    EXPECT_EQ(g->getLink(), nullptr);
    // Three insertions and the twenty from the loop make 23. Slots of destroyed targets turn null
    // but are not removed, so the other items keep their indices and readers of a weak list must
    // expect null.
    ASSERT_EQ(g->getWatchersCount(), 23u);
    EXPECT_EQ(g->getWatchersAt(0), nullptr);
    EXPECT_EQ(g->getWatchersAt(1), kept.get());
    EXPECT_EQ(g->getWatchersAt(2), nullptr);

    // A weak member that goes first leaves nothing behind in its target.
    g->setLink(kept.get());
    // Destroys the gadget while its link still names `kept`. If that link stayed registered with
    // the target, the destruction of `kept` a few lines down would touch freed memory.
    g = nullptr;
    SmartPtr<tst::Gadget> other = gadget(5);
    other->setLink(kept.get());
    kept = nullptr;
    EXPECT_EQ(other->getLink(), nullptr);
}

TEST_F(GeneratedClassTest, ACloneKeepsWeakMembersNamingObjectsOutsideTheTree)
{
    SmartPtr<tst::Part> outside = part(7);
    SmartPtr<tst::Gadget> g = gadget();
    SmartPtr<tst::Part> inner = part(2);
    g->insertIntoParts(inner.get(), 0);
    g->setLink(outside.get());

    // The strong list is copied deeply, so the clone has a part of its own. The link target has no
    // copy, because it lies outside the cloned tree, and the clone goes on naming the same object.
    SmartPtr<core::ModelObject> made = g->clone();
    auto* copy = static_cast<tst::Gadget*>(made.get());
    EXPECT_EQ(copy->getLink(), outside.get());
    ASSERT_EQ(copy->getPartsCount(), 1u);
    EXPECT_NE(copy->getPartsAt(0), inner.get());

    // One naming an object inside the tree names its copy.
    g->setLink(inner.get());
    // Assigning the new clone releases the previous one, so `copy` has to be fetched again before
    // it is used.
    made = g->clone();
    copy = static_cast<tst::Gadget*>(made.get());
    EXPECT_EQ(copy->getLink(), copy->getPartsAt(0));
}

// Records whether each to-one change releases the old target.
class ReleaseListener final : public core::ModelChangeListener {
public:
    void recordToOneChange(core::OneToOneRelationship&, core::ModelObject*, bool release) override
    {
        // Kept in order, one entry per change, so the test can tell which step carried which flag.
        releases.push_back(release);
    }
    void recordInsertion(core::OneToManyRelationship&, core::ModelObject*) override {}
    void recordRemoval(core::OneToManyRelationship&, core::ModelObject*, uint64_t, bool) override {}
    void recordClear(core::OneToManyRelationship&) override {}
    std::vector<bool> releases;
};

TEST_F(GeneratedClassTest, AMovableTargetLeavesAsAMoveAndAReplacementAsARelease)
{
    SmartPtr<tst::SpecialGadget> s = make<tst::SpecialGadget>(module->specialGadgetClass.get(), 1);
    SmartPtr<tst::Part> a = part(2);
    ReleaseListener listener;
    s->addChangeListener(&listener);
    // The cast succeeds only for a member whose definition is of the movable kind; releaseForMove
    // is offered there.
    auto* spare = dynamic_cast<core::MovableOneToOneRelationshipDefinition*>(
        module->specialGadgetClass->getMember(String("spare")));
    ASSERT_NE(spare, nullptr);

    spare->releaseForMove(s.get());  // nothing held: nothing recorded
    EXPECT_TRUE(listener.releases.empty());

    // The local handle on `a` keeps the part alive while it leaves the member and is set again.
    // After the move the member is empty and the part has no parent, ready for a new owner.
    s->setSpare(a.get());
    spare->releaseForMove(s.get());
    EXPECT_EQ(s->getSpare(), nullptr);
    EXPECT_EQ(a->getParent(), nullptr);

    s->setSpare(a.get());
    s->setSpare(nullptr);  // an ordinary change releases the target: the flag is down again
    // One flag per step: setting gives true, releaseForMove false, setting again true, and
    // clearing true. The last value is the important one, as it shows that the move did not mark
    // the changes after it.
    EXPECT_EQ(listener.releases, (std::vector<bool>{true, false, true, true}));
    s->removeChangeListener(&listener);
}

TEST_F(GeneratedClassTest, OperationsCallHandlersOrQueueForThePeer)
{
    SmartPtr<tst::Gadget> g = gadget(5);
    SmartPtr<tst::Part> p = part(6);
    // The size appears as the last word of the recorded reset call, which shows that the handler
    // received this very part as its target.
    p->setSize(256);
    test::RecordingClient sink(g.get());

    auto* reset = static_cast<core::OperationDefinition*>(module->gadgetClass->getMember(String("reset")));
    // Invoking a handled operation unpacks the boxed arguments and calls the gadget's handler at
    // once. Nothing is queued for it: of all the calls in this test, only the three made further
    // down reach the recording client.
    reset->invoke(g.get(), {box(true), box(int32_t(3)), box(String("go")), box(p.get())});
    g->wake();
    EXPECT_EQ(g->reactions, (std::vector<std::string>{"reset true 3 go 256", "wake"}));
    ASSERT_EQ(reset->getParameterCount(), 4u);
    EXPECT_EQ(text(reset->getParameterAt(3)->getName()), "target");

    g->notifyLevel(0.5, 9);
    auto* notify = static_cast<core::OperationDefinition*>(module->gadgetClass->getMember(String("notify_level")));
    // For an operation that the peer handles, invoking the definition queues a call just as the
    // generated stub does, so both ways can be mixed.
    notify->invoke(g.get(), {box(0.25), box(int64_t(10))});
    g->ping();
    ASSERT_EQ(sink.lines.size(), 3u);
    // Only the beginning is compared, which leaves open how the arguments are written out; `ping`
    // has none and is compared in full.
    EXPECT_EQ(sink.lines[0].rfind("invoke 5 notify_level(", 0), 0u);
    EXPECT_EQ(sink.lines[2], "invoke 5 ping()");

    // A class without an engine class of its own ignores handled calls.
    SmartPtr<core::ModelObject> s(module->specialGadgetClass->newInstance());
    s->initRelationships();
    // Passes by returning normally, since there is no effect to look at. The null is boxed as a
    // typed object pointer and is thus a present argument without an object; a bare nullptr in a
    // list is an argument with no box at all.
    reset->invoke(s.get(), {box(false), box(int32_t(0)), box(String()), box(static_cast<core::ModelObject*>(nullptr))});
}

// A call can come from the peer with any values: an argument of another kind
// is refused before the handler runs.
TEST_F(GeneratedClassTest, ArgumentsOfAnotherKindAreRefusedBeforeTheHandlerRuns)
{
    SmartPtr<tst::Gadget> g = gadget(5);
    SmartPtr<tst::Part> p = part(6);
    SmartPtr<tst::Gadget> notAPart = gadget(7);
    auto* reset = static_cast<core::OperationDefinition*>(module->gadgetClass->getMember(String("reset")));
    using Null = core::ModelObject*;
    // Each case spoils exactly one argument and leaves the others valid, so the index in the
    // message has to point at that one.
    struct Case {
        const char* what;
        core::ObjectList arguments;
        const char* message;
    };
    const Case cases[] = {
        {"string for a bool", {box(String("yes")), box(int32_t(3)), box(String()), box(p.get())},
         "Argument 0 is not a bool"},
        {"null for a bool", {nullptr, box(int32_t(3)), box(String()), box(p.get())}, "Argument 0 is not a bool"},
        {"double for an int32", {box(true), box(2.5), box(String()), box(p.get())}, "Argument 1 is not an integer"},
        {"null for an int32", {box(true), nullptr, box(String()), box(p.get())}, "Argument 1 is not an integer"},
        {"int32 for a string", {box(true), box(int32_t(3)), box(int32_t(4)), box(p.get())},
         "Argument 2 is not a string"},
        {"number for an object", {box(true), box(int32_t(3)), box(String()), box(int32_t(1))},
         "Argument 3 is not a model object"},
        {"object of another class", {box(true), box(int32_t(3)), box(String()), box(notAPart.get())},
         "Argument 3 is not an object of the parameter's class"},
    };
    // Reaching the line after the call means that nothing was thrown, which counts as a failure;
    // the exception's message must match exactly.
    for (const Case& c : cases) {
        try {
            reset->invoke(g.get(), c.arguments);
            ADD_FAILURE() << c.what;
        } catch (const core::WrongArgumentException& e) {
            EXPECT_EQ(text(e.getMessage()), c.message) << c.what;
        }
    }
    // Still empty after every case, including those where only the last argument was wrong. All
    // arguments are therefore checked before the handler starts, and a call is never carried out
    // halfway.
    EXPECT_TRUE(g->reactions.empty());
    // Null stands for no object and the empty string.
    reset->invoke(g.get(), {box(true), box(int32_t(3)), nullptr, box(Null(nullptr))});
    EXPECT_EQ(g->reactions.size(), 1u);
}

TEST_F(GeneratedClassTest, EnumValuesAreSharedObjectsInDeclarationOrder)
{
    core::EnumDefinition* colors = module->colorDefinition.get();
    ASSERT_EQ(colors->getValueCount(), 3u);
    // Green stands at index 1 although its number is -1: positions follow the declaration, not the
    // numbers. findValue, in contrast, searches by number, and a number that no value has gives
    // null.
    EXPECT_EQ(colors->getValueAt(1)->getValue(), tst::Color::green);
    EXPECT_EQ(tst::Color::green->getNumber(), -1);
    EXPECT_EQ(colors->findValue(44100)->getValue(), tst::Color::blue);
    EXPECT_EQ(colors->findValue(0), nullptr);
    EXPECT_EQ(text(tst::Color::red->getEnumName()), text(colors->getQualifiedName()));
    // A value leads back to its enumeration both by name and by type id, 9100 here, the id under
    // which the model finds the enumeration.
    EXPECT_EQ(tst::Color::red->getEnumTypeId(), 9100);
    EXPECT_EQ(text(tst::SwitchState::default_->getName()), "default");
}

using GeneratedClassDeathTest = GeneratedClassTest;

TEST_F(GeneratedClassDeathTest, ChangesAMemberRefusesStopWithItsText)
{
    SmartPtr<tst::Gadget> g = gadget();
    SmartPtr<tst::Part> p = part(2);
    auto* locked = static_cast<core::BoolAttributeDefinition*>(module->gadgetClass->getMember(String("locked")));
    auto* level = static_cast<core::DoubleAttributeDefinition*>(module->gadgetClass->getMember(String("level")));
    auto* color = static_cast<core::EnumAttributeDefinition*>(module->gadgetClass->getMember(String("color")));
    auto* state = static_cast<core::EnumAttributeDefinition*>(module->gadgetClass->getMember(String("state")));
    auto* buddy = static_cast<core::OneToOneRelationshipDefinition*>(module->gadgetClass->getMember(String("buddy")));
    auto* mainPart = static_cast<core::OneToOneRelationshipDefinition*>(
        module->gadgetClass->getMember(String("main_part")));

    // Reachable through their accessors all the same.
    g->publishLevel(2.0);
    // What a definition refuses depends on the member and the direction. `level` accepts an
    // applied value but refuses publishValue, although publishLevel works; `state` refuses an
    // applied value, although setState works; `locked` refuses both.
    level->applyValue(g.get(), 3.0);
    EXPECT_EQ(g->getLevel(), 3.0);
    g->setState(tst::SwitchState::on);

    QUONTA_EXPECT_FATAL_STOP(locked->publishValue(g.get(), true),
                             "Illegal state: The value of the locked attribute cannot be changed");
    QUONTA_EXPECT_FATAL_STOP(locked->applyValue(g.get(), true),
                             "Illegal state: The value of the locked attribute cannot be changed");
    QUONTA_EXPECT_FATAL_STOP(level->publishValue(g.get(), 1.0),
                             "Illegal state: The value of the level attribute cannot be changed");
    QUONTA_EXPECT_FATAL_STOP(color->publishValue(g.get(), tst::Color::red),
                             "Illegal state: The value of the color attribute cannot be changed");
    QUONTA_EXPECT_FATAL_STOP(state->applyValue(g.get(), tst::SwitchState::on),
                             "Illegal state: The value of the state attribute cannot be changed");
    // No protocol adder carries a bool array: refused rather than lost.
    auto* flags = static_cast<core::BoolArrayAttributeDefinition*>(module->gadgetClass->getMember(String("flags")));
    QUONTA_EXPECT_FATAL_STOP(flags->publishValue(g.get(), {true}),
                             "Illegal state: The value of the flags attribute cannot be changed");
    // `buddy` can only be read, so even a value from the peer is refused. The next line shows the
    // one-sided case: `main_part` takes applied values, as another test checks, but refuses to be
    // published.
    QUONTA_EXPECT_FATAL_STOP(buddy->applyValue(g.get(), p.get()), "Illegal state: buddy is not settable");
    QUONTA_EXPECT_FATAL_STOP(mainPart->publishValue(g.get(), p.get()), "Illegal state: main_part is not settable");
    QUONTA_EXPECT_FATAL_STOP(module->thingClass->newInstance(),
                             "Illegal state: Cannot allocate an instance of a class that is abstract");
}

// A list fixed once its object exists: read accessors only, and every edit
// from the peer refused.
TEST_F(GeneratedClassDeathTest, FixedListRefusesEveryEdit)
{
    SmartPtr<tst::Pinboard> owner = make<tst::Pinboard>(module->pinboardClass.get(), 1);
    SmartPtr<tst::Part> p = part(2);
    auto* pinned = static_cast<core::OneToManyRelationshipDefinition*>(
        module->pinboardClass->getMember(String("pinned")));
    // Storing a read value is the way this list gets its content. It bypasses the refusal below,
    // since the list has to be filled before it is fixed.
    pinned->storeReadValue(owner.get(), p.get());
    EXPECT_EQ(owner->getPinnedCount(), 1u);
    EXPECT_EQ(owner->getPinnedAt(0), p.get());
    EXPECT_EQ(owner->indexInPinned(p.get()), 0u);

    // The edits are well formed: index 1 is the append position, and the removal names the item
    // that really is at index 0. The refusal is thus about editing as such and not about a bad
    // argument.
    QUONTA_EXPECT_FATAL_STOP(pinned->insert(owner.get(), p.get(), 1), "Illegal state: Cannot edit items");
    QUONTA_EXPECT_FATAL_STOP(pinned->remove(owner.get(), p.get(), 0, true), "Illegal state: Cannot edit items");
    QUONTA_EXPECT_FATAL_STOP(pinned->clear(owner.get()), "Illegal state: Cannot edit items");
    // Confirms that none of the refused edits left a trace in the list.
    EXPECT_EQ(owner->getPinnedCount(), 1u);
}

// The generated base of a fixed list declares no editing accessor.
template <class T>
concept HasListEditors = requires(T& t) { t.clearPinned(); };
// Asked of Pinboard itself, so an editor inherited from its generated base would be noticed as
// well.
static_assert(!HasListEditors<tst::Pinboard>);

} // namespace
} // namespace modrix::gen
