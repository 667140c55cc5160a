// The engine configuration's audio device on a configuration connection to
// the stand-in server, with the dummy host API: opening and closing by the
// active project id, open failures, the reload and switch states, a dying
// audio thread, and loading the audio system when the selection changes.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "ConfigurationSession.h"

namespace tmo::engine_configuration {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Lines = std::vector<std::string>;
using modrix::testserver::test::eventually;
using tmo::test::ConfigurationSession;

// What was sent, without the dummy host API's device listing (sent whenever
// it is loaded).
Lines withoutListing(const Lines& lines)
{
    Lines kept;
    for (const std::string& line : lines) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The blank at the end keeps a longer operation number, such as 56471, from
        // matching.
        if (line.rfind("call 5 5647 ", 0) != 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

// Threads of this process named "Dummy Audio".
int dummyAudioThreads()
{
    int count = 0;
    // The count stays 0 if the directory cannot be opened.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            // getline drops the newline that ends the comm file, so the whole name can be
            // compared. A thread that ends between the listing and this read gives no line and is
            // not counted.
            if (std::getline(comm, name) && name == "Dummy Audio") {
                ++count;
            }
        }
        closedir(tasks);
    }
    return count;
}

// True once the device has run another block.
bool blocksFlow(engine::IoDevice* device)
{
    // Only a later time than this one counts, so a block that ran before the call proves nothing.
    // On a stopped device the value stays put, and the result is false once eventually gives up.
    const uint64_t before = device->lastProcessCallTime.load();
    return eventually([&] { return device->lastProcessCallTime.load() > before; });
}

// A session with the configuration already started and its first output thrown away. The device
// lives on the manager thread, so each access to it from the configuration goes through run.
struct DeviceSession : ConfigurationSession {
    explicit DeviceSession(bool selectDummy = true) : ConfigurationSession(selectDummy)
    {
        run([&] { config()->start(); });
        // Discards what starting sent, such as the dummy API's listing, so a test's first
        // comparison begins with its own actions.
        sent();
    }
    ~DeviceSession()
    {
        // Runs before the base session is torn down, so the client can still execute the event. It
        // also closes the device when a failed ASSERT leaves the test early.
        run([&] { config()->closeAudioDevice(); });
    }
    // Sets the active id; a failure to open is reported, not thrown at the test.
    void setActive(int32_t id)
    {
        run([&] {
            try {
                // The exception must be caught inside the event, on the thread that runs it. The
                // test sees the failure through the request sent for it; any other exception type
                // is not held back here.
                config()->setActiveDocumentServiceId(id);
            } catch (const base::core::IOException&) {
            }
        });
    }
    // The pointer is read on the manager thread, and the returned reference keeps the device
    // object alive, so its flags can still be checked after it was closed.
    SmartPtr<engine::IoDevice> current()
    {
        SmartPtr<engine::IoDevice> device;
        run([&] { device = config()->getCurrentDevice(); });
        return device;
    }
    SmartPtr<engine::IoDevice> reloaded()
    {
        SmartPtr<engine::IoDevice> device;
        run([&] { device = config()->getReloadedDevice(); });
        return device;
    }
};

// Covers the active id as the switch for the device: -1 opens it, a repeated -1 keeps the same
// one, 0 closes it, and a repeated 0 sends nothing more.
TEST(EngineConfigurationAudioDevice, MinusOneOpensOnceAndZeroCloses)
{
    DeviceSession session;
    session.setActive(-1);
    // Rate and block size are those configured for object 6, the device "testing".
    EXPECT_EQ(session.sent(), Lines{"call 1 9669 object 6 object 6 48000 256"});
    SmartPtr<engine::IoDevice> device = session.current();
    ASSERT_TRUE(device);
    EXPECT_TRUE(blocksFlow(device.get()));

    session.setActive(-1);
    EXPECT_EQ(session.sent(), Lines{});
    EXPECT_EQ(session.current(), device);

    session.setActive(0);
    EXPECT_EQ(withoutListing(session.sent()), Lines{"call 1 9673"});
    EXPECT_FALSE(session.current());
    EXPECT_FALSE(device->running.load());
    EXPECT_FALSE(device->isOpen.load());
    session.setActive(0);
    EXPECT_EQ(withoutListing(session.sent()), Lines{});
    // Polled, since an audio thread may need a moment to disappear from the process after the
    // close.
    EXPECT_TRUE(eventually([] { return dummyAudioThreads() == 0; }));
}

TEST(EngineConfigurationAudioDevice, OpenFailuresAreReportedAndLeaveNoDeviceRunning)
{
    struct Row {
        const char* identifier; // null: no host API selected
        const char* reason;
    };
    const Row rows[] = {
        {"error-on-open", "Dummy error opening device"},
        {"error-on-start-processing", "Dummy error starting processing"},
        {nullptr, "No audio system selected"},
    };
    // A fresh session for each row, so no failed opening influences the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        DeviceSession session(row.identifier != nullptr);
        if (row.identifier) {
            // Changed before the opening, because the identifier decides at which stage the dummy
            // device fails. The single line expected below also shows that the change itself is
            // not sent.
            session.run([&] { session.device(0)->setIdentifier(String(row.identifier)); });
        }
        session.setActive(-1);
        EXPECT_EQ(session.sent(), Lines{std::string("call 1 9670 \"") + row.reason + "\""});
        EXPECT_FALSE(session.current());
        EXPECT_TRUE(eventually([] { return dummyAudioThreads() == 0; }));
    }
}

