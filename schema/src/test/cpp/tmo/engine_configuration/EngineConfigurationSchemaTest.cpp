// The engine-configuration and preferences modules: registration on their
// own, and an engine configuration with its preferences through both wire
// forms, as the user interface sends it and as the engine writes it back.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/AttributeValueExceptions.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/CompactBinarySerializationFormat.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipReadExceptions.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "support/FatalStop.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"
#include "tmo/hardware/AudioPreferences.h"
#include "tmo/preferences/ControllerTakeOverMode.h"
#include "tmo/hardware/DummyAudioHostApi.h"
#include "tmo/hardware/EngineAudioPort.h"
#include "tmo/hardware/JackAudioHostApi.h"
#include "tmo/hardware/JackDynamicLibrary.h"
#include "tmo/preferences/JackAudioIoDevice.h"
#include "tmo/hardware/MidiPreferences.h"
#include "tmo/preferences/Preferences.h"
#include "tmo/preferences/TamsoPreferencesModule.h"

namespace tmo::engine_configuration {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<uint8_t>;
using preferences::TamsoPreferencesModule;

// Keeps the model's own order and any repeats, so comparing the result with a fixed list checks
// the registration order and catches a module entered twice.
std::vector<std::string> moduleNames(const modrix::core::Model& model)
{
    std::vector<std::string> out;
    for (const auto& module : model.getModules()) {
        out.push_back(module->getName().toStdString());
    }
    return out;
}

// Asks for the engine-configuration module alone and expects the modules it builds on to have been
// registered ahead of it.
TEST(EngineConfigurationSchemaTest, RegistersCorePreferencesAndEngineConfigurationOnceEach)
{
    SmartPtr<modrix::core::Model> model(new modrix::core::Model());
    TamsoEngineConfigurationModule::ensureRegistered(*model);
    const std::vector<std::string> registered{"core", "tamso_core_enums", "tamso_core", "tamso_preferences",
                                              "tamso_engine_configuration"};
    EXPECT_EQ(moduleNames(*model), registered);
    // A second call on the same model must change nothing; a repeated registration would show as
    // extra names at the end of the list.
    TamsoEngineConfigurationModule::ensureRegistered(*model);
    EXPECT_EQ(moduleNames(*model), registered);
    auto* module = TamsoEngineConfigurationModule::instance;
    // The preferences module is the sole direct requirement, so the three names ahead of it in the
    // list are not required by this module itself.
    ASSERT_EQ(module->getRequiredModules().size(), 1u);
    EXPECT_EQ(module->getRequiredModules()[0].get(), TamsoPreferencesModule::instance);
    EXPECT_EQ(module->getClasses().size(), 26u);
    EXPECT_EQ(TamsoPreferencesModule::instance->getClasses().size(), 28u);

    for (auto [id, name] : std::vector<std::pair<int32_t, std::string>>{
             {415, "tamso_engine_configuration.engine_configuration"},
             {622, "tamso_engine_configuration.molvana_settings"},
             {4093, "tamso_engine_configuration.hardware_button_note_playback_settings"},
             {3350, "tamso_preferences.selected_usb_device_info"}}) {
        // Asserted rather than expected, because the next line dereferences the class found.
        ASSERT_NE(model->findClass(id), nullptr) << id;
        EXPECT_EQ(model->findClass(id)->getQualifiedName().toStdString(), name);
    }
    ASSERT_NE(model->findType(2028), nullptr);
    // The enum type must be one object whether it is found by id or by qualified name.
    EXPECT_EQ(model->findType(2028), model->findType(String("tamso_preferences.controller_take_over_mode")));

    // Collected into a vector and not a set because the order is part of the check: 3562 is the
    // lowest id and still comes third.
    std::vector<int32_t> subclasses;
    for (modrix::core::ClassDefinition* c :
         model->findClass(String("tamso_engine_configuration.direct_midi_relative_hardware_control_adjustment_mapping"))
             ->getSubclasses()) {
        subclasses.push_back(c->getClassId());
    }
    // Rows 8, 17, 23 and 26 of the registration order.
    EXPECT_EQ(subclasses, (std::vector<int32_t>{3563, 3564, 3562, 3565}));
}

// ------------------------------------------------------------------ wire forms

// Member ids used below.
constexpr int32_t TIMEOUT = 11543;
// An id is looked up in the class of the object it is used with, so it has a meaning only there:
// PREFERENCES goes with the engine configuration, AUDIO_DEVICE with the JACK host API, and
// RECORDING_OFFSET with an audio device.
constexpr int32_t PREFERENCES = 5480;
constexpr int32_t AUDIO_PREFERENCES = 3462;
constexpr int32_t MIDI_PREFERENCES = 3463;
constexpr int32_t AUDIO_DEVICE = 5482;
constexpr int32_t DEVICE_NAME = 3431;
constexpr int32_t RECORDING_OFFSET = 5327;

// Builds an object in three steps: allocate, set up the relationships, then give each property its
// schema default. The closing static_cast is unchecked, so the caller must pass the class
// definition that belongs to T. The result is a second SmartPtr made from the raw pointer, which
// relies on the reference count living in the object; it takes its reference before the local one
// is dropped.
template <class T>
SmartPtr<T> make(modrix::core::ClassDefinition* c)
{
    SmartPtr<modrix::core::ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

// Gives null when the member is not a D. The callers use the result at once, so the id and the
// definition type must fit the object's class.
template <class D>
D* member(modrix::core::ModelObject* object, int32_t id)
{
    return dynamic_cast<D*>(object->getClassDefinition()->getMemberById(id));
}

// Works through the relationship's definition, so one helper fills any to-one by its id, whatever
// the classes of owner and target.
void storeTarget(modrix::core::ModelObject* owner, int32_t id, modrix::core::ModelObject* target)
{
    member<modrix::core::OneToOneRelationshipDefinition>(owner, id)->storeReadValue(owner, target);
}

// What the user interface sends: an engine configuration whose preferences
// hold a dummy host API with one device and a JACK host API whose device has
// an input and an output port; the transient members are away from their
// defaults so that leaving them out shows.
struct Tree {
    // Creates the parts and links them into one tree under config. The values are chosen for the
    // tests that follow: range limits where a limit exists, and transient values that differ from
    // what the defaults test expects to read.
    Tree()
    {
        auto* p = TamsoPreferencesModule::instance;
        config = make<EngineConfiguration>(TamsoEngineConfigurationModule::instance->engineConfigurationClass.get());
        // The highest value accepted; the range test shows that 20001 already fails.
        config->setAudioDeviceNotRespondingTimeout(20000);
        config->setIsEngineActive(true);
        // Held by this local pointer just until the constructor ends. After that the preferences
        // live through config, and the tests reach them with getPreferences.
        auto prefs = make<preferences::Preferences>(p->preferencesClass.get());
        audio = make<preferences::AudioPreferences>(p->audioPreferencesClass.get());
        midi = make<preferences::MidiPreferences>(p->midiPreferencesClass.get());
        midi->setControllerTakeOverMode(preferences::ControllerTakeOverMode::value_scaling);
        storeTarget(prefs.get(), AUDIO_PREFERENCES, audio.get());
        storeTarget(prefs.get(), MIDI_PREFERENCES, midi.get());
        storeTarget(config.get(), PREFERENCES, prefs.get());

        dummy = make<preferences::DummyAudioHostApi>(p->dummyAudioHostApiClass.get());
        dummy->setName(String("Dummy"));
        dummy->setErrorMessage(String("not loaded"));
        auto device = make<preferences::AudioIoDevice>(p->audioIoDeviceClass.get());
        // Stored through the definition with storeValue, because applyValue on this attribute ends
        // in a fatal stop, as the last test of the fixture shows.
        member<modrix::core::StringAttributeDefinition>(device.get(), DEVICE_NAME)
            ->storeValue(device.get(), String("Simulated"));
        // This device and the JACK device below take the two ends of the accepted range, 2048 and
        // -2048, so the round trip covers both signs and both limits.
        device->setRecordingCorrectionOffset(2048);
        device->setInputNames({String("L"), String("R")});
        device->setMonoPreview(true);
        dummy->insertIntoConfiguredAudioDevices(device.get(), 0);

        jack = make<preferences::JackAudioHostApi>(p->jackAudioHostApiClass.get());
        jack->setName(String("JACK"));
        // Neither this rate nor the block size below is the default: when they are left out of the
        // data, the reader comes back with 44100 and 256.
        jack->setAutomaticSampleRate(48000.0);
        jack->setAutomaticBlockSize(512);
        jack->setIsJackInstalled(true);
        jack->setIsConnectedToJack(true);
        jack->setShouldBeTransportSyncMaster(false);
        jackDevice = make<preferences::JackAudioIoDevice>(p->jackAudioIoDeviceClass.get());
        jackDevice->setRecordingCorrectionOffset(-2048);
        jackDevice->setActiveInputLatency(64);
        // The first pass makes the port "in 1" for the input list and the second makes "out 1" for
        // the output list. Each list is empty at that moment, so index 0 is right for both.
        for (bool input : {true, false}) {
            auto port = make<preferences::EngineAudioPort>(p->engineAudioPortClass.get());
            port->setPortName(String(input ? "in 1" : "out 1"));
            port->setConnectionState(preferences::AudioIoDeviceConnectionState::connected_to_physical_port);
            input ? jackDevice->insertIntoEngineAudioInPorts(port.get(), 0)
                  : jackDevice->insertIntoEngineAudioOutPorts(port.get(), 0);
        }
        storeTarget(jack.get(), AUDIO_DEVICE, jackDevice.get());

        // The tests fetch the host APIs by these positions and cast them without a check, so the
        // dummy must stay at 0 and JACK at 1.
        audio->insertIntoConfiguredAudioHostApis(dummy.get(), 0);
        audio->insertIntoConfiguredAudioHostApis(jack.get(), 1);
        // Selects the object that is already in the list. The round trip then has to bring back
        // one shared object and not a second copy.
        audio->setSelectedAudioHostApi(jack.get());
    }

    // Pointers to the parts that the tests use directly. The preferences object and the dummy
    // API's device have none and are reached through getters.
    SmartPtr<EngineConfiguration> config;
    SmartPtr<preferences::AudioPreferences> audio;
    SmartPtr<preferences::MidiPreferences> midi;
    SmartPtr<preferences::DummyAudioHostApi> dummy;
    SmartPtr<preferences::JackAudioHostApi> jack;
    SmartPtr<preferences::JackAudioIoDevice> jackDevice;
};

// A compact-binary writer that also notes "class.member" of every property
// it writes.
class NamingOutput final : public modrix::core::CompactBinaryObjectOutput {
public:
    // The name set is borrowed, so it must outlive this writer.
    NamingOutput(base::core::OutputStream* stream, std::set<std::string>* names)
        : CompactBinaryObjectOutput(stream), mNames(names)
    {
    }
    // Objects nest, so the class names form a stack. When a device inside a host API ends, the
    // host API's name is on top again and its remaining properties are noted under the right
    // class.
    void writeObjectBegin(uint32_t classId, const String& qualifiedClassName) override
    {
        mClasses.push_back(qualifiedClassName.toStdString());
        CompactBinaryObjectOutput::writeObjectBegin(classId, qualifiedClassName);
    }
    void writeObjectEnd() override
    {
        mClasses.pop_back();
        CompactBinaryObjectOutput::writeObjectEnd();
    }
    // Needs an open object, because the name is built from the top of the class stack. The class
    // is the one the object was written as, so an inherited member appears under each concrete
    // class that writes it. The set merges repeats: the two ports in the tree give a single
    // "tamso_preferences.engine_audio_port.port_name".
    void writePropertyBegin(const String& name, int32_t memberId) override
    {
        mNames->insert(mClasses.back() + "." + name.toStdString());
        CompactBinaryObjectOutput::writePropertyBegin(name, memberId);
    }

private:
    std::set<std::string>* mNames;
    std::vector<std::string> mClasses;
};

// Writes root in the compact form and, when names is given, also adds the "class.member" of each
// property written to that set.
Bytes writeCompact(modrix::core::ModelObject* root, const modrix::core::WriteOptions* options,
                   std::set<std::string>* names = nullptr)
{
    Bytes bytes;
    // Takes the names when the caller wants none, so NamingOutput needs no null check. It is
    // declared ahead of the writer and is therefore destroyed after it.
    std::set<std::string> ignored;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<NamingOutput> output(new NamingOutput(stream.get(), names ? names : &ignored));
    root->write(*output, options);
    // Pushes out whatever the writer still holds before the bytes are returned.
    output->flush();
    return bytes;
}

Bytes writeJson(modrix::core::ModelObject* root, const modrix::core::WriteOptions* options)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    // The writer comes from the format's factory as a general ObjectOutput, so this form cannot
    // record property names as the compact one does.
    SmartPtr<modrix::io::ObjectOutput> output =
        modrix::json_io::JSONSerializationFormat::getInstance()->createObjectOutput(stream.get());
    root->write(*output, options);
    output->flush();
    return bytes;
}

// Both forms: a writer and the matching reader of the root's class.
struct Form {
    const char* name;
    std::function<Bytes(modrix::core::ModelObject*, const modrix::core::WriteOptions*)> write;
    std::function<SmartPtr<modrix::core::ModelObject>(modrix::core::ClassDefinition*, const Bytes&,
                                                      modrix::core::ReadOptions*)>
        read;
};

std::vector<Form> forms()
{
    // The compact writer needs a lambda because writeCompact has a third parameter, and a default
    // argument is not applied when a function is called through std::function. writeJson has
    // exactly the two parameters and goes in as it is.
    return {{"compact binary",
             [](modrix::core::ModelObject* root, const modrix::core::WriteOptions* options) {
                 return writeCompact(root, options);
             },
             [](modrix::core::ClassDefinition* c, const Bytes& data, modrix::core::ReadOptions* options) {
                 return c->readObjectFromData(data, options);
             }},
            {"JSON", writeJson,
             [](modrix::core::ClassDefinition* c, const Bytes& data, modrix::core::ReadOptions* options) {
                 return c->readObjectFromStream(data, modrix::json_io::JSONSerializationFormat::getInstance(),
                                                options);
             }}};
}

class EngineConfigurationWireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree selects JACK, whose host API connects as it is built and
        // read. The wire forms need no JACK, and a library that is not there
        // keeps these tests out of libjack's machine-wide state: a JACK
        // process that died inside the library's open or close leaves that
        // locked, and every later open on the machine then waits for ever.
        preferences::JackDynamicLibrary::replaceGlobalForTest(String("libjack-not-installed.so.0"));
        // The model comes before the tree, since Tree takes its class definitions from the module
        // instances that registration provides.
        model = new modrix::core::Model();
        TamsoEngineConfigurationModule::ensureRegistered(*model);
        tree = std::make_unique<Tree>();
    }
    void TearDown() override
    {
        // Taken down in reverse: first the objects, then the model with their classes, and at the
        // end the library name. That name is global to the process, so leaving it replaced would
        // carry over into later tests.
        tree.reset();
        model = nullptr;
        preferences::JackDynamicLibrary::replaceGlobalForTest(
            String(preferences::JackDynamicLibrary::defaultFileName));
    }

    modrix::core::ClassDefinition* configClass()
    {
        return TamsoEngineConfigurationModule::instance->engineConfigurationClass.get();
    }

    SmartPtr<modrix::core::Model> model;
    std::unique_ptr<Tree> tree;
};

