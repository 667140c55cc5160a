// The routing classes as the engine reads them: a document's routing through
// the real protocol client against the stand-in user-interface server and
// through the JSON form, each written back unchanged; the reads the schema
// refuses; and what a duplicate keeps of each class.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/UUID.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/AttributeValueExceptions.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/RelationshipReadExceptions.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/core/ArpeggiatorMode.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/core/AudioDestinationPreset.h"
#include "tmo/routing/AudioInRoutingComponent.h"
#include "tmo/routing/ComputerKeyboardSource.h"
#include "tmo/routing/ControlScriptNoteSource.h"
#include "tmo/core/ControlScriptNoteSourceBusConfiguration.h"
#include "tmo/core/DestinationSelector.h"
#include "tmo/core/DeviceAudioSourceInDocumentPreset.h"
#include "tmo/core/DeviceChainNoteSourceInDocumentPreset.h"
#include "tmo/routing/TrackNoteDestination.h"
#include "tmo/core/DeviceChainNoteSource.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/routing/DirectMidiNoteSource.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/routing/EngineHardwareAudioSource.h"
#include "tmo/core/HardwareNoteBusConfiguration.h"
#include "tmo/routing/MidiOutRoutingComponent.h"
#include "tmo/routing/MonitoringRouter.h"
#include "tmo/routing/MonitoringRouterAudioDestination.h"
#include "tmo/routing/NoteLatchComponent.h"
#include "tmo/core/NoteLatchMode.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/routing/NoteSourceArpeggiatorComponent.h"
#include "tmo/routing/OmniNoteSource.h"
#include "tmo/routing/SendAudioSource.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/core/TrackAudioDestinationPreset.h"
#include "tmo/core/TrackNoteSource.h"
#include "tmo/core/TrackNoteSourcePreset.h"
#include "tmo/core/TrackPostFaderAudioSourcePreset.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/HandBuiltTree.h"
#include "tmo/test/JsonText.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using Bytes = std::vector<uint8_t>;
using test::madeInto;
using test::memberNamed;
using test::putAsRead;
using test::readCompactBytes;
using test::readJsonText;
using test::writeCompactBytes;
using test::writeJsonText;

