/*
 * Builds a small configuration tree with fixed object ids, serves it at login over a test server
 * connection, and turns the requests that come back into text that tests compare as strings.
 * configurationTree assembles the server's objects, and ConfigurationSession answers the login
 * with them; its accessors then reach the objects held by the client. Work on those objects goes
 * through run, which executes on the manager thread. After that, sent issues a numbered ping,
 * reads the connection up to that ping and passes every request through describeRequest and
 * describeValue. Because the ids are fixed, a test can expect "object 6" and mean the device
 * "testing".
 */
#pragma once

// A configuration connection against the stand-in user-interface server: the
// engine's model logged in with an engine configuration (1) whose preferences
// (2) hold audio preferences (3) with a dummy host API (5, devices 6
// "testing" and 10 "IO12x16"), the host APIs of other systems (ALSA 11, Core
// Audio 12, PulseAudio 13 with device 16, PipeWire 14 with device 15), and
// MIDI preferences (4). What the engine sends
// is read back as one line per request ("call <object> <operation> <args>",
// "set <object> <member> <value>").

#include <gtest/gtest.h>

#include <charconv>
#include <deque>
#include <string>
#include <vector>

#include "modrix/testserver/ClientFixture.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/EnumValueChangeRequest.h"
#include "modrix/protocol/DoubleArrayProtocolValue.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/EnumValueProtocolValue.h"
#include "modrix/protocol/Int32ArrayProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/Int32ValueChangeRequest.h"
#include "modrix/protocol/Int64ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/PointerProtocolValue.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "modrix/protocol/StringValueChangeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"
#include "tmo/hardware/AlsaAudioHostApi.h"
#include "tmo/hardware/AudioIoDevice.h"
#include "tmo/hardware/AudioPreferences.h"
#include "tmo/hardware/CoreAudioHostApi.h"
#include "tmo/hardware/DummyAudioHostApi.h"
#include "tmo/hardware/MidiPreferences.h"
#include "tmo/hardware/PipeWireAudioHostApi.h"
#include "tmo/preferences/PipeWireAudioIoDevice.h"
#include "tmo/preferences/Preferences.h"
#include "tmo/hardware/PulseAudioHostApi.h"
#include "tmo/preferences/TamsoPreferencesModule.h"
#include "tmo/test/EngineModel.h"

