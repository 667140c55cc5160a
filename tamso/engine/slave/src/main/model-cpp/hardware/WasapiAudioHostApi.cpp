/*
 * Lists the platform's audio endpoints for the preferences, follows their changes and creates the
 * output device for the engine. loadApi sets up the enumerator and the notification client, which
 * all host API objects share, and unloadApi takes them down. Listing reads endpoint properties and
 * passes them to the base class, followed by the default of each direction. Change notifications
 * travel through the object manager as posted actions and end in the same state and default
 * methods. Block sizes and channel counts come from probing the selected output on load and
 * whenever exclusive mode is set.
 */
#include "tmo/hardware/WasapiAudioHostApi.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "modrix/core/ObjectManager.h"
#include "tmo/hardware/AudioIoDevice.h"
#include "tmo/preferences/SelectableAudioDeviceState.h"
#include "tmo/hardware/WindowsAudioIoDevice.h"

namespace tmo::preferences {

using base::core::IOException;
using base::core::String;
using base::core::StringBuilder;

namespace {

// Failure is the sign bit of the signed result: 0x88890004 is negative and fails, while zero and
// positive codes count as success.
bool failed(HRESULT result) noexcept
{
    return result < 0;
}

// Reports endpoint changes of the platform to the host API by posting
// actions to its object manager; it changes nothing but its count.
class QuontaWasapiNotificationClient final : public WasapiNotificationClient {
public:
    explicit QuontaWasapiNotificationClient(WasapiAudioHostApi* api) : api(api) {}

