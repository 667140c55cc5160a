// The ASIO host API and device on a fake machine (drivers in a fake
// registry, fake drivers that record their calls): the driver list, the
// metadata and control-panel queries with the driver's lifetime around them,
// the device opened through the engine configuration, its block timing,
// messages and output silence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "engine/core/EngineNode.h"
#include "engine/vector/AudioBuffer.h"
#include "support/FakeDevice.h"
#include "support/TestEngine.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "tmo/hardware/ASIOIoDevice.h"
#include "tmo/hardware/AsioAudioHostApi.h"
#include "FakeAsio.h"
#include "configuration/ConfigurationSession.h"

namespace tmo::preferences {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Lines = std::vector<std::string>;
using test::FakeAsioDriver;
using test::FakeAsioPlatform;
using test::FakeRegistration;
using tmo::test::ConfigurationSession;

// The registry holds class identifiers in braces and upper case, while devices are stored and
// listed under the same digits without braces and in lower case. Each class and id pair must
// therefore be changed together.
constexpr const char* classA = "{11111111-2222-3333-4455-66778899AABB}";
constexpr const char* idA = "11111111-2222-3333-4455-66778899aabb";
constexpr const char* classB = "{A1B2C3D4-0001-0002-0304-050607080910}";
constexpr const char* idB = "a1b2c3d4-0001-0002-0304-050607080910";

// The default registry matches the two devices of asioTree: Fake A belongs to device 21 and Fake B
// to device 22. The third text is the description, which the listing prefers to the first one, the
// registry name.
std::vector<FakeRegistration> twoDrivers()
{
    return {{"Fake A", classA, "Fake Driver A"}, {"Fake B", classB, "Fake Driver B"}};
}

// Writes the attribute through the object's class definition, found by its member name. The
// object's class must define "name" as a string attribute, since the result of the cast is used
// directly.
void setName(modrix::core::ModelObject* device, const char* name)
{
    dynamic_cast<modrix::core::StringAttributeDefinition*>(device->getClassDefinition()->getMember(String("name")))
        ->storeValue(device, String(name));
}

// The configuration tree with an ASIO host API (20) selected, its devices 21
// (driver A, 48000 Hz, 256 frames, selected) and 22 (driver B, the driver's
// rate and size).
SmartPtr<modrix::core::ModelObject> asioTree()
{
    SmartPtr<modrix::core::ModelObject> config = tmo::test::configurationTree(false);
    auto* p = TamsoPreferencesModule::instance;
    auto* audio =
        static_cast<engine_configuration::EngineConfiguration*>(config.get())->getPreferences()->getAudioPreferences();
    // The number given here is the object's identifier, and it comes back in the expected
    // messages: "call 20 ..." is addressed to this host API, "set 21 ..." to its first device.
    SmartPtr<modrix::core::ModelObject> made = tmo::test::makeObject(p->asioAudioHostApiClass.get(), 20);
    auto* api = static_cast<AsioAudioHostApi*>(made.get());
    api->setName(String("ASIO"));
    SmartPtr<modrix::core::ModelObject> a = tmo::test::dummyDevice(21, idA, 48000, 256);
    SmartPtr<modrix::core::ModelObject> b = tmo::test::dummyDevice(22, idB, 0, 0);
    setName(a.get(), "Fake Driver A");
    setName(b.get(), "Fake Driver B");
    // The insertion positions are the indices modelDevice takes, so modelDevice(0) is object 21 on
    // driver A and modelDevice(1) is object 22 on driver B.
    api->insertIntoConfiguredAudioDevices(static_cast<AudioIoDevice*>(a.get()), 0);
    api->insertIntoConfiguredAudioDevices(static_cast<AudioIoDevice*>(b.get()), 1);
    tmo::test::storeReadTarget(api, "selected_audio_device", a.get());
    // Appended behind the host APIs the tree already has. The fixed number in AsioSession::asio()
    // has to agree with the place this one ends up in.
    audio->insertIntoConfiguredAudioHostApis(api, audio->getConfiguredAudioHostApisCount());
    tmo::test::storeReadTarget(audio, "selected_audio_host_api", api);
    return config;
}

// A configuration session on asioTree with a fake ASIO platform beside it. Tests set up the fake
// drivers through driverA and driverB, act on the model inside run, and then compare the driver's
// recorded calls and the messages from sent.
struct AsioSession : ConfigurationSession {
    explicit AsioSession(std::vector<FakeRegistration> registered = twoDrivers())
        : ConfigurationSession(asioTree()), platform(std::move(registered))
    {
    }
    // Closes the device in the destructor body, while the platform member and the base session
    // still exist. Left to the base class, the close would come after the fake drivers it calls
    // had been destroyed.
    ~AsioSession()
    {
        run([&] { config()->closeAudioDevice(); });
    }
    AsioAudioHostApi* asio() { return static_cast<AsioAudioHostApi*>(hostApi(5)); }
    AudioIoDevice* modelDevice(int index) { return asio()->getConfiguredAudioDevicesAt(uint64_t(index)); }
    // The fake drivers are looked up by the registry's class identifier in braces, not by the id
    // stored in the model.
    FakeAsioDriver& driverA() { return platform.driver(classA); }
    FakeAsioDriver& driverB() { return platform.driver(classB); }