// Calls engineModel() only for its effect and drops what it returns, because the instance pointer
// is dereferenced on the next line without a check. Builders and tests reach the class definitions
// through here, so no test depends on another one having run first.
TamsoCoreModule& module()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// The document's routing: hardware input and output, a MIDI output, the
// monitoring router with its destination and pulled send, the keyboards, a
// control-script source with its latch and arpeggiator, and a MIDI input.
// Destinations list sources of the same tree (weak), some written later.
SmartPtr<ModelObject> routingDocument(uint32_t& nextId)
{
    // nextId is taken by reference and handed to each builder call below, so one counter runs
    // through the whole tree and the caller sees where it stopped. keep is local and ends with the
    // function, and only root is returned, so an object meant to be in the tree has to be attached
    // before the return.
    TamsoCoreModule& m = module();
    std::vector<SmartPtr<ModelObject>> keep;
    SmartPtr<ModelObject> root = test::makeWithRequiredTargets(m.tamsoDocumentClass.get(), nextId);
    auto* document = static_cast<TamsoDocument*>(root.get());

    // The input is made first because both the hardware output and the monitoring router's
    // destination list it among their sources further down. One object referenced from two lists
    // shows whether a read resolves both to the same object.
    auto* input = madeInto<EngineHardwareAudioSource>(m.engineHardwareAudioSourceClass.get(), nextId, keep);
    input->setName(String("In 1/2"));
    input->setAudioBusType(AudioBusType::stereo);
    // The routing bytes are assigned in place through the attribute definition, found by its
    // schema name, rather than through a setter of the class.
    memberNamed<modrix::core::ByteArrayAttributeDefinition>(input, "channel_routing")->getValueReference(input) = {0, 1};
    input->setVuMeter(madeInto<VuMeterAtom>(m.vuMeterAtomClass.get(), nextId, keep));
    putAsRead(document, "engine_hardware_audio_sources", input);

    auto* output = madeInto<EngineHardwareAudioDestination>(m.engineHardwareAudioDestinationClass.get(), nextId, keep);
    output->setName(String("Out 1/2"));
    output->setAudioBusType(AudioBusType::mono);
    output->setUnconnectedValue(0.25);
    output->setShouldBeUsedForCueAndPreview(true);
    putAsRead(output, "sources", input);
    putAsRead(document, "engine_hardware_audio_destinations", output);

    // The script source is created ahead of the MIDI output, which needs the pointer for its
    // source list, but it joins the document only near the end of this function. Its members can
    // be filled in between because the pointer stays the same.
    auto* script = madeInto<ControlScriptNoteSource>(m.controlScriptNoteSourceClass.get(), nextId, keep);
    auto* midiOut = madeInto<DirectMidiNoteDestination>(m.directMidiNoteDestinationClass.get(), nextId, keep);
    memberNamed<modrix::core::StringAttributeDefinition>(midiOut, "midi_device_name")->storeValue(midiOut, String("Port B"));
    memberNamed<modrix::core::Int32AttributeDefinition>(midiOut, "midi_device_index")->storeValue(midiOut, 2);
    // The omni source isn't made here: it comes with the document from makeWithRequiredTargets, as
    // do the monitoring router and the computer keyboard source used below. They are dereferenced
    // without a null check, so this builder relies on the document having them.
    putAsRead(midiOut, "sources", document->getMIDIOMNISource());
    putAsRead(midiOut, "sources", script);
    putAsRead(document, "direct_midi_note_destinations", midiOut);

    MonitoringRouter* router = document->getMonitoringRouter();
    router->setSoloAsCue(true);
    router->setMonoPreview(true);
    router->getDestination()->setAudioBusType(AudioBusType::stereo);
    // The router's own pulled send is listed as a source of the router's own destination, so the
    // reference stays within one subtree, while the hardware input in the next line is reached
    // from elsewhere in the document.
    putAsRead(router->getDestination(), "sources", router->getSourceToPull());
    putAsRead(router->getDestination(), "sources", input);

    document->getComputerKeyboardSource()->setNoteLed(madeInto<NoteLedAtom>(m.noteLedAtomClass.get(), nextId, keep));
    document->getMIDIOMNISource()->setNoteLed(madeInto<NoteLedAtom>(m.noteLedAtomClass.get(), nextId, keep));

    // The values given to the script source, its latch and its arpeggiator differ from the
    // defaults that DuplicatesResetAndCopyAsTheirMembersSay expects, for instance input id 7
    // against 0, threshold 100 against 64 and octaves 2 against 1. A member dropped on the way
    // would come back as its default and so change the written form; a default value here would
    // hide that.
    memberNamed<modrix::core::Int32AttributeDefinition>(script, "control_surface_note_input_id")->storeValue(script, 7);
    script->setIncludeInAllInputs(false);
    auto* latch = madeInto<NoteLatchComponent>(m.noteLatchComponentClass.get(), nextId, keep);
    latch->setEnabled(true);
    latch->setMode(NoteLatchMode::velocity);
    latch->setVelocityThreshold(100);
    script->setNoteLatch(latch);
    auto* arpeggiator = madeInto<NoteSourceArpeggiatorComponent>(m.noteSourceArpeggiatorComponentClass.get(), nextId, keep);
    arpeggiator->setMode(ArpeggiatorMode::up_down);
    arpeggiator->setOctaves(2);
    // 0.125 is a power of two and has an exact binary form, so it can pass through the JSON text
    // and come back without rounding.
    arpeggiator->setRate(0.125);
    script->setArpeggiator(arpeggiator);
    script->setNoteLed(madeInto<NoteLedAtom>(m.noteLedAtomClass.get(), nextId, keep));
    putAsRead(document, "control_script_note_sources", script);

    auto* midiIn = madeInto<DirectMidiNoteSource>(m.directMidiNoteSourceClass.get(), nextId, keep);
    memberNamed<modrix::core::StringAttributeDefinition>(midiIn, "midi_device_name")->storeValue(midiIn, String("Port A"));
    putAsRead(document, "direct_midi_note_sources", midiIn);
    return root;
}