// Writes, reads and writes again. Equal bytes cover every member in the tree without naming it,
// but they could also come out equal if a value were lost the same way both times, so the getters
// then compare chosen values with what Tree has set.
TEST_F(EngineConfigurationWireTest, WholeTreeReadsBackToTheSameBytesInBothForms)
{
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        Bytes first = form.write(tree->config.get(), modrix::core::WriteOptions::allProperties);
        SmartPtr<modrix::core::ModelObject> read =
            form.read(configClass(), first, modrix::core::ReadOptions::allProperties);
        ASSERT_NE(read.get(), nullptr);
        EXPECT_EQ(form.write(read.get(), modrix::core::WriteOptions::allProperties), first);
        auto* config = static_cast<EngineConfiguration*>(read.get());
        EXPECT_EQ(config->getAudioDeviceNotRespondingTimeout(), 20000);
        auto* audio = config->getPreferences()->getAudioPreferences();
        ASSERT_EQ(audio->getConfiguredAudioHostApisCount(), 2u);
        auto* dummy = static_cast<preferences::DummyAudioHostApi*>(audio->getConfiguredAudioHostApisAt(0));
        auto* jack = static_cast<preferences::JackAudioHostApi*>(audio->getConfiguredAudioHostApisAt(1));
        // Compares addresses: the selection must lead to the list's own JACK object.
        EXPECT_EQ(audio->getSelectedAudioHostApi(), jack);
        EXPECT_EQ(dummy->getConfiguredAudioDevicesAt(0)->getRecordingCorrectionOffset(), 2048);
        EXPECT_EQ(jack->getAudioDevice()->getRecordingCorrectionOffset(), -2048);
        // The port lists are transient, so the port is there just because both the writer and the
        // reader were given allProperties.
        EXPECT_EQ(static_cast<preferences::JackAudioIoDevice*>(jack->getAudioDevice())->getEngineAudioInPortsCount(),
                  1u);
        EXPECT_EQ(config->getPreferences()->getMidiPreferences()->getControllerTakeOverMode(),
                  preferences::ControllerTakeOverMode::value_scaling);
    }
}

