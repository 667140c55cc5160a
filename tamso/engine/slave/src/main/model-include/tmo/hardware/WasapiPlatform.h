#pragma once

// WasapiPlatform: our own small layer over the system's endpoint audio
// interfaces: the device enumerator (endpoints by data flow and state mask,
// by identifier, the defaults, change notifications), endpoints (identifier,
// state, properties, data flow, activation of an audio client), the audio
// client with its optional second and third versions, the render client,
// the device clock, the session, and the events the render loop waits on.
// Results are the system's HRESULT values, kept as they are.
//
// This system has no such service: creating the enumerator answers "Service
// not running" (0x88890010), so the host API fails to load with that text.
// Tests install a platform of their own.
// Threads: as the system's interfaces: any thread; notifications arrive on
// threads of the platform.

#include <cstdint>
#include <memory>

#include "base/core/String.h"

namespace tmo::preferences {

using HRESULT = int32_t;

namespace wasapi {
constexpr HRESULT okResult = 0;
constexpr HRESULT falseResult = 1;
constexpr HRESULT failResult = int32_t(0x80004005);
constexpr HRESULT pointerResult = int32_t(0x80004003);
constexpr HRESULT noInterface = int32_t(0x80004002);
constexpr HRESULT invalidArgument = int32_t(0x80070057);
constexpr HRESULT elementNotFound = int32_t(0x80070490);
constexpr HRESULT deviceInvalidated = int32_t(0x88890004);
constexpr HRESULT bufferTooLarge = int32_t(0x88890006);
constexpr HRESULT unsupportedFormat = int32_t(0x88890008);
constexpr HRESULT serviceNotRunning = int32_t(0x88890010);
constexpr HRESULT bufferSizeNotAligned = int32_t(0x88890019);
constexpr HRESULT invalidDevicePeriod = int32_t(0x88890020);
constexpr HRESULT rawModeUnsupported = int32_t(0x88890027);

// Endpoint states.
constexpr uint32_t stateActive = 1;
constexpr uint32_t stateDisabled = 2;
constexpr uint32_t stateNotPresent = 4;
constexpr uint32_t stateUnplugged = 8;

constexpr uint32_t bufferFlagsSilent = 2;
constexpr uint32_t streamFlagsEventCallback = 0x40000;
} // namespace wasapi

enum class WasapiDataFlow : int32_t { render = 0, capture = 1 };
enum class WasapiRole : int32_t { console = 0, multimedia = 1, communications = 2 };
enum class WasapiShareMode : int32_t { shared = 0, exclusive = 1 };

struct WasapiGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const WasapiGuid&) const = default;
};

