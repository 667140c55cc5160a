// Registration, linking and teardown of the engine's schema modules, and the
// objects of every concrete class.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core_enums/TamsoCoreEnumsModule.h"
#include "tmo/preferences/TamsoPreferencesModule.h"

namespace modrix::gen {
namespace {

using base::core::SmartPtr;
using base::core::String;

// Names without module prefix, in the order given, so that a failed comparison prints readable
// lists instead of addresses.
std::vector<std::string> names(const std::vector<core::ClassDefinition*>& classes)
{
    std::vector<std::string> out;
    for (core::ClassDefinition* c : classes) {
        out.push_back(c->getName().toStdString());
    }
    return out;
}

// Inherited members are part of getMembers, so the lists compared below start with those of the
// superclasses.
std::vector<std::string> memberNames(core::ClassDefinition* c)
{
    std::vector<std::string> out;
    for (const auto& member : c->getMembers()) {
        out.push_back(member->getName().toStdString());
    }
    return out;
}

// Each test gets a newly registered model. The modules sit in static instances that belong to one
// model at a time, so the model of one test has to be gone before the next registers.
class SchemaRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = new core::Model();
        quonta::schema::registerSchemaModules(*model);
    }
    // Dropping the reference destroys the model and with it clears the module instances. If a test
    // left another reference behind, the next registration would find the modules taken and add
    // nothing to its new model.
    void TearDown() override { model = nullptr; }

    core::ClassDefinition* coreClass(const char* name)
    {
        // Completes the qualified name, so "track_group" is looked up as "tamso_core.track_group".
        return model->findClass(String((std::string("tamso_core.") + name).c_str()));
    }

    SmartPtr<core::Model> model;
};

TEST_F(SchemaRegistrationTest, ModulesRegisterInOrderWithTheModulesTheyUse)
{
    std::vector<std::string> order;
    for (const auto& module : model->getModules()) {
        order.push_back(module->getName().toStdString());
    }
    // A module comes after those it requires: "core" is first, and "tamso_core_enums" stands
    // before "tamso_core", which uses it.
    EXPECT_EQ(order, (std::vector<std::string>{"core", "tamso_core_enums", "tamso_core", "tamso_preferences",
                                               "tamso_engine_configuration", "zinth", "tamso_common_atoms",
                                               "zinth_cache", "zinth_test"}));
    auto* core = tmo::core::TamsoCoreModule::instance;
    ASSERT_EQ(core->getRequiredModules().size(), 1u);
    // The requirements form a chain: the core module needs the enums module, which in turn needs
    // the model's built-in one.
    EXPECT_EQ(core->getRequiredModules()[0].get(), tmo::core_enums::TamsoCoreEnumsModule::instance);
    EXPECT_EQ(tmo::core_enums::TamsoCoreEnumsModule::instance->getRequiredModules()[0].get(),
              model->getCoreModule());
    // This module holds enumerations only, so its list of classes is empty.
    EXPECT_TRUE(tmo::core_enums::TamsoCoreEnumsModule::instance->getClasses().empty());
    EXPECT_EQ(core->getClasses().size(), 459u);

    // A later registration, with this model or another, adds nothing.
    int32_t enumsCount = tmo::core_enums::TamsoCoreEnumsModule::instance->getRefCount();
    // Both counts are taken before registering again. A second pass that took another reference to
    // a module, or linked the top classes to their superclass twice, would raise one of them.
    size_t objectSubclasses = model->getCoreModule()->getObjectClass()->getSubclasses().size();
    quonta::schema::registerSchemaModules(*model);
    SmartPtr<core::Model> other(new core::Model());
    tmo::core::TamsoCoreModule::ensureRegistered(*other);
    // The modules already belong to the first model, so asking for one on behalf of a second model
    // leaves that model without it.
    EXPECT_EQ(other->getModule(String("tamso_core")), nullptr);
    // The same nine modules as in the list above.
    EXPECT_EQ(model->getModules().size(), 9u);
    EXPECT_EQ(tmo::core_enums::TamsoCoreEnumsModule::instance->getRefCount(), enumsCount);
    EXPECT_EQ(model->getCoreModule()->getObjectClass()->getSubclasses().size(), objectSubclasses);
}