    // Standard output printed while `body` runs on the object-manager thread.
    std::string printed(const std::function<void()>& body)
    {
        ::testing::internal::CaptureStdout();
        // The capture ends right after run returns, so body must have finished by then. The other
        // helpers rely on the same when they read locals that their lambdas have filled.
        run(body);
        return ::testing::internal::GetCapturedStdout();
    }
    // Opens the selected device through the engine configuration; the
    // failure text, or empty.
    std::string open()
    {
        std::string error;
        run([&] {
            // Only an IOException turns into the returned text. Both calls are inside the try, so
            // a failure in either one is reported the same way.
            try {
                config()->start();
                config()->setActiveDocumentServiceId(-1);
            } catch (const base::core::IOException& e) {
                error = e.getMessage().toStdString();
            }
        });
        return error;
    }
    ASIOIoDevice* current()
    {
        ASIOIoDevice* device = nullptr;
        // The cast gives null both when no device is open and when the open one is not an ASIO
        // device, so callers assert on the result before using it.
        run([&] { device = dynamic_cast<ASIOIoDevice*>(config()->getCurrentDevice()); });
        return device;
    }

    FakeAsioPlatform platform;
};

// Builds the message expected for one listed driver, with name and id each appearing twice. For
// "Fake B" and idB it begins with call 20 5647 "Fake B" "a1b2c3d4-..." and repeats the pair after
// "enum 0".
std::string listed(const char* name, const char* id)
{
    const std::string n = std::string("\"") + name + "\"";
    const std::string i = std::string("\"") + id + "\"";
    return "call 20 5647 " + n + " " + i + " enum 0 " + n + " " + i + " \"\"";
}

// Compares whole lines, so a message with one more argument, or only part of one, does not count
// as found.
bool contains(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Lists the drivers for several registry contents. Whatever the registry holds, the entries stand
// between an opening 5646 and a closing 5659 message, and a missing driver key gives just those
// two.
TEST(AsioAudioHostApi, ListsTheRegisteredDriversWithAServerFile)
{
    const std::string longName(130, 'x');
    struct Row {
        const char* title;
        std::vector<FakeRegistration> registered;
        bool hasKey;
        Lines between;
    };
    // An entry without a server file or a class identifier is skipped, and one without a
    // description falls back to its registry name. A description of 130 characters is cut to 124
    // plus three dots, 127 in all.
    const Row rows[] = {
        {"no driver key", twoDrivers(), false, {}},
        {"the first without a server file",
         {{"Fake A", classA, "Fake Driver A", false}, {"Fake B", classB, "Fake Driver B"}},
         true,
         {listed("Fake Driver B", idB)}},
        {"no readable description, a server in the system directory",
         {{"Fake A", classA, "", true, true}},
         true,
         {listed("Fake A", idA)}},
        {"no class identifier", {{"Fake A", "", "Fake Driver A"}, {"Fake B", classB, "Fake Driver B"}}, true,
         {listed("Fake Driver B", idB)}},
        {"a long name", {{"Fake A", classA, longName}}, true,
         {listed((std::string(124, 'x') + "...").c_str(), idA)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        AsioSession session(row.registered);
        // Set before the first listing of this session, because the listing is what reads the
        // registry.
        session.platform.hasKey = row.hasKey;
        session.run([&] { session.asio()->listSelectableDevices(); });
        Lines expected{"call 20 5646"};
        expected.insert(expected.end(), row.between.begin(), row.between.end());
        expected.push_back("call 20 5659");
        EXPECT_EQ(session.sent(), expected);
        // Index -1 means that no driver is loaded: listing reads the registry entries without
        // creating a driver.
        session.run([&] { EXPECT_EQ(AsioDriverList::get().getCurrentIndex(), -1); });
        EXPECT_EQ(session.platform.creations, 0) << "listing loads no driver";
    }
}

TEST(AsioAudioHostApi, TheSystemsRegistryListsNoDriver)
{
    // Drops a driver list left by an earlier test, so that this one is built without the fake
    // platform. The discard at the end does the same for the tests that follow.
    AsioDriverList::discard();
    ConfigurationSession session(asioTree());
    session.run([&] {
        auto* api = static_cast<AsioAudioHostApi*>(session.hostApi(5));
        api->listSelectableDevices();
        EXPECT_EQ(api->createIoDevice(0), nullptr);
    });
    const Lines sent = session.sent();
    // The first two messages are the empty listing. The third comes from createIoDevice, which
    // returns null and reports device 21 as not available.
    EXPECT_EQ(sent, (Lines{"call 20 5646", "call 20 5659", "call 20 7428 object 21"}));
    AsioDriverList::discard();
}

// Follows one full metadata query from the model to the driver and back. The expected calls fix
// the order of the questions, and the expected messages show how each answer is published.
TEST(AsioAudioHostApi, MetadataPublishesTheDriversAnswersAndReleasesTheDriver)
{
    AsioSession session;
    FakeAsioDriver& driver = session.driverA();
    driver.acceptedRates = {44100, 48000};
    driver.outputs = 3;
    // Names are given for the inputs first and then for the outputs. The two bytes of the accented
    // letter each come out as a question mark, and input 1, whose query fails, is published with
    // an empty name.
    driver.channelNames = {"In \xC3\xA9", "In 2", "Out 1", "Out 2", "Out 3"};
    driver.channelInfoFailures[{1, 1}] = asio::invalidParameter;
    // 96000 is not among the accepted rates, so the driver refuses it and the model's rate is
    // published as 0. The query goes on after the refusal and still asks for all six candidate
    // rates.
    session.run([&] { session.modelDevice(0)->setSelectedSampleRate(96000); });
    const std::string out = session.printed([&] { session.asio()->updateDeviceMetadata(session.modelDevice(0)); });
    EXPECT_EQ(out, "ASIOGetChannelInfo returned error code: Invalid Parameter\n");
    // The refused rate goes to 0 before anything else is asked.
    EXPECT_EQ(driver.takeCalls(),
              (Lines{"init", "setSampleRate 96000", "getChannels", "getChannelInfo 0 1", "getChannelInfo 1 1",
                     "getChannelInfo 0 0", "getChannelInfo 1 0", "getChannelInfo 2 0", "getBufferSize", "canSampleRate 44100",
                     "canSampleRate 48000", "canSampleRate 88200", "canSampleRate 96000", "canSampleRate 176400",
                     "canSampleRate 192000", "getLatencies", "release"}));
    // The reduction buffer sends value changes in an order of its own.
    Lines sent = session.sent();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (Lines{"call 20 7430 object 21", "call 21 5653 256 64 2048 -1 true", "call 21 5664 [44100 48000]",
                           "set 21 11477 [\"In ??\" \"\"]", "set 21 11478 [\"Out 1\" \"Out 2\" \"Out 3\"]",
                           "set 21 3472 3", "set 21 5650 0", "set 21 5761 300", "set 21 5762 400"}));
}

// Breaks the query at a different step in each row, on driver B. Whatever the step, release must
// be the driver's last call and happen exactly once, and no current driver may remain.
TEST(AsioAudioHostApi, MetadataFailuresEndTheQueryAndStillReleaseTheDriver)
{
    struct Row {
        const char* title;
        std::function<void(FakeAsioDriver&)> setUp;
        std::string printed;
        Lines sent;
    };
    // The rows differ in what is reported. A failed start-up or channel query sends 7428, a failed
    // buffer size query only prints, and failed latencies do neither: the query still ends with
    // 7430, as a complete one does.
    const Row rows[] = {
        {"a driver that does not start up", [](FakeAsioDriver& d) { d.initResult = false; },
         "AsioInit returned error code: Not present\n", {"call 20 7428 object 22"}},
        {"channels not present", [](FakeAsioDriver& d) { d.channelsResult = asio::notPresent; },
         "ASIOGetChannels returned error code: Not present\n", {"call 20 7428 object 22"}},
        {"no buffer size", [](FakeAsioDriver& d) { d.bufferSizeResult = asio::hardwareMalfunction; },
         "ASIOGetBufferSize returned error code: Hardware Malfunction\n", {}},
        {"no latencies", [](FakeAsioDriver& d) { d.latenciesResult = asio::noMemory; }, "",
         {"call 22 5653 256 64 2048 -1 true", "call 22 5664 [44100 48000]", "call 20 7430 object 22"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        AsioSession session;
        row.setUp(session.driverB());
        const std::string out = session.printed([&] { session.asio()->updateDeviceMetadata(session.modelDevice(1)); });
        EXPECT_EQ(out, row.printed);
        const Lines calls = session.driverB().calls;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "release");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "release"), 1);
        Lines sent = session.sent();
        // Only the calls: value changes are checked with the full answer.
        sent.erase(std::remove_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("set", 0) == 0; }),
                   sent.end());
        EXPECT_EQ(sent, row.sent);
        session.run([&] { EXPECT_EQ(currentAsioDriver, nullptr); });
    }
}

