// Direct MIDI mappings on an open MIDI input of the dummy API: messages
// become controller events of the engine configuration (relative encodings,
// 14-bit values, buttons with and without pressure or note playback), the
// events reach the controls' operations with relative amounts gathered per
// direction, and registration follows the mapping lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "midiserver/MidiInputDispatch.h"
#include "midiserver/MidiProvider.h"
#include "midiserver/MidiSystem.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "tmo/engine_configuration/AbsoluteHardwareControl.h"
#include "tmo/hardware/DirectMidiAbsoluteHardwareControlAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiButtonPressedOrReleasedMapping.h"
#include "tmo/hardware/DirectMidiButtonPressedOrReleasedWithPressureMapping.h"
#include "tmo/hardware/DirectMidiInputMappings.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/configuration/EngineConfigurationRequestBuffer.h"
#include "tmo/hardware/HardwareButton.h"
#include "tmo/engine_configuration/HardwareButtonNotePlaybackSettings.h"
#include "tmo/hardware/HardwareController.h"
#include "tmo/engine_configuration/RelativeHardwareControl.h"
#include "tmo/hardware/SequencedMidiEventValueMatcher.h"
#include "tmo/hardware/SingleMidiEventValueMatcher.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"
#include "tmo/hardware/AbsoluteHardwareControlMappings.h"
#include "tmo/hardware/AbsoluteHardwareControlParameterMapping.h"
#include "tmo/hardware/HardwareControllerMappings.h"
#include "tmo/test/MidiEventExpressions.h"
#include "tmo/test/RecordingParameter.h"
#include "document/ProjectFixture.h"

