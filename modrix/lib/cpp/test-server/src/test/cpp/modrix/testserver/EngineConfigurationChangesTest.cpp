// What the engine sends on its configuration connection, seen by the
// stand-in server: send stubs of the engine configuration and preferences
// with their argument kinds, reducible and plain operations, the synchronous
// host-API report, and published lists and enumerations.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DoubleArrayProtocolValue.h"
#include "modrix/protocol/EnumValueChangeRequest.h"
#include "modrix/protocol/EnumValueProtocolValue.h"
#include "modrix/protocol/Int32ArrayProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/PointerProtocolValue.h"
#include "modrix/protocol/StringArrayValueChangeRequest.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"
#include "tmo/hardware/AudioPreferences.h"
#include "tmo/hardware/DummyAudioHostApi.h"
#include "tmo/hardware/EngineAudioPort.h"
#include "tmo/hardware/JackAudioHostApi.h"
#include "tmo/preferences/JackAudioIoDevice.h"
#include "tmo/hardware/MidiPreferences.h"
#include "tmo/preferences/Preferences.h"
#include "tmo/preferences/SelectableAudioDeviceState.h"
#include "tmo/preferences/TamsoPreferencesModule.h"

namespace modrix::testserver::test {
namespace {

using tmo::engine_configuration::EngineConfiguration;
using tmo::preferences::TamsoPreferencesModule;
namespace prefs = tmo::preferences;

// Built on first use and shared by the tests here. The extra reference is not given back, so the
// model lives until the process ends. Client and server side both describe their objects with it.
core::Model* engineModel()
{
    static core::Model* const model = [] {
        auto* made = new core::Model();
        made->incrementRefCount();
        tmo::engine_configuration::TamsoEngineConfigurationModule::ensureRegistered(*made);
        return made;
    }();
    return model;
}

// Builds an object from its class definition the way a loaded one would look: relationships set
// up, properties at their defaults, and a fixed id. The ids matter, because requests name their
// target by id and the tests compare those numbers.
SmartPtr<core::ModelObject> make(core::ClassDefinition* c, uint32_t id)
{
    SmartPtr<core::ModelObject> object(c->newInstance());
    object->initRelationships();
    for (core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(id);
    return object;
}

// Finds the relationship by name in the owner's class definition and stores the target as a value
// read from a stream. `name` must be a one-to-one relationship of that class, as the cast result
// is used directly. List relationships are filled with their insertInto methods instead.
void storeTarget(core::ModelObject* owner, const char* name, core::ModelObject* target)
{
    dynamic_cast<core::OneToOneRelationshipDefinition*>(owner->getClassDefinition()->getMember(String(name)))
        ->storeReadValue(owner, target);
}

// The server's document: an engine configuration (1) whose preferences (2)
// hold audio preferences (3) with a dummy host API (5, one device 6) and a
// JACK host API (7, device 8 with an input port 9), and MIDI preferences (4).
SmartPtr<core::ModelObject> configurationTree()
{
    // Must come first: it registers the modules whose `instance` and class definitions are used
    // below.
    engineModel();
    auto* p = TamsoPreferencesModule::instance;
    SmartPtr<core::ModelObject> config =
        make(tmo::engine_configuration::TamsoEngineConfigurationModule::instance->engineConfigurationClass.get(), 1);
    SmartPtr<core::ModelObject> preferences = make(p->preferencesClass.get(), 2);
    SmartPtr<core::ModelObject> audio = make(p->audioPreferencesClass.get(), 3);
    storeTarget(preferences.get(), "audio_preferences", audio.get());
    storeTarget(preferences.get(), "midi_preferences", make(p->midiPreferencesClass.get(), 4).get());
    storeTarget(config.get(), "preferences", preferences.get());
    auto* audioPreferences = static_cast<prefs::AudioPreferences*>(audio.get());
    SmartPtr<core::ModelObject> dummy = make(p->dummyAudioHostApiClass.get(), 5);
    static_cast<prefs::DummyAudioHostApi*>(dummy.get())
        ->insertIntoConfiguredAudioDevices(
            static_cast<prefs::AudioIoDevice*>(make(p->audioIoDeviceClass.get(), 6).get()), 0);
    SmartPtr<core::ModelObject> jack = make(p->jackAudioHostApiClass.get(), 7);
    SmartPtr<core::ModelObject> jackDevice = make(p->jackAudioIoDeviceClass.get(), 8);
    static_cast<prefs::JackAudioIoDevice*>(jackDevice.get())
        ->insertIntoEngineAudioInPorts(
            static_cast<prefs::EngineAudioPort*>(make(p->engineAudioPortClass.get(), 9).get()), 0);
    storeTarget(jack.get(), "audio_device", jackDevice.get());
    // The positions are relied on by ConfigurationSession, whose dummy() reads index 0 and jack()
    // index 1 with unchecked casts. Swapping the two would hand out objects of the wrong type.
    audioPreferences->insertIntoConfiguredAudioHostApis(static_cast<prefs::AudioHostApi*>(dummy.get()), 0);
    audioPreferences->insertIntoConfiguredAudioHostApis(static_cast<prefs::AudioHostApi*>(jack.get()), 1);
    return config;
}

// A session that is already logged in with the configuration tree. It passes engineModel to the
// client so that the classes in the tree are known there. The accessors walk the client's copy of
// the tree, not the server's `root`, and are called on the object-manager thread.
struct ConfigurationSession : Session {
    ConfigurationSession() : Session(client::ResponseFlowControl::offered, AddressFamily::ipv4, engineModel())
    {
        // The temporary tree lives until acceptLogin returns, and acceptLogin keeps its own
        // reference in `root`.
        acceptLogin(LoginAnswer(), configurationTree().get());
    }
    EngineConfiguration* config()
    {
        return static_cast<EngineConfiguration*>(client->getObjectManager()->getRoot());
    }
    prefs::AudioPreferences* audio() { return config()->getPreferences()->getAudioPreferences(); }
    prefs::DummyAudioHostApi* dummy()
    {
        return static_cast<prefs::DummyAudioHostApi*>(audio()->getConfiguredAudioHostApisAt(0));
    }
    prefs::JackAudioHostApi* jack()
    {
        return static_cast<prefs::JackAudioHostApi*>(audio()->getConfiguredAudioHostApisAt(1));
    }
    prefs::JackAudioIoDevice* jackDevice() { return static_cast<prefs::JackAudioIoDevice*>(jack()->getAudioDevice()); }

    // The next request of kind T that the client sent, skipping others; the
    // requests of one event arrive together in one composite request.
    template <class T>
    T* next(SmartPtr<core::ModelObject>& holder)
    {
        // Works through `pending` before it reads from the connection. Requests of another kind
        // are dropped for good on the way, so kinds must be asked for in the order they arrive.
        // The result points into `holder` and lasts until the holder is reused. Null means that
        // receive gave no further message.
        for (;;) {
            while (!pending.empty()) {
                holder = pending.front();
                pending.pop_front();
                if (auto* found = dynamic_cast<T*>(holder.get())) {
                    return found;
                }
            }
            SmartPtr<core::ModelObject> message = connection->receive();
            if (!message) {
                return nullptr;
            }
            if (auto* composite = dynamic_cast<protocol::CompositeRequest*>(message.get())) {
                // Unpacks one level, keeping the order. Each part gets its own reference in the
                // queue, so the composite itself can go. With a batch of three calls, the first
                // nextCall returns one and leaves two in `pending`.
                for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                    pending.emplace_back(composite->getRequestsAt(i));
                }
            } else {
                pending.push_back(message);
            }
        }
    }
    protocol::InvokeOperationRequest* nextCall(SmartPtr<core::ModelObject>& holder)
    {
        return next<protocol::InvokeOperationRequest>(holder);
    }

    // Requests received but not yet handed out. It outlives a single next call, so a test can also
    // look at what was left behind a match.
    std::deque<SmartPtr<core::ModelObject>> pending;
};

// One argument as text: its kind and value.
std::string describe(protocol::ProtocolValue* value)
{
    // The kinds are tried one after another by cast, and the kind becomes part of the text, so an
    // int32 256 and a string 256 compare as different. A null or unhandled value ends as "other",
    // which fails the comparison with readable output.
    if (auto* v = dynamic_cast<protocol::BoolProtocolValue*>(value)) {
        return v->getValue() ? "bool true" : "bool false";
    }
    if (auto* v = dynamic_cast<protocol::Int32ProtocolValue*>(value)) {
        return "int32 " + std::to_string(v->getValue());
    }
    if (auto* v = dynamic_cast<protocol::StringProtocolValue*>(value)) {
        return "string " + v->getValue().toStdString();
    }
    if (auto* v = dynamic_cast<protocol::Int32ArrayProtocolValue*>(value)) {
        std::string out = "int32 list";
        for (int element : v->getValue()) {
            out += " " + std::to_string(element);
        }
        return out;
    }
    if (auto* v = dynamic_cast<protocol::DoubleArrayProtocolValue*>(value)) {
        std::string out = "double list";
        for (double element : v->getValue()) {
            // Goes through an integer because to_string on a double would give "44100.000000". The
            // fraction is lost, which does not matter for the whole sample rates used here.
            out += " " + std::to_string(static_cast<int64_t>(element));
        }
        return out;
    }
    if (auto* v = dynamic_cast<protocol::EnumValueProtocolValue*>(value)) {
        return "enum " + v->getEnumName().toStdString() + " " + std::to_string(v->getEnumValueId());
    }
    if (auto* v = dynamic_cast<protocol::PointerProtocolValue*>(value)) {
        // Objects travel as their id, so the device built with id 6 reads "object 6".
        return "object " + std::to_string(v->getPointerId());
    }
    return "other";
}

TEST(EngineConfigurationChanges, SendStubsCarryTheirArgumentsInOrderAndKind)
{
    ConfigurationSession session;
    // The calls are made in one action, so their requests may arrive in one composite; next takes
    // it apart again.
    onManagerThread(*session.client, [&] {
        session.jack()->addNode(String("system"), String("n1"), String("Audio/Sink"), true, false);
        prefs::AudioIoDevice* device = session.dummy()->getConfiguredAudioDevicesAt(0);
        device->setBlockSizeRange(256, 32, 2048, 32, false);
        device->setSupportedBlockSizes(256, {64, 128, 256});
        device->setSupportedSampleRates({44100.0, 48000.0});
        session.dummy()->addSelectableDeviceFromEngine(String("Out"), String("id-1"),
                                                       prefs::SelectableAudioDeviceState::unplugged, String("Card"),
                                                       String("card-1"), String("Maker"));
        // The same device fills both places, hence "object 6" twice in the expected row.
        session.config()->engineOpenedAudioDevice(device, device, 48000, 256);
        session.config()->audioThreadDied(String("gone"), true);
    });
    struct Expected {
        uint32_t object;
        int32_t operation;
        std::vector<std::string> arguments;
    };
    // One row per call, in the order made above: target id, operation id, arguments. Targets are 7
    // for the JACK host API, 6 for the dummy's device, 5 for the dummy host API and 1 for the
    // configuration. The enumeration constant `unplugged` arrives as its name and id 3.
    const std::vector<Expected> expected{
        {7, 13460, {"string system", "string n1", "string Audio/Sink", "bool true", "bool false"}},
        {6, 5653, {"int32 256", "int32 32", "int32 2048", "int32 32", "bool false"}},
        {6, 5663, {"int32 256", "int32 list 64 128 256"}},
        {6, 5664, {"double list 44100 48000"}},
        {5, 5647,
         {"string Out", "string id-1", "enum tamso_preferences.selectable_audio_device_state 3", "string Card",
          "string card-1", "string Maker"}},
        {1, 9669, {"object 6", "object 6", "int32 48000", "int32 256"}},
        {1, 11515, {"string gone", "bool true"}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.operation);
        SmartPtr<core::ModelObject> holder;
        // Takes the next operation call whatever its id, so a missing, extra or reordered call
        // shows up as a mismatch in that row.
        protocol::InvokeOperationRequest* call = session.nextCall(holder);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->getTargetObjectId(), e.object);
        EXPECT_EQ(call->getOperationId(), e.operation);
        std::vector<std::string> arguments;
        for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
            arguments.push_back(describe(call->getArgumentsAt(i)));
        }
        EXPECT_EQ(arguments, e.arguments);
    }
}

