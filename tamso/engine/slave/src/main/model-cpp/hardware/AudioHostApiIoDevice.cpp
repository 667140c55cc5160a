/*
 * Links an engine-side audio device with its model device and supplies the default transport start
 * and stop. The link is a pair of raw pointers, one on each side, and linkModelDevice changes both
 * together.
 */
#include "tmo/hardware/AudioHostApiIoDevice.h"

#include "tmo/hardware/AudioIoDevice.h"

namespace tmo::preferences {

AudioHostApiIoDevice::~AudioHostApiIoDevice()
{
    // Clears the model's pointer to this object, which would otherwise dangle.
    linkModelDevice(nullptr);
}

void AudioHostApiIoDevice::startTransport(TransportNodeHooks& node)
{
    // A node following a sync source that is not yet armed is not started here. It requests the
    // source's start, marks its own start as pending and returns without sending the started
    // message.
    if (node.getSyncMode() == TransportNodeHooks::followsSyncSource && node.hasSyncSource() &&
        node.getSyncSourceState() == TransportNodeHooks::syncSourceNotArmed) {
        node.setSyncSourceState(TransportNodeHooks::syncSourceStartRequested);
        node.setStartPending();
        return;
    }
    node.immediateStart();
    if (!node.isNotReporting()) {
        node.sendToModel(TransportNodeHooks::transportStartedMessage);
    }
}

void AudioHostApiIoDevice::setTimebaseNode(TimebaseNodeHooks*) {}

void AudioHostApiIoDevice::engineAudioPortAdded(EngineAudioPort*) {}

void AudioHostApiIoDevice::engineAudioPortRemoved(EngineAudioPort*) {}

void AudioHostApiIoDevice::engineAudioPortNameChanged(EngineAudioPort*) {}

void AudioHostApiIoDevice::engineAudioPortConnectionChanged(EngineAudioPort*, const base::core::String&) {}

void AudioHostApiIoDevice::requestTransportStart(TransportModelHooks& transport)
{
    transport.transportStarting();
}

void AudioHostApiIoDevice::stopTransport(TransportNodeHooks& node)
{
    node.immediateStop();
    if (!node.isNotReporting()) {
        node.sendToModel(TransportNodeHooks::transportStoppedMessage);
    }
}

void AudioHostApiIoDevice::linkModelDevice(AudioIoDevice* model)
{
    if (linkedModelDevice == model) {
        return;
    }
    if (linkedModelDevice) {
        linkedModelDevice->engineDevice = nullptr;
    }
    linkedModelDevice = model;
    if (model) {
        // The model may still belong to another engine device. That device loses its link first,
        // so that no two engine devices point at the same model.
        if (model->engineDevice) {
            model->engineDevice->linkedModelDevice = nullptr;
        }
        model->engineDevice = this;
    }
}

} // namespace tmo::preferences
