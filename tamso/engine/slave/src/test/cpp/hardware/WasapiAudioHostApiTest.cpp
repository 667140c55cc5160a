// The WASAPI host API and output device on a stand-in endpoint service:
// loading (and its failure on this system), the endpoint listing, the
// metadata offers, notifications from the platform's threads, result texts,
// the three stream initialisations with their block sizes and durations,
// and the render loop on its own thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "engine/core/EngineNode.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "support/FakeDevice.h"
#include "support/TestEngine.h"
#include "FakeWasapi.h"
#include "tmo/hardware/WasapiAudioHostApi.h"
#include "tmo/hardware/WindowsAudioIoDevice.h"
#include "configuration/ConfigurationSession.h"

namespace tmo::preferences {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Lines = std::vector<std::string>;
using modrix::testserver::test::eventually;
using test::FakeEndpoint;
using test::FakeWasapiPlatform;
using tmo::test::ConfigurationSession;

// Writes the attribute through its definition, looked up by name in the object's class. The cast
// result is used unchecked, so the device's class must have a string attribute called "name".
void setName(modrix::core::ModelObject* device, const char* name)
{
    dynamic_cast<modrix::core::StringAttributeDefinition*>(device->getClassDefinition()->getMember(String("name")))
        ->storeValue(device, String(name));
}

// The configuration tree with a WASAPI host API (20) selected, output
// devices 21 ("out-1", selected) and 22 ("out-2"), input device 23 ("in-1").
SmartPtr<modrix::core::ModelObject> wasapiTree(bool selectOutput)
{
    SmartPtr<modrix::core::ModelObject> config = tmo::test::configurationTree(false);
    auto* p = TamsoPreferencesModule::instance;
    auto* audio =
        static_cast<engine_configuration::EngineConfiguration*>(config.get())->getPreferences()->getAudioPreferences();
    SmartPtr<modrix::core::ModelObject> made = tmo::test::makeObject(p->wasapiAudioHostApiClass.get(), 20);
    auto* api = static_cast<WasapiAudioHostApi*>(made.get());
    api->setName(String("WASAPI"));
    SmartPtr<modrix::core::ModelObject> out1 = tmo::test::dummyDevice(21, "out-1", 48000, 0);
    SmartPtr<modrix::core::ModelObject> out2 = tmo::test::dummyDevice(22, "out-2", 48000, 0);
    SmartPtr<modrix::core::ModelObject> in1 = tmo::test::dummyDevice(23, "in-1", 48000, 0);
    setName(out1.get(), "Speakers");
    api->insertIntoConfiguredAudioOutputDevices(static_cast<AudioIoDevice*>(out1.get()), 0);
    api->insertIntoConfiguredAudioOutputDevices(static_cast<AudioIoDevice*>(out2.get()), 1);
    api->insertIntoConfiguredAudioInputDevices(static_cast<AudioIoDevice*>(in1.get()), 0);
    // Without a selected output the devices are still configured, but a change of the exclusive
    // mode has no device to refresh. The exclusive mode test relies on this.
    if (selectOutput) {
        tmo::test::storeReadTarget(api, "selected_audio_output_device", out1.get());
    }
    // Inserting at the current count appends the host API behind those already in the tree.
    // WasapiSession::wasapi() reaches it as hostApi(5) with an unchecked cast, so a change to the
    // number of host APIs in configurationTree has to be matched there.
    audio->insertIntoConfiguredAudioHostApis(api, audio->getConfiguredAudioHostApisCount());
    tmo::test::storeReadTarget(audio, "selected_audio_host_api", api);
    return config;
}

// A configuration session whose WASAPI calls land on a fake platform. The base class builds the
// tree before the platform member exists, so the constructor must not load the host API; tests
// call load() or loadApi() themselves once the endpoints are set up.
struct WasapiSession : ConfigurationSession {
    explicit WasapiSession(bool selectOutput = true) : ConfigurationSession(wasapiTree(selectOutput)) {}
    ~WasapiSession()
    {
        // Runs while the platform member still exists, since members are destroyed after the
        // destructor body. The device closes before the host API it came from is unloaded. Some
        // tests have already unloaded by then, so unloadApi() has to accept a second call.
        run([&] {
            config()->closeAudioDevice();
            wasapi()->unloadApi();
        });
    }
    WasapiAudioHostApi* wasapi() { return static_cast<WasapiAudioHostApi*>(hostApi(5)); }
    AudioIoDevice* output(int index) { return wasapi()->getConfiguredAudioOutputDevicesAt(uint64_t(index)); }
    test::FakeEnumerator& machine() { return *platform.enumerator; }
    // Loads the host API and forgets what loading sent.
    void load()
    {
        // The endpoints a test wants to see in the refreshed metadata must be added before this.
        // Tests that check what loading itself sends call loadApi() directly, because the lines
        // are discarded here.
        run([&] { wasapi()->loadApi(); });
        sent();
    }
    // Standard error printed while `body` runs on the object-manager thread.
    std::string printedErr(const std::function<void()>& body)
    {
        ::testing::internal::CaptureStderr();
        // The text is read straight after this call, so it relies on run() returning once the body
        // has finished. Google Test permits one stderr capture at a time, so printedErr() must not
        // be used inside another capture.
        run(body);
        return ::testing::internal::GetCapturedStderr();
    }