// Writes the tree twice, with and without the transient members, and takes the difference of the
// two name sets. Comparing that difference for equality fails both when a transient member is
// still written and when a lasting one is dropped. Classes without an object in the tree are not
// covered, so a new class has to be added to Tree as well.
TEST_F(EngineConfigurationWireTest, WritesForTheUserInterfaceLeaveOutExactlyTheTransientMembers)
{
    std::set<std::string> all;
    std::set<std::string> forInterface;
    writeCompact(tree->config.get(), modrix::core::WriteOptions::allProperties, &all);
    writeCompact(tree->config.get(), modrix::core::WriteOptions::nonTransientProperties, &forInterface);
    std::set<std::string> leftOut;
    for (const std::string& name : all) {
        if (!forInterface.count(name)) {
            leftOut.insert(name);
        }
    }
    // This one name belongs to the other module and is written out in full. The add helper puts
    // "tamso_preferences." in front, so "audio_preferences" with "audio_host_apis" becomes
    // "tamso_preferences.audio_preferences.audio_host_apis".
    std::set<std::string> transient{"tamso_engine_configuration.engine_configuration.direct_midi_input_mappings"};
    auto add = [&](const std::string& c, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            transient.insert("tamso_preferences." + c + "." + n);
        }
    };
    add("audio_preferences", {"audio_host_apis"});
    // The shared members are listed once for each concrete class, because the writer notes them
    // under the class of the object and not under the superclass.
    for (const char* api : {"dummy_audio_host_api", "jack_audio_host_api"}) {
        add(api, {"error_message", "automatic_sample_rate", "automatic_block_size"});
    }
    add("jack_audio_host_api", {"is_jack_installed", "is_connected_to_jack"});
    for (const char* device : {"audio_io_device", "jack_audio_io_device"}) {
        add(device, {"input_names", "output_names", "has_audio_output_devices", "mono_preview",
                     "active_input_latency", "active_output_latency", "wants_power_of_two_block_size"});
    }
    add("jack_audio_io_device", {"engine_audio_in_ports", "engine_audio_out_ports"});
    // The ports hang only from the transient port lists, so none of their
    // members is written either.
    add("engine_audio_port", {"is_input", "port_name", "port_index", "port_id_to_connect_to", "connection_state"});
    // And every object's framework object id.
    for (const std::string& name : all) {
        // Cuts a name at its last dot to get the class:
        // "tamso_preferences.engine_audio_port.port_name" gives
        // "tamso_preferences.engine_audio_port.managed_object_ID". The set absorbs the repeats
        // from classes with several members.
        transient.insert(name.substr(0, name.rfind('.')) + ".managed_object_ID");
    }
    EXPECT_EQ(leftOut, transient);
}

