// Hardware controllers and their direct MIDI input mappings in the engine
// configuration, the time-stretch tuning object and the desktop settings:
// both wire forms round-trip them byte for byte, the fixed members refuse
// the peer's changes, and the tuning follows change requests only.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "engine/core/MolvanaTuning.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipReadExceptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "support/FatalStop.h"
#include "tmo/core/DesktopSettings.h"
#include "tmo/core/ContinuousHardwareControlMappings.h"
#include "tmo/core/HardwareControlMappings.h"
#include "tmo/core/HardwareControlParameterMapping.h"
#include "tmo/core/HardwareMapping.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/engine_configuration/AbsoluteHardwareControl.h"
#include "tmo/engine_configuration/ContinuousHardwareControl.h"
#include "tmo/hardware/DirectMidiAbsoluteHardwareControlAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiButtonPressedOrReleasedMapping.h"
#include "tmo/hardware/DirectMidiButtonPressedOrReleasedWithPressureMapping.h"
#include "tmo/hardware/DirectMidiEventMapping.h"
#include "tmo/hardware/DirectMidiHardwareControlAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiHardwareControlTouchOrReleaseMapping.h"
#include "tmo/hardware/DirectMidiInputMapping.h"
#include "tmo/hardware/DirectMidiInputMappings.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlAdjustValueMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping.h"
#include "tmo/engine_configuration/HardwareButtonNotePlaybackSettings.h"
#include "tmo/hardware/HardwareControl.h"
#include "tmo/hardware/MidiEventValueMatcher.h"
#include "tmo/engine_configuration/RelativeHardwareControl.h"
#include "tmo/hardware/SequencedMidiEventValueMatcher.h"
#include "tmo/hardware/SingleMidiEventValueMatcher.h"
#include "tmo/hardware/HardwareButton.h"
#include "tmo/hardware/HardwareController.h"
#include "tmo/timestretch/MolvanaSettings.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"

namespace tmo::engine_configuration {
namespace {

using base::core::SmartPtr;
using modrix::core::ClassDefinition;
using modrix::core::ModelObject;
using Bytes = std::vector<uint8_t>;

// Member ids used below.
constexpr int32_t MOLVANA = 2538;
constexpr int32_t CONTROLLERS = 10753;
constexpr int32_t INPUT_MAPPINGS = 10675;
constexpr int32_t CONTROL_ID = 10962;
constexpr int32_t HARDWARE_CONTROLS = 10777;
constexpr int32_t MANUAL_CONTROLS = 10953;
constexpr int32_t NOTE_SETTINGS = 11934;
constexpr int32_t MIDI_INPUT_ID = 10670;
constexpr int32_t MAPPINGS = 10671;
constexpr int32_t HARDWARE_CONTROL = 10786;
constexpr int32_t SOURCE_ID = 12206;
constexpr int32_t EXPRESSION = 10773;
constexpr int32_t VALUE_MATCHER = 10784;
constexpr int32_t STEPS = 10869;
constexpr int32_t MATCHER_EXPRESSION = 10756;
constexpr int32_t VALUE_EXPRESSION = 10758;
constexpr int32_t BIT_COUNT = 10776;
constexpr int32_t FIRST_MATCHER = 10781;
constexpr int32_t SECOND_MATCHER = 10782;
constexpr int32_t MSB_FIRST = 10783;

// Dereferences the module instance, so it is meant for use after SetUp has registered the module.
TamsoEngineConfigurationModule& module() { return *TamsoEngineConfigurationModule::instance; }

// Returns the object as a plain ModelObject, because these tests fill most members by id and not
// through typed setters. Each property gets its default first, so a member that a test leaves
// alone holds a known value.
SmartPtr<ModelObject> make(ClassDefinition* c)
{
    SmartPtr<ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    return object;
}

// A wrong id or type is recorded as a failure with the id, and the null is still returned. The
// helpers below use the result at once, so they need an id whose definition really is a D.
template <class D>
D* member(ModelObject* object, int32_t id)
{
    auto* definition = dynamic_cast<D*>(object->getClassDefinition()->getMemberById(id));
    EXPECT_NE(definition, nullptr) << id;
    return definition;
}

// The C++ type of the value selects the overload and with it the kind of attribute definition
// looked up. That is why calls spell out int64_t{0} for a control id: a plain 0 is an int, would
// select this overload, and would find no int32 attribute under that id.
void put(ModelObject* o, int32_t id, int32_t v) { member<modrix::core::Int32AttributeDefinition>(o, id)->storeValue(o, v); }
void put(ModelObject* o, int32_t id, int64_t v) { member<modrix::core::Int64AttributeDefinition>(o, id)->storeValue(o, v); }
void put(ModelObject* o, int32_t id, double v) { member<modrix::core::DoubleAttributeDefinition>(o, id)->storeValue(o, v); }
void put(ModelObject* o, int32_t id, bool v) { member<modrix::core::BoolAttributeDefinition>(o, id)->storeValue(o, v); }
void put(ModelObject* o, int32_t id, std::vector<unsigned char> v)
{
    // The array is replaced in place through a reference to the object's own value.
    member<modrix::core::ByteArrayAttributeDefinition>(o, id)->getValueReference(o) = std::move(v);
}
// One target of a to-one, or one more element of a to-many.
void link(ModelObject* owner, int32_t id, ModelObject* target)
{
    // Asks for the common base of both relationship kinds, so one helper serves to-one and
    // to-many. It uses the path for read values, which also fills relationships that refuse edits,
    // such as a controller's hardware controls.
    member<modrix::core::RelationshipDefinition>(owner, id)->storeReadValue(owner, target);
}

// Writes all properties, transient ones included, so that the byte comparisons cover the whole
// object.
Bytes writeCompact(ModelObject* root)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, modrix::core::WriteOptions::allProperties);
    output->flush();
    return bytes;
}

