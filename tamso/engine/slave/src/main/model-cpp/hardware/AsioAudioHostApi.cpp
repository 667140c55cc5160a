/*
 * Offers the installed ASIO drivers as selectable devices, reads their properties into the device
 * model and builds the I/O device for the selected one. Only one driver is loaded at a time, so
 * each query goes through prepareDriver, which borrows the open device's driver or loads one for
 * the length of the query. The result travels in loadedHere, and QueryDriver uses it to release
 * just what the query loaded. createIoDevice instead leaves its driver loaded for the device it
 * returns.
 */
#include "tmo/hardware/AsioAudioHostApi.h"

#include <vector>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/TextEncoding.h"
#include "tmo/hardware/ASIOIoDevice.h"
#include "tmo/hardware/AsioDriverList.h"
#include "tmo/hardware/AsioPlatform.h"
#include "tmo/hardware/AudioIoDevice.h"
#include "tmo/preferences/SelectableAudioDeviceState.h"

namespace tmo::preferences {

using base::core::String;

namespace {

// Releases a driver that a query loaded for itself, on every way out.
struct QueryDriver {
    bool loadedHere = false;
    ~QueryDriver()
    {
        if (loadedHere) {
            AsioDriverList::get().removeCurrentDriver();
        }
    }
};

String channelName(const AsioChannelInfo& info)
{
    return String(info.name, int(sizeof info.name), base::core::SafeASCIIEncoding());
}

} // namespace

// Returns true when currentAsioDriver is ready for this device. While a device is open, only that
// same device can be queried, since loading another driver would remove the one in use.
bool AsioAudioHostApi::prepareDriver(AudioIoDevice* device, bool& loadedHere)
{
    loadedHere = false;
    const String identifier = device->getIdentifier();
    if (openAsioDevice) {
        return identifier == openAsioDevice->getIdentifier();
    }
    AsioDriverList& list = AsioDriverList::get();
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list.identifierAt(i) != identifier || !list.loadDriver(identifier)) {
            continue;
        }
        if (initCurrentDriver(nullptr) == asio::ok) {
            loadedHere = true;
            return true;
        }
        // initCurrentDriver has already set currentAsioDriver to null, but the list entry still
        // holds the driver, so it is released through the list.
        list.removeCurrentDriver();
        audioDeviceNotConnected(device);
        logAsioError(asio::notPresent, "AsioInit");
        return false;
    }
    return false;
}

void AsioAudioHostApi::listSelectableDevices()
{
    AsioDriverList& list = AsioDriverList::get();
    beginAddingSelectableDevicesFromEngine();
    for (int32_t i = 0; i < list.count(); ++i) {
        String name = list.entry(i).name;
        // Keeps names to at most 127 characters: one of 130 becomes its first 124 plus three dots.
        // The identifier is passed on uncut, as it is compared exactly later.
        if (name.length() >= 128) {
            base::core::StringBuilder cut;
            cut << name.substring(0, 124) << "...";
            name = cut.toString();
        }
        const String identifier = list.identifierAt(i);
        addSelectableDeviceFromEngine(name, identifier, SelectableAudioDeviceState::active, name, identifier,
                                      String());
    }
    finishAddingSelectableDevicesFromEngine();
}