// Sends a tree whose transient members carry other values and expects the reader to show defaults,
// so a transient value that slipped through would be seen: 48000 was set, 44100 must be read.
TEST_F(EngineConfigurationWireTest, DataWithoutTheTransientMembersReadsTheirDefaults)
{
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        Bytes data = form.write(tree->config.get(), modrix::core::WriteOptions::nonTransientProperties);
        SmartPtr<modrix::core::ModelObject> read =
            form.read(configClass(), data, modrix::core::ReadOptions::nonTransientProperties);
        auto* audio = static_cast<EngineConfiguration*>(read.get())->getPreferences()->getAudioPreferences();
        auto* dummy = static_cast<preferences::DummyAudioHostApi*>(audio->getConfiguredAudioHostApisAt(0));
        auto* jack = static_cast<preferences::JackAudioHostApi*>(audio->getConfiguredAudioHostApisAt(1));
        EXPECT_EQ(jack->getAutomaticSampleRate(), 44100.0);
        EXPECT_EQ(jack->getAutomaticBlockSize(), 256);
        EXPECT_EQ(dummy->getErrorMessage().toStdString(), "");
        EXPECT_FALSE(jack->getIsJackInstalled());
        EXPECT_FALSE(jack->getIsConnectedToJack());
        // Not transient: kept as sent.
        EXPECT_FALSE(jack->getShouldBeTransportSyncMaster());
        preferences::AudioIoDevice* device = dummy->getConfiguredAudioDevicesAt(0);
        EXPECT_TRUE(device->getInputNames().empty());
        EXPECT_FALSE(device->getMonoPreview());
        EXPECT_EQ(jack->getAudioDevice()->getActiveInputLatency(), 0);
        // This is the transient list of host APIs. The configured list, read above at positions 0
        // and 1, is a separate one and does travel.
        EXPECT_EQ(audio->getAudioHostApisCount(), 0u);
    }
}

