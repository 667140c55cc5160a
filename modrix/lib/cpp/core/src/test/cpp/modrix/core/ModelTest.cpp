/*
 * Exercises the registry of modules, classes and enum types: what a fresh model contains, how
 * lookups by id and by qualified name answer, and how short names are resolved through required
 * modules. The tests fill a module first and then add it to a model, since adding is the moment
 * its classes enter the model's indexes. The find methods answer a miss with null, while
 * getClass() throws an exception that tells whether the id or the name failed. The enum tests
 * cover lookup by position, number and name, and the rule that a value must not be freed through
 * its reference count.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/FatalStop.h"
#include "StdText.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/UnknownClassException.h"
#include "modrix/core/UniqueObjectClassDefinition.h"
#include "modrix/io/ClassIdentifier.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::text;

// Adds nothing to the inherited constructors, so a class can be registered from just a name and an
// id.
class PlainClass final : public ObjectClassDefinition {
public:
    using ObjectClassDefinition::ObjectClassDefinition;
};

// The enum name and type id are fixed and need not match the definition a value is added to: the
// round-trip test puts these values into a definition with id 1628, and its lookups still work.
class PlainEnumValue final : public EnumValue {
public:
    using EnumValue::EnumValue;
    String getEnumName() const override { return String("test.plain"); }
    int32_t getEnumTypeId() const override { return 900; }
};

// Adds the classes in list order, which the tests rely on: they pick classes by position, and a
// later class replaces an earlier one of the same name in lookups. The module belongs to no model
// until the caller adds it.
SmartPtr<ModuleDefinition> moduleWithClasses(const char* name, std::initializer_list<std::pair<const char*, int32_t>> classes)
{
    SmartPtr<ModuleDefinition> module(new ModuleDefinition(String(name)));
    for (const auto& [className, id] : classes) {
        module->addClass(new PlainClass(String(className), id));
    }
    return module;
}

TEST(ModelTest, FreshModelHoldsTheCoreModuleWithObjectAndUniqueObject)
{
    SmartPtr<Model> model(new Model());
    ClassDefinition* object = model->getCoreModule()->getObjectClass();
    ClassDefinition* uniqueObject = model->getCoreModule()->getUniqueObjectClass();

    // Names must match in case and carry their module's prefix. The getClass() rows show which
    // half of an identifier counts: id 0 falls back to the name, while any other id wins over it,
    // so {11, "core.object"} gives core.unique_object.
    struct Row {
        ClassDefinition* found;
        ClassDefinition* expected;
    } rows[] = {
        {model->findClass(10), object},
        {model->findClass(11), uniqueObject},
        {model->findClass(String("core.object")), object},
        {model->findClass(String("core.unique_object")), uniqueObject},
        {model->findClass(String("Core.Object")), nullptr},
        {model->findClass(String("object")), nullptr},
        {model->findClass(12), nullptr},
        {model->getClass({0, String("core.object")}), object},
        {model->getClass({11, String("core.object")}), uniqueObject},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.found, row.expected);
    }
    EXPECT_EQ(model->getModule(String("core")), model->getCoreModule());
    EXPECT_EQ(model->getModuleCount(), 1u);
    EXPECT_EQ(model->getClassCount(), 2u);
    EXPECT_EQ(text(object->getName()), "object");
    EXPECT_EQ(text(uniqueObject->getQualifiedName()), "core.unique_object");
    EXPECT_EQ(uniqueObject->getSuperclass(), object);
    // Asserted rather than expected, because the next line reads element 0.
    ASSERT_EQ(object->getSubclasses().size(), 1u);
    EXPECT_EQ(object->getSubclasses()[0], uniqueObject);
    EXPECT_TRUE(object->isAbstract());
    EXPECT_TRUE(uniqueObject->isAbstract());
    EXPECT_EQ(object->getModel(), model.get());
}

TEST(ModelTest, FailedClassLookupsThrowWithTheirTexts)
{
    SmartPtr<Model> model(new Model());
    SmartPtr<ModuleDefinition> module = moduleWithClasses("tamso_core", {{"track", 500}});
    model->addModule(module.get());

    // Each row misses on the half that counts. With id 0 the name is taken exactly as given, so
    // wrong case, an empty name and a trailing space all fail. With another id the name is not
    // tried, and a negative number is an id like any other.
    struct Row {
        modrix::io::ClassIdentifier identifier;
        const char* message;
        bool byId;
    } rows[] = {
        {{0, String("Core.Object")}, "Unknown class name: Core.Object", false},
        {{0, String()}, "Unknown class name: ", false},
        {{0, String("tamso_core.track ")}, "Unknown class name: tamso_core.track ", false},
        // A registered name beside an unknown id does not help.
        {{77, String("tamso_core.track")}, "Unknown class id: 77", true},
        {{-5, String("core.object")}, "Unknown class id: -5", true},
    };
    for (const Row& row : rows) {
        try {
            model->getClass(row.identifier);
            ADD_FAILURE() << row.message;
        } catch (const UnknownClassIDException& e) {
            // The handler that runs shows which lookup failed, so byId has to agree with it.
            EXPECT_TRUE(row.byId) << row.message;
            EXPECT_EQ(text(e.getMessage()), row.message);
            EXPECT_EQ(e.getClassId(), row.identifier.classId);
            // Reader code catches it as a serialization failure.
            EXPECT_NE(dynamic_cast<const modrix::io::SerializationException*>(&e), nullptr);
        } catch (const UnknownClassNameException& e) {
            EXPECT_FALSE(row.byId) << row.message;
            EXPECT_EQ(text(e.getMessage()), row.message);
            EXPECT_EQ(text(e.getClassName()), text(row.identifier.className));
            // The copy has to carry the same message as the exception being handled.
            SmartPtr<base::core::Exception> copy(e.clone());
            EXPECT_EQ(text(copy->getMessage()), row.message);
        }
    }
}

TEST(ModelTest, ModulesIndexClassesAndTypesByQualifiedNameAndId)
{
    SmartPtr<Model> model(new Model());
    // The set-up holds three special cases: a short name used twice in one module, a class with id
    // 0, and id 500, which beta uses again.
    SmartPtr<ModuleDefinition> first = moduleWithClasses("alpha", {{"track", 500}, {"clip", 0}, {"track", 501}});
    SmartPtr<EnumDefinition> mode(new EnumDefinition(String("mode"), 900));
    first->addType(mode.get());
    SmartPtr<ModuleDefinition> second = moduleWithClasses("beta", {{"device", 500}});
    model->addModule(first.get());
    model->addModule(second.get());

    // Taken by position, because a lookup by name no longer reaches the first track.
    ClassDefinition* firstTrack = first->getClasses()[0].get();
    ClassDefinition* clip = first->getClasses()[1].get();
    ClassDefinition* secondTrack = first->getClasses()[2].get();
    ClassDefinition* device = second->getClasses()[0].get();

    // A repeated short name keeps both in the list, the later in the map.
    EXPECT_EQ(first->getClasses().size(), 3u);
    EXPECT_EQ(first->getClassCount(), 2u);
    EXPECT_EQ(first->findClass(String("track")), secondTrack);
    EXPECT_EQ(first->findClass(501), secondTrack);
    EXPECT_EQ(first->findClass(500), firstTrack);
    // The replaced class keeps its qualified name, although a lookup of that name now gives the
    // other track.
    EXPECT_EQ(text(firstTrack->getQualifiedName()), "alpha.track");

    // alpha.track gives the later class, as in the module itself. beta.track is not looked for in
    // alpha, and a module name with or without its dot names no class.
    struct Row {
        const char* name;
        ClassDefinition* expected;
    } byName[] = {
        {"alpha.track", secondTrack}, {"alpha.clip", clip}, {"beta.device", device}, {"beta.track", nullptr},
        {"alpha.", nullptr},          {"alpha", nullptr},
    };
    for (const Row& row : byName) {
        EXPECT_EQ(model->findClass(String(row.name)), row.expected) << row.name;
    }
    // The class registered last under an id wins; id 0 is reachable by name only.
    EXPECT_EQ(model->findClass(500), device);
    EXPECT_EQ(model->findClass(0), nullptr);
    // The list holds two core classes, three from alpha and one from beta, so 6. The count takes
    // alpha.track once, which leaves 5.
    EXPECT_EQ(model->getClasses().size(), 6u);
    EXPECT_EQ(model->getClassCount(), 5u);

    EXPECT_EQ(model->findType(String("alpha.mode")), mode.get());
    EXPECT_EQ(model->findType(900), mode.get());
    // One lookup serves both kinds of definition: the enum type here and a class on the next line.
    EXPECT_EQ(model->findDefinition(String("alpha.mode")), mode.get());
    EXPECT_EQ(model->findDefinition(String("alpha.clip")), clip);
    EXPECT_EQ(text(mode->getQualifiedName()), "alpha.mode");
    EXPECT_EQ(mode->getModel(), model.get());
    EXPECT_EQ(model->getTypeCount(), 1u);
    ASSERT_EQ(model->getModules().size(), 3u);
    EXPECT_EQ(model->getModules()[0].get(), model->getCoreModule());

    // Added after registration: in the module, not in the registry.
    first->addClass(new PlainClass(String("late"), 777));
    EXPECT_NE(first->findClass(String("late")), nullptr);
    EXPECT_EQ(model->findClass(String("alpha.late")), nullptr);
    EXPECT_EQ(model->findClass(777), nullptr);
}

TEST(ModelTest, ResolveNameSearchesRequiredModulesAndRefusesAmbiguity)
{
    SmartPtr<Model> model(new Model());
    SmartPtr<ModuleDefinition> enums = moduleWithClasses("enums", {{"shared_name", 600}, {"only_enums", 601}});
    SmartPtr<ModuleDefinition> base = moduleWithClasses("base", {{"shared_name", 610}, {"deep", 611}});
    SmartPtr<ModuleDefinition> middle = moduleWithClasses("middle", {});
    SmartPtr<ModuleDefinition> app = moduleWithClasses("app", {{"own", 620}});
    for (ModuleDefinition* m : {enums.get(), base.get(), middle.get(), app.get()}) {
        model->addModule(m);
    }
    // app needs enums and middle, and middle needs base, so base is two steps away from app. app
    // itself defines only "own"; the other short names have to come from these links.
    middle->addRequiredModule(base.get());
    app->addRequiredModule(enums.get());
    app->addRequiredModule(middle.get());
    // enums is reached twice (directly and through middle): its class is
    // still one candidate.
    middle->addRequiredModule(enums.get());

    // Null stands for a missing name and for an ambiguous one alike. A module prefix goes past the
    // search: base.shared_name gives class 610 although the bare name is ambiguous, and
    // core.object is found although app does not list core as required.
    struct Row {
        const char* name;
        DefinitionWithType* expected;
    } rows[] = {
        {"own", app->findClass(620)},
        {"only_enums", enums->findClass(601)},
        {"deep", base->findClass(611)},               // found through middle, depth first
        {"shared_name", nullptr},                     // enums and base both define it
        {"missing", nullptr},
        {"core.object", model->getCoreModule()->getObjectClass()},
        {"base.shared_name", base->findClass(610)},
        {"base.nothing", nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(app->resolveName(String(row.name)), row.expected) << row.name;
    }
    EXPECT_EQ(enums->resolveName(String("core.object")), model->getCoreModule()->getObjectClass());
    // enums requires no module, so its own class is the only candidate and the name is not
    // ambiguous here.
    EXPECT_EQ(enums->resolveName(String("shared_name")), enums->findClass(600));
}

TEST(ModelTest, EnumValuesRoundTripThroughTheirDefinition)
{
    // Static storage keeps the values alive beyond the definition and the entries that refer to
    // them.
    static PlainEnumValue zero(String("off"), 0);
    static PlainEnumValue one(String("on"), 1);
    static PlainEnumValue three(String("auto"), 3);
    static PlainEnumValue alsoThree(String("automatic"), 3);
    SmartPtr<EnumDefinition> definition(new EnumDefinition(String("control_change_mapping_mode"), 1628));
    for (EnumValue* value : {static_cast<EnumValue*>(&zero), static_cast<EnumValue*>(&one),
                             static_cast<EnumValue*>(&three), static_cast<EnumValue*>(&alsoThree)}) {
        definition->addValue(value);
    }
    // The definition joins its module after its values were added, yet the entries must report
    // that module, and the qualified name must include it.
    SmartPtr<ModuleDefinition> module(new ModuleDefinition(String("tamso_core_enums")));
    module->addType(definition.get());

    EXPECT_EQ(text(definition->getQualifiedName()), "tamso_core_enums.control_change_mapping_mode");
    EXPECT_EQ(module->findType(1628), definition.get());
    EXPECT_EQ(definition->getValueCount(), 4u);
    // Position and number are different things: position 2 holds the value numbered 3, while a
    // search for number 2 finds nothing.
    EXPECT_EQ(definition->getValueAt(2)->getValue(), &three);
    EXPECT_EQ(definition->findValue(2), nullptr);
    EXPECT_EQ(definition->findValue(3)->getValue(), &three); // the first of two with one number
    // The second value numbered 3 stays reachable by name, though a search by number stops at the
    // first.
    EXPECT_EQ(definition->findValue(String("automatic"))->getValue(), &alsoThree);
    EXPECT_EQ(definition->findValue(String("AUTO")), nullptr);
    EXPECT_EQ(definition->findValue(String()), nullptr);
    // Looking up an entry's name must lead back to the value at its position, also for the two
    // that share a number.
    for (std::size_t i = 0; i < definition->getValueCount(); ++i) {
        EnumValueDefinition* entry = definition->getValueAt(i);
        EXPECT_EQ(definition->findValue(entry->getName())->getValue(), entry->getValue()) << i;
        EXPECT_EQ(text(entry->toString()), text(entry->getValue()->toString()));
        EXPECT_EQ(entry->getEnumDefinition(), definition.get());
        EXPECT_EQ(entry->getModule(), module.get());
    }

    // Values are never freed by their references: a value outlives every
    // holder and keeps its own reference.
    int32_t before = one.getRefCount();
    {
        // The inner block ends before the count is read again, so a release that went missing
        // would show as before + 1.
        SmartPtr<EnumValue> held(&one);
        EXPECT_EQ(one.getRefCount(), before + 1);
    }
    EXPECT_EQ(one.getRefCount(), before);
    EXPECT_EQ(text(one.toString()), "on");
}

TEST(ModelDeathTest, DeletingAnEnumValueStopsTheProcess)
{
    // The test itself deletes nothing: giving up the reference of a heap value is enough to set
    // off the stop.
    QUONTA_EXPECT_FATAL_STOP(
        {
            PlainEnumValue* value = new PlainEnumValue(String("doomed"), 7);
            value->decrementRefCount();
        },
        "Illegal state: Never call delete on modrix::core::EnumValue.");
}

} // namespace
} // namespace modrix::core