namespace tmo::engine_configuration {
namespace {

using base::core::SmartPtr;
using modrix::core::ClassDefinition;
using modrix::core::ModelObject;
using Event = core::HardwareControllerEvent;

// Sends packed MIDI messages straight into an open dummy input and follows them through matchers
// and mappings to controller events, which wait in the configuration's queue until a test drains
// them. The fixture builds one controller with a fader, a button and a manually mapped encoder,
// and leaves the mapping list outside the configuration until join, since mappings register on the
// input only while their list belongs to a configuration and the input is open. Later tests go one
// stage further, into the request buffer, a note ring or a project's parameter. MIDI state is
// global, so it is reset before and after each fixture test.
constexpr uint32_t INPUT = 7;
constexpr int32_t CONTROLLER_ID = 5;
// 2^56 does not fit into 32 bits: cut to an int32 it would become 0, the id of the fader, so the
// checks on this id also show that events carry it in full width.
constexpr int64_t MANUAL_ID = int64_t(1) << 56;
// This is the member id of the attribute that holds a control's id, not the id of a control.
constexpr int32_t CONTROL_ID = 10962;

// The tests call this only after ensureRegistered has run on a model.
TamsoEngineConfigurationModule& module() { return *TamsoEngineConfigurationModule::instance; }

// Makes an object as a reader would find it before storing values: relationships set up and each
// property at its default. The cast to T is unchecked, so c must be the definition of T or of a
// class derived from it. The result is built from the raw pointer while object still holds it,
// which relies on the reference count living in the object itself.
template <class T>
SmartPtr<T> make(ClassDefinition* c)
{
    SmartPtr<ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

// Finds a member by its number in the object's own class. The result is null for an unknown id or
// another member type, and the helpers below use it directly, so id and D must fit the object.
template <class D>
D* member(ModelObject* object, int32_t id)
{
    return dynamic_cast<D*>(object->getClassDefinition()->getMemberById(id));
}

// These helpers write through the attribute's definition, addressed by member number, and not
// through a setter of the object's class. What an object derives from stored values is then up to
// readCompleted.
void storeInt32(ModelObject* o, int32_t id, int32_t v) { member<modrix::core::Int32AttributeDefinition>(o, id)->storeValue(o, v); }
void storeInt64(ModelObject* o, int32_t id, int64_t v) { member<modrix::core::Int64AttributeDefinition>(o, id)->storeValue(o, v); }
void storeBool(ModelObject* o, int32_t id, bool v) { member<modrix::core::BoolAttributeDefinition>(o, id)->storeValue(o, v); }
void storeBytes(ModelObject* o, int32_t id, std::vector<unsigned char> v)
{
    member<modrix::core::ByteArrayAttributeDefinition>(o, id)->getValueReference(o) = std::move(v);
}
// One target of a to-one, or one more element of a to-many, as a read stores it.
void link(ModelObject* owner, int32_t id, ModelObject* target)
{
    member<modrix::core::RelationshipDefinition>(owner, id)->storeReadValue(owner, target);
}

// Runs the step that follows a read, so it belongs after the stores it has to see. The button test
// calls it a second time for this reason: it stores an expression after mapping has already called
// it.
void readCompleted(ModelObject* object) { object->afterRead(*modrix::core::ReadOptions::allProperties); }

using test::controllerNumberExpression;

// The status byte is lowest, then the controller number, then the value: controlChange(16, 3) is
// 0x000310B0. The low four bits of 0xB0 are the channel, here the first. Both arguments must stay
// within 0 to 127 to keep to their data bytes.
uint32_t controlChange(uint32_t number, uint32_t value) { return 0xB0 | number << 8 | value << 16; }

// Common ground for the mapping tests. The controls have ids 0 for the fader, 1 for the button and
// 2^56 for the encoder; the first two are the controller's own, the third is in its manually
// mapped list. A test makes its mappings, inserts them into the list and calls join.
class DirectMidiMappingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Inputs, rings and registrations outlast a test, so the leftovers of an earlier one are
        // cleared before anything is opened.
        resetMidiStateForTest();
        model = new modrix::core::Model();
        // Must come before the first use of module(), whose class definitions make the objects
        // below.
        TamsoEngineConfigurationModule::ensureRegistered(*model);
        MidiSystem::dummyMidiApi().addInput(base::core::String("Surface"));
        MidiSystem::PortList removed;
        MidiSystem::PortList added;
        // The added input becomes a port only with this update, so it has to run before the port
        // is opened by name.
        MidiSystem::dummyMidiApi().updatePorts(removed, added);
        openMidiInputPort(base::core::String("Surface"), INPUT);
        // What the provider's sender would do.
        midiInput(INPUT)->open();
        // Fatal, because with a closed input nothing would register and each later check would
        // fail for the wrong reason.
        ASSERT_TRUE(midiInput(INPUT)->isOpen());

        config = make<EngineConfiguration>(module().engineConfigurationClass.get());
        controller = make<HardwareController>(module().hardwareControllerClass.get());
        controller->setObjectId(CONTROLLER_ID);
        absolute = make<AbsoluteHardwareControl>(module().absoluteHardwareControlClass.get());
        button = make<HardwareButton>(module().hardwareButtonClass.get());
        relative = make<RelativeHardwareControl>(module().relativeHardwareControlClass.get());
        storeInt64(absolute.get(), CONTROL_ID, 0);
        storeBool(absolute.get(), 12147, true);
        storeInt64(button.get(), CONTROL_ID, 1);
        storeInt64(relative.get(), CONTROL_ID, MANUAL_ID);
        link(controller.get(), 10777, absolute.get());
        link(controller.get(), 10777, button.get());
        readCompleted(controller.get());
        controller->insertIntoManuallyMappedHardwareControls(relative.get(), 0);
        link(config.get(), 10753, controller.get());
        mappings = make<DirectMidiInputMappings>(module().directMidiInputMappingsClass.get());
        // The list refers to its input by number, which must be the one the port was opened under.
        storeInt32(mappings.get(), 10670, int32_t(INPUT));
    }

    void TearDown() override
    {
        // The mappings and the configuration go first, so that registrations are undone while the
        // input they refer to still exists. Tests that have already released both are unaffected.
        mappings = nullptr;
        config = nullptr;
        resetMidiStateForTest();
    }