// A MIDI-out component whose destination selector pulls the component's own
// source; an audio-in component with its source selector.
SmartPtr<ModelObject> midiOutComponent(uint32_t& nextId)
{
    TamsoCoreModule& m = module();
    SmartPtr<ModelObject> root = test::makeWithRequiredTargets(m.midiOutRoutingComponentClass.get(), nextId);
    auto* component = static_cast<MidiOutRoutingComponent*>(root.get());
    std::vector<SmartPtr<ModelObject>> keep;
    // This one source is referenced twice, as the component's source_to_pull and as the selector's
    // note source. Both references have to lead to a single object again after a read, or the tree
    // would be written back differently.
    auto* source = madeInto<TrackNoteSource>(m.trackNoteSourceClass.get(), nextId, keep);
    // Channel 15 here and -1 on the selector below are the two ends of the range that a read
    // accepts, so both limits also pass through the client and the JSON form.
    source->setMidiChannel(15);
    source->setAbsoluteDelayForRecordingCompensation(64);
    putAsRead(component, "source_to_pull", source);
    DestinationSelector* selector = component->getDestination();
    selector->setNoteSourceToPull(source);
    selector->setSelectedDestinationHasMidiChannel(true);
    selector->setMidiChannel(-1);
    return root;
}

SmartPtr<ModelObject> audioInComponent(uint32_t& nextId)
{
    // The source selector is already present after makeWithRequiredTargets, which is why
    // getSource() is used directly. That holds for an object made this way but not for a
    // duplicate, whose source is null. The delay of -5 takes a negative number through both forms,
    // and the flag is set to false because its default is true.
    SmartPtr<ModelObject> root = test::makeWithRequiredTargets(module().audioInRoutingComponentClass.get(), nextId);
    auto* component = static_cast<AudioInRoutingComponent*>(root.get());
    component->setHasSource(true);
    component->getSource()->setCompensationDelay(-5);
    component->getSource()->setShouldCompensateDelay(false);
    return root;
}