// Both ok and futureSuccess count as success and lead to a new metadata query, recognised by its
// closing 7430 message. An error is printed and skips the query, but the driver is released in
// every case.
TEST(AsioAudioHostApi, ControlPanelSuccessRefreshesTheMetadata)
{
    struct Row {
        AsioError result;
        std::string printed;
        bool refreshed;
    };
    for (const Row& row : {Row{asio::ok, "", true}, Row{asio::futureSuccess, "", true},
                           Row{asio::invalidMode, "ASIOControlPanel returned error code: Invalid Mode\n", false}}) {
        SCOPED_TRACE(row.result);
        AsioSession session;
        session.driverB().controlPanelResult = row.result;
        const std::string out =
            session.printed([&] { session.asio()->showDriverConfigurationPanel(session.modelDevice(1)); });
        EXPECT_EQ(out, row.printed);
        EXPECT_EQ(contains(session.sent(), "call 20 7430 object 22"), row.refreshed);
        session.run([&] { EXPECT_EQ(currentAsioDriver, nullptr); });
        EXPECT_EQ(session.driverB().calls.back(), "release");
    }
}

// An engine root that writes a constant into the device's output channel 0,
// and into channel 1 only when asked to.
class OutputRoot : public engine::EngineNode {
public:
    explicit OutputRoot(engine::test::TestEngine& engine) : engine(engine), buffer(engine::AudioBuffer::create(1024, 2))
    {
    }
    // The node owns the buffer from create to here; the device only gets a pointer to it during
    // writeEngineOutput.
    ~OutputRoot() override { engine::AudioBuffer::destroy(buffer); }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &OutputRoot::process);
    }
    void process(const engine::Context* context)
    {
        // Maps buffer channels to device outputs. Passing a count of 1 hands over only the first
        // entry, which leaves output 1 unwritten in a block that the engine did produce.
        static const int32_t channels[2] = {0, 1};
        buffer->layout = 2;
        // The two channels are interleaved, so frame i takes samples 2i and 2i + 1. The opposite
        // signs let the test tell the outputs apart.
        for (uint32_t i = 0; i < context->chunkLength; ++i) {
            buffer->samples()[2 * i] = 0.5f;
            buffer->samples()[2 * i + 1] = -0.5f;
        }
        if (engine._audioIoDevice) {
            engine._audioIoDevice->writeEngineOutput(buffer, channels, writeBoth ? 2 : 1, context->chunkLength,
                                                     context->chunkOffset);
        }
    }
    bool writeBoth = true;