Bytes writeJson(ModelObject* root)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::io::ObjectOutput> output =
        modrix::json_io::JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
    root->write(*output, modrix::core::WriteOptions::allProperties);
    output->flush();
    return bytes;
}

// Uses the options that match the writer's; the same holds for the JSON pair.
SmartPtr<ModelObject> readCompact(ClassDefinition* c, const Bytes& data)
{
    return c->readObjectFromData(data, modrix::core::ReadOptions::allProperties);
}

SmartPtr<ModelObject> readJson(ClassDefinition* c, const Bytes& data)
{
    return c->readObjectFromStream(data, modrix::json_io::JSONSerializationFormat::getInstance(),
                                   modrix::core::ReadOptions::allProperties);
}

struct Form {
    const char* name;
    std::function<Bytes(ModelObject*)> write;
    std::function<SmartPtr<ModelObject>(ClassDefinition*, const Bytes&)> read;
};

// The four functions have matching signatures and go in without wrappers. Tests loop over this
// table, so a further form would be covered by adding a row.
const Form FORMS[] = {{"compact binary", writeCompact, readCompact}, {"JSON", writeJson, readJson}};

class HardwareSchemaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new model for each test, registered before any helper asks the module for a class.
        model = new modrix::core::Model();
        TamsoEngineConfigurationModule::ensureRegistered(*model);
    }

    // A single matcher: a controller message's status and number, 7 bits.
    SmartPtr<ModelObject> single(int32_t bits)
    {
        SmartPtr<ModelObject> m = make(module().singleMidiEventValueMatcherClass.get());
        put(m.get(), MATCHER_EXPRESSION, std::vector<unsigned char>{0x01, 0xB0, 0x07});
        put(m.get(), VALUE_EXPRESSION, std::vector<unsigned char>{0x02});
        // The bit count is the caller's choice; the calls in these tests all pass 7.
        put(m.get(), BIT_COUNT, bits);
        return m;
    }

    // An engine configuration with a controller of every control kind (a
    // button with note playback, an absolute and a relative control, one
    // manually mapped control), one mapping of every concrete class on one
    // MIDI input (the absolute one through a sequenced matcher) and tuning
    // values away from their defaults.
    SmartPtr<ModelObject> configuration()
    {
        SmartPtr<ModelObject> config = make(module().engineConfigurationClass.get());
        SmartPtr<ModelObject> molvana = make(module().molvanaSettingsClass.get());
        // These values come back through getters in the round-trip test: 7546 as getUhdFadeTime
        // and 2550 as getSoloSubband. The first differs from its default of 80.
        put(molvana.get(), 7546, int32_t{120});
        put(molvana.get(), 2550, int32_t{99});
        put(molvana.get(), 2544, 11.5);
        link(config.get(), MOLVANA, molvana.get());

        SmartPtr<ModelObject> controller = make(module().hardwareControllerClass.get());
        // The three controls are kept in the fixture because the mappings further down and the
        // test of the fixed members refer to them. They are set when this method runs, so a test
        // must call it before using them.
        button = make(module().hardwareButtonClass.get());
        put(button.get(), CONTROL_ID, int64_t{0});
        SmartPtr<ModelObject> notes = make(module().hardwareButtonNotePlaybackSettingsClass.get());
        put(notes.get(), 11935, int32_t{511});
        put(notes.get(), 11936, int32_t{15});
        put(notes.get(), 11937, int32_t{127});
        link(button.get(), NOTE_SETTINGS, notes.get());
        absolute = make(module().absoluteHardwareControlClass.get());
        put(absolute.get(), CONTROL_ID, int64_t{1});
        put(absolute.get(), 12147, true);
        relative = make(module().relativeHardwareControlClass.get());
        put(relative.get(), CONTROL_ID, int64_t{2});
        SmartPtr<ModelObject> manual = make(module().relativeHardwareControlClass.get());
        // A value that does not fit into 32 bits, so any narrowing on the way through a wire form
        // would show. The 1 has to be an int64_t before the shift, as shifting a 32-bit int by 56
        // is undefined.
        put(manual.get(), CONTROL_ID, int64_t{1} << 56);
        // The order gives the positions the round-trip test relies on, with the button at 0. The
        // manual control goes into its own relationship and does not count among these three.
        for (ModelObject* control : {button.get(), absolute.get(), relative.get()}) {
            link(controller.get(), HARDWARE_CONTROLS, control);
        }
        link(controller.get(), MANUAL_CONTROLS, manual.get());
        link(config.get(), CONTROLLERS, controller.get());

        SmartPtr<ModelObject> inputs = make(module().directMidiInputMappingsClass.get());
        put(inputs.get(), MIDI_INPUT_ID, int32_t{3});
        // Makes a mapping, points it at its control, appends it to the MIDI input and returns it,
        // so that the caller can add the members its class needs.
        auto add = [&](ClassDefinition* c, ModelObject* control) {
            SmartPtr<ModelObject> mapping = make(c);
            link(mapping.get(), HARDWARE_CONTROL, control);
            put(mapping.get(), SOURCE_ID, int32_t{0x1000007});
            link(inputs.get(), MAPPINGS, mapping.get());
            return mapping;
        };
        // For the mapping classes that match on an expression of their own; the later ones get a
        // value matcher instead.
        auto event = [&](ClassDefinition* c, ModelObject* control) {
            put(add(c, control).get(), EXPRESSION, std::vector<unsigned char>{0x01, 0x90, 0x3C});
        };
        // Call order is list order: three event mappings, the absolute one, the one with pressure
        // and four relative ones make nine, at positions 0 to 8. The round-trip test expects the
        // button behind position 0 and the manual control behind position 8, so a new mapping in
        // between moves those numbers.
        event(module().directMidiButtonPressedOrReleasedMappingClass.get(), button.get());
        event(module().directMidiHardwareControlTouchOrReleaseMappingClass.get(), absolute.get());
        event(module().directMidiRelativeHardwareControlAdjustValueMappingClass.get(), relative.get());
        SmartPtr<ModelObject> fourteenBit = make(module().sequencedMidiEventValueMatcherClass.get());
        // Each call of single builds a new object, so the two halves do not share a matcher.
        link(fourteenBit.get(), FIRST_MATCHER, single(7).get());
        link(fourteenBit.get(), SECOND_MATCHER, single(7).get());
        put(fourteenBit.get(), MSB_FIRST, true);
        // The temporary pointer returned by add lives until the end of this statement, which is
        // long enough to link the matcher; the input's list has the mapping already.
        link(add(module().directMidiAbsoluteHardwareControlAdjustmentMappingClass.get(), absolute.get()).get(),
             VALUE_MATCHER, fourteenBit.get());
        link(add(module().directMidiButtonPressedOrReleasedWithPressureMappingClass.get(), button.get()).get(),
             VALUE_MATCHER, single(7).get());
        for (ClassDefinition* c : std::initializer_list<ClassDefinition*>{
                 module().directMidiRelativeHardwareControl2sComplementAdjustmentMappingClass.get(),
                 module().directMidiRelativeHardwareControlBinOffsetAdjustmentMappingClass.get(),
                 module().directMidiRelativeHardwareControlSignedBitAdjustmentMappingClass.get(),
                 module().directMidiRelativeHardwareControlSignedBit2AdjustmentMappingClass.get()}) {
            // All four relative classes act on the manual control, and each mapping gets its own
            // matcher.
            SmartPtr<ModelObject> mapping = add(c, manual.get());
            link(mapping.get(), VALUE_MATCHER, single(7).get());
            put(mapping.get(), STEPS, int32_t{24});
        }
        link(config.get(), INPUT_MAPPINGS, inputs.get());
        return config;
    }

    SmartPtr<modrix::core::Model> model;
    SmartPtr<ModelObject> button;
    SmartPtr<ModelObject> absolute;
    SmartPtr<ModelObject> relative;
};