namespace tmo::test {

using base::core::SmartPtr;
using base::core::String;
namespace mt = modrix::testserver::test;

// The engine's model (the modules register once per process).
inline modrix::core::Model* engineConfigurationModel()
{
    // Calling this is also what registers the modules, so it has to come before any use of a
    // module's instance pointer.
    return &engineModel();
}

// Creates an object from its class definition alone: relationships are set up first, then each
// listed property gets its default. The caller picks the id, which must be unique within the tree
// because requests refer to objects by it.
inline SmartPtr<modrix::core::ModelObject> makeObject(modrix::core::ClassDefinition* c, uint32_t id)
{
    SmartPtr<modrix::core::ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(id);
    return object;
}

// Fills a one-to-one relationship by member name. The name must belong to such a relationship of
// the owner's class: for another kind of member the cast gives null, and the call goes through it
// unchecked.
inline void storeReadTarget(modrix::core::ModelObject* owner, const char* name, modrix::core::ModelObject* target)
{
    dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(
        owner->getClassDefinition()->getMember(String(name)))
        ->storeReadValue(owner, target);
}

// Makes a device whose channel counts and latencies are the same for every caller, so devices of a
// tree differ only in id, identifier, rate and block size. The modules must be registered already,
// since the class comes from the module instance.
inline SmartPtr<modrix::core::ModelObject> dummyDevice(uint32_t id, const char* identifier, double rate, int32_t block)
{
    auto* p = tmo::preferences::TamsoPreferencesModule::instance;
    SmartPtr<modrix::core::ModelObject> made = makeObject(p->audioIoDeviceClass.get(), id);
    auto* device = static_cast<tmo::preferences::AudioIoDevice*>(made.get());
    device->setIdentifier(String(identifier));
    device->setSelectedSampleRate(rate);
    device->setSelectedBlockSize(block);
    device->setInputCount(2);
    device->setOutputCount(2);
    device->setActiveInputLatency(7);
    device->setActiveOutputLatency(7);
    return made;
}

// The tree the server sends at login. `selectDummy`: the dummy host API is the
// selected one, with device 6 selected.
inline SmartPtr<modrix::core::ModelObject> configurationTree(bool selectDummy, int32_t activeId = 0)
{
    // Called for its effect: the module instances read below exist only after registration.
    engineConfigurationModel();
    auto* p = tmo::preferences::TamsoPreferencesModule::instance;
    SmartPtr<modrix::core::ModelObject> config = makeObject(
        tmo::engine_configuration::TamsoEngineConfigurationModule::instance->engineConfigurationClass.get(), 1);
    // The stored value only: the server's object reacts to nothing.
    static_cast<tmo::engine_configuration::EngineConfigurationBase*>(config.get())
        ->EngineConfigurationBase::setActiveDocumentServiceId(activeId);
    SmartPtr<modrix::core::ModelObject> preferences = makeObject(p->preferencesClass.get(), 2);
    SmartPtr<modrix::core::ModelObject> audio = makeObject(p->audioPreferencesClass.get(), 3);
    storeReadTarget(preferences.get(), "audio_preferences", audio.get());
    // The temporary pointer ends with this statement; from then on the MIDI preferences can live
    // only through their owner.
    storeReadTarget(preferences.get(), "midi_preferences", makeObject(p->midiPreferencesClass.get(), 4).get());
    storeReadTarget(config.get(), "preferences", preferences.get());
    SmartPtr<modrix::core::ModelObject> dummy = makeObject(p->dummyAudioHostApiClass.get(), 5);
    auto* api = static_cast<tmo::preferences::DummyAudioHostApi*>(dummy.get());
    api->setName(String("Dummy"));
    // Kept in a variable because the same object is selected further down. Its id, rate and block
    // size are what an opening reports: "object 6 object 6 48000 256".
    SmartPtr<modrix::core::ModelObject> testing = dummyDevice(6, "testing", 48000, 256);
    api->insertIntoConfiguredAudioDevices(static_cast<tmo::preferences::AudioIoDevice*>(testing.get()), 0);
    api->insertIntoConfiguredAudioDevices(
        static_cast<tmo::preferences::AudioIoDevice*>(dummyDevice(10, "IO12x16", 44100, 128).get()), 1);
    auto* audioPreferences = static_cast<tmo::preferences::AudioPreferences*>(audio.get());
    // Index 0 is a fixed place: ConfigurationSession::dummy casts whatever stands there to the
    // dummy host API.
    audioPreferences->insertIntoConfiguredAudioHostApis(api, 0);
    SmartPtr<modrix::core::ModelObject> pulse = makeObject(p->pulseAudioHostApiClass.get(), 13);
    storeReadTarget(pulse.get(), "audio_device", dummyDevice(16, "pulse", 48000, 256).get());
    SmartPtr<modrix::core::ModelObject> pipeWire = makeObject(p->pipeWireAudioHostApiClass.get(), 14);
    storeReadTarget(pipeWire.get(), "audio_device", makeObject(p->pipeWireAudioIoDeviceClass.get(), 15).get());
    // The order here decides the indexes 1 to 4 that hostApi takes, so hostApi(4) is object 14 and
    // hostApi(1) is object 11.
    const SmartPtr<modrix::core::ModelObject> others[] = {makeObject(p->alsaAudioHostApiClass.get(), 11),
                                                          makeObject(p->coreAudioHostApiClass.get(), 12), pulse,
                                                          pipeWire};
    for (const SmartPtr<modrix::core::ModelObject>& other : others) {
        // Using the current count as the index appends: the dummy already holds 0, so the first of
        // these lands at 1 and the last at 4.
        audioPreferences->insertIntoConfiguredAudioHostApis(static_cast<tmo::preferences::AudioHostApi*>(other.get()),
                                                            audioPreferences->getConfiguredAudioHostApisCount());
    }
    // Two selections are needed, the device within the dummy API and the API within the audio
    // preferences. Without them both relationships stay as makeObject left them, which gives tests
    // a start with no audio system selected.
    if (selectDummy) {
        storeReadTarget(dummy.get(), "selected_audio_device", testing.get());
        storeReadTarget(audio.get(), "selected_audio_host_api", dummy.get());
    }
    return config;
}

// One argument as text.
inline std::string describeValue(modrix::protocol::ProtocolValue* value)
{
    using namespace modrix::protocol;
    // The casts are tried in turn and the first match returns. A null value fails every one of
    // them and comes out as "other".
    if (auto* v = dynamic_cast<BoolProtocolValue*>(value)) {
        return v->getValue() ? "true" : "false";
    }
    if (auto* v = dynamic_cast<Int32ProtocolValue*>(value)) {
        return std::to_string(v->getValue());
    }
    if (auto* v = dynamic_cast<Int64ProtocolValue*>(value)) {
        return std::to_string(v->getValue());
    }
    if (auto* v = dynamic_cast<DoubleProtocolValue*>(value)) {
        // The shortest text that reads back as the same double.
        char text[32];
        // to_chars writes no terminating zero, so the string is cut at the end pointer it returns.
        // 48000.0 becomes "48000" and 0.05 becomes "0.05"; the shortest form of a double fits well
        // within 32 characters.
        return std::string(text, std::to_chars(text, text + sizeof text, v->getValue()).ptr);
    }
    if (auto* v = dynamic_cast<StringProtocolValue*>(value)) {
        return "\"" + v->getValue().toStdString() + "\"";
    }
    if (auto* v = dynamic_cast<Int32ArrayProtocolValue*>(value)) {
        std::string out = "[";
        for (int element : v->getValue()) {
            // Only the opening bracket is there before the first element, so size 1 means no blank
            // yet: 1 and 2 give "[1 2]", and an empty array gives "[]".
            out += (out.size() > 1 ? " " : "") + std::to_string(element);
        }
        return out + "]";
    }
    if (auto* v = dynamic_cast<DoubleArrayProtocolValue*>(value)) {
        std::string out = "[";
        for (double element : v->getValue()) {
            // Array elements lose their fraction, unlike a single double above: 44100.0 reads
            // "44100", and 0.5 would read "0".
            out += (out.size() > 1 ? " " : "") + std::to_string(static_cast<int64_t>(element));
        }
        return out + "]";
    }
    // The word in front keeps an enum id apart from a plain integer of the same value; pointers
    // get "object" for the same reason.
    if (auto* v = dynamic_cast<EnumValueProtocolValue*>(value)) {
        return "enum " + std::to_string(v->getEnumValueId());
    }
    if (auto* v = dynamic_cast<PointerProtocolValue*>(value)) {
        return "object " + std::to_string(v->getPointerId());
    }
    return "other";
}

// Turns one request into one line. A kind not handled here still yields the line "other", so an
// unexpected request shows up in a comparison instead of vanishing.
inline std::string describeRequest(modrix::core::ModelObject* request)
{
    using namespace modrix::protocol;
    if (auto* call = dynamic_cast<InvokeOperationRequest*>(request)) {
        // Target id and operation id come first, then each argument after a blank; a call without
        // arguments ends at the operation id, as in "call 1 9673".
        std::string out = "call " + std::to_string(call->getTargetObjectId()) + " " + std::to_string(call->getOperationId());
        for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
            out += " " + describeValue(call->getArgumentsAt(i));
        }
        return out;
    }
    if (auto* set = dynamic_cast<Int32ValueChangeRequest*>(request)) {
        return "set " + std::to_string(set->getTargetObjectId()) + " " + std::to_string(set->getPropertyId()) + " " +
               std::to_string(set->getValue());
    }
    if (auto* set = dynamic_cast<BoolValueChangeRequest*>(request)) {
        return "set " + std::to_string(set->getTargetObjectId()) + " " + std::to_string(set->getPropertyId()) + " " +
               (set->getValue() ? "true" : "false");
    }
    if (auto* set = dynamic_cast<EnumValueChangeRequest*>(request)) {
        return "set " + std::to_string(set->getTargetObjectId()) + " " + std::to_string(set->getPropertyId()) + " enum " +
               std::to_string(set->getEnumValueId());
    }
    if (auto* set = dynamic_cast<DoubleValueChangeRequest*>(request)) {
        // The value is cut to a whole number, so two settings that differ only in the fraction
        // give the same line.
        return "set " + std::to_string(set->getTargetObjectId()) + " " + std::to_string(set->getPropertyId()) + " " +
               std::to_string(static_cast<int64_t>(set->getValue()));
    }
    if (auto* set = dynamic_cast<StringArrayValueChangeRequest*>(request)) {
        std::string out = "set " + std::to_string(set->getTargetObjectId()) + " " + std::to_string(set->getPropertyId()) + " [";
        for (const String& element : set->getValue()) {
            // The bracket can be the last character only before the first element, as each element
            // ends in a quote. The strings a and b give ["a" "b"].
            out += (out.back() == '[' ? "\"" : " \"") + element.toStdString() + "\"";
        }
        return out + "]";
    }
    if (auto* set = dynamic_cast<StringValueChangeRequest*>(request)) {
        return "set " + std::to_string(set->getTargetObjectId()) + " " + std::to_string(set->getPropertyId()) + " \"" +
               set->getValue().toStdString() + "\"";
    }
    return "other";
}