    FakeWasapiPlatform platform;
};

// Builds the line expected for one listed endpoint; op is 5671 for capture and 5672 for render.
// added(5672, "Speakers", "out-1", 0) gives call 20 5672 "Speakers" "out-1" enum 0, followed by
// three texts that are the same for each endpoint here, the microphone included.
std::string added(int op, const char* name, const char* id, int state)
{
    return "call 20 " + std::to_string(op) + " \"" + name + "\" \"" + id + "\" enum " + std::to_string(state) +
           " \"Speakers Card\" \"PCI\\CARD\" \"Maker\"";
}

TEST(WasapiAudioHostApi, OnThisSystemLoadingFailsWithTheServiceText)
{
    // A plain ConfigurationSession installs no FakeWasapiPlatform, so loading meets whatever the
    // system running the test provides.
    ConfigurationSession session(wasapiTree(true));
    std::string error;
    ::testing::internal::CaptureStderr();
    session.run([&] {
        // The exception is caught inside the body, on the thread that runs it, and its text is
        // carried out through the captured string.
        try {
            session.config()->start();
            session.config()->setActiveDocumentServiceId(-1);
        } catch (const base::core::IOException& e) {
            error = e.getMessage().toStdString();
        }
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "Service not running");
    // The expected message has no separator between the called function and the result text, hence
    // "CoCreateInstanceService". The search stops before the line number, so edits to the host
    // API's source do not break it.
    EXPECT_NE(err.find("WASAPI error calling CoCreateInstanceService not running at "
                       "tamso/engine/slave/src/main/model-cpp/WasapiAudioHostApi line "),
              std::string::npos)
        << err;
    const Lines sent = session.sent();
    // Starting the configuration may send other lines too, so the error text is searched for among
    // them instead of comparing the whole list.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "set 20 5801 \"Service not running\""), sent.end())
        << ::testing::PrintToString(sent);
    session.run([&] { EXPECT_FALSE(session.hostApi(5)->isLoaded()); });
}

TEST(WasapiAudioHostApi, ResultTextsAreFixedOrCodeAndFacility)
{
    struct Row {
        uint32_t result;
        const char* text;
    };
    // Results without a fixed text are split into the low 16 bits and the facility above them,
    // without the severity bit: 0x8889000D gives code 0xd and facility 0x889. 0x88890027 and
    // 0x88890028 are neighbours, yet the first has a fixed text and the second falls back to the
    // numbers.
    for (const Row& row : {Row{0x80004005, "Error code: 0x4005, facility: 0x0"},
                           Row{0x88890010, "Service not running"}, Row{0x80070490, "Device not found."},
                           Row{0x88890025, "Non-offlowad mode only"}, Row{0x88890027, "Raw Mode Unsupported"},
                           Row{0x8889000D, "Error code: 0xd, facility: 0x889"},
                           Row{0x88890028, "Error code: 0x28, facility: 0x889"}}) {
        EXPECT_EQ(hresultToString(HRESULT(row.result)).toStdString(), row.text);
    }
}

TEST(WasapiAudioHostApi, ListsCaptureThenRenderEndpointsThenTheDefaults)
{
    {
        WasapiSession session;
        session.load();
        const std::string err = session.printedErr([&] { session.wasapi()->listSelectableDevices(); });
        // With no endpoints the opening and closing calls, 5670 and 5673, are still sent, and both
        // defaults go out as empty strings. The failed default lookup is reported on stderr and
        // does not end the listing.
        EXPECT_EQ(session.sent(), (Lines{"call 20 5670", "call 20 5890 \"\"", "call 20 5891 \"\"", "call 20 5673"}));
        EXPECT_NE(err.find("WASAPI error calling GetDefaultAudioEndpointDevice not found."), std::string::npos) << err;
    }
    WasapiSession session;
    test::FakeEnumerator& machine = session.machine();
    // The render endpoint is added first on purpose: the listing must still put the capture
    // endpoint ahead of it. Of the five, the unplugged microphone is listed with state 3, while
    // the unnamed, the odd and the disabled outputs are left out.
    machine.add("out-1", "Speakers", WasapiDataFlow::render);
    machine.add("in-1", "Microphone", WasapiDataFlow::capture, wasapi::stateUnplugged);
    machine.add("out-2", "", WasapiDataFlow::render);
    machine.add("out-3", "Odd", WasapiDataFlow::render).vendorNotString = true;
    machine.add("out-4", "Disabled", WasapiDataFlow::render, wasapi::stateDisabled);
    machine.defaultRender = "out-1";
    machine.defaultCapture = "in-1";
    session.load();
    const std::string err = session.printedErr([&] { session.wasapi()->listSelectableDevices(); });
    EXPECT_EQ(session.sent(), (Lines{"call 20 5670", added(5671, "Microphone", "in-1", 3),
                                     added(5672, "Speakers", "out-1", 0), "call 20 5890 \"out-1\"",
                                     "call 20 5891 \"in-1\"", "call 20 5673"}));
    // An exact match, so it also proves that the endpoint with the empty name and the disabled one
    // are skipped without a message; just the vendor value of the wrong type is reported.
    EXPECT_EQ(err, "Error retrieving device metadata for WASAPI device: PropertyStore value for key is not of type "
                   "VT_LPWSTR\n");
}

TEST(WasapiAudioHostApi, MetadataOffersTheBlockSizesOfTheMode)
{
    struct Row {
        const char* title;
        bool exclusive;
        bool client3;
        uint32_t rate;
        Lines calls;
    };
    // In the classic rows the default size leads the list, and the exclusive mode adds the fixed
    // sizes after it. The low-latency client changes the call in shared mode alone; its 96, 480
    // and 48 are the smallest period, largest period and step that the stream rounding test works
    // with.
    const Row rows[] = {
        {"exclusive", true, false, 48000, {"call 21 5663 479 [479 192 256 384 512 768 1024]"}},
        {"exclusive with the low-latency client", true, true, 48000,
         {"call 21 5663 479 [479 192 256 384 512 768 1024]"}},
        {"shared", false, false, 48000, {"call 21 5663 479 [479]"}},
        {"shared at 44100", false, false, 44100, {"call 21 5663 441 [441]"}},
        {"shared with the low-latency client", false, true, 48000, {"call 21 5653 480 96 480 48 false"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        WasapiSession session;
        FakeEndpoint& endpoint = session.machine().add("out-1", "Speakers", WasapiDataFlow::render);
        endpoint.hasClient3 = row.client3;
        endpoint.mix = test::floatStereo(row.rate);
        // Six channels in the mix format must come back as the "set 21 3472 6" line expected for
        // each row, whatever the mode.
        endpoint.mix.nChannels = 6;
        endpoint.rawSupported = false;
        // The qualified call bypasses the host API's own setExclusiveMode, which would refresh the
        // metadata by itself. This way the lines checked below come from loading.
        session.run([&] { session.wasapi()->WasapiAudioHostApiBase::setExclusiveMode(row.exclusive); });
        session.sent();
        // Loading refreshes the selected output's metadata.
        session.run([&] { session.wasapi()->loadApi(); });
        Lines expected = row.calls;
        expected.push_back("set 21 3472 6");
        // The flag on the host API is expected whenever the endpoint has the low-latency client,
        // including the exclusive row whose block size call does not use it.
        if (row.client3) {
            expected.push_back("set 20 5928 true");
        }
        Lines sent = session.sent();
        // Both lists are sorted because this test checks which lines are sent, not their order.
        // Sorting still catches a missing, extra or repeated line.
        std::sort(sent.begin(), sent.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected);
        // Raw mode asked first, then without it.
        EXPECT_TRUE(endpoint.called("SetClientProperties 1"));
        EXPECT_TRUE(endpoint.called("SetClientProperties 0"));
    }
}

TEST(WasapiAudioHostApi, TheExclusiveModeSwitchRefreshesTheSelectedOutputEvenUnchanged)
{
    {
        WasapiSession session;
        // The channel count goes out during load() and is discarded there. The switches below must
        // send the block size call alone, because the count has not changed since.
        session.machine().add("out-1", "Speakers", WasapiDataFlow::render).mix.nChannels = 4;
        session.load();
        session.run([&] { session.wasapi()->setExclusiveMode(false); });
        EXPECT_EQ(session.sent(), (Lines{"call 21 5663 479 [479]"}));
        session.run([&] { session.wasapi()->setExclusiveMode(true); });
        EXPECT_EQ(session.sent(), (Lines{"call 21 5663 479 [479 192 256 384 512 768 1024]"}));
    }
    // With no selected output the switch still stores the new mode, but sends nothing at all, not
    // even a line for the mode itself.
    WasapiSession session(false);
    session.machine().add("out-1", "Speakers", WasapiDataFlow::render);
    session.load();
    session.run([&] {
        session.wasapi()->setExclusiveMode(true);
        EXPECT_TRUE(session.wasapi()->getExclusiveMode());
    });
    EXPECT_EQ(session.sent(), Lines{});
}

TEST(WasapiAudioHostApi, NotificationsFromThePlatformBecomeOperations)
{
    WasapiSession session;
    // The notification client is registered by loading, so notify() has a client to call from here
    // on.
    session.load();
    test::FakeEnumerator& machine = session.machine();
    const String id("out-9");
    machine.notify([&](WasapiNotificationClient& c) { c.onDeviceAdded(id); });
    machine.notify([&](WasapiNotificationClient& c) { c.onDeviceStateChanged(id, wasapi::stateDisabled); });
    // State 16 produces no line. The enum 2 in the expected list comes from the removal that
    // follows, as the removal of "out-1" in the last test also shows.
    machine.notify([&](WasapiNotificationClient& c) { c.onDeviceStateChanged(id, 16); });
    machine.notify([&](WasapiNotificationClient& c) { c.onDeviceRemoved(id); });
    machine.notify([&](WasapiNotificationClient& c) {
        // Of these six calls two give a line: the multimedia role with an id, once for capture
        // (5891) and once for render (5890). The console and communications roles, the missing id
        // and the property change are dropped.
        c.onDefaultDeviceChanged(WasapiDataFlow::render, WasapiRole::console, &id);
        c.onDefaultDeviceChanged(WasapiDataFlow::render, WasapiRole::communications, &id);
        c.onDefaultDeviceChanged(WasapiDataFlow::render, WasapiRole::multimedia, nullptr);
        c.onDefaultDeviceChanged(WasapiDataFlow::capture, WasapiRole::multimedia, &id);
        c.onDefaultDeviceChanged(WasapiDataFlow::render, WasapiRole::multimedia, &id);
        c.onPropertyValueChanged(id, keyDeviceFriendlyName);
    });
    // The posted actions ran before the marker that ends sent().
    EXPECT_EQ(session.sent(), (Lines{"call 20 5889 \"out-9\"", "call 20 5676 \"out-9\" enum 1",
                                     "call 20 5676 \"out-9\" enum 2", "call 20 5891 \"out-9\"",
                                     "call 20 5890 \"out-9\""}));
    // Unloading unregisters the client and drops its last reference.
    session.run([&] { session.wasapi()->unloadApi(); });
    EXPECT_EQ(machine.client, nullptr);
}

TEST(WasapiAudioHostApi, LoadingAgainEndsTheEarlierRegistrationAndUnloadingEndsAll)
{
    WasapiSession session;
    test::FakeEnumerator& machine = session.machine();
    // A caller loads, then opening the device through the configuration
    // loads the selected system again.
    session.load();
    session.load();
    // registrations counts each registration ever made, while held contains those still in force.
    // Two loads therefore give 2 and 1, and the platform's initialisation count must stay at 1 for
    // a single unload to balance it.
    EXPECT_EQ(machine.registrations, 2);
    EXPECT_EQ(machine.held.size(), 1u);
    EXPECT_EQ(session.platform.initialized, 1);
    session.run([&] { session.wasapi()->unloadApi(); });
    EXPECT_TRUE(machine.held.empty());
    EXPECT_EQ(session.platform.initialized, 0);
    // A load the service refuses leaves the thread as it found it.
    session.platform.createResult = wasapi::serviceNotRunning;
    // The throw is checked inside the body, on the thread that runs it. printedErr() is used here
    // to keep the expected error text out of the test output; its result is not needed.
    session.printedErr([&] { EXPECT_THROW(session.wasapi()->loadApi(), base::core::IOException); });
    EXPECT_EQ(session.platform.initialized, 0);
    EXPECT_TRUE(machine.held.empty());
}

// An engine root that writes 0.5 and -0.5 into the device's two channels.
class OutputRoot : public engine::EngineNode {
public:
    // process() writes two interleaved samples for each frame of a chunk into this buffer, so the
    // 1024 requested here must not be less than the longest chunk. The engine that uses this node
    // runs blocks of 512.
    explicit OutputRoot(engine::test::TestEngine& engine) : engine(engine), buffer(engine::AudioBuffer::create(1024, 2))
    {
    }
    ~OutputRoot() override { engine::AudioBuffer::destroy(buffer); }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &OutputRoot::process);
    }
    void process(const engine::Context* context)
    {
        static const int32_t channels[2] = {0, 1};
        buffer->layout = 2;
        for (uint32_t i = 0; i < context->chunkLength; ++i) {
            buffer->samples()[2 * i] = 0.5f;
            buffer->samples()[2 * i + 1] = -0.5f;
        }
        // Without an attached device the samples go nowhere, and the render thread has to send a
        // silent block instead. The chunk offset tells the device where in its block this chunk
        // belongs.
        if (engine._audioIoDevice) {
            engine._audioIoDevice->writeEngineOutput(buffer, channels, 2, context->chunkLength, context->chunkOffset);
        }
    }

private:
    engine::test::TestEngine& engine;
    engine::AudioBuffer* buffer;
};

// Opens one device for a test and closes it at scope end. It keeps a reference to the session, so
// it must be declared after it: destruction then closes the device before the session unloads the
// host API.
struct DeviceRun {
    explicit DeviceRun(WasapiSession& session) : session(session) {}
    ~DeviceRun() { close(); }
    // Creates and opens the selected output's device; the failure text or "".
    std::string open()
    {
        std::string error;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        session.run([&] {
            SmartPtr<AudioHostApiIoDevice> made = session.wasapi()->createIoDevice(0);
            device = SmartPtr<WindowsAudioIoDevice>(dynamic_cast<WindowsAudioIoDevice*>(made.get()));
            // The fake clock has to be in place before open(). The device owns it, and the raw
            // pointer kept here is usable just as long as the device lives.
            auto owned = std::make_unique<engine::test::FakeClock>();
            clock = owned.get();
            device->setClock(std::move(owned));
            try {
                device->open();
            } catch (const base::core::IOException& e) {
                error = e.getMessage().toStdString();
            }
        });
        ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return error;
    }
    void close()
    {
        // A second close does nothing, so a test may close early and leave the destructor to run
        // again. A device whose open() failed is still held and goes through stop() and close() as
        // well. The reference is dropped inside run(), on the same thread that created the device.
        if (device) {
            session.run([&] {
                device->stop();
                device->close();
                device = nullptr;
            });
        }
    }
    WasapiSession& session;
    SmartPtr<WindowsAudioIoDevice> device;
    engine::test::FakeClock* clock = nullptr;
    std::string err;
};

TEST(WindowsAudioIoDevice, TheLowLatencyStreamRoundsTheRequestedPeriod)
{
    struct Row {
        int32_t requested;
        uint32_t period;
    };
    // The period is a multiple of 48 between 96 and 480. A request of 100 is rounded up to 144, 64
    // becomes 96, 2000 is cut to 480, 144 fits as it is, and 0 takes the default of 480.
    for (const Row& row : {Row{100, 144}, Row{0, 480}, Row{2000, 480}, Row{64, 96}, Row{144, 144}}) {
        SCOPED_TRACE(row.requested);
        WasapiSession session;
        FakeEndpoint& endpoint = session.machine().add("out-1", "Speakers", WasapiDataFlow::render);
        endpoint.hasClient3 = true;
        session.load();
        session.run([&] { session.output(0)->setSelectedBlockSize(row.requested); });
        DeviceRun run(session);
        ASSERT_EQ(run.open(), "");
        EXPECT_TRUE(endpoint.called("InitializeSharedAudioStream 262144 " + std::to_string(row.period)));
        EXPECT_EQ(run.device->getBlockSize(), int32_t(row.period));
        // No stream latency: the current engine period.
        EXPECT_EQ(run.device->getOutputLatency(), 480);
    }
}

TEST(WindowsAudioIoDevice, TheClassicStreamsDeriveBlockSizeAndDuration)
{
    struct Row {
        const char* title;
        bool exclusive;
        int32_t requested;
        uint32_t bufferFrames;
        std::string initialize;
        int32_t blockSize;
        std::string error;
    };
    // Shared streams pass zero durations and split the buffer they are given by its smallest
    // divisor: 1056 / 2 = 528, 1323 / 3 = 441, 1025 / 5 = 205, 1127 / 7 = 161. Exclusive streams
    // use the whole buffer as one block and pass its length in 100 ns units, rounded to nearest:
    // 272 frames at 48000 Hz are 56667, and 256 are 53333.
    const Row rows[] = {
        {"shared, even", false, 0, 1056, "Initialize shared 262144 0 0", 528, ""},
        {"shared, a third", false, 0, 1323, "Initialize shared 262144 0 0", 441, ""},
        {"shared, a fifth", false, 0, 1025, "Initialize shared 262144 0 0", 205, ""},
        {"shared, a seventh", false, 0, 1127, "Initialize shared 262144 0 0", 161, ""},
        {"shared, prime", false, 0, 1031, "Initialize shared 262144 0 0", 1031,
         "Unsupported block size: 1031 is not in the range 32 to 2048"},
        {"exclusive, device period", true, 0, 272, "Initialize exclusive 262144 56667 56667", 272, ""},
        {"exclusive, requested", true, 256, 256, "Initialize exclusive 262144 53333 53333", 256, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        WasapiSession session;
        FakeEndpoint& endpoint = session.machine().add("out-1", "Speakers", WasapiDataFlow::render);
        endpoint.bufferFrames = row.bufferFrames;
        session.run([&] {
            session.wasapi()->WasapiAudioHostApiBase::setExclusiveMode(row.exclusive);
            session.output(0)->setSelectedBlockSize(row.requested);
        });
        session.load();
        DeviceRun run(session);
        EXPECT_EQ(run.open(), row.error);
        EXPECT_TRUE(endpoint.called(row.initialize));
        EXPECT_TRUE(endpoint.called("SetDisplayName Quonta Studio"));
        EXPECT_EQ(run.device->getBlockSize(), row.blockSize);
    }
}

TEST(WindowsAudioIoDevice, AnUnalignedBufferIsInitialisedAgainAtTheAlignedSize)
{
    WasapiSession session;
    FakeEndpoint& endpoint = session.machine().add("out-1", "Speakers", WasapiDataFlow::render);
    // The failure is keyed by the exact text of the call, so it hits the first attempt at 256
    // frames and not the retry with another duration.
    endpoint.failures["Initialize exclusive 262144 53333 53333"] = {wasapi::bufferSizeNotAligned};
    // The size the endpoint reports after refusing, from which the second duration is derived: 264
    // * 10000000 / 48000 = 55000.
    endpoint.bufferFrames = 264;
    session.run([&] {
        session.wasapi()->WasapiAudioHostApiBase::setExclusiveMode(true);
        session.output(0)->setSelectedBlockSize(256);
    });
    session.load();
    DeviceRun run(session);
    EXPECT_EQ(run.open(), "");
    // 264 frames at 48000 Hz: 55000 units.
    EXPECT_TRUE(endpoint.called("Initialize exclusive 262144 55000 55000"));
    // One probe for the metadata at load, then the open's two clients.
    EXPECT_EQ(std::count(endpoint.calls.begin(), endpoint.calls.end(), "Activate"), 3);
}

TEST(WindowsAudioIoDevice, FormatsFallBackAsTheModeAllows)
{
    struct Row {
        const char* title;
        bool exclusive;
        double rate;
        WaveFormatExtensible mix;
        std::vector<WaveFormatExtensible> exclusiveFormats;
        double openedRate;
        uint16_t channels;
        std::string error;
    };
    WaveFormatExtensible surround = test::floatStereo(96000);
    surround.nChannels = 6;
    // The frame size must be kept in step with the channel count by hand: 6 channels of 4 bytes
    // are 24. The 16-bit format below has 2 channels of 2 bytes, so 4.
    surround.nBlockAlign = 24;
    WaveFormatExtensible pcm16;
    pcm16.wFormatTag = formatPcm;
    pcm16.nChannels = 2;
    pcm16.nSamplesPerSec = 48000;
    pcm16.wBitsPerSample = 16;
    pcm16.nBlockAlign = 4;
    // Shared mode ignores the requested 44100 and opens at the mix format's 96000 with six
    // channels. Exclusive mode ignores the mix format: with rate 0 it moves on from 44100 to the
    // accepted 48000, but an explicit 44100 is not replaced by another rate, so the open fails.
    const Row rows[] = {
        {"shared: the mix format", false, 44100, surround, {}, 96000, 6, ""},
        {"exclusive: rate 0 tries 44100, then 48000", true, 0, surround, {pcm16}, 48000, 2, ""},
        {"exclusive: nothing at the rate", true, 44100, surround, {pcm16}, 0, 0,
         "Couldn't find compatible format with AudioClient."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        WasapiSession session;
        FakeEndpoint& endpoint = session.machine().add("out-1", "Speakers", WasapiDataFlow::render);
        endpoint.mix = row.mix;
        endpoint.exclusiveFormats = row.exclusiveFormats;
        // Gives a usable block in either mode, 256 frames shared and 512 exclusive, so the result
        // of each row depends on the format alone.
        endpoint.bufferFrames = 512;
        session.run([&] {
            session.wasapi()->WasapiAudioHostApiBase::setExclusiveMode(row.exclusive);
            session.output(0)->setSelectedSampleRate(row.rate);
        });
        session.load();
        DeviceRun run(session);
        EXPECT_EQ(run.open(), row.error);
        if (row.error.empty()) {
            EXPECT_EQ(run.device->getSampleRate(), row.openedRate);
            EXPECT_EQ(run.device->getOutputChannelCount(), row.channels);
        }
    }
}

TEST(WindowsAudioIoDevice, FormatTextsListTheExtensionOnlyForTheExtensibleTag)
{
    base::core::StringBuilder text;
    WindowsAudioIoDevice::appendWaveFormat(text, test::floatStereo(48000));
    // The average rate follows from the format: 48000 frames of 8 bytes are 384000. This text ends
    // without a line break after SubFormat, whereas the plain one below ends with a break after
    // cbSize.
    EXPECT_EQ(text.toString().toStdString(),
              "wFormatTag: 0xfffe\nnChannels: 2\nnSamplesPerSec: 48000\nnAvgBytesPerSec: 384000\nnBlockAlign: 8\n"
              "wBitsPerSample: 32\ncbSize: 22\ndwChannelMask: 0x00000003\nwSamplesPerBlock: 32\n"
              "wValidBitsPerSample: 32\nSubFormat: 00000003-0000-0010-8000-00aa00389b71");
    base::core::StringBuilder plain;
    WaveFormatExtensible pcm;
    pcm.wFormatTag = formatPcm;
    WindowsAudioIoDevice::appendWaveFormat(plain, pcm);
    EXPECT_EQ(plain.toString().toStdString(), "wFormatTag: 0x0001\nnChannels: 0\nnSamplesPerSec: 0\n"
                                              "nAvgBytesPerSec: 0\nnBlockAlign: 0\nwBitsPerSample: 0\ncbSize: 0\n");
}

TEST(WindowsAudioIoDevice, RendersWholeBlocksOnItsThreadAfterASilentPreRoll)
{
    WasapiSession session;
    FakeEndpoint& endpoint = session.machine().add("out-1", "Speakers", WasapiDataFlow::render);
    endpoint.bufferFrames = 1024; // classic shared: blocks of 512
    session.load();
    DeviceRun run(session);
    ASSERT_EQ(run.open(), "");
    WindowsAudioIoDevice& device = *run.device;
    ASSERT_EQ(device.getBlockSize(), 512);
    engine::test::TestEngine engine(48000, 512, &device);
    engine.init();
    auto* root = new OutputRoot(engine);
    engine._root = root;
    root->setParent(nullptr);
    session.run([&] { device.start(); });
    // The stream starts on the render thread, so the test has to wait for it. The release count
    // can be checked directly afterwards because the pre-roll is released before Start is called.
    ASSERT_TRUE(eventually([&] { return endpoint.called("Start"); }));
    // The pre-roll: one silent block, counted as written.
    ASSERT_EQ(endpoint.releasedCount(), 1u);
    EXPECT_EQ(endpoint.releasedAt(0).frames, 512u);
    EXPECT_EQ(endpoint.releasedAt(0).flags, wasapi::bufferFlagsSilent);

    // A wake-up with room for one block (the pre-roll still queued): a block
    // the engine did not produce (no engine attached yet) goes out silent.
    endpoint.tick(0);
    ASSERT_TRUE(eventually([&] { return endpoint.releasedCount() == 2; }));
    EXPECT_EQ(endpoint.releasedAt(1).flags, wasapi::bufferFlagsSilent);
    // Comparing the whole vector checks the length as well as the silence: 512 frames of two
    // 4-byte floats, 8 bytes each.
    EXPECT_EQ(std::vector<uint8_t>(endpoint.releasedAt(1).data), std::vector<uint8_t>(512 * 8, 0));

    // Attached, the engine writes the block; room for two blocks gives two.
    engine.setAudioIoDevice(&device);
    // The pre-roll and the silent block, 512 frames each, have filled the 1024-frame buffer.
    // Freeing all of it makes room for exactly two blocks, the third and fourth release.
    endpoint.tick(1024);
    ASSERT_TRUE(eventually([&] { return endpoint.releasedCount() == 4; }));
    for (size_t block : {2u, 3u}) {
        const FakeEndpoint::Release r = endpoint.releasedAt(block);
        EXPECT_EQ(r.flags, 0u);
        float frame[2];
        std::memcpy(frame, r.data.data(), 8);
        EXPECT_EQ(frame[0], 0.5f);
        EXPECT_EQ(frame[1], -0.5f);
    }
    // Silent blocks count too: the pre-roll, the unproduced block and the two from the engine make
    // 2048 frames.
    EXPECT_EQ(device.getFramesWritten(), 4 * 512);
    // The engine holds a plain pointer to the device, so it lets go before the device is closed
    // and released.
    engine.detachAudioIoDevice();

    // A normal stop reports nothing.
    ::testing::internal::CaptureStderr();
    run.close();
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Audio thread died"), std::string::npos);
}

TEST(WindowsAudioIoDevice, RemovingTheOpenEndpointEndsTheRenderThreadOnce)
{
    WasapiSession session;
    FakeEndpoint& endpoint = session.machine().add("out-1", "Speakers", WasapiDataFlow::render);
    // An endpoint that is not open. Its removal is announced first and must leave the render
    // thread of "out-1" running.
    session.machine().add("out-2", "Headphones", WasapiDataFlow::render);
    endpoint.bufferFrames = 1024;
    session.load();
    // Through the configuration, which is told of the death.
    std::string error;
    ::testing::internal::CaptureStdout();
    session.run([&] {
        try {
            session.config()->start();
            session.config()->setActiveDocumentServiceId(-1);
        } catch (const base::core::IOException& e) {
            error = e.getMessage().toStdString();
        }
    });
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(error, "");
    ASSERT_TRUE(eventually([&] { return endpoint.called("Start"); }));
    // Discards what starting sent, so that the search below sees lines caused by the
    // notifications.
    session.sent();

    ::testing::internal::CaptureStderr();
    session.machine().notify([&](WasapiNotificationClient& c) { c.onDeviceRemoved(String("out-2")); });
    session.machine().notify([&](WasapiNotificationClient& c) { c.onDeviceRemoved(String("out-1")); });
    ASSERT_TRUE(eventually([&] {
        // Each call to sent() takes the lines gathered so far, so a batch has to be searched when
        // it is fetched; a line from an earlier batch does not come back.
        const Lines sent = session.sent();
        return std::find(sent.begin(), sent.end(), "call 20 5676 \"out-1\" enum 2") != sent.end();
    }));
    ASSERT_TRUE(eventually([&] {
        bool dead = false;
        session.run([&] {
            auto* device = dynamic_cast<WindowsAudioIoDevice*>(session.config()->getCurrentDevice());
            // The configuration may already have dropped the dead device when this runs, so a
            // missing device counts as dead as well.
            dead = !device || device->hasDied();
        });
        return dead;
    }));
    // Closing comes before the captured text is read, so a second report made while closing would
    // be caught too.
    session.run([&] { session.config()->closeAudioDevice(); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string died = "Audio thread died: Device is no longer available";
    ASSERT_NE(err.find(died), std::string::npos) << err;
    // The first and last positions are equal when the message occurs exactly once. The assertion
    // before it is needed, because two failed searches would also compare equal.
    EXPECT_EQ(err.find(died), err.rfind(died));
}

} // namespace
} // namespace tmo::preferences
