#pragma once

// WasapiAudioHostApi: the system's endpoint audio service as an audio system
// of separate input and output devices; the engine renders to the selected
// output endpoint (WindowsAudioIoDevice).
//
// Aims: reports every capture and render endpoint with its metadata, then
// the two defaults; answers a device's metadata request (channels, the
// block sizes it can run, whether the low-latency client exists); turns the
// system's endpoint notifications into operations on the object-manager
// thread, and ends the open output device cleanly when its endpoint leaves.
// Failed system calls print one "WASAPI error calling " line; listing and
// metadata never throw (a failure drops one endpoint, one default or the
// whole answer).
// Invariants: the enumerator and the one registered notification client are
// process-wide and present exactly while a host API is loaded.
// Life cycle: unloaded -> loadApi (enumerator, notifications) -> unloadApi.
// Threads: the object-manager thread of the configuration connection; the
// notification client is called on the platform's threads and only posts.

#include <cstdint>
#include <memory>

#include "base/core/String.h"
#include "tmo/preferences/WasapiAudioHostApiBase.h"
#include "tmo/hardware/WasapiPlatform.h"

namespace base::core {
class StringBuilder;
}

namespace tmo::preferences {

class WasapiAudioHostApi : public WasapiAudioHostApiBase {
public:
    WasapiAudioHostApi() { setClassTraits(0); }
    // A host API released while loaded unregisters its notifications first.
    ~WasapiAudioHostApi() override;

    // Creates the enumerator and registers for notifications; throws
    // base::core::IOException with the result text when the service fails.
    void loadApi() override;
    void unloadApi() override;
    // begin, capture endpoints, render endpoints, the two defaults, finish.
    void listSelectableDevices() override;
    void updateDeviceMetadata(AudioIoDevice* device) override;
    // Sends the state; a state other than active for the open output
    // device's endpoint ends that device's render thread and waits for it.
    void updateDeviceState(const base::core::String& deviceId, SelectableAudioDeviceState* deviceState) override;
    // A new device for the selected output device, linked to it, not opened.
    // Throws base::core::IOException without a load or an output device.
    base::core::SmartPtr<AudioHostApiIoDevice> createIoDevice(int64_t nativeParentWindowHandle) override;
    // Stores, then refreshes the selected output device's metadata even when
    // the value did not change.
    void setExclusiveMode(bool value) override;

    // The endpoint of a model device (by its identifier). Logs and throws
    // base::core::IOException with the result text on failure.
    static std::shared_ptr<WasapiDevice> getMMDevice(AudioIoDevice* device);
    // The endpoint's identifier (empty for none); logs and throws on failure.
    static base::core::String getEndpointIdentifier(WasapiDevice* device);
    // A wide-string property (empty for an empty value); logs and throws on
    // failure, throws for a value of another type.
    static base::core::String getStringProperty(WasapiPropertyStore& store, const WasapiPropertyKey& key);
    // The mapped endpoint state, or null for an unknown one.
    static SelectableAudioDeviceState* mapState(uint32_t state) noexcept;

private:
    void enumerateEndpoints(WasapiDataFlow flow);
    void reportDefault(WasapiDataFlow flow);
};

// "WASAPI error calling " + call + result text + " at " + this source's path
// + " line " + line, on standard error.
void logWasapiError(const char* call, HRESULT result, int line);
// The text of a result: a fixed text, or the code and facility in hex.
base::core::String hresultToString(HRESULT result);
void appendHresultText(base::core::StringBuilder& builder, HRESULT result);

} // namespace tmo::preferences