    // Matches one controller number and takes the second data byte as the value. The bit count
    // sets the largest value used for scaling: 7 bits give 127.
    SmartPtr<SingleMidiEventValueMatcher> single(int32_t number, int32_t bits)
    {
        auto m = make<SingleMidiEventValueMatcher>(module().singleMidiEventValueMatcherClass.get());
        storeBytes(m.get(), 10756, controllerNumberExpression(number));
        storeBytes(m.get(), 10758, test::secondDataByteExpression());
        storeInt32(m.get(), 10776, bits);
        readCompleted(m.get());
        return m;
    }

    // The number 42 names the input source and comes back as the argument of events and the
    // inputSourceId of requests. The matcher may be null, for the button mapping that holds its
    // expression itself. Attributes of the subclasses are stored by the tests afterwards.
    template <class M>
    SmartPtr<M> mapping(ClassDefinition* c, HardwareControl* control, ModelObject* matcher)
    {
        auto m = make<M>(c);
        link(m.get(), 10786, control);
        storeInt32(m.get(), 12206, 42);
        if (matcher) {
            link(m.get(), 10784, matcher);
        }
        readCompleted(m.get());
        return m;
    }

    // Joins the configuration with the mappings inserted so far.
    void join() { config->insertIntoDirectMidiInputMappings(mappings.get(), 0); }

    // Runs the dispatch on the calling thread, so the events are in the queue when it returns.
    void send(uint32_t message, int64_t time = 1000) { midiInput(INPUT)->dispatch.dispatchMessage(message, time); }

    // Takes the events out of the queue: a second call returns only what was sent since, and the
    // tests that compare several steps depend on that.
    std::vector<Event> queued()
    {
        std::vector<Event> events;
        config->hardwareControllerEvents().drain([&](const Event& e) { events.push_back(e); });
        return events;
    }