TEST(EngineConfigurationAudioDevice, ReloadAndSwitchWalkTheDeviceStates)
{
    DeviceSession session;
    session.run([&] { session.config()->askEngineToReloadAudioDevice(); });
    EXPECT_EQ(session.sent(), Lines{}) << "a reload while closed only logs";

    session.setActive(-1);
    // Removes the report of the opening, so the first step compares only its own lines.
    session.sent();
    // Held through all steps, so its state can be checked after it has been replaced.
    SmartPtr<engine::IoDevice> opened = session.current();

    struct Step {
        const char* what;
        std::function<void()> change; // before the reload
        Lines sent;
        int currentInputs;  // channels of the current device: 16 for the substitute
        bool reloadedHeld;
    };
    // The steps build on one another: the rate of 44100 from the first still stands in the second,
    // and the third restores both the selection and 48000. Only then do the settings equal those
    // opened with, and the reload succeeds.
    const std::vector<Step> steps{
        {"another rate", [&] { session.device(0)->setSelectedSampleRate(44100); },
         {"call 1 13537 \"Reloaded device has different sample rate or block size\" true"}, 16, false},
        {"no device", [&] { session.dummy()->setSelectedAudioDevice(nullptr); },
         {"call 1 13537 \"No device selected.\" false"}, 16, false},
        {"same settings",
         [&] {
             session.dummy()->setSelectedAudioDevice(session.device(0));
             session.device(0)->setSelectedSampleRate(48000);
         },
         {"call 1 13541 object 6 object 6"}, 16, true},
        {"second reload", [] {}, {"call 1 13541 object 6 object 6"}, 16, true},
    };
    // Always the newest reloaded device, as each success overwrites it. The third step stores one;
    // the fourth checks that this one was closed and stores its successor, which the switch later
    // has to make current.
    SmartPtr<engine::IoDevice> firstReloaded;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Change and reload share one event, so nothing else can run on the manager thread between
        // them.
        session.run([&] {
            step.change();
            session.config()->askEngineToReloadAudioDevice();
        });
        EXPECT_EQ(withoutListing(session.sent()), step.sent);
        SmartPtr<engine::IoDevice> current = session.current();
        // There must be a current device after every step, even a refused reload, as the engine
        // still needs something to drive its blocks.
        ASSERT_TRUE(current);
        EXPECT_EQ(current->getInputChannelCount(), step.currentInputs);
        EXPECT_TRUE(blocksFlow(current.get()));
        SmartPtr<engine::IoDevice> reloaded = session.reloaded();
        EXPECT_EQ(static_cast<bool>(reloaded), step.reloadedHeld);
        if (reloaded) {
            EXPECT_TRUE(reloaded->isOpen.load());
            // A reloaded device is open but idle until the switch; the substitute supplies the
            // blocks up to then.
            EXPECT_FALSE(reloaded->running.load());
            if (firstReloaded) {
                EXPECT_FALSE(firstReloaded->isOpen.load()) << "the first reloaded device stays open";
            }
            firstReloaded = reloaded;
        }
    }
    EXPECT_FALSE(opened->running.load());
    EXPECT_FALSE(opened->isOpen.load());

    SmartPtr<engine::IoDevice> substitute = session.current();
    session.run([&] { session.config()->askEngineToSwitchToReloadedAudioDevice(); });
    EXPECT_EQ(session.sent(), Lines{});
    SmartPtr<engine::IoDevice> switched = session.current();
    EXPECT_EQ(switched, firstReloaded);
    EXPECT_FALSE(session.reloaded());
    EXPECT_TRUE(blocksFlow(switched.get()));
    // Two devices must not drive the engine together, so the switch has to stop the substitute.
    EXPECT_FALSE(substitute->running.load());

    session.run([&] { session.config()->askEngineToSwitchToReloadedAudioDevice(); });
    EXPECT_EQ(session.current(), switched) << "a switch without a reloaded device changes nothing";

    session.setActive(0);
    EXPECT_EQ(withoutListing(session.sent()), Lines{"call 1 9673"});
    EXPECT_TRUE(eventually([] { return dummyAudioThreads() == 0; }));
}