// Equal bytes after a second write cover the whole tree. The getters then confirm that the parts
// came back as the right classes, in the right places and with the values that were set.
TEST_F(HardwareSchemaTest, ConfigurationWithEveryControlAndMappingReadsBackToTheSameBytesInBothForms)
{
    SmartPtr<ModelObject> config = configuration();
    for (const Form& form : FORMS) {
        SCOPED_TRACE(form.name);
        Bytes first = form.write(config.get());
        SmartPtr<ModelObject> read = form.read(module().engineConfigurationClass.get(), first);
        ASSERT_NE(read.get(), nullptr);
        EXPECT_EQ(form.write(read.get()), first);

        auto* copy = static_cast<EngineConfiguration*>(read.get());
        ASSERT_EQ(copy->getHardwareControllersCount(), 1u);
        HardwareController* controller = copy->getHardwareControllersAt(0);
        ASSERT_EQ(controller->getHardwareControlsCount(), 3u);
        auto* button = dynamic_cast<HardwareButton*>(controller->getHardwareControlsAt(0));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->getNotePlaybackSettings(), nullptr);
        EXPECT_EQ(button->getNotePlaybackSettings()->getChannel(), 15);
        // configuration never sets the velocity, so this is the default, carried through the wire.
        EXPECT_EQ(button->getDefaultNoteOnVelocity(), 100);
        EXPECT_EQ(controller->getManuallyMappedHardwareControlsAt(0)->getControlId(), int64_t{1} << 56);
        ASSERT_EQ(copy->getDirectMidiInputMappingsCount(), 1u);
        DirectMidiInputMappings* inputs = copy->getDirectMidiInputMappingsAt(0);
        // Three event mappings, one absolute, one with pressure and four relative ones.
        ASSERT_EQ(inputs->getMappingsCount(), 9u);
        // The mappings refer to the controls of the same tree, not to copies.
        EXPECT_EQ(inputs->getMappingsAt(0)->getHardwareControl(), button);
        EXPECT_EQ(inputs->getMappingsAt(8)->getHardwareControl(), controller->getManuallyMappedHardwareControlsAt(0));
        EXPECT_EQ(copy->getMolvanaSettings()->getUhdFadeTime(), 120);
        EXPECT_EQ(copy->getMolvanaSettings()->getSoloSubband(), 99);
    }
}