    // Declared first and therefore released last, after the objects made from its classes.
    SmartPtr<modrix::core::Model> model;
    SmartPtr<EngineConfiguration> config;
    SmartPtr<HardwareController> controller;
    SmartPtr<AbsoluteHardwareControl> absolute;
    SmartPtr<HardwareButton> button;
    SmartPtr<RelativeHardwareControl> relative;
    SmartPtr<DirectMidiInputMappings> mappings;
};


TEST(DirectMidiRelativeEncodings, DecodeSevenBitValuesAsTheirEncodingSays)
{
    SmartPtr<modrix::core::Model> model(new modrix::core::Model());
    TamsoEngineConfigurationModule::ensureRegistered(*model);
    auto twos = make<DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping>(
        module().directMidiRelativeHardwareControl2sComplementAdjustmentMappingClass.get());
    auto offset = make<DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping>(
        module().directMidiRelativeHardwareControlBinOffsetAdjustmentMappingClass.get());
    auto signedBit = make<DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping>(
        module().directMidiRelativeHardwareControlSignedBitAdjustmentMappingClass.get());
    auto signedBit2 = make<DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping>(
        module().directMidiRelativeHardwareControlSignedBit2AdjustmentMappingClass.get());
    struct Row {
        DirectMidiRelativeHardwareControlAdjustmentMapping* mapping;
        uint64_t v;
        double steps;
    };
    // The same byte means different things: 0x41 is 65 - 64 = 1 as an offset, -1 where bit 6 marks
    // a negative amount, and +1 where it marks a positive one. In two's complement 0x7F is 127 -
    // 128 = -1 and 0x40 is the lowest value, -64. The mappings have no control or matcher here, as
    // decoding needs neither.
    const Row rows[] = {
        {twos.get(), 0x01, 1},       {twos.get(), 0x7F, -1},      {twos.get(), 0x40, -64}, {twos.get(), 0x3F, 63},
        {offset.get(), 0x41, 1},     {offset.get(), 0x3F, -1},    {offset.get(), 0x40, 0},
        {signedBit.get(), 0x41, -1}, {signedBit.get(), 0x01, 1},
        {signedBit2.get(), 0x41, 1}, {signedBit2.get(), 0x01, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mapping->getClassDefinition()->getName().toStdString() + " " + std::to_string(row.v));
        EXPECT_EQ(row.mapping->decodeAmount(row.v, 127), row.steps);
    }
    // Widths at the edges: M saturates at 64 bits, no bits have no value.
    EXPECT_EQ(DirectMidiHardwareControlAdjustmentMapping::largestValue(0), 0u);
    EXPECT_EQ(DirectMidiHardwareControlAdjustmentMapping::largestValue(-3), 0u);
    EXPECT_EQ(DirectMidiHardwareControlAdjustmentMapping::largestValue(14), 16383u);
    EXPECT_EQ(DirectMidiHardwareControlAdjustmentMapping::largestValue(64), ~uint64_t(0));
    EXPECT_EQ(DirectMidiHardwareControlAdjustmentMapping::largestValue(100), ~uint64_t(0));
    // The high part moves up by the width of the low part: 0x40 << 7 = 8192. The widths 32 and -1
    // are not shifted by at all, and the low part is returned alone.
    EXPECT_EQ(SequencedMidiEventValueMatcher::combine(0x40, 7, 0), 8192u);
    EXPECT_EQ(SequencedMidiEventValueMatcher::combine(0x7F, 32, 5), 5u);
    EXPECT_EQ(SequencedMidiEventValueMatcher::combine(0x7F, -1, 5), 5u);
}

TEST(HardwareButtonVelocity, PressureBecomesTheNoteOnVelocity)
{
    struct Row {
        double pressure;
        int32_t velocity;
    };
    // The pressure is scaled by 127 and rounded: 0.5 gives 63.5 and so 64. The result is at least
    // 1, because a MIDI note-on with velocity 0 counts as a note-off. A negative pressure means
    // none was measured and selects the default, here 90.
    for (const Row& row : {Row{0.004, 1}, Row{0.0, 1}, Row{0.5, 64}, Row{1.0, 127}, Row{-1.0, 90}}) {
        EXPECT_EQ(HardwareButton::noteOnVelocity(row.pressure, 90), row.velocity) << row.pressure;
    }
}

// An encoder in two's complement, 24 steps a rotation, on a manually mapped
// control: three movements in one tick reach the user interface as two
// adjustments, one per direction.
TEST_F(DirectMidiMappingsTest, RelativeMovementsBecomeOneRequestPerDirection)
{
    auto encoder = mapping<DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping>(
        module().directMidiRelativeHardwareControl2sComplementAdjustmentMappingClass.get(), relative.get(),
        single(16, 7).get());
    // The amount of an event is steps divided by this number, so 3 steps are 3 / 24 = 0.125 of a
    // rotation, exact in a double.
    storeInt32(encoder.get(), 10869, 24);
    mappings->insertIntoMappings(encoder.get(), 0);
    join();
    // 0x7D is 125 - 128 = -3 steps. 0x00 matches but moves nothing, and so four matching messages
    // leave three events.
    for (uint32_t value : {0x03u, 0x03u, 0x7Du, 0x00u}) {
        send(controlChange(16, value));
    }
    send(controlChange(17, 0x03)); // another controller number: no match
    std::vector<Event> events = queued();
    ASSERT_EQ(events.size(), 3u);
    for (const Event& e : events) {
        EXPECT_EQ(e.kind, 5u);
        EXPECT_EQ(e.controller, CONTROLLER_ID);
        EXPECT_EQ(e.control, MANUAL_ID);
        EXPECT_EQ(e.argument, 42);
    }
    EXPECT_EQ(events[0].value, 0.125);
    EXPECT_EQ(events[2].value, -0.125);
    // The test passes the events on itself. The two turns of 0.125 add up to 0.25, and the turn
    // back gets its own entry rather than reducing the sum to 0.125.
    for (const Event& e : events) {
        config->processQueuedHardwareControllerEvent(e);
    }
    const auto& pending = config->requestBuffer().entries();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].control.get(), relative.get());
    EXPECT_EQ(pending[0].amount, 0.25);
    EXPECT_EQ(pending[1].amount, -0.125);
    EXPECT_EQ(pending[1].inputSourceId, 42);
}

