/*
 * Provides an audio host API with simulated devices that need no hardware. One table supplies the
 * selectable devices and their channel counts, and createIoDevice turns the selected identifier
 * into timing and error settings for a DummyAudioHostApiIoDevice. The identifiers link these
 * steps, so a changed one must be changed in both the table and createIoDevice.
 */
#include "tmo/hardware/DummyAudioHostApi.h"

#include <cstring>

#include "base/core/Exception.h"
#include "tmo/hardware/AudioIoDevice.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "tmo/preferences/SelectableAudioDeviceState.h"

namespace tmo::preferences {

namespace {

struct SimulatedDevice {
    const char* name;
    const char* identifier;
    int32_t inputs;
    int32_t outputs;
};

constexpr SimulatedDevice simulatedDevices[] = {
    {"Real-Time", "real-time", 16, 16},
    {"4X Real-Time", "real-time-4x", 16, 16},
    {"Testing", "testing", 16, 16},
    {"Error On Open", "error-on-open", 16, 16},
    {"Error On Start Processing", "error-on-start-processing", 16, 16},
    {"1x1", "IO1x1", 1, 1},
    {"2x2", "IO2x2", 2, 2},
    {"4x4", "IO4x4", 4, 4},
    {"6x6", "IO6x6", 6, 6},
    {"8x8", "IO8x8", 8, 8},
    {"10x10", "IO10x10", 10, 10},
    {"12x12", "IO12x12", 12, 12},
    {"12x16", "IO12x16", 12, 16},
    {"14x14", "IO14x14", 14, 14},
};

// An unknown identifier behaves like "testing".
const SimulatedDevice& simulatedDevice(const base::core::String& identifier)
{
    const std::string id = identifier.toStdString();
    for (const SimulatedDevice& device : simulatedDevices) {
        if (id == device.identifier) {
            return device;
        }
    }
    // Index 2 is the "testing" row, so a row inserted ahead of it would change the fallback.
    return simulatedDevices[2];
}

} // namespace

void DummyAudioHostApi::listSelectableDevices()
{
    const base::core::String none;
    for (const SimulatedDevice& device : simulatedDevices) {
        addSelectableDeviceFromEngine(base::core::String(device.name), base::core::String(device.identifier),
                                      SelectableAudioDeviceState::active, none, none, none);
    }
}

void DummyAudioHostApi::updateDeviceMetadata(AudioIoDevice* audioIoDevice)
{
    if (!audioIoDevice) {
        return;
    }
    // Each rate is a multiple of 44100 or 48000, as AudioIoDevice requires; a rate of another
    // family, such as 32000, would be dropped from the list without an error.
    audioIoDevice->setSupportedSampleRates({44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600,
                                            768000, 1411200, 1536000});
    const SimulatedDevice& device = simulatedDevice(audioIoDevice->getIdentifier());
    audioIoDevice->publishInputCount(device.inputs);
    audioIoDevice->publishOutputCount(device.outputs);
    audioIoDevice->publishActiveInputLatency(0);
    audioIoDevice->publishActiveOutputLatency(0);
    audioIoDevice->setBlockSizeRange(256, 8, 2048, 1, false);
}

base::core::SmartPtr<AudioHostApiIoDevice> DummyAudioHostApi::createIoDevice(int64_t)
{
    // A missing selection is an error here, whereas the base class returns null from
    // createIoDevice.
    AudioIoDevice* selected = getSelectedAudioDevice();
    if (!selected) {
        throw base::core::IOException(base::core::String("No device selected."));
    }
    base::core::SmartPtr<DummyAudioHostApiIoDevice> device(
        new DummyAudioHostApiIoDevice(saturatingInt32(selected->getSelectedSampleRate()),
                                      selected->getSelectedBlockSize(), selected->getInputCount(),
                                      selected->getOutputCount()));
    // Identifiers not compared below, such as "testing" or "IO2x2", give a device that is not
    // real-time, runs at speed 1.0 and raises no simulated error. "real-time-4x" sets both the
    // real-time flag and speed 4.0.
    const std::string id = selected->getIdentifier().toStdString();
    device->setRealtime(id == "real-time" || id == "real-time-4x");
    device->setSpeed(id == "real-time-4x" ? 4.0 : 1.0);
    device->setErrorOnOpen(id == "error-on-open");
    device->setErrorOnStartProcessing(id == "error-on-start-processing");
    return device;
}

} // namespace tmo::preferences