// storeValue takes the bad values without complaint and writing passes them on, so the range check
// under test is the reader's. Each value lies one step outside: 20001 and 499 around 500 to 20000,
// and 2049 above 2048.
TEST_F(EngineConfigurationWireTest, ValuesOutsideTheNarrowedRangesFailTheRead)
{
    auto* timeout = member<modrix::core::Int32AttributeDefinition>(tree->config.get(), TIMEOUT);
    preferences::AudioIoDevice* device = tree->dummy->getConfiguredAudioDevicesAt(0);
    auto* offset = member<modrix::core::Int32AttributeDefinition>(device, RECORDING_OFFSET);
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // The lambdas capture by reference. They therefore use whatever timeout, device and tree hold
    // when they are called, and not what these held here.
    const std::vector<Case> cases{
        {"time-out 20001", [&] { timeout->storeValue(tree->config.get(), 20001); }},
        {"time-out 499", [&] { timeout->storeValue(tree->config.get(), 499); }},
        {"recording correction offset 2049", [&] { offset->storeValue(device, 2049); }},
    };
    for (const Case& c : cases) {
        Tree fresh;
        // Starts each case from an unspoiled tree; the previous one moves into fresh and dies at
        // the end of the pass. The device pointer still refers to the old tree and must be fetched
        // again before spoiling. The offset definition needs no renewal, since it belongs to the
        // class and not to a device.
        std::swap(*tree, fresh);
        timeout = member<modrix::core::Int32AttributeDefinition>(tree->config.get(), TIMEOUT);
        device = tree->dummy->getConfiguredAudioDevicesAt(0);
        c.spoil();
        for (const Form& form : forms()) {
            SCOPED_TRACE(std::string(c.what) + ", " + form.name);
            Bytes data = form.write(tree->config.get(), modrix::core::WriteOptions::nonTransientProperties);
            EXPECT_THROW(form.read(configClass(), data, modrix::core::ReadOptions::nonTransientProperties),
                         modrix::core::ValueOutOfRangeException);
        }
    }
}