// A 14-bit fader as two controller messages, high part first.
TEST_F(DirectMidiMappingsTest, FourteenBitValueTakesBothMessagesInOrder)
{
    auto pair = make<SequencedMidiEventValueMatcher>(module().sequencedMidiEventValueMatcherClass.get());
    link(pair.get(), 10781, single(7, 7).get());
    link(pair.get(), 10782, single(39, 7).get());
    // With this set, the first message carries the high seven bits and the second the low seven.
    storeBool(pair.get(), 10783, true);
    auto fader = mapping<DirectMidiAbsoluteHardwareControlAdjustmentMapping>(
        module().directMidiAbsoluteHardwareControlAdjustmentMappingClass.get(), absolute.get(), pair.get());
    mappings->insertIntoMappings(fader.get(), 0);
    join();
    send(controlChange(39, 0x11)); // a low part first: ignored
    send(controlChange(7, 0x40));
    send(controlChange(7, 0x7F)); // while waiting for the low part: tried only as the second
    // Completes the pair with the high part 0x40 from the first message: (0x40 << 7) + 0 = 8192
    // out of 16383. Had 0x7F replaced it, the value would be 16256 / 16383.
    send(controlChange(39, 0x00));
    std::vector<Event> events = queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 4u);
    EXPECT_EQ(events[0].value, 8192.0 / 16383.0);
    EXPECT_EQ(events[0].flag, 1);
    EXPECT_EQ(events[0].control, 0);
}

// Buttons: without note playback a press without pressure reports -1; with
// it the note plays on its note input, released always at velocity 100.
TEST_F(DirectMidiMappingsTest, ButtonsReportPressesOrPlayTheirNote)
{
    // No matcher is given, as this mapping reports no pressure. It finds its message through the
    // expression stored below.
    auto press = mapping<DirectMidiButtonPressedOrReleasedMapping>(
        module().directMidiButtonPressedOrReleasedMappingClass.get(), button.get(), nullptr);
    storeBool(press.get(), 10787, true);
    storeBytes(press.get(), 10773, controllerNumberExpression(64));
    // Needed again, because the expression was stored after the call inside mapping.
    readCompleted(press.get());
    auto withPressure = mapping<DirectMidiButtonPressedOrReleasedWithPressureMapping>(
        module().directMidiButtonPressedOrReleasedWithPressureMappingClass.get(), button.get(), single(65, 7).get());
    storeBool(withPressure.get(), 10838, true);
    mappings->insertIntoMappings(press.get(), 0);
    mappings->insertIntoMappings(withPressure.get(), 1);
    join();
    // The time 77 must arrive unchanged in the event, which shows that the message's own time is
    // used and not that of the dispatch.
    send(controlChange(64, 0x7F), 77);
    std::vector<Event> events = queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 2u);
    EXPECT_EQ(events[0].value, -1.0);
    EXPECT_EQ(events[0].time, 77);
    EXPECT_EQ(events[0].control, 1);

    auto notes = make<HardwareButtonNotePlaybackSettings>(module().hardwareButtonNotePlaybackSettingsClass.get());
    // The first number picks the note ring, the second the channel and the third the note: 509,
    // channel bits 3 as in 0x93, and 60. The default velocity is not stored, so it stays at 100
    // from the property's default.
    storeInt32(notes.get(), 11935, 509);
    storeInt32(notes.get(), 11936, 3);
    storeInt32(notes.get(), 11937, 60);
    // The mappings stay registered as they are; the button looks at its settings when a message
    // arrives, so the link acts from the next one on.
    link(button.get(), 11934, notes.get());
    send(controlChange(64, 0x7F), 100);  // no pressure: the default velocity
    send(controlChange(65, 0x40), 200);  // 64/127 -> 64
    EXPECT_TRUE(queued().empty());
    // Called directly instead of through a message. The pressure 0.9 must leave no trace in the
    // note-off.
    button->buttonReleased(config.get(), 42, 0.9, 300);
    MidiSystem::NoteInputRing& ring = MidiSystem::noteInputRings[509];
    const uint32_t expected[] = {0x93u | 60u << 8 | 100u << 16, 0x93u | 60u << 8 | 64u << 16,
                                 0x83u | 60u << 8 | 100u << 16};
    // The positions are running counters, so their difference is the number of waiting entries and
    // each index is taken modulo the capacity. Nothing is removed from the ring here.
    ASSERT_EQ(ring.write.load() - ring.read.load(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ring.entries[(ring.read.load() + i) % MidiSystem::NoteInputRing::capacity].message, expected[i]) << i;
    }
}