    uint32_t addRef() override { return references.fetch_add(1) + 1; }
    // The object deletes itself when the last reference goes, so the count is returned from a
    // local and no member is touched after the delete.
    uint32_t release() override
    {
        const uint32_t left = references.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT onDeviceStateChanged(const String& id, uint32_t state) override
    {
        // A state that mapState does not know gives null, and the posted action then leaves the
        // device as it was.
        SelectableAudioDeviceState* mapped = WasapiAudioHostApi::mapState(state);
        post([id, mapped](WasapiAudioHostApi* host) {
            if (mapped) {
                host->updateDeviceState(id, mapped);
            }
        });
        return wasapi::okResult;
    }
    HRESULT onDeviceAdded(const String& id) override
    {
        post([id](WasapiAudioHostApi* host) { host->deviceAdded(id); });
        return wasapi::okResult;
    }
    HRESULT onDeviceRemoved(const String& id) override
    {
        // Removal takes the same path as a state change, so losing the selected output this way
        // also reaches loseEndpoint in updateDeviceState.
        post([id](WasapiAudioHostApi* host) { host->updateDeviceState(id, SelectableAudioDeviceState::not_present); });
        return wasapi::okResult;
    }
    HRESULT onDefaultDeviceChanged(WasapiDataFlow flow, WasapiRole role, const String* id) override
    {
        // Windows reports a default device per role. Taking only the multimedia role avoids
        // repeated updates and matches the role that reportDefault asks for.
        if (role != WasapiRole::multimedia || !id) {
            return wasapi::okResult;
        }
        // The text is copied because the action runs later, when the caller's pointer may no
        // longer be valid.
        const String copy = *id;
        if (flow == WasapiDataFlow::render) {
            post([copy](WasapiAudioHostApi* host) { host->defaultRendererDeviceChanged(copy); });
        } else if (flow == WasapiDataFlow::capture) {
            post([copy](WasapiAudioHostApi* host) { host->defaultCaptureDeviceChanged(copy); });
        }
        return wasapi::okResult;
    }
    HRESULT onPropertyValueChanged(const String&, const WasapiPropertyKey&) override { return wasapi::okResult; }

    // The host API is going away: later notifications find nobody.
    void forgetHostApi() { api.store(nullptr); }

private:
    // Hands the action to the object manager of the host, so that the notifying thread does not
    // run it itself. The action is dropped when the host has been forgotten or has no object
    // manager. The smart pointer captured in the lambda keeps the host alive until the action has
    // run, so an action posted just before an unload can still arrive after it.
    template <typename Action>
    void post(Action action)
    {
        WasapiAudioHostApi* host = api.load();
        if (!host) {
            return;
        }
        modrix::core::ObjectManager* manager = modrix::core::ObjectManager::findObjectManager(host);
        if (!manager) {
            return;
        }
        base::core::SmartPtr<WasapiAudioHostApi> keep(host);
        manager->postLambda([keep, action] { action(keep.get()); });
    }

    // Atomic because forgetHostApi clears it while the platform may be delivering a notification
    // on another thread.
    std::atomic<WasapiAudioHostApi*> api;
    // Starts at zero, so whoever creates the client must call addRef before anything can release
    // it.
    std::atomic<uint32_t> references{0};
};

// One enumerator and one client serve the whole process, not one per host API object. The client
// pointer below owns one reference, taken in loadApi and given back in endNotifications.
std::shared_ptr<WasapiDeviceEnumerator> sDeviceEnumerator;
QuontaWasapiNotificationClient* sNotificationClient = nullptr;

// The enumerator holds its registered client until told otherwise, so the
// registration ends with the enumerator it was made on: a client merely
// dropped would stay referenced and go on hearing the platform.
void endNotifications()
{
    // Unregistering needs the enumerator, which is why it comes first and the reset comes last.
    if (sDeviceEnumerator && sNotificationClient) {
        sDeviceEnumerator->unregisterEndpointNotificationCallback(sNotificationClient);
    }
    if (sNotificationClient) {
        // The host is forgotten before the release because the platform may hold a reference of
        // its own: the client can then outlive this call and must not keep a pointer to the host.
        sNotificationClient->forgetHostApi();
        sNotificationClient->release();
        sNotificationClient = nullptr;
    }
    sDeviceEnumerator.reset();
}

struct ResultText {
    uint32_t result;
    const char* text;
};

// Texts for known results, searched from the top by appendHresultText. The codes are unsigned, so
// a signed result has to be cast before it is compared.
constexpr ResultText resultTexts[] = {
    {0x80070490, "Device not found."},
    {0x88890001, "Not initialized."},
    {0x88890002, "Already initialized."},
    {0x88890003, "Wrong endpoint type"},
    {0x88890004, "Device invalidated"},
    {0x88890005, "Not stopped"},
    {0x88890006, "Buffer too large"},
    {0x88890007, "Out of order"},
    {0x88890008, "Unsupported format"},
    {0x88890009, "Invalid size"},
    {0x8889000A, "Device in use"},
    {0x8889000B, "Buffer operation pending"},
    {0x8889000C, "Thread not registered"},
    {0x8889000E, "Exclusive mode not allowed"},
    {0x8889000F, "Endpoint create failed"},
    {0x88890010, "Service not running"},
    {0x88890011, "EVENTHANDLE_NOT_EXPECTED"},
    {0x88890012, "Exclusive mod only"},
    {0x88890013, "Buffer duration period not equal."},
    {0x88890014, "Event handle not set"},
    {0x88890015, "Incorrect buffer size"},
    {0x88890016, "Buffer size error"},
    {0x88890017, "CPU Usage Exceeded"},
    {0x88890018, "Buffer error"},
    {0x88890019, "Buffer size not aligned"},
    {0x88890020, "Invalid device period"},
    {0x88890021, "Invalid stream flag"},
    {0x88890022, "ENDPOINT_OFFLOAD_NOT_CAPABLE"},
    {0x88890023, "OUT_OF_OFFLOAD_RESOURCES"},
    {0x88890024, "Offload mode only"},
    {0x88890025, "Non-offlowad mode only"},
    {0x88890026, "Resources Invalidated"},
    {0x88890027, "Raw Mode Unsupported"},
};

} // namespace

// Appends the known text, or else the low 16 bits as the code and the next 13 bits as the
// facility. For example, 0x80070005 is not in the table and gives "Error code: 0x5, facility:
// 0x7".
void appendHresultText(StringBuilder& builder, HRESULT result)
{
    for (const ResultText& known : resultTexts) {
        if (known.result == uint32_t(result)) {
            builder << known.text;
            return;
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "Error code: 0x%llx, facility: 0x%llx",
                  static_cast<unsigned long long>(uint32_t(result) & 0xFFFF),
                  static_cast<unsigned long long>((uint32_t(result) >> 16) & 0x1FFF));
    builder << text;
}

String hresultToString(HRESULT result)
{
    StringBuilder builder;
    appendHresultText(builder, result);
    return builder.toString();
}

void logWasapiError(const char* call, HRESULT result, int line)
{
    StringBuilder text;
    text << "WASAPI error calling " << call;
    appendHresultText(text, result);
    text << " at tamso/engine/slave/src/main/model-cpp/WasapiAudioHostApi line " << line;
    base::core::System::err()->println(text);
}

WasapiAudioHostApi::~WasapiAudioHostApi()
{
    if (loaded) {
        unloadApi();
    }
}

// The results are shared objects that callers compare by pointer. Null means an unknown value, and
// callers treat it differently: a notification ignores it, while enumerateEndpoints falls back to
// active.
SelectableAudioDeviceState* WasapiAudioHostApi::mapState(uint32_t state) noexcept
{
    switch (state) {
    case wasapi::stateActive:
        return SelectableAudioDeviceState::active;
    case wasapi::stateDisabled:
        return SelectableAudioDeviceState::disabled;
    case wasapi::stateNotPresent:
        return SelectableAudioDeviceState::not_present;
    case wasapi::stateUnplugged:
        return SelectableAudioDeviceState::unplugged;
    default:
        return nullptr;
    }
}

void WasapiAudioHostApi::loadApi()
{
    // A load over a load (the configuration loads the selected system, a
    // caller may load it again) starts from an unloaded state.
    unloadApi();
    // Another host API's registration, if one is still loaded, ends too.
    endNotifications();
    WasapiPlatform& platform = wasapiPlatform();
    platform.initializeThread();
    const HRESULT result = platform.createEnumerator(sDeviceEnumerator);
    // The thread initialisation is undone here because loaded is still false, so a later unloadApi
    // would return without doing it.
    if (failed(result)) {
        sDeviceEnumerator.reset();
        platform.uninitializeThread();
        logWasapiError("CoCreateInstance", result, __LINE__);
        throw IOException(hresultToString(result));
    }
    if (!sDeviceEnumerator) {
        base::core::assertionFailedFatal(String("sDeviceEnumerator"), String("Device enumerator not created"),
                                         __PRETTY_FUNCTION__, __FILE__, __LINE__);
    }
    sNotificationClient = new QuontaWasapiNotificationClient(this);
    // This is the reference that endNotifications releases. Taking it before registration means
    // that an addRef and release pair by the platform cannot bring the count to zero and delete
    // the client.
    sNotificationClient->addRef();
    sDeviceEnumerator->registerEndpointNotificationCallback(sNotificationClient);
    // Must be set before the metadata update, which returns at once while the API is not loaded.
    loaded = true;
    if (AudioIoDevice* output = getSelectedAudioOutputDevice()) {
        updateDeviceMetadata(output);
    }
}

void WasapiAudioHostApi::unloadApi()
{
    if (!loaded) {
        return;
    }
    // The enumerator is released before the thread is uninitialised, since it was created under
    // that initialisation. Calling this on an unloaded host does nothing, so it does not disturb a
    // registration made by another one.
    loaded = false;
    endNotifications();
    wasapiPlatform().uninitializeThread();
}

// Looks up the endpoint by the model device's identifier, which must not be null. Without an
// enumerator the result is empty, whereas a failed lookup is logged and thrown, so callers have to
// handle both.
std::shared_ptr<WasapiDevice> WasapiAudioHostApi::getMMDevice(AudioIoDevice* device)
{
    std::shared_ptr<WasapiDevice> endpoint;
    if (!sDeviceEnumerator) {
        return endpoint;
    }
    const HRESULT result = sDeviceEnumerator->getDevice(device->getIdentifier(), endpoint);
    if (failed(result)) {
        logWasapiError("GetDevice", result, __LINE__);
        throw IOException(hresultToString(result));
    }
    return endpoint;
}

// A null device gives an empty identifier; only a failing query throws.
String WasapiAudioHostApi::getEndpointIdentifier(WasapiDevice* device)
{
    if (!device) {
        return String();
    }
    String id;
    const HRESULT result = device->getId(id);
    if (failed(result)) {
        logWasapiError("GetId", result, __LINE__);
        throw IOException(hresultToString(result));
    }
    return id;
}

// A missing value is not an error and gives an empty string. A value of another type throws, which
// makes enumerateEndpoints skip that endpoint.
String WasapiAudioHostApi::getStringProperty(WasapiPropertyStore& store, const WasapiPropertyKey& key)
{
    WasapiPropertyValue value;
    const HRESULT result = store.getValue(key, value);
    if (failed(result)) {
        logWasapiError("GetValue", result, __LINE__);
        throw IOException(hresultToString(result));
    }
    if (value.type == WasapiPropertyValue::typeEmpty) {
        return String();
    }
    if (value.type == WasapiPropertyValue::typeWideString && value.hasText) {
        return value.text;
    }
    throw IOException(String("PropertyStore value for key is not of type VT_LPWSTR"));
}

// Devices of both directions are added before the defaults are reported, all between the begin and
// finish calls. The steps in between log their WASAPI failures instead of throwing them, so finish
// is still reached when the enumerator is missing.
void WasapiAudioHostApi::listSelectableDevices()
{
    beginAddingSelectableDevicesFromEngine();
    enumerateEndpoints(WasapiDataFlow::capture);
    enumerateEndpoints(WasapiDataFlow::render);
    reportDefault(WasapiDataFlow::render);
    reportDefault(WasapiDataFlow::capture);
    finishAddingSelectableDevicesFromEngine();
}

void WasapiAudioHostApi::reportDefault(WasapiDataFlow flow)
{
    String id;
    std::shared_ptr<WasapiDevice> device;
    // A missing enumerator is turned into a failure code, so it takes the same path as a failed
    // call: it is logged and an empty identifier is reported as the default.
    const HRESULT result = sDeviceEnumerator
                               ? sDeviceEnumerator->getDefaultAudioEndpoint(flow, WasapiRole::multimedia, device)
                               : wasapi::serviceNotRunning;
    if (failed(result)) {
        logWasapiError("GetDefaultAudioEndpoint", result, __LINE__);
    } else {
        try {
            id = getEndpointIdentifier(device.get());
        } catch (const IOException&) {
            id = String();
        }
    }
    if (flow == WasapiDataFlow::render) {
        defaultRendererDeviceChanged(id);
    } else {
        defaultCaptureDeviceChanged(id);
    }
}

void WasapiAudioHostApi::enumerateEndpoints(WasapiDataFlow flow)
{
    std::shared_ptr<WasapiDeviceCollection> devices;
    // Only active and unplugged endpoints are listed. Disabled and absent ones can still turn up
    // as states in notifications.
    const HRESULT listed =
        sDeviceEnumerator ? sDeviceEnumerator->enumAudioEndpoints(flow, wasapi::stateActive | wasapi::stateUnplugged,
                                                                  devices)
                          : wasapi::serviceNotRunning;
    if (failed(listed) || !devices) {
        logWasapiError("EnumAudioEndpoints", listed, __LINE__);
        return;
    }
    uint32_t count = 0;
    if (failed(devices->getCount(count))) {
        count = 0;
    }
    for (uint32_t index = 0; index < count; ++index) {
        std::shared_ptr<WasapiDevice> device;
        HRESULT result = devices->item(index, device);
        // From here on, a failure costs only the endpoint concerned, and the loop goes on with the
        // next one.
        if (failed(result)) {
            logWasapiError("Item", result, __LINE__);
            continue;
        }
        if (!device) {
            continue;
        }
        std::shared_ptr<WasapiPropertyStore> store;
        result = device->openPropertyStore(store);
        if (failed(result) || !store) {
            logWasapiError("OpenPropertyStore", result, __LINE__);
            continue;
        }
        String id, parentName, parentVendor, parentId, name;
        try {
            id = getEndpointIdentifier(device.get());
            parentName = getStringProperty(*store, keyInterfaceFriendlyName);
            parentVendor = getStringProperty(*store, keyDriverProvider);
            parentId = getStringProperty(*store, keyDeviceInstanceId);
            name = getStringProperty(*store, keyDeviceFriendlyName);
        } catch (const IOException& e) {
            StringBuilder line;
            line << "Error retrieving device metadata for WASAPI device: " << e.getMessage();
            base::core::System::err()->println(line);
            continue;
        }
        uint32_t state = 0;
        // An unreadable state becomes zero, which mapState does not know, so the endpoint is
        // listed as active.
        if (failed(device->getState(state))) {
            state = 0;
        }
        SelectableAudioDeviceState* mapped = mapState(state);
        if (!mapped) {
            mapped = SelectableAudioDeviceState::active;
        }
        if (name.isEmpty()) {
            continue;
        }
        // The parent identifier goes before the vendor, unlike the order in which they were read.
        // Both are strings, so the compiler would not notice a swap.
        if (flow == WasapiDataFlow::capture) {
            addSelectableInputDeviceFromEngine(name, id, mapped, parentName, parentId, parentVendor);
        } else {
            addSelectableOutputDeviceFromEngine(name, id, mapped, parentName, parentId, parentVendor);
        }
    }
}

// Opens a temporary client on the endpoint and publishes what it reports to the model device. Each
// early return leaves the values not yet published as they were; a failed lookup is swallowed, so
// loading and switching modes do not fail because of it.
void WasapiAudioHostApi::updateDeviceMetadata(AudioIoDevice* device)
{
    if (!loaded || !device) {
        return;
    }
    std::shared_ptr<WasapiDevice> endpoint;
    try {
        endpoint = getMMDevice(device);
    } catch (const IOException&) {
        return;
    }
    if (!endpoint) {
        return;
    }
    std::shared_ptr<WasapiAudioClient> probe;
    endpoint->activate(probe);
    if (!probe || !endpoint->hasEndpoint()) {
        return;
    }
    std::shared_ptr<WasapiAudioClient2> client2 = probe->queryClient2();
    std::shared_ptr<WasapiAudioClient3> client3 = probe->queryClient3();
    // Render is the assumption that stays if the data flow cannot be read.
    WasapiDataFlow flow = WasapiDataFlow::render;
    endpoint->getDataFlow(flow);
    WaveFormatExtensible mix;
    if (failed(probe->getMixFormat(mix))) {
        return;
    }
    if (flow == WasapiDataFlow::capture) {
        device->publishInputCount(mix.nChannels);
    } else {
        device->publishOutputCount(mix.nChannels);
    }
    if (client2) {
        WasapiClientProperties properties;
        properties.options = 1; // raw
        // Raw mode is tried first, and only the specific answer that it is unsupported leads to a
        // second attempt without it.
        if (client2->setClientProperties(properties) == wasapi::rawModeUnsupported) {
            properties.options = 0;
            client2->setClientProperties(properties);
        }
    }
    publishHasAudioclient3Interface(client3 != nullptr);
    // Without the newer client interface, or in exclusive mode, the sizes are worked out from
    // device periods. Otherwise the shared engine reports its own range further down.
    if (!client3 || getExclusiveMode()) {
        int64_t defaultPeriod = 0;
        int64_t minimumPeriod = 0;
        if (failed(probe->getDevicePeriod(defaultPeriod, minimumPeriod))) {
            return;
        }
        // Periods come in units of 100 nanoseconds, so this factor converts them to frames. At
        // 44100 Hz a default period of 101600 units gives 448.056, cut to 448.
        const double framesPerUnit = double(mix.nSamplesPerSec) * 1e-7;
        const int32_t preferred = int32_t(framesPerUnit * double(defaultPeriod));
        std::vector<int> sizes{preferred};
        // Shared mode offers just the preferred size. Exclusive mode adds the fixed sizes above
        // the minimum, without repeating the preferred one: with 448 preferred and a minimum of
        // 132, the list is 448, 192, 256, 384, 512, 768, 1024.
        if (getExclusiveMode()) {
            const int32_t minimum = int32_t(framesPerUnit * double(minimumPeriod));
            for (int size : {64, 96, 128, 192, 256, 384, 512, 768, 1024}) {
                if (minimum < size && size != preferred) {
                    sizes.push_back(size);
                }
            }
        }
        device->setSupportedBlockSizes(preferred, sizes);
        return;
    }
    WaveFormatExtensible mix3;
    if (failed(client3->getMixFormat(mix3))) {
        return;
    }
    uint32_t defaultPeriod = 0, fundamental = 0, minimum = 0, maximum = 0;
    // These periods are already in frames and need no conversion. The two calls order them
    // differently: default 480, fundamental 32, minimum 128 and maximum 480 are passed on as 480,
    // 128, 480, 32.
    if (client3->getSharedModeEnginePeriod(mix3, defaultPeriod, fundamental, minimum, maximum) == wasapi::okResult) {
        device->setBlockSizeRange(int32_t(defaultPeriod), int32_t(minimum), int32_t(maximum), int32_t(fundamental),
                                  false);
    }
}

// After the base class has taken the new state, any state but active makes the running device lose
// its endpoint, provided the identifier is that of the selected output. The cast gives null when
// no engine device of the Windows kind is attached, and then nothing more happens.
void WasapiAudioHostApi::updateDeviceState(const String& deviceId, SelectableAudioDeviceState* deviceState)
{
    WasapiAudioHostApiBase::updateDeviceState(deviceId, deviceState);
    if (deviceState == SelectableAudioDeviceState::active) {
        return;
    }
    AudioIoDevice* output = getSelectedAudioOutputDevice();
    auto* device = output ? dynamic_cast<WindowsAudioIoDevice*>(output->getEngineDevice()) : nullptr;
    if (device && deviceId == output->getIdentifier()) {
        device->loseEndpoint();
    }
}

// Needs a loaded API and a selected output, and throws if either is missing. The exclusive mode
// and timing override are read at this moment and handed to the new device, which is linked to its
// model device before the caller gets it.
base::core::SmartPtr<AudioHostApiIoDevice> WasapiAudioHostApi::createIoDevice(int64_t)
{
    if (!loaded) {
        throw IOException(String("Internal error: API not loaded."));
    }
    AudioIoDevice* output = getSelectedAudioOutputDevice();
    if (!output) {
        throw IOException(String("No Output Device selected."));
    }
    base::core::SmartPtr<WindowsAudioIoDevice> device(
        new WindowsAudioIoDevice(output, getExclusiveMode(), output->getOverrideDriverTiming()));
    device->linkModelDevice(output);
    return device;
}

void WasapiAudioHostApi::setExclusiveMode(bool value)
{
    // The base class goes first because updateDeviceMetadata reads the mode back through
    // getExclusiveMode to choose how block sizes are found. While the API is not loaded the
    // refresh does nothing, and loadApi makes up for it.
    WasapiAudioHostApiBase::setExclusiveMode(value);
    if (AudioIoDevice* output = getSelectedAudioOutputDevice()) {
        updateDeviceMetadata(output);
    }
}

} // namespace tmo::preferences