void AsioAudioHostApi::updateDeviceMetadata(AudioIoDevice* device)
{
    if (!device) {
        return;
    }
    QueryDriver query;
    if (!prepareDriver(device, query.loadedHere)) {
        return;
    }
    // A selected rate the driver refuses is published as 0, the value that ASIOIoDevice treats as
    // no selection.
    if (device->getSelectedSampleRate() > 0) {
        if (!currentAsioDriver || currentAsioDriver->setSampleRate(device->getSelectedSampleRate()) != asio::ok) {
            device->publishSelectedSampleRate(0);
        }
    }
    int32_t inputs = 0;
    int32_t outputs = 0;
    const AsioError channels = currentAsioDriver ? currentAsioDriver->getChannels(&inputs, &outputs) : asio::notPresent;
    if (channels == asio::notPresent) {
        audioDeviceNotConnected(device);
    }
    // Returning early is enough here: the destructor of query releases a driver loaded for this
    // call.
    if (logAsioError(channels, "ASIOGetChannels")) {
        return;
    }
    AsioDriver* driver = currentAsioDriver;
    device->publishInputCount(inputs);
    device->publishOutputCount(outputs);
    std::vector<String> names[2];
    // isInput doubles as the index, so names[1] holds the inputs and names[0] the outputs. A
    // channel whose query fails gets an empty name, which keeps later names at their channel
    // numbers.
    for (int32_t isInput = 1; isInput >= 0; --isInput) {
        const int32_t count = isInput ? inputs : outputs;
        for (int32_t i = 0; i < count; ++i) {
            AsioChannelInfo info;
            info.channel = i;
            info.isInput = isInput;
            names[isInput].push_back(logAsioError(driver->getChannelInfo(&info), "ASIOGetChannelInfo")
                                         ? String()
                                         : channelName(info));
        }
    }
    device->publishInputNames(names[1]);
    device->publishOutputNames(names[0]);
    int32_t min = 0, max = 0, preferred = 0, granularity = 0;
    if (logAsioError(driver->getBufferSize(&min, &max, &preferred, &granularity), "ASIOGetBufferSize")) {
        return;
    }
    // In ASIO a granularity of -1 means that block sizes go in powers of two, so it is passed on
    // as a flag too.
    device->setBlockSizeRange(preferred, min, max, granularity, granularity == -1);
    std::vector<double> rates;
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
        if (driver->canSampleRate(rate) == asio::ok) {
            rates.push_back(rate);
        }
    }
    device->setSupportedSampleRates(rates);
    int32_t inputLatency = 0;
    int32_t outputLatency = 0;
    if (driver->getLatencies(&inputLatency, &outputLatency) == asio::ok) {
        device->publishActiveInputLatency(inputLatency);
        device->publishActiveOutputLatency(outputLatency);
    }
    // Released before the device is reported available. Clearing the flag keeps the destructor
    // from removing the driver a second time.
    if (query.loadedHere) {
        query.loadedHere = false;
        AsioDriverList::get().removeCurrentDriver();
    }
    audioDeviceAvailable(device);
}

void AsioAudioHostApi::showDriverConfigurationPanel(AudioIoDevice* device)
{
    if (!device) {
        return;
    }
    // After the refresh has released the driver, this object's destructor calls
    // removeCurrentDriver again, which then finds no loaded entry.
    QueryDriver query;
    if (!prepareDriver(device, query.loadedHere)) {
        return;
    }
    const AsioError result = currentAsioDriver ? currentAsioDriver->controlPanel() : asio::notPresent;
    if (result == asio::ok || result == asio::futureSuccess) {
        // The refresh reuses the loaded driver and, when this query loaded
        // it, releases it already.
        updateDeviceMetadata(device);
    } else {
        logAsioError(result, "ASIOControlPanel");
    }
}

// Throws when nothing is selected or the channel query fails, but returns null when the driver
// cannot be initialised. The result of loadDriver needs no test, as a failed load leaves
// currentAsioDriver null and initCurrentDriver then answers notPresent.
base::core::SmartPtr<AudioHostApiIoDevice> AsioAudioHostApi::createIoDevice(int64_t nativeParentWindowHandle)
{
    AudioIoDevice* selected = getSelectedAudioDevice();
    if (!selected) {
        throw base::core::IOException(String("No ASIO device selected."));
    }
    AsioDriverList::get().loadDriver(selected->getIdentifier());
    if (initCurrentDriver(reinterpret_cast<void*>(nativeParentWindowHandle)) != asio::ok) {
        AsioDriverList::get().removeCurrentDriver();
        audioDeviceNotConnected(selected);
        return nullptr;
    }
    const bool shortPeriod = asioPlatform().beginShortTimerPeriod();
    base::core::System::out()->println(
        shortPeriod ? "ASIO: succeed to configure a short timeGetTime() period, might use Device's provided time."
                    : "ASIO: failed to configure a short timeGetTime() period, will use best-effort timing.");
    // From here the device's destructor ends the short timer period if it was granted.
    base::core::SmartPtr<ASIOIoDevice> device(new ASIOIoDevice(selected, shortPeriod));
    int32_t inputs = 0;
    int32_t outputs = 0;
    const AsioError channels = currentAsioDriver ? currentAsioDriver->getChannels(&inputs, &outputs) : asio::notPresent;
    if (channels != asio::ok) {
        base::core::StringBuilder message;
        message << "ASIOGetChannels returned error code: " << asioErrorText(channels);
        throw base::core::IOException(message.toString());
    }
    device->setChannelCounts(inputs, outputs);
    // Set before the refresh so that prepareDriver recognises the open device. Otherwise it would
    // initialise the driver again and the refresh would release it. The pointer does not own the
    // device.
    openAsioDevice = device.get();
    updateDeviceMetadata(selected);
    return device;
}

} // namespace tmo::preferences