// Registration: id-addressed controls in the list offered first; removal
// finds the mapping; clearing the list and leaving the configuration leave
// nothing registered; a closed input gets nothing.
TEST_F(DirectMidiMappingsTest, RegistrationFollowsTheMappingLists)
{
    auto byId = mapping<DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping>(
        module().directMidiRelativeHardwareControl2sComplementAdjustmentMappingClass.get(), relative.get(),
        single(16, 7).get());
    storeInt32(byId.get(), 10869, 24);
    auto byIndex = mapping<DirectMidiAbsoluteHardwareControlAdjustmentMapping>(
        module().directMidiAbsoluteHardwareControlAdjustmentMappingClass.get(), absolute.get(), single(16, 7).get());
    // One mapping is inserted before join and one after it, so both ways of becoming registered
    // are covered: with the whole list, and alone into a list that has already joined.
    mappings->insertIntoMappings(byId.get(), 0);
    join();
    mappings->insertIntoMappings(byIndex.get(), 1);
    EXPECT_NE(byId->registeredOn, nullptr);
    EXPECT_NE(byIndex->registeredOn, nullptr);
    send(controlChange(16, 0x01));
    std::vector<Event> events = queued();
    // Both match; the manually mapped one is offered first and consumes it,
    // so the controller's own control does not see it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 5u);

    // The local pointer keeps the mapping alive after the removal, so its cleared registration can
    // be checked. The next message then falls through to the fader mapping, which shows as kind 4
    // instead of 5.
    mappings->removeFromMappings(byId.get(), 0, false);
    EXPECT_EQ(byId->registeredOn, nullptr);
    send(controlChange(16, 0x01));
    events = queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 4u);

    mappings->clearMappings();
    EXPECT_EQ(byIndex->registeredOn, nullptr);
    send(controlChange(16, 0x01));
    EXPECT_TRUE(queued().empty());

    // Back in the list, then the object leaves the configuration.
    mappings->insertIntoMappings(byIndex.get(), 0);
    EXPECT_NE(byIndex->registeredOn, nullptr);
    // The mapping is still in its list here; only the list leaves the configuration, and that
    // alone must end the registration.
    config->clearDirectMidiInputMappings();
    EXPECT_EQ(byIndex->registeredOn, nullptr);
    send(controlChange(16, 0x01));
    EXPECT_TRUE(queued().empty());

    // A closed input registers nothing.
    midiInput(INPUT)->close();
    auto other = make<DirectMidiInputMappings>(module().directMidiInputMappingsClass.get());
    storeInt32(other.get(), 10670, int32_t(INPUT));
    config->insertIntoDirectMidiInputMappings(other.get(), 0);
    other->insertIntoMappings(byIndex.get(), 0);
    EXPECT_EQ(byIndex->registeredOn, nullptr);
}

// A mapping released while registered leaves the input (the registration's
// reference keeps it alive until then).
TEST_F(DirectMidiMappingsTest, ReleasedMappingsLeaveTheirInput)
{
    {
        // The local reference ends with this block, after which the mapping lives on through the
        // list and its registration.
        auto byIndex = mapping<DirectMidiAbsoluteHardwareControlAdjustmentMapping>(
            module().directMidiAbsoluteHardwareControlAdjustmentMappingClass.get(), absolute.get(),
            single(16, 7).get());
        mappings->insertIntoMappings(byIndex.get(), 0);
        join();
    }
    // With both owners gone the mapping has to leave the input, or the message below would still
    // be offered to it. Reaching the end is the whole check.
    mappings = nullptr;
    config = nullptr;
    send(controlChange(16, 0x01));
    SUCCEED();
}