// A preset of every kind of member: UUID, enum, fixed strings, a shared device.
SmartPtr<ModelObject> preset(modrix::core::ClassDefinition* c, uint32_t& nextId)
{
    // One builder serves all the preset classes: the casts below fill in members only where the
    // object is of the matching class, and other presets are returned just as
    // makeWithRequiredTargets left them.
    SmartPtr<ModelObject> root = test::makeWithRequiredTargets(c, nextId);
    if (auto* track = dynamic_cast<TrackAudioDestinationPreset*>(root.get())) {
        track->setAudioBusType(AudioBusType::stereo);
        // Sixteen different bytes, so that swapped or shifted bytes would show in the comparison;
        // a UUID of equal bytes would look the same in any order.
        track->setTrackUUID(base::core::UUID({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    }
    if (auto* configuration = dynamic_cast<ControlScriptNoteSourceBusConfiguration*>(root.get())) {
        memberNamed<modrix::core::StringAttributeDefinition>(configuration, "script_name")
            ->storeValue(configuration, String("Pads"));
    }
    return root;
}

// A name for failure messages and a builder. The builder gets the id counter by reference, and the
// tests start it at 1 for each fixture, so a tree's ids don't depend on which fixtures ran before
// it.
struct Fixture {
    const char* what;
    std::function<SmartPtr<ModelObject>(uint32_t&)> make;
};

// Gives nine fixtures: three built trees and six preset classes. Both round-trip tests loop over
// this list, so an entry added here is covered by the client path and by the JSON path at once.
std::vector<Fixture> fixtures()
{
    TamsoCoreModule& m = module();
    std::vector<Fixture> out = {{"document", routingDocument},
                                {"midi out component", midiOutComponent},
                                {"audio in component", audioInComponent}};
    for (modrix::core::ClassDefinition* c : std::vector<modrix::core::ClassDefinition*>{
             m.trackAudioDestinationPresetClass.get(), m.trackNoteSourcePresetClass.get(),
                                             m.deviceChainNoteSourceInDocumentPresetClass.get(),
                                             m.deviceAudioSourceInDocumentPresetClass.get(),
                                             m.controlScriptNoteSourceBusConfigurationClass.get(),
                                             m.hardwareNoteBusConfigurationClass.get()}) {
        // The class pointer is captured by value because the loop variable is gone by the time the
        // builder is called. The six entries share the label "preset"; the tests add the qualified
        // class name to the trace to tell them apart.
        out.push_back({"preset", [c](uint32_t& nextId) { return preset(c, nextId); }});
    }
    return out;
}

TEST(RoutingSchemaTest, RoutingArrivesThroughTheClientAndWritesBackUnchanged)
{
    for (const Fixture& fixture : fixtures()) {
        uint32_t nextId = 1;
        SmartPtr<ModelObject> sent = fixture.make(nextId);
        SCOPED_TRACE(std::string(fixture.what) + " " + sent->getClassDefinition()->getQualifiedName().toStdString());
        // The expected bytes are taken before the session is given the object, so they describe
        // the tree as it was built, whatever the login does with it afterwards.
        const Bytes sentBytes = writeCompactBytes(sent.get());
        modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                                  modrix::testserver::AddressFamily::ipv4, &test::engineModel());
        // The built object is handed over as the root that the login delivers, which lets a lone
        // component or preset travel the same path as a whole document.
        session.acceptLogin(modrix::testserver::LoginAnswer(), sent.get());
        Bytes received;
        // The client's tree is serialized on the manager thread rather than on the test's thread.
        // received is captured by reference and compared right after, so the lambda must have
        // finished when this call returns.
        onManagerThread(*session.client, [&] { received = writeCompactBytes(session.client->getObjectManager()->getRoot()); });
        EXPECT_EQ(received, sentBytes);
    }
}

TEST(RoutingSchemaTest, RoutingReadsFromJsonAndWritesBackUnchanged)
{
    for (const Fixture& fixture : fixtures()) {
        uint32_t nextId = 1;
        SmartPtr<ModelObject> sent = fixture.make(nextId);
        SCOPED_TRACE(std::string(fixture.what) + " " + sent->getClassDefinition()->getQualifiedName().toStdString());
        const std::string text = writeJsonText(sent.get());
        SmartPtr<ModelObject> read = readJsonText(sent->getClassDefinition(), text);
        // Equal text alone isn't enough: if the JSON writer left a member out, both texts would
        // lack it and still match. The compact bytes in the next check are written from the two
        // objects themselves, so a member that fell back to its default in the read object shows
        // there.
        EXPECT_EQ(writeJsonText(read.get()), text);
        EXPECT_EQ(writeCompactBytes(read.get()), writeCompactBytes(sent.get()));
    }
}

// A monitoring router read without its destination fails with the
// framework's null-value text, in either form.
TEST(RoutingSchemaTest, ARouterWithoutItsDestinationIsRefused)
{
    TamsoCoreModule& m = module();
    // Built by hand instead of with makeWithRequiredTargets, which would supply the destination
    // that this test needs to be absent. That leaves the relationship setup and the object id to
    // be done here; the router takes id 1, so the counter for the send starts at 2.
    SmartPtr<ModelObject> router(m.monitoringRouterClass->newInstance());
    router->initRelationships();
    router->setObjectId(1);
    uint32_t nextId = 2;
    // The pulled send is filled in so that the destination is the one relationship left empty on
    // purpose, and the expected message names exactly that one.
    putAsRead(router.get(), "source_to_pull", test::makeWithRequiredTargets(m.sendAudioSourceClass.get(), nextId).get());
    const std::string expected = "Null value is not allowed for relationship destination in class "
                                 "tamso_core.monitoring_router.";
    try {
        readCompactBytes(m.monitoringRouterClass.get(), writeCompactBytes(router.get()));
        // Reached only if the read returns without throwing. ADD_FAILURE doesn't leave the test,
        // so the JSON half below still runs and reports on its own.
        ADD_FAILURE() << "read";
    } catch (const modrix::core::NullValueNotAllowedException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), expected);
    }
    try {
        readJsonText(m.monitoringRouterClass.get(), writeJsonText(router.get()));
        ADD_FAILURE() << "read";
    } catch (const modrix::core::NullValueNotAllowedException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), expected);
    }
}