TEST(EngineConfigurationChanges, ReducibleCallsMergeWithinAnEventAndOthersDoNot)
{
    ConfigurationSession session;
    // Both pairs are sent within one event. The two clientsOrPortsChanged calls are reducible and
    // leave as one 5815; the two updateDeviceState calls are not, and both leave as 5676.
    onManagerThread(*session.client, [&] {
        session.jack()->clientsOrPortsChanged();
        session.jack()->clientsOrPortsChanged();
        session.jack()->updateDeviceState(String("a"), prefs::SelectableAudioDeviceState::active);
        session.jack()->updateDeviceState(String("a"), prefs::SelectableAudioDeviceState::disabled);
    });
    // A later event's call marks the end; both events may leave in one batch,
    // whose merged calls come after its plain ones.
    onManagerThread(*session.client, [&] { session.config()->pingReceivedFromEngineObjectManagerThread(7); });
    std::vector<int32_t> operations;
    SmartPtr<core::ModelObject> holder;
    for (;;) {
        protocol::InvokeOperationRequest* call = session.nextCall(holder);
        ASSERT_NE(call, nullptr);
        // The operation id of the ping sent by the second event, used as the end mark and not
        // collected.
        if (call->getOperationId() == 12409) {
            break;
        }
        operations.push_back(call->getOperationId());
    }
    // If both events share a batch, a merged call can stand behind the ping: 5676, 5676, 12409,
    // 5815 leaves 5815 in `pending`. Stopping at the ping alone would miss it. The batch was
    // unpacked whole, so nothing more has to be received.
    for (const SmartPtr<core::ModelObject>& rest : session.pending) {
        operations.push_back(dynamic_cast<protocol::InvokeOperationRequest*>(rest.get())->getOperationId());
    }
    // The place of the merged call depends on how the events were batched, so the check compares
    // contents and not order.
    std::sort(operations.begin(), operations.end());
    EXPECT_EQ(operations, (std::vector<int32_t>{5676, 5676, 5815}));
}