// From the MIDI input to a parameter of the project: a 14-bit fader's pair
// of messages becomes one controller event, which the project's mappings of
// that control apply to the mapped parameter at the event's sample.
TEST_F(DirectMidiMappingsTest, AFaderMappedInTheProjectSetsItsParameterAtTheEventsSample)
{
    auto pair = make<SequencedMidiEventValueMatcher>(module().sequencedMidiEventValueMatcherClass.get());
    link(pair.get(), 10781, single(7, 7).get());
    link(pair.get(), 10782, single(39, 7).get());
    storeBool(pair.get(), 10783, true);
    auto fader = mapping<DirectMidiAbsoluteHardwareControlAdjustmentMapping>(
        module().directMidiAbsoluteHardwareControlAdjustmentMappingClass.get(), absolute.get(), pair.get());
    mappings->insertIntoMappings(fader.get(), 0);
    join();

    // The project maps control 0 of the controller onto one parameter.
    core::TamsoCoreModule& core = core::test::coreModule();
    SmartPtr<test::RecordingParameterAtom> atom(new test::RecordingParameterAtom());
    atom->initRelationships();
    // The node is made by hand here and belongs to the atom until takeNode at the end.
    atom->createNode<core::EngineObjectNode>(); // as its device makes it
    auto onto = core::test::makeObject<core::AbsoluteHardwareControlParameterMapping>(
        core.absoluteHardwareControlParameterMappingClass.get());
    link(onto.get(), 10672, atom.get());
    // The range 0 to 1 passes the fader's value on unscaled, so the parameter receives 8192 /
    // 16383 as it is.
    onto->setMinNormalizedValue(0.0);
    onto->setMaxNormalizedValue(1.0);
    auto control = core::test::makeObject<core::AbsoluteHardwareControlMappings>(
        core.absoluteHardwareControlMappingsClass.get());
    link(control.get(), 10752, onto.get());
    auto controllerMappings =
        core::test::makeObject<core::HardwareControllerMappings>(core.hardwareControllerMappingsClass.get());
    // The project finds its mappings by controller and control, so this id must equal the one in
    // the events.
    storeInt32(controllerMappings.get(), 10927, CONTROLLER_ID);
    link(controllerMappings.get(), 10777, control.get());
    // Outside the block, because the project and its queue are gone when the result is compared.
    std::vector<std::pair<double, int32_t>> sets;
    {
        core::test::Project project(64, 8, [&](core::TamsoDocument& document) {
            document.insertIntoHardwareControllers(controllerMappings.get(), 0);
        });
        auto& queue = project.root().getHardwareEventQueue();
        // From here on the events also go to the project's queue. That queue belongs to the
        // project, so it must be detached before the block ends.
        config->hardwareControllerEvents().attachDocumentQueue(&queue);
        // Stamped two thirds of a millisecond before the block: 32 frames into it.
        const int64_t blockTime = 10'000'000'000;
        send(controlChange(7, 0x40), blockTime - 700'000);
        // The event takes the time of the message that completes the pair. At 48000 frames a
        // second 666667 ns are 32 frames; the first message's 700000 ns would be 33.6. The
        // expected position counts 256 units a frame.
        send(controlChange(39, 0x00), blockTime - 666'667);
        project.chunk(blockTime);
        config->hardwareControllerEvents().detachDocumentQueue(&queue);
        ASSERT_NE(atom->getNode(), nullptr);
        sets = static_cast<test::RecordingParameter*>(atom->getNode())->sets;
        // Taken out of the root while the project still exists, since the test deletes this node
        // itself below.
        project.root().removeChildNode(core::TamsoDocument::hardwareControllerKind, controllerMappings->getNode(), 0);
    }
    EXPECT_EQ(sets, (std::vector<std::pair<double, int32_t>>{{8192.0 / 16383.0, 32 * 256}}));
    // No engine deletes these nodes now: they go with the test.
    for (core::EngineObject* object : std::initializer_list<core::EngineObject*>{
             controllerMappings.get(), control.get(), onto.get(), atom.get()}) {
        // takeNode hands the node over, so the object no longer refers to it and the delete
        // happens once.
        delete object->takeNode();
    }
}

}  // namespace
}  // namespace tmo::engine_configuration
