#pragma once

// AsioAudioHostApi: the ASIO drivers installed on the machine as an audio
// system of combined devices (one driver carries inputs and outputs).
//
// Aims: lists the installed drivers without loading any; answers metadata
// and control-panel requests by loading the driver for the query only and
// releasing it after; while a device is open only that device's driver is
// served and no other driver is loaded. Driver call failures print one line
// (label, " returned error code: ", text) and end the query.
// Life cycle: the default load and unload (nothing to set up); devices are
// created by createIoDevice and opened by the engine configuration.
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/AsioAudioHostApiBase.h"

namespace tmo::preferences {

class AsioAudioHostApi : public AsioAudioHostApiBase {
public:
    AsioAudioHostApi() { setClassTraits(0); }

    // begin, one add per driver (names of 128 or more characters cut to 124
    // and "..."), finish.
    void listSelectableDevices() override;
    // Publishes the driver's channels and names, block-size range, rates and
    // latencies, then audio_device_available; audio_device_not_connected
    // when the driver is missing or does not start up.
    void updateDeviceMetadata(AudioIoDevice* audioIoDevice) override;
    // Opens the driver's control panel and, when the driver reports success,
    // refreshes the metadata.
    void showDriverConfigurationPanel(AudioIoDevice* device) override;
    // Loads and starts up the selected device's driver and builds its
    // ASIOIoDevice, which becomes the open device; null (after
    // audio_device_not_connected) when the driver does not start up. Throws
    // base::core::IOException "No ASIO device selected." and
    // "ASIOGetChannels returned error code: ...".
    base::core::SmartPtr<AudioHostApiIoDevice> createIoDevice(int64_t nativeParentWindowHandle) override;

private:
    // Makes the device's driver available for a query; false when refused.
    bool prepareDriver(AudioIoDevice* device, bool& loadedHere);
};

} // namespace tmo::preferences