// The same members that link and put have just filled must refuse the operations a change would
// use: applyValue for the attribute, insert for the to-many and publishValue for the to-one. Each
// stop is matched by its message, so a stop for some other reason does not pass.
TEST_F(HardwareSchemaTest, FixedMembersAndAbstractClassesAreRefused)
{
    SmartPtr<ModelObject> config = configuration();
    auto* controller = static_cast<EngineConfiguration*>(config.get())->getHardwareControllersAt(0);
    ModelObject* mapping = static_cast<EngineConfiguration*>(config.get())->getDirectMidiInputMappingsAt(0)->getMappingsAt(0);
    QUONTA_EXPECT_FATAL_STOP(member<modrix::core::Int64AttributeDefinition>(button.get(), CONTROL_ID)
                                 ->applyValue(button.get(), 5),
                             "Illegal state: The value of the control_id attribute cannot be changed");
    // The refused 5 must not have replaced the id that configuration gave.
    EXPECT_EQ(static_cast<HardwareControl*>(button.get())->getControlId(), 0);
    QUONTA_EXPECT_FATAL_STOP(member<modrix::core::OneToManyRelationshipDefinition>(controller, HARDWARE_CONTROLS)
                                 ->insert(controller, relative.get(), 0),
                             "Illegal state: Cannot edit items");
    QUONTA_EXPECT_FATAL_STOP(member<modrix::core::OneToOneRelationshipDefinition>(mapping, HARDWARE_CONTROL)
                                 ->publishValue(mapping, absolute.get()),
                             "Illegal state: hardware_control is not settable");

    auto* core = tmo::core::TamsoCoreModule::instance;
    // One abstract class of each family (the rest share the class object's refusal).
    for (ClassDefinition* c : std::initializer_list<ClassDefinition*>{
             module().hardwareControlClass.get(), module().continuousHardwareControlClass.get(),
             module().midiEventValueMatcherClass.get(), core->hardwareControlMappingsClass.get()}) {
        SCOPED_TRACE(c->getName().toStdString());
        // This is also the first call in make, so none of these classes can be built by the
        // helpers.
        QUONTA_EXPECT_FATAL_STOP(c->newInstance(),
                                 "Illegal state: Cannot allocate an instance of a class that is abstract");
    }
}