TEST(EngineConfigurationChanges, HostApiFailureReportWaitsForTheAnswer)
{
    ConfigurationSession session;
    std::atomic<bool> answered{false};
    // The answer must come from another thread, because the test thread is itself blocked in
    // onManagerThread until the call has returned.
    std::thread server([&] {
        // Passes over plain requests until it finds a call that expects an answer.
        SmartPtr<core::ModelObject> call = session.connection->receiveMatching([](core::ModelObject* message) {
            auto* invoke = dynamic_cast<protocol::InvokeOperationRequest*>(message);
            return invoke && invoke->isSynchronous();
        });
        ASSERT_TRUE(call);
        auto* invoke = dynamic_cast<protocol::InvokeOperationRequest*>(call.get());
        EXPECT_EQ(invoke->getOperationId(), 5850);
        EXPECT_EQ(invoke->getTargetObjectId(), 3);
        ASSERT_EQ(invoke->getArgumentsCount(), 1u);
        EXPECT_EQ(describe(invoke->getArgumentsAt(0)), "string no server");
        // Gives a call that did not wait time to return early, when `answered` is still false, so
        // that the last check would catch it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the answer goes out. The other way round, the client could return from its
        // call and read false although it had waited.
        answered = true;
        session.connection->send(makeInt32Value(0).get());
    });
    bool answeredOnReturn = false;
    onManagerThread(*session.client, [&] {
        session.audio()->hostApiFailedToLoad(String("no server"));
        // Read in the same action, directly after the call. The plain bool is enough, as
        // onManagerThread returns after the action has finished.
        answeredOnReturn = answered.load();
    });
    // Joined before the session and the flag it refers to go out of scope.
    server.join();
    EXPECT_TRUE(answeredOnReturn);
}

