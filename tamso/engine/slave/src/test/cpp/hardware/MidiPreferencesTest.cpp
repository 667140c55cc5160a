// The MIDI preferences' take-over mode reaches the process-wide integer that
// the hardware-control mappings read: through every setter path and after a
// read, but not when the engine publishes it.

#include <gtest/gtest.h>

#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"
#include "tmo/preferences/ControllerTakeOverMode.h"
#include "tmo/hardware/MidiPreferences.h"
#include "tmo/preferences/TamsoPreferencesModule.h"

namespace tmo::preferences {
namespace {

using base::core::SmartPtr;

class MidiPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = new modrix::core::Model();
        engine_configuration::TamsoEngineConfigurationModule::ensureRegistered(*model);
    }

    modrix::core::ClassDefinition* midiClass() { return TamsoPreferencesModule::instance->midiPreferencesClass.get(); }

    SmartPtr<MidiPreferences> make(ControllerTakeOverMode* mode)
    {
        SmartPtr<MidiPreferences> made(static_cast<MidiPreferences*>(midiClass()->newInstance()));
        made->initRelationships();
        for (modrix::core::PropertyDefinition* property : midiClass()->getProperties()) {
            property->resetToDefault(made.get());
        }
        definition()->storeValue(made.get(), mode);
        return made;
    }

    modrix::core::EnumAttributeDefinition* definition()
    {
        return dynamic_cast<modrix::core::EnumAttributeDefinition*>(
            midiClass()->getMember(base::core::String("controller_take_over_mode")));
    }

    SmartPtr<modrix::core::Model> model;
};

TEST_F(MidiPreferencesTest, EverySetterPathCopiesTheModeAndPublishingDoesNot)
{
    SmartPtr<MidiPreferences> first = make(ControllerTakeOverMode::catch_);
    SmartPtr<MidiPreferences> second = make(ControllerTakeOverMode::catch_);
    EXPECT_EQ(first->getControllerTakeOverMode(), ControllerTakeOverMode::catch_);

    // A change from the user interface goes through the definition to the
    // object's setter: value scaling is 3, not 2.
    definition()->applyValue(first.get(), ControllerTakeOverMode::value_scaling);
    EXPECT_EQ(currentControllerTakeOverMode(), 3);
    second->setControllerTakeOverMode(ControllerTakeOverMode::immediate);
    EXPECT_EQ(currentControllerTakeOverMode(), 0);
    // The value the first object already holds still rewrites the mode.
    definition()->applyValue(first.get(), ControllerTakeOverMode::value_scaling);
    EXPECT_EQ(currentControllerTakeOverMode(), 3);

    // The engine's own publish stores the value only (no client: nothing is sent).
    definition()->publishValue(second.get(), ControllerTakeOverMode::catch_);
    EXPECT_EQ(second->getControllerTakeOverMode(), ControllerTakeOverMode::catch_);
    EXPECT_EQ(currentControllerTakeOverMode(), 3);
}

TEST_F(MidiPreferencesTest, ReadingAnObjectCopiesItsMode)
{
    SmartPtr<MidiPreferences> written = make(ControllerTakeOverMode::catch_);
    std::vector<uint8_t> bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    written->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    output->flush();

    written->setControllerTakeOverMode(ControllerTakeOverMode::value_scaling);
    ASSERT_EQ(currentControllerTakeOverMode(), 3);
    SmartPtr<modrix::core::ModelObject> read =
        midiClass()->readObjectFromData(bytes, modrix::core::ReadOptions::nonTransientProperties);
    EXPECT_EQ(static_cast<MidiPreferences*>(read.get())->getControllerTakeOverMode(), ControllerTakeOverMode::catch_);
    EXPECT_EQ(currentControllerTakeOverMode(), 1);
}

} // namespace
} // namespace tmo::preferences
