// Host APIs and model devices on a configuration connection to the stand-in
// server: the filters of reported block sizes and rates, the dummy host API's
// listing, metadata and devices, the host APIs of other systems, and the
// link between a model device and its engine device.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "tmo/hardware/AudioHostApiIoDevice.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "tmo/hardware/EngineAudioPort.h"
#include "tmo/preferences/JackAudioIoDevice.h"
#include "configuration/ConfigurationSession.h"

namespace tmo::preferences {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Lines = std::vector<std::string>;
using tmo::test::ConfigurationSession;

// Drives the model objects inside session.run and compares the text lines that the session then
// reports as sent. Taking those lines also empties them, so one session can serve many rows and
// each comparison sees only the latest step. Values needed outside a callback are copied to locals
// and checked after it. The last test does without a session: it builds a model device and a port
// itself, links a recording engine device and releases the two sides in turn.
TEST(AudioIoDeviceFilters, SupportedBlockSizesKeepWhatTheEngineCanSplit)
{
    struct Row {
        int32_t preferred;
        std::vector<int> sizes;
        std::string sent;
    };
    // Sizes 16, 1031 and 3000 are dropped and the rest keep the caller's order, as the unsorted
    // last row shows. A preferred size that is not in the kept list is replaced by one that is:
    // 4096 becomes 1500 and 2047 becomes 2048. With no sizes at all 256 is sent with an empty
    // list.
    const Row rows[] = {
        {4096, {16, 64, 128, 1031, 1500, 2048, 3000}, "call 6 5663 1500 [64 128 1500 2048]"},
        {0, {}, "call 6 5663 256 []"},
        {0, {64, 128}, "call 6 5663 128 [64 128]"},
        {512, {32, 512, 1536}, "call 6 5663 512 [32 512 1536]"},
        {2047, {2048, 256, 1024}, "call 6 5663 2048 [2048 256 1024]"},
    };
    ConfigurationSession session;
    for (const Row& row : rows) {
        session.run([&] { session.device(0)->setSupportedBlockSizes(row.preferred, row.sizes); });
        EXPECT_EQ(session.sent(), Lines{row.sent});
    }
}

TEST(AudioIoDeviceFilters, SupportedSampleRatesKeepWholeMultiplesOf44100Or48000)
{
    ConfigurationSession session;
    session.run([&] {
        // Zero passes as the zeroth multiple. -48000 is a whole multiple too but is dropped for
        // its sign, 96000.5 for its fraction, and NaN and infinity as they are no multiples; 22050
        // is only half of 44100.
        session.device(0)->setSupportedSampleRates({44100, 48000, 22050, 96000.5, 88200, 0, 32000, -48000,
                                                    std::numeric_limits<double>::quiet_NaN(),
                                                    std::numeric_limits<double>::infinity()});
    });
    EXPECT_EQ(session.sent(), Lines{"call 6 5664 [44100 48000 88200 0]"});
}

TEST(DummyAudioHostApi, ListsItsFourteenDevicesOnlyOnceLoaded)
{
    ConfigurationSession session;
    // Asking before loadApi is allowed and sends nothing, not even an empty list or an error.
    session.run([&] { session.dummy()->askEngineToListSelectableDevices(); });
    EXPECT_EQ(session.sent(), Lines{});

    session.run([&] {
        session.dummy()->loadApi();
        session.dummy()->askEngineToListSelectableDevices();
    });
    const Lines sent = session.sent();
    // Fatal on purpose, since the lines below index up to 13.
    ASSERT_EQ(sent.size(), 14u);
    EXPECT_EQ(sent[0], "call 5 5647 \"Real-Time\" \"real-time\" enum 0 \"\" \"\" \"\"");
    EXPECT_EQ(sent[4],
              "call 5 5647 \"Error On Start Processing\" \"error-on-start-processing\" enum 0 \"\" \"\" \"\"");
    EXPECT_EQ(sent[13], "call 5 5647 \"14x14\" \"IO14x14\" enum 0 \"\" \"\" \"\"");

    // Unloading returns the object to its first state: a new request is silent again rather than
    // repeating the devices listed before.
    session.run([&] {
        session.dummy()->unloadApi();
        session.dummy()->askEngineToListSelectableDevices();
    });
    EXPECT_EQ(session.sent(), Lines{});
}

TEST(DummyAudioHostApi, MetadataPublishesChannelsByIdentifierAndTheFixedRanges)
{
    ConfigurationSession session;
    // The two base rates 44100 and 48000, each doubled five times, which ends at 32 * 44100 =
    // 1411200 and 32 * 48000 = 1536000.
    const std::string rates = "[44100 48000 88200 96000 176400 192000 352800 384000 705600 768000 1411200 1536000]";
    struct Row {
        int device;
        std::string object;
        std::string inputs, outputs;
    };
    // Both devices get the same rates and block size line; only the input count differs, 12
    // against 16, because it is chosen by the device's identifier. The object numbers 10 and 6 are
    // the ones the session gives to device 1 and device 0.
    for (const Row& row : {Row{1, "10", "12", "16"}, Row{0, "6", "16", "16"}}) {
        session.run([&] { session.dummy()->updateDeviceMetadata(session.device(row.device)); });
        // Calls leave in order; the merged value changes after them.
        EXPECT_EQ(session.sent(), (Lines{"call " + row.object + " 5664 " + rates,
                                         "call " + row.object + " 5653 256 8 2048 1 false",
                                         "set " + row.object + " 3471 " + row.inputs,
                                         "set " + row.object + " 3472 " + row.outputs,
                                         "set " + row.object + " 5761 0",
                                         "set " + row.object + " 5762 0"}));
    }
}

TEST(DummyAudioHostApi, CreatesDevicesByIdentifierFromTheSelectedDevice)
{
    ConfigurationSession session;
    struct Row {
        const char* identifier;
        bool realtime;
        double speed;
        bool errorOnOpen, errorOnStart;
    };
    // The match is exact and case-sensitive. "Real-Time", the display name from the listing, is no
    // identifier and gives the same plain device as "testing": not realtime, speed 1 and no forced
    // errors.
    const Row rows[] = {
        {"real-time", true, 1.0, false, false},
        {"real-time-4x", true, 4.0, false, false},
        {"testing", false, 1.0, false, false},
        {"error-on-open", false, 1.0, true, false},
        {"error-on-start-processing", false, 1.0, false, true},
        {"Real-Time", false, 1.0, false, false},
    };
    session.run([&] {
        AudioIoDevice* selected = session.device(0);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.identifier);
            // The device is made from whatever the selected device holds at the time of the call,
            // so changing its identifier between calls is enough and no new selection is needed.
            selected->setIdentifier(String(row.identifier));
            SmartPtr<AudioHostApiIoDevice> made = session.dummy()->createIoDevice(0);
            // The raw pointer is valid only while made holds the device, that is until the end of
            // this pass. The cast gives null for a device of another class, and the fatal check
            // then leaves the callback before it is used.
            auto* device = dynamic_cast<DummyAudioHostApiIoDevice*>(made.get());
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->isRealtime(), row.realtime);
            EXPECT_EQ(device->getSpeed(), row.speed);
            EXPECT_EQ(device->isErrorOnOpen(), row.errorOnOpen);
            EXPECT_EQ(device->isErrorOnStartProcessing(), row.errorOnStart);
            EXPECT_EQ(device->getSampleRate(), 48000);
            EXPECT_EQ(device->getBlockSize(), 256);
            EXPECT_EQ(device->getInputChannelCount(), 2);
        }
        // Rates from the user interface become integers saturating, NaN as 0
        // (which the device then raises to 44100).
        selected->setSelectedSampleRate(std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(session.dummy()->createIoDevice(0)->getSampleRate(), 44100);
        // 1e12 does not fit into an int32, so the rate ends at 2147483647 instead of wrapping.
        selected->setSelectedSampleRate(1e12);
        EXPECT_EQ(session.dummy()->createIoDevice(0)->getSampleRate(), double(std::numeric_limits<int32_t>::max()));

        // This comes last because every case above needs a selected device.
        session.dummy()->setSelectedAudioDevice(nullptr);
        // The exception is caught inside the callback so that its message can be compared, and
        // ADD_FAILURE covers the case where nothing is thrown.
        try {
            session.dummy()->createIoDevice(0);
            ADD_FAILURE() << "created without a selected device";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), "No device selected.");
        }
    });
}