// Change requests of the peer are held to the same ranges: the 16-bit fields
// would otherwise keep only the low bits (40000 would become a negative
// time-out).
TEST_F(EngineConfigurationWireTest, ChangeRequestsOutsideTheNarrowedRangesAreRefusedAndTheValueKept)
{
    preferences::AudioIoDevice* device = tree->dummy->getConfiguredAudioDevicesAt(0);
    tree->config->setObjectId(1);
    device->setObjectId(2);
    struct Side final : modrix::protocol::ClientOrServer {
        std::vector<modrix::core::ModelObject*> objects;
        modrix::core::ModelObject* getObjectById(uint32_t id) override
        {
            // Ids count from 1, so id 1 is objects[0]. Checking for 0 first keeps the unsigned
            // subtraction from wrapping, and an unknown id gives null.
            return id >= 1 && id <= objects.size() ? objects[id - 1] : nullptr;
        }
        modrix::core::Model* getModel() override { return nullptr; }
        modrix::core::ReadOptions* getReadOptions() override { return nullptr; }
    } side;
    side.objects = {tree->config.get(), device};
    // Static so that the handler can reach it without a capture. It therefore keeps its contents
    // from row to row and is cleared ahead of each request.
    static std::vector<std::string> reported;
    base::core::pushAssertionHandler(
        [](const String&, const String& message, const char*, const char*, int, bool*) -> int {
            reported.push_back(message.toStdString());
            return 0;
        });
    struct Row {
        uint32_t object;
        int32_t member;
        int32_t value;
        int32_t after;
    };
    // The rows run in order on the same two objects, so a refused row expects the value left by
    // the last accepted one. After 500 is taken, 40000, 20001 and 499 all leave 500 in place,
    // until 20000 is accepted.
    const Row rows[] = {
        {1, TIMEOUT, 500, 500},     {1, TIMEOUT, 40000, 500},  {1, TIMEOUT, 20001, 500},
        {1, TIMEOUT, 499, 500},     {1, TIMEOUT, 20000, 20000}, {2, RECORDING_OFFSET, -2048, -2048},
        {2, RECORDING_OFFSET, 2049, -2048}, {2, RECORDING_OFFSET, -2049, -2048}, {2, RECORDING_OFFSET, 2048, 2048},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.member) + " " + std::to_string(row.value));
        modrix::core::ModelObject* object = side.objects[row.object - 1];
        reported.clear();
        modrix::protocol::Int32ValueChangeRequest::create(row.object, row.member, row.value)->applyToClient(&side);
        // An accepted value equals the one expected afterwards and must raise no report; a refused
        // one must raise exactly one. For 2049 with -2048 expected after it, that is one.
        EXPECT_EQ(reported.size(), row.value == row.after ? 0u : 1u);
        EXPECT_EQ(member<modrix::core::Int32AttributeDefinition>(object, row.member)->getValue(object), row.after);
    }
    // The handler is global and has to come off again. The checks in the loop do not return on
    // failure, so a failed row still gets here.
    base::core::popAssertionHandler();
}