TEST(EngineConfigurationAudioDevice, ADyingAudioThreadIsReportedAndSilentBlocksGoOn)
{
    DeviceSession session;
    session.run([&] { session.config()->simulateAudioThreadDying(); });
    EXPECT_EQ(session.sent(), Lines{}) << "nothing without a device";

    // Set while no device is open, so that the opening below already uses this identifier.
    session.run([&] { session.device(0)->setIdentifier(String("real-time")); });
    session.setActive(-1);
    session.sent();
    SmartPtr<engine::IoDevice> device = session.current();
    session.run([&] { session.config()->simulateAudioThreadDying(); });
    Lines sent;
    ASSERT_TRUE(eventually([&] {
        // The report may come after several events, and each call of sent drains what has arrived,
        // so the lines are gathered across the attempts. The comparison afterwards covers them
        // all, so a second report among them would fail.
        for (const std::string& line : session.sent()) {
            sent.push_back(line);
        }
        return !sent.empty();
    }));
    EXPECT_EQ(sent, Lines{"call 1 11515 \"Simulated audio thread dying\" false"});
    EXPECT_TRUE(device->hasDied());
    // Death does not remove the device: it stays the current one until a reload or a close.
    EXPECT_EQ(session.current(), device);
    EXPECT_TRUE(blocksFlow(device.get())) << "the replacement thread keeps the engine running";

    // A reload stops the dead device (its replacement thread ends) and closes it normally.
    session.run([&] { session.config()->askEngineToReloadAudioDevice(); });
    EXPECT_EQ(withoutListing(session.sent()), Lines{"call 1 13541 object 6 object 6"});
    EXPECT_FALSE(device->running.load());
    EXPECT_FALSE(device->isOpen.load());
    EXPECT_FALSE(device->deathThread);
}

TEST(EngineConfigurationAudioDevice, SelectingAHostApiLoadsItWhileNoDeviceIsOpen)
{
    // Nothing is selected at first, so selecting the dummy below is what loads a host API for the
    // first time.
    DeviceSession session(false);
    session.run([&] { session.audio()->setSelectedAudioHostApi(session.dummy()); });
    const Lines listing = session.sent();
    // The size counts the listing, and the filtered comparison proves that all 14 lines belong to
    // it.
    EXPECT_EQ(listing.size(), 14u);
    EXPECT_EQ(withoutListing(listing), Lines{});

    struct Row {
        int index;
        Lines sent;
    };
    // Order matters: index 1 comes last, so the checks after the loop find that API loaded and the
    // dummy no longer so. The object ids follow from the tree: index 4 is 14, index 2 is 12 and
    // index 1 is 11.
    const Row rows[] = {
        {4, {"set 14 5801 \"Not yet implemented on this OS\""}},
        {2, {"set 12 5801 \"Error loading audio system\""}},
        {1, {"call 11 5646", "call 11 5659"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        session.run([&] { session.audio()->setSelectedAudioHostApi(session.hostApi(row.index)); });
        EXPECT_EQ(session.sent(), row.sent);
    }
    session.run([&] {
        EXPECT_EQ(session.config()->getLoadedAudioHostApi(), session.hostApi(1));
        EXPECT_FALSE(session.dummy()->isLoaded());
    });

    // With a device open the selection only changes.
    session.run([&] {
        // This session began without any selection, so the device has to be chosen as well before
        // -1 can open it.
        session.dummy()->setSelectedAudioDevice(session.device(0));
        session.audio()->setSelectedAudioHostApi(session.dummy());
    });
    session.setActive(-1);
    ASSERT_EQ(withoutListing(session.sent()), Lines{"call 1 9669 object 6 object 6 48000 256"});
    session.run([&] { session.audio()->setSelectedAudioHostApi(session.hostApi(1)); });
    // The same selection sent two calls in the loop above; with a device open it sends none.
    EXPECT_EQ(session.sent(), Lines{});
}

} // namespace
} // namespace tmo::engine_configuration