// A track audio destination preset read without its track's UUID has the
// zero UUID; the other presets' UUIDs are required.
TEST(RoutingSchemaTest, OnlyTheTrackAudioDestinationPresetMayLackItsTrackUuid)
{
    TamsoCoreModule& m = module();
    // The first class is the one that tolerates the missing UUID; the other two must be refused.
    // The branch below decides by comparing class definition pointers, so a class added to this
    // list is expected to require its UUID.
    for (modrix::core::ClassDefinition* c : std::vector<modrix::core::ClassDefinition*>{
             m.trackAudioDestinationPresetClass.get(), m.trackNoteSourcePresetClass.get(),
             m.trackPostFaderAudioSourcePresetClass.get()}) {
        SCOPED_TRACE(c->getQualifiedName().toStdString());
        uint32_t nextId = 1;
        SmartPtr<ModelObject> preset = test::makeWithRequiredTargets(c, nextId);
        std::string text = writeJsonText(preset.get());
        // The search text includes the opening parenthesis because the written key carries more
        // than the bare name after it.
        const std::size_t line = text.find("\"track_UUID(");
        // Has to stop the test rather than just record a failure: with npos as its start, rfind
        // would search from the end of the text, and the erase would cut at some unrelated comma.
        ASSERT_NE(line, std::string::npos);
        // The cut runs from the comma that ends the previous entry up to, but not including, the
        // newline after the UUID's line. For a previous entry ending in "1," it leaves "1"
        // followed by the closing line. This needs an entry before the UUID and none after it in
        // the same object, since a comma at the end of the UUID's own line would be erased too.
        const std::size_t start = text.rfind(',', line);
        text.erase(start, text.find('\n', line) - start);
        if (c == m.trackAudioDestinationPresetClass.get()) {
            SmartPtr<ModelObject> read = readJsonText(c, text);
            // A default-constructed UUID is what the missing property must read as; no exception
            // is expected here, so one thrown by the read would fail the test.
            EXPECT_EQ(static_cast<TrackAudioDestinationPreset*>(read.get())->getTrackUUID(), base::core::UUID());
        } else {
            try {
                readJsonText(c, text);
                ADD_FAILURE() << "read";
            } catch (const modrix::core::MissingPropertyException& e) {
                EXPECT_EQ(e.getMessage().toStdString(),
                          "Required property track_UUID in class " + c->getQualifiedName().toStdString() +
                              " not found.");
            }
        }
    }
}

// Both MIDI channels are bounded to -1..15 when read; the value is kept in
// 8 bits, so 16 and -2 reach the check unchanged.
TEST(RoutingSchemaTest, MidiChannelsOutsideTheirRangeAreRefusedWhenRead)
{
    TamsoCoreModule& m = module();
    for (modrix::core::ClassDefinition* c :
         std::vector<modrix::core::ClassDefinition*>{m.trackNoteSourceClass.get(), m.destinationSelectorClass.get()}) {
        // The two limits, a value just outside each, and 0. With -1 and 15 accepted and -2 and 16
        // refused, a check that is off by one at either end fails here.
        for (int32_t channel : {-2, -1, 0, 15, 16}) {
            SCOPED_TRACE(c->getQualifiedName().toStdString() + " " + std::to_string(channel));
            uint32_t nextId = 1;
            SmartPtr<ModelObject> object = test::makeWithRequiredTargets(c, nextId);
            auto* midiChannel = memberNamed<modrix::core::Int32AttributeDefinition>(object.get(), "midi_channel");
            // The channel is stored through the attribute definition, and the write stays outside
            // EXPECT_THROW. Storing and writing 16 must therefore succeed, and the refusal has to
            // come from the read.
            midiChannel->storeValue(object.get(), channel);
            const Bytes bytes = writeCompactBytes(object.get());
            if (channel < -1 || channel > 15) {
                EXPECT_THROW(readCompactBytes(c, bytes), modrix::core::ValueOutOfRangeException);
            } else {
                // The definition was looked up on the first object but belongs to the class, so it
                // reads the value of the new object as well. That object is a temporary, which
                // lives until the end of this expression.
                EXPECT_EQ(midiChannel->getValue(readCompactBytes(c, bytes).get()), channel);
            }
        }
    }
}