private:
    engine::test::TestEngine& engine;
    engine::AudioBuffer* buffer;
};

// Opens through the configuration, tries other queries while the device is open, and closes again.
// The calls are taken in stages, since takeCalls also empties the driver's record.
TEST(ASIOIoDevice, OpensThroughTheConfigurationInTheDriversOrder)
{
    AsioSession session;
    FakeAsioDriver& driver = session.driverA();
    driver.clockSources = {"Internal", "S/PDIF"};
    // Overrides the fake driver's latencies to reach the fallback of two blocks, 2 * 256 = 512
    // frames, which is also published to the model.
    driver.inputLatency = 0;
    driver.outputLatency = 0;
    std::string error;
    ::testing::internal::CaptureStdout();
    error = session.open();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(error, "");
    EXPECT_NE(out.find("ASIO: succeed to configure a short timeGetTime() period, might use Device's provided time.\n"),
              std::string::npos);
    EXPECT_NE(out.find("ASIO ClockSources:\n - Internal\n - S/PDIF\n"), std::string::npos) << out;
    Lines calls = driver.takeCalls();
    // Creation: start-up, channels, then the metadata of the open device
    // (which keeps the driver loaded).
    const auto opened = std::find(calls.begin(), calls.end(), "outputReady");
    ASSERT_NE(opened, calls.end());
    EXPECT_EQ(Lines(calls.begin(), calls.begin() + 3), (Lines{"init", "getChannels", "setSampleRate 48000"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "release"), 0);
    // createBuffers asks for 4 channels, two inputs and two outputs, with the 256 frames of device
    // 21. Channel info and latencies are read only once the buffers exist, and start comes last.
    EXPECT_EQ(Lines(opened, calls.end()),
              (Lines{"outputReady", "getClockSources", "setSampleRate 48000", "createBuffers 4 256",
                     "getChannelInfo 0 1", "getChannelInfo 1 1", "getChannelInfo 0 0", "getChannelInfo 1 0",
                     "getLatencies", "start"}));
    ASIOIoDevice* device = session.current();
    ASSERT_NE(device, nullptr);
    // Zero latencies from the driver become two blocks.
    EXPECT_EQ(device->getOutputLatency(), 512);
    EXPECT_EQ(device->getInputLatency(0, 0, 0), 512);
    EXPECT_TRUE(contains(session.sent(), "set 21 5762 512"));
    session.run([&] {
        EXPECT_EQ(openAsioDevice, device);
        // While the device is open, a query for another driver gets nothing.
        session.asio()->updateDeviceMetadata(session.modelDevice(1));
        session.asio()->showDriverConfigurationPanel(session.modelDevice(1));
    });
    // Neither query may send anything, not even a failure message, and the creation count below
    // shows that driver B was not loaded.
    EXPECT_EQ(session.sent(), Lines{});
    EXPECT_EQ(session.platform.creations, 1);

    session.run([&] { session.config()->closeAudioDevice(); });
    // Closing undoes the opening in reverse: the stream stops before its buffers are disposed of,
    // and the driver is released last.
    EXPECT_EQ(driver.takeCalls(), (Lines{"stop", "disposeBuffers", "release"}));
    session.run([&] {
        EXPECT_EQ(openAsioDevice, nullptr);
        EXPECT_EQ(currentAsioDriver, nullptr);
    });
}

// Each row makes a later step of the opening fail. The error text names the ASIO call and its
// result, and the steps already taken must be undone: no open device, no current driver and a
// single release.
TEST(ASIOIoDevice, AFailedOpenReleasesTheDriverAndTheOpenDevice)
{
    struct Row {
        const char* title;
        std::function<void(FakeAsioDriver&)> setUp;
        std::string error;
    };
    const Row rows[] = {
        {"refused rate", [](FakeAsioDriver& d) { d.acceptedRates = {44100}; },
         "ASIOSetSampleRate returned error code: No Clock"},
        {"no buffers", [](FakeAsioDriver& d) { d.createBuffersResult = asio::noMemory; },
         "ASIOCreateBuffers returned error code: No Memory"},
        {"no channel info", [](FakeAsioDriver& d) { d.channelInfoResult = asio::hardwareMalfunction; },
         "ASIOGetChannelInfo returned error code: Hardware Malfunction"},
        {"no latencies", [](FakeAsioDriver& d) { d.latenciesResult = asio::notPresent; },
         "ASIOGetLatencies returned error code: Not present"},
        {"no start", [](FakeAsioDriver& d) { d.startResult = asio::hardwareMalfunction; },
         "ASIOStart returned error code: Hardware Malfunction"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        AsioSession session;
        row.setUp(session.driverA());
        ::testing::internal::CaptureStdout();
        const std::string error = session.open();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, row.error);
        session.run([&] {
            EXPECT_EQ(openAsioDevice, nullptr);
            EXPECT_EQ(currentAsioDriver, nullptr);
        });
        const Lines& calls = session.driverA().calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "release"), 1);
    }
}