TEST(OtherSystemHostApis, LoadListAndOpenAsTheirSystemsAllow)
{
    ConfigurationSession session;
    struct Row {
        int index;
        bool loads;
        const char* loadError;
        Lines listing;
    };
    // Failing to load takes two forms: APIs 2 and 3 return normally and stay unloaded, while API 4
    // throws. Listing is not tied to loading either, as API 2 still sends a call although it is
    // not loaded.
    const Row rows[] = {
        {1, true, nullptr, {"call 11 5646", "call 11 5659"}},
        {2, false, nullptr, {"call 12 5673"}},
        {3, false, nullptr, {}},
        {4, false, "Not yet implemented on this OS", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        std::string error;
        bool loaded = false;
        // Starts as true, the opposite of what is expected, so a callback that ended before
        // createIoDevice would fail the check.
        bool created = true;
        session.run([&] {
            AudioHostApi* api = session.hostApi(row.index);
            try {
                api->loadApi();
            } catch (const base::core::IOException& e) {
                error = e.getMessage().toStdString();
            }
            loaded = api->isLoaded();
            // Called whether or not loading worked: on an unloaded API, listing and creating must
            // return quietly, the latter with an empty pointer.
            api->listSelectableDevices();
            created = static_cast<bool>(api->createIoDevice(0));
        });
        EXPECT_EQ(loaded, row.loads);
        EXPECT_EQ(error, row.loadError ? row.loadError : "");
        EXPECT_FALSE(created);
        EXPECT_EQ(session.sent(), row.listing);
    }
    // The device getters can be asked without a successful load. API 3 has no output device at
    // all, while API 4 has one even though its loadApi throws.
    session.run([&] {
        EXPECT_EQ(session.hostApi(3)->getAudioOutputDevice(), nullptr);
        EXPECT_NE(session.hostApi(4)->getAudioOutputDevice(), nullptr);
        EXPECT_EQ(session.hostApi(0)->getAudioInputDevice(), session.device(0));
    });
}

// An engine device that records the port hooks.
class PortRecordingDevice final : public DummyAudioHostApiIoDevice {
public:
    PortRecordingDevice() : DummyAudioHostApiIoDevice(48000, 256, 2, 2) {}
    void engineAudioPortAdded(EngineAudioPort* port) override { log("added " + name(port)); }
    void engineAudioPortRemoved(EngineAudioPort* port) override { log("removed " + name(port)); }
    void engineAudioPortNameChanged(EngineAudioPort* port) override { log("renamed " + name(port)); }
    // The hook runs after the change: the port already holds the new id, and the old one comes as
    // the argument. It is empty on the first connection.
    void engineAudioPortConnectionChanged(EngineAudioPort* port, const String& previous) override
    {
        log("rewired " + port->getPortIdToConnectTo().toStdString() + " from " + previous.toStdString());
    }
    // Not owned. It may stay null, and then nothing is recorded; a list set here must outlive the
    // device.
    Lines* events = nullptr;

private:
    static std::string name(EngineAudioPort* port) { return port->getPortName().toStdString(); }
    // Stores finished text rather than the port, so a later rename does not alter lines already
    // recorded.
    void log(const std::string& line)
    {
        if (events) {
            events->push_back(line);
        }
    }
};

TEST(AudioHostApiIoDevice, PortChangesReachTheLinkedEngineDeviceUntilEitherSideDies)
{
    test::engineConfigurationModel();
    auto* p = TamsoPreferencesModule::instance;
    SmartPtr<modrix::core::ModelObject> model = test::makeObject(p->jackAudioIoDeviceClass.get(), 1);
    auto* device = static_cast<JackAudioIoDevice*>(model.get());
    SmartPtr<modrix::core::ModelObject> madePort = test::makeObject(p->engineAudioPortClass.get(), 2);
    auto* port = static_cast<EngineAudioPort*>(madePort.get());
    // Named before it belongs to a device, so this change must not appear among the events.
    port->setPortName(String("in 1"));

    // Declared before the recording device and so destroyed after it, which keeps the device's
    // pointer to it valid.
    Lines events;
    SmartPtr<PortRecordingDevice> engineDevice(new PortRecordingDevice());
    engineDevice->events = &events;
    engineDevice->linkModelDevice(device);
    EXPECT_EQ(device->getEngineDevice(), engineDevice.get());

    device->insertIntoEngineAudioInPorts(port, 0);
    // The name is the same as before, yet the hook must still fire: setting a name reports without
    // comparing.
    port->setPortName(String("in 1"));
    port->setPortIdToConnectTo(String("system:capture_1"));
    port->setPortIdToConnectTo(String("system:capture_2"));
    device->removeFromEngineAudioInPorts(port, 0, false);
    // The same port moves to the output list, and the hook is the same as for inputs.
    device->insertIntoEngineAudioOutPorts(port, 0);
    EXPECT_EQ(events, (Lines{"added in 1", "renamed in 1", "rewired system:capture_1 from ",
                             "rewired system:capture_2 from system:capture_1", "removed in 1", "added in 1"}));

    // A released engine device leaves no link behind: later changes reach nobody.
    engineDevice = nullptr;
    EXPECT_EQ(device->getEngineDevice(), nullptr);
    // The port is still in the output list, so both this rename and the removal below would be
    // reported if the link were alive. The count therefore stays at the six events compared above.
    port->setPortName(String("renamed"));
    device->removeFromEngineAudioOutPorts(port, 0, false);
    EXPECT_EQ(events.size(), 6u);

    // A model device that dies first clears the engine device's side.
    SmartPtr<PortRecordingDevice> second(new PortRecordingDevice());
    second->linkModelDevice(device);
    // Drops the last reference held here, so the raw pointer device must not be used from this
    // line on. The engine device survives and has to see its link cleared.
    model = nullptr;
    EXPECT_EQ(second->getLinkedModelDevice(), nullptr);
}

} // namespace
} // namespace tmo::preferences
