// The host APIs of audio systems this engine does not drive: they keep the
// user interface's preferences whole and fail or stay empty in the ways the
// user interface expects.

#include "base/core/Exception.h"
#include "tmo/hardware/AlsaAudioHostApi.h"
#include "tmo/hardware/CoreAudioHostApi.h"
#include "tmo/hardware/PipeWireAudioHostApi.h"
#include "tmo/hardware/PulseAudioHostApi.h"

namespace tmo::preferences {

void AlsaAudioHostApi::listSelectableDevices()
{
    beginAddingSelectableDevicesFromEngine();
    finishAddingSelectableDevicesFromEngine();
}

void CoreAudioHostApi::loadApi() {}

void CoreAudioHostApi::listSelectableDevices()
{
    finishAddingSelectableDevicesFromEngine();
}

void PulseAudioHostApi::loadApi() {}

AudioIoDevice* PulseAudioHostApi::getAudioOutputDevice()
{
    return nullptr;
}

void PipeWireAudioHostApi::loadApi()
{
    throw base::core::IOException(base::core::String("Not yet implemented on this OS"));
}

} // namespace tmo::preferences