// Each case builds an object that lacks one required relationship, and reading it back must name
// exactly that one. Writing does not object to the gap; the refusal comes from the reader.
TEST_F(HardwareSchemaTest, MappingWithoutItsControlIsRefusedWhenReadFromJson)
{
    SmartPtr<ModelObject> control = make(module().hardwareButtonClass.get());
    struct Case {
        const char* relationship;
        std::function<SmartPtr<ModelObject>()> build;
    };
    const std::vector<Case> cases{
        {"hardware_control",
         [&] {
             // Left as make returns it, with no control linked.
             SmartPtr<ModelObject> m = make(module().directMidiButtonPressedOrReleasedMappingClass.get());
             return m;
         }},
        {"midi_event_value_matcher",
         [&] {
             SmartPtr<ModelObject> m = make(module().directMidiAbsoluteHardwareControlAdjustmentMappingClass.get());
             // The control is linked so that the matcher is what the reader finds absent. The
             // member absolute is assigned further down, after this lambda is defined but before
             // it runs.
             link(m.get(), HARDWARE_CONTROL, absolute.get());
             return m;
         }},
        {"second_value_matcher",
         [&] {
             SmartPtr<ModelObject> m = make(module().sequencedMidiEventValueMatcherClass.get());
             // With the first matcher in place, the message has to name the second.
             link(m.get(), FIRST_MATCHER, single(7).get());
             return m;
         }},
    };
    absolute = make(module().absoluteHardwareControlClass.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relationship);
        SmartPtr<ModelObject> object = c.build();
        Bytes data = writeJson(object.get());
        try {
            readJson(object->getClassDefinition(), data);
            // Reached when the read does not throw. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "read without " << c.relationship;
        } catch (const modrix::core::NullValueNotAllowedException& e) {
            // The search is limited to position 0 and so tests for a prefix, leaving the rest of
            // the message open.
            EXPECT_EQ(e.getMessage().toStdString().rfind(
                          std::string("Null value is not allowed for relationship ") + c.relationship, 0),
                      0u)
                << e.getMessage().toStdString();
        }
    }
}

TEST_F(HardwareSchemaTest, DesktopSettingsCarryZeroAndTheInt64Extremes)
{
    ClassDefinition* c = tmo::core::TamsoCoreModule::instance->desktopSettingsClass.get();
    // Allocated directly and not with make, so the zeros checked below are those of a new instance
    // before any default has been applied.
    SmartPtr<ModelObject> fresh(c->newInstance());
    auto* settings = static_cast<tmo::core::DesktopSettings*>(fresh.get());
    EXPECT_EQ(settings->getX(), 0);
    EXPECT_EQ(settings->getY(), 0);
    EXPECT_EQ(settings->getObjectId(), 0u);
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const int64_t highest = std::numeric_limits<int64_t>::max();
    // The two extreme pairs are mirror images, so mixing up x and y would show. They also reveal a
    // number that passes through a double on the way: the highest value, 2^63 - 1, would be
    // rounded to 2^63.
    for (auto [x, y] : std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {lowest, highest}, {highest, lowest}}) {
        SmartPtr<ModelObject> object = make(c);
        put(object.get(), 17, x);
        put(object.get(), 18, y);
        for (const Form& form : FORMS) {
            SCOPED_TRACE(std::string(form.name) + " " + std::to_string(x));
            Bytes data = form.write(object.get());
            SmartPtr<ModelObject> read = form.read(c, data);
            EXPECT_EQ(static_cast<tmo::core::DesktopSettings*>(read.get())->getX(), x);
            EXPECT_EQ(static_cast<tmo::core::DesktopSettings*>(read.get())->getY(), y);
            EXPECT_EQ(form.write(read.get()), data);
        }
    }
}