TEST_F(SchemaRegistrationTest, ClassesFindByNameAndIdAndKnowTheirTree)
{
    EXPECT_EQ(model->findClass(477), coreClass("track_group"));
    EXPECT_EQ(model->findClass(46)->getName().toStdString(), "tamso_document");
    EXPECT_EQ(model->findClass(16)->getName().toStdString(), "track_audio_destination");
    EXPECT_EQ(model->findClass(966), nullptr);
    EXPECT_TRUE(coreClass("engine_object")->isAbstract());
    EXPECT_FALSE(coreClass("track_group")->isAbstract());

    size_t roots = 0;
    size_t abstract = 0;
    for (const auto& c : tmo::core::TamsoCoreModule::instance->getClasses()) {
        // Only the built-in object class ends the tree, so every class of this module must have a
        // superclass.
        ASSERT_NE(c->getSuperclass(), nullptr) << c->getName().toStdString();
        // The comparison adds 0 or 1, so this counts the classes directly below the object class.
        roots += c->getSuperclass() == model->getCoreModule()->getObjectClass();
        abstract += c->isAbstract();
    }
    EXPECT_EQ(roots, 58u);
    EXPECT_EQ(abstract, 128u);
    EXPECT_EQ(names(coreClass("track_or_track_group")->getSubclasses()),
              (std::vector<std::string>{"track_group", "track"}));

    std::vector<std::string> chain;
    // Follows the superclass links until one is null, which is after "object". The list therefore
    // pins each step from the most special class up to the root.
    for (core::ClassDefinition* c = coreClass("tempo_value_atom"); c; c = c->getSuperclass()) {
        chain.push_back(c->getName().toStdString());
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"tempo_value_atom", "special_decimal_value_atom", "decimal_value_atom",
                                               "continuous_value_atom", "numeric_value_atom", "value_atom",
                                               "control_atom", "atom", "component_with_channel_count",
                                               "component", "engine_object", "object"}));
}

TEST_F(SchemaRegistrationTest, ClassObjectsHoldInheritedMembersFirst)
{
    // managed_object_ID leads because it comes from engine_object, near the root; members that a
    // class adds itself follow those of its superclasses. The order is compared as well as the
    // names.
    std::vector<std::string> trackGroup = {"managed_object_ID",
                                           "in_ports",
                                           "out_ports",
                                           "settings",
                                           "displayed_title",
                                           "comment",
                                           "active",
                                           "compensation_latency_in_samples",
                                           "filter_note_channel",
                                           "override_note_channel",
                                           "track_id",
                                           "owned_main_tracks",
                                           "owned_effect_tracks",
                                           "master_track",
                                           "tracks",
                                           "master_arrangement",
                                           "is_instrument_note_editor_layer",
                                           "is_audio_note_editor_layer"};
    EXPECT_EQ(memberNames(coreClass("track_group")), trackGroup);
    // The same list is expected here, so a member added to track_group alone or to this class
    // alone fails one of the two checks.
    EXPECT_EQ(memberNames(coreClass("preview_track_group")), trackGroup);
    // These classes show the inherited member and nothing else.
    for (const char* alone : {"engine_object", "remote_controls_page_group", "remote_controls_preset_page_group"}) {
        EXPECT_EQ(memberNames(coreClass(alone)), (std::vector<std::string>{"managed_object_ID"})) << alone;
    }
}

TEST_F(SchemaRegistrationTest, EveryConcreteClassMakesObjectsThatResetToTheirDefaults)
{
    size_t made = 0;
    for (core::ClassDefinition* c : model->getClasses()) {
        if (c->isAbstract()) {
            continue;
        }
        // The smart pointer holds the new object for one pass of the loop, so each is released
        // before the next class is tried.
        SmartPtr<core::ModelObject> object(c->newInstance());
        ASSERT_NE(object.get(), nullptr) << c->getQualifiedName().toStdString();
        // The relationships are set up before any property is reset, because the loop below resets
        // relationship members too.
        object->initRelationships();
        EXPECT_EQ(object->getClassDefinition(), c);
        for (core::PropertyDefinition* property : c->getProperties()) {
            property->resetToDefault(object.get());
            // Relationships are reset like the rest but not compared with a default, and neither
            // are properties that declare none; for those the test shows only that the reset runs.
            if (property->hasDefaultValue() && !dynamic_cast<core::RelationshipDefinition*>(property)) {
                EXPECT_TRUE(property->isDefaultValue(object.get()))
                    << c->getQualifiedName().toStdString() << "." << property->getName().toStdString();
            }
        }
        ++made;
    }
    // The fixed number keeps the test from passing when the loop saw too few classes, or none.
    // Adding or removing a concrete class in any registered module changes it.
    EXPECT_EQ(made, 497u);
}

// Uses no fixture, because the test itself has to decide when the model dies.
TEST(SchemaTeardownTest, DestroyingTheModelClearsEveryModuleInstance)
{
    {
        // The only reference to the model, released at the end of the block; one kept outside it
        // would keep the instances set.
        SmartPtr<core::Model> model(new core::Model());
        quonta::schema::registerSchemaModules(*model);
        // Shows that registration did set the instance, so that the null below can be put down to
        // the model's destruction.
        EXPECT_NE(tmo::core::TamsoCoreModule::instance, nullptr);
    }
    // Clearing the instances is what allows a later model in the same process to register the
    // modules anew.
    EXPECT_EQ(tmo::core::TamsoCoreModule::instance, nullptr);
    EXPECT_EQ(tmo::core_enums::TamsoCoreEnumsModule::instance, nullptr);
    EXPECT_EQ(tmo::preferences::TamsoPreferencesModule::instance, nullptr);
    EXPECT_EQ(tmo::common_atoms::TamsoCommonAtomsModule::instance, nullptr);
}

} // namespace
} // namespace modrix::gen