TEST(EngineConfigurationChanges, PublishedNamesAndConnectionStateLeaveAsListAndEnumChanges)
{
    ConfigurationSession session;
    std::vector<String> stored;
    prefs::AudioIoDeviceConnectionState* state = nullptr;
    onManagerThread(*session.client, [&] {
        prefs::JackAudioIoDevice* device = session.jackDevice();
        // Stores locally and sends nothing: the first list change the server sees below has two
        // names, not this one.
        device->setInputNames({String("system:capture_1")});
        // The opposite: the new names are sent, but the client's own list keeps its old value
        // until the server's change comes back. `stored` therefore still holds the single capture
        // name.
        device->publishInputNames({String("a"), String("b")});
        stored = device->getInputNames();
        prefs::EngineAudioPort* port = device->getEngineAudioInPortsAt(0);
        // Publishing a connection state differs from publishing names in that the port's own value
        // changes at once, so `state` is the last one published.
        port->publishConnectionState(prefs::AudioIoDeviceConnectionState::connected_to_virtual_port);
        port->publishConnectionState(prefs::AudioIoDeviceConnectionState::connected_to_physical_port);
        state = port->getConnectionState();
    });
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].toStdString(), "system:capture_1");
    // Enumeration values are shared constants, so comparing the pointers is enough.
    EXPECT_EQ(state, prefs::AudioIoDeviceConnectionState::connected_to_physical_port);

    SmartPtr<core::ModelObject> holder;
    auto* list = session.next<protocol::StringArrayValueChangeRequest>(holder);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getTargetObjectId(), 8);
    ASSERT_EQ(list->getValue().size(), 2u);
    EXPECT_EQ(list->getValue()[1].toStdString(), "b");
    // Enumeration changes are never merged: both arrive, in order.
    std::vector<int32_t> states;
    // Each id is copied out before the next call reuses `holder` and lets the earlier request go.
    while (states.size() < 2) {
        auto* change = session.next<protocol::EnumValueChangeRequest>(holder);
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->getTargetObjectId(), 9);
        EXPECT_EQ(change->getPropertyId(), 5800);
        states.push_back(change->getEnumValueId());
    }
    // Ids, not positions: the virtual port state, published first, has id 2 and the physical one
    // id 1. A merge would leave just the second, and the loop would wait for another change.
    EXPECT_EQ(states, (std::vector<int32_t>{2, 1}));
}

} // namespace
} // namespace modrix::testserver::test
