#pragma once

// DummyAudioHostApi: the selectable audio system of clock-driven devices, for
// tests: real time, four times real time, not real time, fixed channel
// counts, and two devices that fail at open or at start.
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/DummyAudioHostApiBase.h"

namespace tmo::preferences {

class DummyAudioHostApi : public DummyAudioHostApiBase {
public:
    DummyAudioHostApi() { setClassTraits(0); }

    // One add per simulated device, without begin or finish.
    void listSelectableDevices() override;
    // Publishes the device's channel counts (by identifier) and zero
    // latencies, and sends its rates and block-size range. Loaded or not.
    void updateDeviceMetadata(AudioIoDevice* audioIoDevice) override;
    // Builds a device for the selected model device (not opened); throws
    // base::core::IOException "No device selected." without one.
    base::core::SmartPtr<AudioHostApiIoDevice> createIoDevice(int64_t nativeParentWindowHandle) override;
};

} // namespace tmo::preferences
