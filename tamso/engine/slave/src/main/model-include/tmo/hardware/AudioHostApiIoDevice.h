#pragma once

// AudioHostApiIoDevice: the engine-side device that a host API creates for its
// selected model device; the base of every concrete driver device.
//
// Aims: adds to engine::IoDevice what the model side needs of a driver: the
// transport hooks (playback starts and stops through the device, so a driver
// with a transport of its own can follow it), the port hooks of connectable
// devices, and the link to the model device it serves.
// Invariants: the link is two-sided and cleared from whichever side dies
// first, so a port change or an endpoint notice never reaches a freed device
// and a driver never touches a freed model object.
// Life cycle: created by AudioHostApi::createIoDevice -> engine::IoDevice's
// open, start, stop, close (driven by the engine configuration) -> released.
// Threads: transport hooks on the audio thread inside the device's block
// (requestTransportStart on the model thread); port hooks and the link on the
// model thread.

#include "engine/core/IoDevice.h"
#include "tmo/hardware/DeviceTransport.h"

namespace tmo::preferences {

class AudioIoDevice;
class EngineAudioPort;

class AudioHostApiIoDevice : public engine::IoDevice {
public:
    AudioHostApiIoDevice() = default;
    // Clears the model device's link to this device.
    ~AudioHostApiIoDevice() override;

    // Audio thread. Default: a node that follows a sync source that is not yet
    // armed arms it (state 1, start pending) and waits for it; otherwise the
    // node starts at once and, unless it must not report, tells the model
    // (message 7).
    virtual void startTransport(TransportNodeHooks& node);
    // The node whose position a device mastering an outside transport
    // reports (null: none). Default: nothing.
    virtual void setTimebaseNode(TimebaseNodeHooks* node);
    // Model thread. Port hooks of connectable devices; default: nothing.
    virtual void engineAudioPortAdded(EngineAudioPort* port);
    virtual void engineAudioPortRemoved(EngineAudioPort* port);
    virtual void engineAudioPortNameChanged(EngineAudioPort* port);
    virtual void engineAudioPortConnectionChanged(EngineAudioPort* port, const base::core::String& previousTarget);
    // Model thread, while the device runs normally. Default: the transport
    // reports "transport_starting" itself.
    virtual void requestTransportStart(TransportModelHooks& transport);
    // Audio thread. Default: the node stops at once and, unless it must not
    // report, tells the model (message 8).
    virtual void stopTransport(TransportNodeHooks& node);

    // Model thread. Links this device and `model` both ways (null unlinks),
    // dropping an earlier link of either.
    void linkModelDevice(AudioIoDevice* model);
    AudioIoDevice* getLinkedModelDevice() const noexcept { return linkedModelDevice; }

private:
    friend class AudioIoDevice;
    AudioIoDevice* linkedModelDevice = nullptr;
};

} // namespace tmo::preferences