// A device opened on driver A directly (no configuration), on a fake clock.
struct OpenDevice {
    explicit OpenDevice(AsioSession& session, bool overrideTiming = false) : session(session)
    {
        session.run([&] {
            // The override goes into the model before the device is created from it.
            session.modelDevice(0)->setOverrideDriverTiming(overrideTiming);
            SmartPtr<AudioHostApiIoDevice> made = session.asio()->createIoDevice(0);
            device = SmartPtr<ASIOIoDevice>(dynamic_cast<ASIOIoDevice*>(made.get()));
            // The device takes ownership of the clock, so the raw pointer kept for the tests is
            // valid only as long as the device. The clock is exchanged before open, so that
            // opening and starting already run on the fake time.
            auto owned = std::make_unique<engine::test::FakeClock>();
            clock = owned.get();
            device->setClock(std::move(owned));
            device->open();
            device->start();
        });
    }
    ~OpenDevice()
    {
        session.run([&] {
            device->stop();
            device->close();
            // Drops the reference inside run, so that the device is given up on the same thread
            // that created it.
            device = nullptr;
        });
    }
    AsioSession& session;
    SmartPtr<ASIOIoDevice> device;
    engine::test::FakeClock* clock = nullptr;
};

// A driver whose position does not start at 0 has its first position taken as the start of the
// frame counter. The counter begins at 4096 and stands at 4352 after one block of 256 frames.
TEST(ASIOIoDevice, AMisbehavingStartPositionBecomesTheFrameCounter)
{
    AsioSession session;
    FakeAsioDriver& driver = session.driverA();
    ::testing::internal::CaptureStdout();
    {
        OpenDevice open(session);
        const int64_t offset = open.device->getClockOffset();
        driver.samplePosition = 4096;
        driver.systemTimeNanos = 7000000000;
        driver.bufferSwitch(0);
        // D = frame counter + output latency - position = the output latency.
        EXPECT_EQ(open.device->getLastBlockTime(), 7000000000 + offset + 400 * 1000000000LL / 48000);
        EXPECT_EQ(open.device->getFrameCounter(), 4096 + 256);
        driver.samplePosition = 4352;
        driver.bufferSwitch(1);
        EXPECT_EQ(open.device->getFrameCounter(), 4096 + 512);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = "ASIO Driver (Fake Driver A) is misbehaving: device samplePosition was not reset to 0 "
                             "after ASIOStart, taking 4096 as initial device samplePosition\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << "printed once";
}

TEST(ASIOIoDevice, BlockTimesSmoothTheWallClockWithoutDriverTime)
{
    AsioSession session;
    // Without the short timer period the device does not use the driver's system time. It must be
    // set before the device opens.
    session.platform.shortPeriodGranted = false;
    FakeAsioDriver& driver = session.driverA();
    ::testing::internal::CaptureStdout();
    {
        OpenDevice open(session);
        ASIOIoDevice& device = *open.device;
        const int64_t t0 = 2000000000;
        open.clock->precise = t0;
        // The system time 123 is flagged valid, yet the expected time is the wall clock's t0. As
        // the first block, it has no prediction to smooth against.
        driver.bufferSwitchTimeInfo(0, 0, asio::samplePositionValid | asio::systemTimeValid, 123);
        EXPECT_EQ(device.getSmoothedTimeNs(), t0);
        EXPECT_EQ(device.getLastBlockTime(), t0 + 400 * 1000000000LL / 48000);

        // 480 frames later, 10 ms later by the wall clock but 2 ms off the
        // prediction: weight h / (h + 1).
        open.clock->precise = t0 + 12000000;
        driver.bufferSwitchTimeInfo(1, 480, asio::samplePositionValid);
        const int64_t predicted = t0 + 10000000;
        // With 480 frames h is about 0.0314, so the weight is about 0.0305. Of the 2 ms deviation
        // roughly 61 microseconds are taken over, and the rest is treated as jitter.
        const double h = 480 * std::numbers::pi / 48000;
        const int64_t smoothed = predicted + int64_t(h * 2000000.0 / (h + 1));
        EXPECT_EQ(device.getSmoothedTimeNs(), smoothed);
        // D = (256 + 400 - 480) frames.
        EXPECT_EQ(device.getLastBlockTime(), smoothed + 176 * 1000000000LL / 48000);

        // A jump of more than 50 ms resets to the wall clock.
        open.clock->precise = smoothed + 80000000;
        // Another 480 frames predict 10 ms while the clock moved 80 ms. The deviation of 70 ms is
        // above the limit, so nothing is smoothed.
        driver.bufferSwitchTimeInfo(0, 960, asio::samplePositionValid);
        EXPECT_EQ(device.getSmoothedTimeNs(), smoothed + 80000000);

        // Without a valid position the frame counter stands in.
        driver.bufferSwitchTimeInfo(1, 99999, 0);
        // Position 99999 is ignored because its flag is missing. Four callbacks of 256 frames give
        // 1024, whatever positions they reported.
        EXPECT_EQ(device.getFrameCounter(), 4 * 256);
    }
    ::testing::internal::GetCapturedStdout();
}

// Position and system time are valid in each block here, so the zero block time comes from the
// override alone.
TEST(ASIOIoDevice, OverriddenDriverTimingHandsTheEngineNoTime)
{
    AsioSession session;
    FakeAsioDriver& driver = session.driverA();
    ::testing::internal::CaptureStdout();
    {
        OpenDevice open(session, true);
        for (int64_t block = 0; block < 3; ++block) {
            driver.bufferSwitchTimeInfo(int32_t(block & 1), block * 256,
                                        asio::samplePositionValid | asio::systemTimeValid, 5000000000 + block);
            EXPECT_EQ(open.device->getLastBlockTime(), 0);
        }
    }
    ::testing::internal::GetCapturedStdout();
}

// Checks the answer to each message the driver can send, an unknown selector 99 included. The
// reset request comes last because it changes the device's state for good.
TEST(ASIOIoDevice, MessagesAnswerAndAResetRequestDeclaresTheAudioThreadDead)
{
    AsioSession session;
    FakeAsioDriver& driver = session.driverA();
    ::testing::internal::CaptureStdout();
    {
        OpenDevice open(session);
        struct Row {
            int32_t selector;
            int32_t answer;
        };
        for (const Row& row : {Row{asio::selectorSupported, 1}, Row{asio::engineVersion, 2},
                               Row{asio::bufferSizeChange, 1}, Row{asio::resyncRequest, 0},
                               Row{asio::supportsTimeInfo, 1}, Row{asio::overload, 0}, Row{99, 0}}) {
            EXPECT_EQ(driver.message(row.selector), row.answer) << row.selector;
        }
        // None of the messages before, the buffer size change included, may have declared the
        // thread dead.
        EXPECT_FALSE(open.device->hasDied());
        testing::internal::CaptureStderr();
        EXPECT_EQ(driver.message(asio::resetRequest), 1);
        EXPECT_TRUE(open.device->hasDied());
        EXPECT_EQ(open.device->deathMessage.toStdString(), "ASIO reset request");
        // The death counts as recoverable: the device asks to be reopened and closes in the normal
        // way.
        EXPECT_TRUE(open.device->reopenAfterDeath);
        EXPECT_EQ(open.device->closeMode, engine::IoDevice::CloseMode::normal);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Audio thread died: ASIO reset request"),
                  std::string::npos);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const char* line : {"ASIO kAsioBufferSizeChange\n", "ASIO kAsioResyncRequest\n", "ASIO reset request\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
}

// The bytes of one output half as 32-bit little-endian samples.
std::vector<int32_t> half(FakeAsioDriver& driver, int32_t output, int32_t which)
{
    std::vector<int32_t> samples(size_t(driver.bufferFrames));
    // The two input buffers come first, so output n is buffer 2 + n. Four bytes are copied per
    // frame, so this fits only outputs with 32-bit samples; the test reads its 16-bit output
    // itself.
    std::memcpy(samples.data(), driver.buffer(2 + output, which), samples.size() * 4);
    return samples;
}

// Follows the two buffer halves of both outputs through written, partly written and unproduced
// blocks. A half is cleared only if the engine wrote into it earlier, so each half has its own
// history.
TEST(ASIOIoDevice, UnwrittenOutputsAreSilencedOnlyWhereTheyMayHoldSound)
{
    AsioSession session;
    FakeAsioDriver& driver = session.driverA();
    // Output 1 uses 16-bit samples, so one of its halves is 256 * 2 = 512 bytes. Set before
    // opening, where the device asks for the channel info.
    driver.outputTypes[1] = AsioSampleType::int16LSB;
    ::testing::internal::CaptureStdout();
    {
        OpenDevice open(session);
        const std::vector<int32_t> silent(256, 0);
        // Open silenced both halves of every output.
        EXPECT_EQ(half(driver, 0, 0), silent);
        EXPECT_EQ(half(driver, 0, 1), silent);

        engine::test::TestEngine engine(48000, 256, open.device.get());
        engine.init();
        auto* root = new OutputRoot(engine);
        engine._root = root;
        root->setParent(nullptr);
        engine.setAudioIoDevice(open.device.get());

        driver.bufferSwitch(0);
        const std::vector<int32_t> half0 = half(driver, 0, 0);
        // 0.5 scaled to 32 bits is 0.5 * 2^31 = 1073741824, and -0.5 scaled to 16 bits is -0.5 *
        // 2^15 = -16384.
        EXPECT_EQ(half0.front(), 1073741824);
        std::vector<int16_t> second(256);
        std::memcpy(second.data(), driver.buffer(3, 0), 512);
        EXPECT_EQ(second.front(), -16384);

        // Channel 1 unwritten in a produced block: its dirty half is cleared,
        // a clean half is left as the driver holds it.
        root->writeBoth = false;
        // Half 1 of output 1 has been silent since the opening. The pattern put in behind the
        // device's back would vanish if the device cleared that half again.
        std::memset(driver.buffer(3, 1), 0x11, 512);
        // Half 0 is played a second time on purpose, as it still holds the sound written to output
        // 1 in the first block.
        driver.bufferSwitch(0);
        EXPECT_EQ(half(driver, 0, 0), half0);
        std::memcpy(second.data(), driver.buffer(3, 0), 512);
        EXPECT_EQ(second, std::vector<int16_t>(256, 0));
        driver.bufferSwitch(1);
        std::memcpy(second.data(), driver.buffer(3, 1), 512);
        EXPECT_EQ(second, std::vector<int16_t>(256, 0x1111));

        // A block the engine does not produce silences the whole half.
        engine.detachAudioIoDevice();
        driver.bufferSwitch(0);
        EXPECT_EQ(half(driver, 0, 0), silent);
        // Half 1 keeps the constant from its own last block, since only the half being switched is
        // silenced.
        EXPECT_EQ(half(driver, 0, 1).front(), 1073741824);
        // One call comes from the opening and one from each of the four buffer switches, the block
        // without an engine included.
        EXPECT_EQ(std::count(driver.calls.begin(), driver.calls.end(), "outputReady"), 5);
    }
    ::testing::internal::GetCapturedStdout();
}

} // namespace
} // namespace tmo::preferences