// A logged-in client together with the server's end of its connection. Construction completes the
// login, so a test can use the accessors at once; request lines are collected only when sent is
// called.
struct ConfigurationSession : mt::Session {
    explicit ConfigurationSession(bool selectDummy = true, int32_t activeId = 0)
        : Session(modrix::client::ResponseFlowControl::offered, modrix::testserver::AddressFamily::ipv4,
                  engineConfigurationModel())
    {
        // The temporary tree lives until acceptLogin returns, and the session keeps no pointer to
        // it afterwards.
        acceptLogin(modrix::testserver::LoginAnswer(), configurationTree(selectDummy, activeId).get());
    }
    // A session on a tree of the test's own (configurationTree extended).
    explicit ConfigurationSession(SmartPtr<modrix::core::ModelObject> tree)
        : Session(modrix::client::ResponseFlowControl::offered, modrix::testserver::AddressFamily::ipv4,
                  engineConfigurationModel())
    {
        acceptLogin(modrix::testserver::LoginAnswer(), tree.get());
    }

    // Returns the root held by the client's object manager, so changes made through it are the
    // engine's own and not edits of the tree given to acceptLogin. The cast relies on the root
    // being an engine configuration.
    tmo::engine_configuration::EngineConfiguration* config()
    {
        return static_cast<tmo::engine_configuration::EngineConfiguration*>(client->getObjectManager()->getRoot());
    }
    tmo::preferences::AudioPreferences* audio() { return config()->getPreferences()->getAudioPreferences(); }
    // Relies on the dummy API standing first among the configured host APIs; a tree supplied by a
    // test has to keep that order.
    tmo::preferences::DummyAudioHostApi* dummy()
    {
        return static_cast<tmo::preferences::DummyAudioHostApi*>(audio()->getConfiguredAudioHostApisAt(0));
    }
    // In the standard tree, index 0 is "testing" (object 6) and index 1 is "IO12x16" (object 10).
    tmo::preferences::AudioIoDevice* device(int index) { return dummy()->getConfiguredAudioDevicesAt(index); }
    // The configured host API at `index` (0 dummy, 1 ALSA, 2 Core Audio, 3 PulseAudio, 4 PipeWire).
    tmo::preferences::AudioHostApi* hostApi(int index) { return audio()->getConfiguredAudioHostApisAt(index); }