// What a duplicate keeps: members marked reset return to their defaults
// (relationships empty), the others are copied (a weak target outside the
// duplicated tree is copied with it, as the framework duplicates).
TEST(RoutingSchemaTest, DuplicatesResetAndCopyAsTheirMembersSay)
{
    TamsoCoreModule& m = module();
    // One class with two steps: change moves members away from their defaults before cloning, and
    // check inspects the copy. check also gets the original, because the keyboard and preset cases
    // compare the two objects.
    struct Case {
        modrix::core::ClassDefinition* c;
        std::function<void(ModelObject*, std::vector<SmartPtr<ModelObject>>&)> change;
        std::function<void(ModelObject* original, ModelObject* copy)> check;
    };
    uint32_t nextId = 1000;
    // Returns a raw pointer while keep holds the reference, so the pointer is good for as long as
    // the caller's keep. Further objects may be pushed into the same vector: growing it moves the
    // smart pointers, not the objects they point to.
    auto object = [&](modrix::core::ClassDefinition* c, std::vector<SmartPtr<ModelObject>>& keep) {
        keep.push_back(test::makeWithRequiredTargets(c, nextId));
        return keep.back().get();
    };
    const std::vector<Case> cases = {
        {m.sourceSelectorClass.get(),
         [&](ModelObject* o, auto& keep) {
             auto* selector = static_cast<SourceSelector*>(o);
             selector->setEngineSource(static_cast<SourceIoBus*>(object(m.trackNoteSourceClass.get(), keep)));
             selector->setCompensationDelay(5);
             selector->setShouldCompensateDelay(false);
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<SourceSelector*>(c);
             // The engine source was set to an object outside the selector, and the copy must
             // still have one, while the delay of 5 and the false flag go back to 0 and true.
             EXPECT_NE(copy->getEngineSource(), nullptr);
             EXPECT_EQ(copy->getCompensationDelay(), 0);
             EXPECT_TRUE(copy->getShouldCompensateDelay());
         }},
        {m.destinationSelectorClass.get(),
         [&](ModelObject* o, auto& keep) {
             auto* selector = static_cast<DestinationSelector*>(o);
             selector->setEngineDestination(
                 static_cast<DestinationIoBus*>(object(m.trackNoteDestinationClass.get(), keep)));
             selector->setNoteSourceToPull(static_cast<NoteSource*>(object(m.trackNoteSourceClass.get(), keep)));
             selector->setSelectedDestinationHasMidiChannel(true);
             selector->setMidiChannel(9);
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<DestinationSelector*>(c);
             EXPECT_NE(copy->getEngineDestination(), nullptr);
             // Two relationships of the same selector behave differently: the engine destination
             // is kept and the pulled note source is emptied. Likewise the channel keeps its 9
             // although the flag beside it is reset.
             EXPECT_EQ(copy->getNoteSourceToPull(), nullptr);
             EXPECT_FALSE(copy->getSelectedDestinationHasMidiChannel());
             EXPECT_EQ(copy->getMidiChannel(), 9);
         }},
        {m.trackNoteSourceClass.get(),
         [](ModelObject* o, auto&) {
             auto* source = static_cast<TrackNoteSource*>(o);
             source->setName(String("Keys"));
             source->setMidiChannel(3);
             source->setAbsoluteDelayForRecordingCompensation(9);
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<TrackNoteSource*>(c);
             EXPECT_EQ(copy->getName().toStdString(), "");
             // A track note source loses its channel on duplication, unlike the destination
             // selector above; the two share the accepted range but not this behaviour.
             EXPECT_EQ(copy->getMidiChannel(), 0);
             EXPECT_EQ(copy->getAbsoluteDelayForRecordingCompensation(), 0);
         }},
        {m.controlScriptNoteSourceClass.get(),
         [&](ModelObject* o, auto& keep) {
             auto* source = static_cast<ControlScriptNoteSource*>(o);
             memberNamed<modrix::core::Int32AttributeDefinition>(o, "control_surface_note_input_id")->storeValue(o, 7);
             source->setIncludeInAllInputs(false);
             source->setNoteLed(static_cast<NoteLedAtom*>(object(m.noteLedAtomClass.get(), keep)));
             source->setNoteLatch(static_cast<NoteLatchComponent*>(object(m.noteLatchComponentClass.get(), keep)));
             source->setArpeggiator(static_cast<NoteSourceArpeggiatorComponent*>(
                 object(m.noteSourceArpeggiatorComponentClass.get(), keep)));
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<ControlScriptNoteSource*>(c);
             EXPECT_EQ(copy->getControlSurfaceNoteInputId(), 0);
             EXPECT_TRUE(copy->getIncludeInAllInputs());
             // The LED, latch and arpeggiator were all set by the change step, so null here means
             // that the copy dropped them, not that they were never there.
             EXPECT_EQ(copy->getNoteLed(), nullptr);
             EXPECT_EQ(copy->getNoteLatch(), nullptr);
             EXPECT_EQ(copy->getArpeggiator(), nullptr);
         }},
        {m.computerKeyboardSourceClass.get(),
         [&](ModelObject* o, auto& keep) {
             static_cast<ComputerKeyboardSource*>(o)->setNoteLed(
                 static_cast<NoteLedAtom*>(object(m.noteLedAtomClass.get(), keep)));
         },
         [](ModelObject* o, ModelObject* c) {
             NoteLedAtom* led = static_cast<ComputerKeyboardSource*>(c)->getNoteLed();
             // Without this check a null LED would pass the next line, since null also differs
             // from the first object's LED. The copy must have an LED of its own, not share one. A
             // failure here leaves only this lambda, so the remaining cases still run.
             ASSERT_NE(led, nullptr);
             EXPECT_NE(led, static_cast<ComputerKeyboardSource*>(o)->getNoteLed());
         }},
        {m.directMidiNoteDestinationClass.get(),
         [&](ModelObject* o, auto& keep) {
             static_cast<DirectMidiNoteDestination*>(o)->setName(String("Port B"));
             memberNamed<modrix::core::StringAttributeDefinition>(o, "midi_device_name")->storeValue(o, String("Port B"));
             memberNamed<modrix::core::Int32AttributeDefinition>(o, "midi_device_index")->storeValue(o, 2);
             putAsRead(o, "sources", object(m.trackNoteSourceClass.get(), keep));
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<DirectMidiNoteDestination*>(c);
             EXPECT_EQ(copy->getName().toStdString(), "");
             EXPECT_EQ(copy->getMidiDeviceName().toStdString(), "");
             EXPECT_EQ(copy->getMidiDeviceIndex(), 0);
             // The source list had one entry before cloning, so a count of zero shows that the
             // list itself is emptied.
             EXPECT_EQ(copy->getSourcesCount(), 0u);
         }},
        {m.engineHardwareAudioDestinationClass.get(),
         [&](ModelObject* o, auto& keep) {
             auto* output = static_cast<EngineHardwareAudioDestination*>(o);
             output->setAudioBusType(AudioBusType::stereo);
             output->setUnconnectedValue(0.5);
             output->setShouldBeUsedForCueAndPreview(true);
             output->setVuMeter(static_cast<VuMeterAtom*>(object(m.vuMeterAtomClass.get(), keep)));
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<EngineHardwareAudioDestination*>(c);
             // Nothing is reset on this class: the four members changed above are all expected in
             // the copy. 0.5 has an exact binary form, so plain equality is enough.
             EXPECT_EQ(copy->getAudioBusType(), AudioBusType::stereo);
             EXPECT_EQ(copy->getUnconnectedValue(), 0.5);
             EXPECT_TRUE(copy->getShouldBeUsedForCueAndPreview());
             EXPECT_NE(copy->getVuMeter(), nullptr);
         }},
        {m.noteLatchComponentClass.get(),
         [](ModelObject* o, auto&) {
             auto* latch = static_cast<NoteLatchComponent*>(o);
             latch->setEnabled(true);
             latch->setMode(NoteLatchMode::toggle);
             latch->setNotesOn(4);
             latch->setVelocityThreshold(10);
             latch->setIsMono(true);
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<NoteLatchComponent*>(c);
             EXPECT_FALSE(copy->getEnabled());
             EXPECT_EQ(copy->getMode(), NoteLatchMode::chord);
             EXPECT_EQ(copy->getNotesOn(), 0);
             // The default threshold is 64, not 0, so this tells a reset to the member's default
             // from a mere zeroing. The same goes for the arpeggiator's 1 octave and its rate of
             // 0.25 below.
             EXPECT_EQ(copy->getVelocityThreshold(), 64);
             EXPECT_FALSE(copy->getIsMono());
             EXPECT_EQ(copy->getEngineAnalysisHelper(), nullptr);
         }},
        {m.noteSourceArpeggiatorComponentClass.get(),
         [](ModelObject* o, auto&) {
             auto* arpeggiator = static_cast<NoteSourceArpeggiatorComponent*>(o);
             arpeggiator->setMode(ArpeggiatorMode::pinky_down);
             arpeggiator->setOctaves(3);
             arpeggiator->setShuffle(false);
             arpeggiator->setRate(1.0);
             arpeggiator->setHumanize(0.5);
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<NoteSourceArpeggiatorComponent*>(c);
             EXPECT_EQ(copy->getMode(), ArpeggiatorMode::up);
             EXPECT_EQ(copy->getOctaves(), 1);
             EXPECT_TRUE(copy->getShuffle());
             EXPECT_EQ(copy->getRate(), 0.25);
             // The change step leaves the gate length alone, so this only confirms its default of
             // 0.5; the other arpeggiator members checked here were changed first.
             EXPECT_EQ(copy->getGateLength(), 0.5);
             EXPECT_EQ(copy->getHumanize(), 0.0);
         }},
        {m.audioInRoutingComponentClass.get(),
         [](ModelObject* o, auto&) { static_cast<AudioInRoutingComponent*>(o)->setHasSource(true); },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<AudioInRoutingComponent*>(c);
             // The flag is kept while the source selector is dropped, so a duplicate can report
             // that it has a source and still return null from getSource(). Code working on a copy
             // can't rely on the flag alone.
             EXPECT_TRUE(copy->getHasSource());
             EXPECT_EQ(copy->getSource(), nullptr);
         }},
        {m.deviceChainNoteSourceClass.get(),
         [&](ModelObject* o, auto& keep) {
             static_cast<DeviceChainNoteSource*>(o)->setEngineSource(
                 static_cast<NoteSource*>(object(m.trackNoteSourceClass.get(), keep)));
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<DeviceChainNoteSource*>(c);
             EXPECT_EQ(copy->getEngineSource(), nullptr);
             // The change step doesn't set the device item reference; it is there from
             // makeWithRequiredTargets and must be carried over, while the engine source set above
             // is emptied.
             EXPECT_NE(copy->getDeviceItemReference(), nullptr);
         }},
        {m.monitoringRouterClass.get(),
         [](ModelObject* o, auto&) {
             static_cast<MonitoringRouter*>(o)->setSoloAsCue(true);
             static_cast<MonitoringRouter*>(o)->setMonoPreview(true);
         },
         [](ModelObject*, ModelObject* c) {
             auto* copy = static_cast<MonitoringRouter*>(c);
             EXPECT_TRUE(copy->getSoloAsCue());
             EXPECT_TRUE(copy->getMonoPreview());
             // Both flags survive, but the copy has no destination.
             // ARouterWithoutItsDestinationIsRefused shows that a read refuses such a router, so a
             // duplicate needs a destination before it can be written and read back.
             EXPECT_EQ(copy->getDestination(), nullptr);
             EXPECT_EQ(copy->getSourceToPull(), nullptr);
         }},
        {m.trackAudioDestinationPresetClass.get(),
         [](ModelObject* o, auto&) {
             auto* preset = static_cast<TrackAudioDestinationPreset*>(o);
             preset->setAudioBusType(AudioBusType::mono);
             preset->setTrackUUID(base::core::UUID({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
         },
         [](ModelObject* o, ModelObject* c) {
             auto* copy = static_cast<TrackAudioDestinationPreset*>(c);
             EXPECT_EQ(copy->getAudioBusType(), AudioBusType::mono);
             // Compared with the first object's UUID, which the change step made non-zero, so a
             // copy that fell back to the zero UUID would fail.
             EXPECT_EQ(copy->getTrackUUID(), static_cast<TrackAudioDestinationPreset*>(o)->getTrackUUID());
         }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.c->getQualifiedName().toStdString());
        // A fresh keep for each case holds the object and the targets that the change step
        // creates. It is declared before the copy and so is released after it, which keeps those
        // targets alive through the clone and the check.
        std::vector<SmartPtr<ModelObject>> keep;
        ModelObject* original = object(one.c, keep);
        one.change(original, keep);
        SmartPtr<ModelObject> copy = original->clone();
        // Ends the whole test on a null copy, because the lines below dereference it. The class
        // comparison after it is by pointer: the copy must have the same class definition, which
        // the static casts in the check steps rely on.
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_EQ(copy->getClassDefinition(), one.c);
        one.check(original, copy.get());
    }
}

} // namespace
} // namespace tmo::core
