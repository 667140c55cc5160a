/*
 * Keeps the linked engine device informed as ports enter or leave the input and output lists of a
 * connectable device. Insertion updates the list first and then notifies; removal notifies first,
 * so the engine device is called while the port is still listed. Without an engine device only the
 * list changes.
 */
#include "tmo/hardware/ConnectableAudioIoDevice.h"

#include "tmo/hardware/AudioHostApiIoDevice.h"
#include "tmo/hardware/EngineAudioPort.h"

namespace tmo::preferences {

void ConnectableAudioIoDevice::insertIntoEngineAudioInPorts(EngineAudioPort* item, uint64_t index)
{
    ConnectableAudioIoDeviceBase::insertIntoEngineAudioInPorts(item, index);
    if (AudioHostApiIoDevice* device = getEngineDevice()) {
        device->engineAudioPortAdded(item);
    }
}

void ConnectableAudioIoDevice::removeFromEngineAudioInPorts(EngineAudioPort* item, uint64_t index, bool releasing)
{
    // Must stay ahead of the base call, which takes the item out and is told through releasing
    // whether it is being released.
    if (AudioHostApiIoDevice* device = getEngineDevice()) {
        device->engineAudioPortRemoved(item);
    }
    ConnectableAudioIoDeviceBase::removeFromEngineAudioInPorts(item, index, releasing);
}

void ConnectableAudioIoDevice::insertIntoEngineAudioOutPorts(EngineAudioPort* item, uint64_t index)
{
    ConnectableAudioIoDeviceBase::insertIntoEngineAudioOutPorts(item, index);
    if (AudioHostApiIoDevice* device = getEngineDevice()) {
        device->engineAudioPortAdded(item);
    }
}

void ConnectableAudioIoDevice::removeFromEngineAudioOutPorts(EngineAudioPort* item, uint64_t index, bool releasing)
{
    if (AudioHostApiIoDevice* device = getEngineDevice()) {
        device->engineAudioPortRemoved(item);
    }
    ConnectableAudioIoDeviceBase::removeFromEngineAudioOutPorts(item, index, releasing);
}

} // namespace tmo::preferences
