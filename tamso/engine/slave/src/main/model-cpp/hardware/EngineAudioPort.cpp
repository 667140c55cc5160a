/*
 * Passes changes of a port's name or connection on to the engine device that its parent, a
 * ConnectableAudioIoDevice, supplies. Both setters store the value through the base class before
 * they notify; without such a parent or device they just store it.
 */
#include "tmo/hardware/EngineAudioPort.h"

#include "tmo/hardware/AudioHostApiIoDevice.h"
#include "tmo/hardware/ConnectableAudioIoDevice.h"

namespace tmo::preferences {

AudioHostApiIoDevice* EngineAudioPort::owningEngineDevice() const
{
    auto* device = dynamic_cast<ConnectableAudioIoDevice*>(getParent());
    return device ? device->getEngineDevice() : nullptr;
}

void EngineAudioPort::setPortName(const base::core::String& value)
{
    EngineAudioPortBase::setPortName(value);
    if (AudioHostApiIoDevice* device = owningEngineDevice()) {
        device->engineAudioPortNameChanged(this);
    }
}

void EngineAudioPort::setPortIdToConnectTo(const base::core::String& value)
{
    // Read before the base setter overwrites it, since the device is told the old connection too.
    const base::core::String previous = getPortIdToConnectTo();
    EngineAudioPortBase::setPortIdToConnectTo(value);
    if (AudioHostApiIoDevice* device = owningEngineDevice()) {
        device->engineAudioPortConnectionChanged(this, previous);
    }
}

} // namespace tmo::preferences