    // Runs `body` in one object-manager event.
    void run(std::function<void()> body) { mt::onManagerThread(*client, std::move(body)); }

    // Everything the engine sent up to now, one line per request: a ping sent
    // last marks the end. Merged value changes come last, after plain calls.
    std::vector<std::string> sent()
    {
        // Each call uses a new number, so a ping from an earlier call cannot be mistaken for this
        // one's end.
        const int32_t marker = ++markers;
        run([&] { config()->pingReceivedFromEngineObjectManagerThread(marker); });
        // Must match describeRequest letter for letter: object 1 is the configuration, 12409 the
        // operation the ping arrives as, then the number. The first call of a session waits for
        // "call 1 12409 1".
        const std::string end = "call 1 12409 " + std::to_string(marker);
        std::vector<std::string> lines;
        for (;;) {
            // Requests already unpacked are handled before the next message is read, which keeps
            // the lines in the order of arrival.
            while (!pending.empty()) {
                SmartPtr<modrix::core::ModelObject> request = pending.front();
                pending.pop_front();
                std::string line = describeRequest(request.get());
                if (line == end) {
                    // Merged value changes of the same batch follow its plain calls.
                    for (const SmartPtr<modrix::core::ModelObject>& rest : pending) {
                        // What is still queued came in the same message as the marker, so it
                        // belongs to this call's result although it stands behind the ping.
                        lines.push_back(describeRequest(rest.get()));
                    }
                    // These requests have been reported; left in the queue, they would turn up
                    // again in the next call.
                    pending.clear();
                    return lines;
                }
                lines.push_back(line);
            }
            SmartPtr<modrix::core::ModelObject> message = connection->receive();
            if (!message) {
                // ADD_FAILURE marks the test as failed but does not leave the function, so the
                // return below is what ends the loop; the lines read so far still go to the
                // caller.
                ADD_FAILURE() << "the connection ended before the marker";
                return lines;
            }
            if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message.get())) {
                // A composite is flattened in its own order, so batching does not show in the
                // text.
                for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                    pending.emplace_back(composite->getRequestsAt(i));
                }
            } else {
                pending.push_back(message);
            }
        }
    }

    // Requests received but not yet turned into lines; empty whenever sent returns.
    std::deque<SmartPtr<modrix::core::ModelObject>> pending;
    // The number of the last ping, raised before each use, so the first is 1.
    int32_t markers = 0;
};

} // namespace tmo::test