TEST_F(EngineConfigurationWireTest, NullMidiPreferencesInJsonIsRefused)
{
    auto prefs = make<preferences::Preferences>(TamsoPreferencesModule::instance->preferencesClass.get());
    // The audio preferences are set so that the MIDI preferences are the one required relationship
    // left empty, and the exception has to name them.
    storeTarget(prefs.get(), AUDIO_PREFERENCES, tree->audio.get());
    Bytes data = writeJson(prefs.get(), modrix::core::WriteOptions::nonTransientProperties);
    try {
        TamsoPreferencesModule::instance->preferencesClass->readObjectFromStream(
            data, modrix::json_io::JSONSerializationFormat::getInstance(),
            modrix::core::ReadOptions::nonTransientProperties);
        ADD_FAILURE() << "read without midi preferences";
    } catch (const modrix::core::NullValueNotAllowedException& e) {
        // A search limited to position 0 returns 0 exactly when the message starts with this text,
        // so whatever follows the relationship's name is free to vary.
        EXPECT_EQ(e.getMessage().toStdString().rfind("Null value is not allowed for relationship midi_preferences", 0),
                  0u)
            << e.getMessage().toStdString();
    }
}

TEST_F(EngineConfigurationWireTest, ChangeOfADeviceNameIsRefused)
{
    preferences::AudioIoDevice* device = tree->dummy->getConfiguredAudioDevicesAt(0);
    auto* name = member<modrix::core::StringAttributeDefinition>(device, DEVICE_NAME);
    // Tree could set the name with storeValue, whereas a change through applyValue has to stop
    // with this message.
    QUONTA_EXPECT_FATAL_STOP(name->applyValue(device, String("Other")),
                             "The value of the name attribute cannot be changed");
}

} // namespace
} // namespace tmo::engine_configuration