// The subformats of the extensible format.
constexpr WasapiGuid subtypePcm{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr WasapiGuid subtypeIeeeFloat{0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

constexpr uint16_t formatPcm = 1;
constexpr uint16_t formatIeeeFloat = 3;
constexpr uint16_t formatExtensible = 0xFFFE;

// The extensible wave format, 40 bytes; a plain format leaves the extension
// (from `samples` on) unused with cbSize 0.
struct WaveFormatExtensible {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
    uint16_t samples = 0; // valid bits per sample, or samples per block
    uint32_t dwChannelMask = 0;
    WasapiGuid subFormat;
};
static_assert(sizeof(WaveFormatExtensible) == 40);

struct WasapiPropertyKey {
    WasapiGuid formatId;
    uint32_t propertyId = 0;
    bool operator==(const WasapiPropertyKey&) const = default;
};

constexpr WasapiPropertyKey keyDeviceFriendlyName{
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
constexpr WasapiPropertyKey keyInterfaceFriendlyName{
    {0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2};
constexpr WasapiPropertyKey keyDeviceInstanceId{
    {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};
constexpr WasapiPropertyKey keyDriverProvider{
    {0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}}, 9};

// A property value: its variant type (0 empty, 31 wide string) and, for a
// wide string, its text (absent when the string pointer is null).
struct WasapiPropertyValue {
    static constexpr uint16_t typeEmpty = 0;
    static constexpr uint16_t typeWideString = 31;
    uint16_t type = typeEmpty;
    bool hasText = false;
    base::core::String text;
};

class WasapiPropertyStore {
public:
    virtual ~WasapiPropertyStore() = default;
    virtual HRESULT getValue(const WasapiPropertyKey& key, WasapiPropertyValue& value) = 0;
};

// An event: auto-reset (a wait consumes the signal) or manual-reset.
class WasapiEvent {
public:
    explicit WasapiEvent(bool manualReset) : manualReset(manualReset) {}
    void set();
    void reset();
    // Blocks until `first` or `second` is signalled; 0 or 1 names it (the
    // first wins when both are).
    static int waitForEither(WasapiEvent& first, WasapiEvent& second);

private:
    bool take();
    const bool manualReset;
    bool signalled = false;
};

class WasapiRenderClient {
public:
    virtual ~WasapiRenderClient() = default;
    virtual HRESULT getBuffer(uint32_t frames, uint8_t** data) = 0;
    virtual HRESULT releaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

class WasapiAudioClock {
public:
    virtual ~WasapiAudioClock() = default;
    virtual HRESULT getFrequency(uint64_t& frequency) = 0;
    virtual HRESULT getPosition(uint64_t& position) = 0;
    // Whether the clock offers its second version.
    virtual bool hasClock2() = 0;
};

class WasapiSessionControl {
public:
    virtual ~WasapiSessionControl() = default;
    virtual HRESULT setDisplayName(const base::core::String& name) = 0;
};

// The client properties of the second client version.
struct WasapiClientProperties {
    uint32_t size = 12;
    bool offload = false;
    int32_t category = 0; // "other"
    uint32_t options = 0; // 1: raw
};

class WasapiAudioClient2 {
public:
    virtual ~WasapiAudioClient2() = default;
    virtual HRESULT setClientProperties(const WasapiClientProperties& properties) = 0;
};

class WasapiAudioClient3 {
public:
    virtual ~WasapiAudioClient3() = default;
    virtual HRESULT getMixFormat(WaveFormatExtensible& format) = 0;
    virtual HRESULT getSharedModeEnginePeriod(const WaveFormatExtensible& format, uint32_t& defaultPeriod,
                                              uint32_t& fundamentalPeriod, uint32_t& minimumPeriod,
                                              uint32_t& maximumPeriod) = 0;
    virtual HRESULT getCurrentSharedModeEnginePeriod(uint32_t& period) = 0;
    virtual HRESULT initializeSharedAudioStream(uint32_t flags, uint32_t period,
                                                const WaveFormatExtensible& format) = 0;
};

class WasapiAudioClient {
public:
    virtual ~WasapiAudioClient() = default;
    virtual HRESULT initialize(WasapiShareMode mode, uint32_t flags, int64_t duration, int64_t periodicity,
                               const WaveFormatExtensible& format) = 0;
    virtual HRESULT getBufferSize(uint32_t& frames) = 0;
    virtual HRESULT getStreamLatency(int64_t& latency) = 0;
    virtual HRESULT getCurrentPadding(uint32_t& frames) = 0;
    // `closest` null: no closest match asked for; otherwise *hasClosest
    // tells whether one was returned into it.
    virtual HRESULT isFormatSupported(WasapiShareMode mode, const WaveFormatExtensible& format,
                                      WaveFormatExtensible* closest, bool* hasClosest) = 0;
    virtual HRESULT getMixFormat(WaveFormatExtensible& format) = 0;
    virtual HRESULT getDevicePeriod(int64_t& defaultPeriod, int64_t& minimumPeriod) = 0;
    virtual HRESULT start() = 0;
    virtual HRESULT stop() = 0;
    virtual HRESULT setEventHandle(WasapiEvent* event) = 0;
    virtual HRESULT getRenderClient(std::shared_ptr<WasapiRenderClient>& client) = 0;
    virtual HRESULT getClock(std::shared_ptr<WasapiAudioClock>& clock) = 0;
    virtual HRESULT getSessionControl(std::shared_ptr<WasapiSessionControl>& session) = 0;
    // The later client versions, null when the system does not offer them.
    virtual std::shared_ptr<WasapiAudioClient2> queryClient2() = 0;
    virtual std::shared_ptr<WasapiAudioClient3> queryClient3() = 0;
};

class WasapiDevice {
public:
    virtual ~WasapiDevice() = default;
    virtual HRESULT getId(base::core::String& id) = 0;
    virtual HRESULT getState(uint32_t& state) = 0;
    virtual HRESULT openPropertyStore(std::shared_ptr<WasapiPropertyStore>& store) = 0;
    virtual HRESULT activate(std::shared_ptr<WasapiAudioClient>& client) = 0;
    // The endpoint view of the device; false when it has none.
    virtual bool hasEndpoint() = 0;
    virtual HRESULT getDataFlow(WasapiDataFlow& flow) = 0;
};

class WasapiDeviceCollection {
public:
    virtual ~WasapiDeviceCollection() = default;
    virtual HRESULT getCount(uint32_t& count) = 0;
    virtual HRESULT item(uint32_t index, std::shared_ptr<WasapiDevice>& device) = 0;
};

// What the enumerator reports of endpoint changes, on the platform's threads.
class WasapiNotificationClient {
public:
    virtual ~WasapiNotificationClient() = default;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    virtual HRESULT onDeviceStateChanged(const base::core::String& id, uint32_t state) = 0;
    virtual HRESULT onDeviceAdded(const base::core::String& id) = 0;
    virtual HRESULT onDeviceRemoved(const base::core::String& id) = 0;
    // `id` null: no default endpoint.
    virtual HRESULT onDefaultDeviceChanged(WasapiDataFlow flow, WasapiRole role, const base::core::String* id) = 0;
    virtual HRESULT onPropertyValueChanged(const base::core::String& id, const WasapiPropertyKey& key) = 0;
};

class WasapiDeviceEnumerator {
public:
    virtual ~WasapiDeviceEnumerator() = default;
    virtual HRESULT enumAudioEndpoints(WasapiDataFlow flow, uint32_t stateMask,
                                       std::shared_ptr<WasapiDeviceCollection>& devices) = 0;
    virtual HRESULT getDevice(const base::core::String& id, std::shared_ptr<WasapiDevice>& device) = 0;
    virtual HRESULT getDefaultAudioEndpoint(WasapiDataFlow flow, WasapiRole role,
                                            std::shared_ptr<WasapiDevice>& device) = 0;
    // The enumerator holds a reference to a registered client.
    virtual HRESULT registerEndpointNotificationCallback(WasapiNotificationClient* client) = 0;
    virtual HRESULT unregisterEndpointNotificationCallback(WasapiNotificationClient* client) = 0;
};

class WasapiPlatform {
public:
    virtual ~WasapiPlatform() = default;
    // Prepares and releases the calling thread for the system's objects.
    virtual void initializeThread() = 0;
    virtual void uninitializeThread() = 0;
    virtual HRESULT createEnumerator(std::shared_ptr<WasapiDeviceEnumerator>& enumerator) = 0;
};

// The process-wide platform: the system's, unless a test installed its own.
WasapiPlatform& wasapiPlatform();
// Test support: installs `platform` (not owned; null restores the system's).
void setWasapiPlatform(WasapiPlatform* platform);

} // namespace tmo::preferences