// The tuning values are process-wide: each test that changes them puts the
// initial ones back.
struct TuningGuard {
    // Runs however the test ends, including an early return from a failed assertion. The values
    // repeat the initial ones that the test below checks for, so a changed initial value has to be
    // changed in both places.
    ~TuningGuard()
    {
        engine::molvana::onsetExtendMs = 30.0;
        engine::molvana::fadeMs = 7.0;
        engine::molvana::soloSubband = -1;
        engine::molvana::subbandFilterLengthFactor = 1.0;
        engine::molvana::subbandAmplifierEnabled = true;
        engine::molvana::subbandFadeTime = 50;
    }
};

// Two halves with opposite expectations. Filling, writing and reading a whole object must leave
// the process-wide values alone, while applyValue on single attributes must carry each new value
// over to them.
TEST_F(HardwareSchemaTest, MolvanaChangeRequestsSetTheTuningAndWholeObjectsSetNone)
{
    // Declared first and so destroyed last, after the objects of this test.
    TuningGuard guard;
    // Read whole with every value away from its default: nothing changes,
    // and the fade time stays 50 although the attribute reads 80 by default.
    SmartPtr<ModelObject> sent = make(module().molvanaSettingsClass.get());
    put(sent.get(), 3786, 12.0);
    put(sent.get(), 2544, 3.0);
    put(sent.get(), 2550, int32_t{5});
    put(sent.get(), 7541, 2.0);
    put(sent.get(), 7545, false);
    put(sent.get(), 7546, int32_t{120});
    for (const Form& form : FORMS) {
        // The object read is dropped at once; what matters is whether reading had a side effect on
        // the tuning values.
        form.read(module().molvanaSettingsClass.get(), form.write(sent.get()));
    }
    // These cover the put calls as well as the reads, since both have happened by now.
    EXPECT_EQ(engine::molvana::onsetExtendMs.load(), 30.0);
    EXPECT_EQ(engine::molvana::fadeMs.load(), 7.0);
    EXPECT_EQ(engine::molvana::soloSubband.load(), -1);
    EXPECT_EQ(engine::molvana::subbandFilterLengthFactor.load(), 1.0);
    EXPECT_TRUE(engine::molvana::subbandAmplifierEnabled.load());
    EXPECT_EQ(engine::molvana::subbandFadeTime.load(), 50);
    EXPECT_EQ(static_cast<MolvanaSettings*>(make(module().molvanaSettingsClass.get()).get())->getUhdFadeTime(), 80);

    // Change requests, as the peer's arrive: each tuning value follows; the
    // values without an engine effect are stored and change no tuning value.
    SmartPtr<ModelObject> object = make(module().molvanaSettingsClass.get());
    ModelObject* o = object.get();
    // applyValue is the difference from the first half: put goes through storeValue, which sets
    // the attribute and nothing else.
    auto applyDouble = [&](int32_t id, double v) { member<modrix::core::DoubleAttributeDefinition>(o, id)->applyValue(o, v); };
    auto applyInt = [&](int32_t id, int32_t v) { member<modrix::core::Int32AttributeDefinition>(o, id)->applyValue(o, v); };
    applyDouble(3786, 12.0);
    applyDouble(2544, 3.0);
    applyInt(2550, 99);
    applyDouble(7541, 2.0);
    member<modrix::core::BoolAttributeDefinition>(o, 7545)->applyValue(o, false);
    applyInt(7546, 120);
    // Has no counterpart among the tuning values; it is seen just in the object, where getStepMs
    // must return 45.
    applyDouble(2543, 45.0);
    applyDouble(7542, 2.0);
    member<modrix::core::BoolAttributeDefinition>(o, 7547)->applyValue(o, true);
    EXPECT_EQ(engine::molvana::onsetExtendMs.load(), 12.0);
    EXPECT_EQ(engine::molvana::fadeMs.load(), 3.0);
    EXPECT_EQ(engine::molvana::soloSubband.load(), 99);
    EXPECT_EQ(engine::molvana::subbandFilterLengthFactor.load(), 2.0);
    EXPECT_FALSE(engine::molvana::subbandAmplifierEnabled.load());
    EXPECT_EQ(engine::molvana::subbandFadeTime.load(), 120);
    auto* settings = static_cast<MolvanaSettings*>(o);
    // The attribute has to follow as well as the tuning value, so both read 120 after the one
    // change.
    EXPECT_EQ(settings->getUhdFadeTime(), 120);
    EXPECT_EQ(settings->getStepMs(), 45.0);
    EXPECT_TRUE(settings->getUhdMegabands());
    // Back to "no solo band".
    applyInt(2550, -1);
    EXPECT_EQ(engine::molvana::soloSubband.load(), -1);
}

} // namespace
} // namespace tmo::engine_configuration
