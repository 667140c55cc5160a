/*
 * Simulates the audio endpoint interfaces in memory: small wrapper objects, made anew on request,
 * share one endpoint record that holds both the test's settings and the log of what was called.
 * Control runs from the platform to its enumerator, on to a device, and through `activate` to an
 * audio client, which hands out the render client, clock and session. The wrappers keep plain
 * references, so an endpoint must outlive them; the enumerator's list owns it. Stream state and
 * the log change under the endpoint's mutex, while settings are mostly read without it and belong
 * in place before the code under test runs. A stream has to be initialized before buffers are
 * requested or time is ticked, since both use the stored stream format.
 */
#pragma once

// A stand-in endpoint audio service: endpoints the test describes (names,
// states, mix format, periods, with or without the low-latency client),
// failures injected by call name, and a render side whose endpoint buffer
// the test drains by hand (`tick`), which signals the client's buffer event
// from the calling thread. Notifications are sent from a thread of their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tmo/hardware/WasapiPlatform.h"

namespace tmo::preferences::test {

// The sizes must agree with each other: 2 channels of 4 bytes make a frame of 8 bytes, so a rate
// of 48000 gives 384000 bytes per second.
inline WaveFormatExtensible floatStereo(uint32_t rate)
{
    WaveFormatExtensible f;
    f.wFormatTag = formatExtensible;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 32;
    f.nBlockAlign = 8;
    f.nAvgBytesPerSec = rate * 8;
    // The extension behind the basic wave format: 2 bytes of valid bits, 4 of channel mask and 16
    // of sub-format GUID.
    f.cbSize = 22;
    f.samples = 32;
    f.dwChannelMask = 3;
    f.subFormat = subtypeIeeeFloat;
    return f;
}

// Leaves out the channel mask, block align and byte rate, so two formats that differ just in the
// mask count as equal. The sub-format and valid bits matter only for extensible formats; testing
// the tag of `a` is enough because both tags are equal by then.
inline bool sameFormat(const WaveFormatExtensible& a, const WaveFormatExtensible& b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample && (a.wFormatTag != formatExtensible || (a.subFormat == b.subFormat &&
                                                                                       a.samples == b.samples));
}

// The fields above `mutex` are the test's script, those below it the running state. Holding a
// mutex makes the type neither copyable nor movable, so it has to be built in place.
struct FakeEndpoint {
    std::string id;
    std::string name;
    WasapiDataFlow flow = WasapiDataFlow::render;
    uint32_t state = wasapi::stateActive;
    std::string parentName = "Speakers Card", parentId = "PCI\\CARD", vendor = "Maker";
    bool vendorNotString = false;
    WaveFormatExtensible mix = floatStereo(48000);
    // Formats the client takes besides the mix format (exclusive mode).
    std::vector<WaveFormatExtensible> exclusiveFormats = {floatStereo(48000)};
    // In units of 100 nanoseconds: 10 ms and 3 ms.
    int64_t defaultPeriod = 100000, minimumPeriod = 30000;
    bool hasClient2 = true, rawSupported = true;
    bool hasClient3 = false;
    // In frames. At 48000 Hz the default of 480 is 10 ms, the same as `defaultPeriod`, and the
    // minimum of 96 is 2 ms; all are multiples of the fundamental 48.
    uint32_t default3 = 480, fundamental3 = 48, minimum3 = 96, maximum3 = 480;
    // The capacity `getBuffer` checks against; 1056 frames are 22 ms at 48000 Hz.
    uint32_t bufferFrames = 1056;
    int64_t streamLatency = 0;
    uint64_t frequency = 10000000;
    bool hasClock2 = true;
    // The key is the exact text passed to `failure`, which for Initialize includes all its
    // arguments. An okResult entry lets one call pass, so {okResult, error} fails the second call.
    // Calls logged in other ways never look here.
    std::map<std::string, std::vector<HRESULT>> failures; // per call name, used up in order

    // What happened, under `mutex`.
    std::mutex mutex;
    std::vector<std::string> calls;
    // `data` is the whole buffer as last handed out, so it can hold more than `frames` frames if
    // the client released fewer than it asked for.
    struct Release {
        uint32_t frames, flags;
        std::vector<uint8_t> data;
    };
    std::vector<Release> released;
    // Frames released but not yet played: `releaseBuffer` raises it, `tick` lowers it.
    uint32_t padding = 0;
    uint64_t position = 0;
    bool started = false;
    // Borrowed from the client and not cleared by `stop`, so it must stay valid as long as the
    // test ticks.
    WasapiEvent* event = nullptr;
    // Backs the pointer that `getBuffer` gives out; the next `getBuffer` refills it and may move
    // it, which ends the earlier pointer.
    std::vector<uint8_t> buffer;
    WaveFormatExtensible streamFormat;

    // Logs the call before looking for a result, so failed calls are in `calls` too. With two
    // errors scripted for a name, the first two calls fail and the third succeeds. It takes the
    // mutex itself, and the mutex is not recursive, so callers must not hold it.
    HRESULT failure(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        auto found = failures.find(call);
        if (found == failures.end() || found->second.empty()) {
            return wasapi::okResult;
        }
        const HRESULT result = found->second.front();
        found->second.erase(found->second.begin());
        return result;
    }
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Matches the whole entry: a call logged with its arguments is not found by its bare name.
    bool called(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    size_t releasedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return released.size();
    }
    // Returns a copy, because the client may add further releases, and so move the list, once the
    // lock is gone. An index past the end throws.
    Release releasedAt(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return released.at(index);
    }
    // The device played `frames` frames: the buffer drains, the position
    // moves, and the buffer event is signalled.
    void tick(uint32_t frames)
    {
        // The pointer is taken under the lock but set after it, so a client that wakes up can
        // enter `getCurrentPadding` or `getBuffer` without waiting for this thread.
        WasapiEvent* signal = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The padding is unsigned: with 100 frames queued, a tick of 480 stops at 0 instead of
            // wrapping round.
            padding -= std::min(padding, frames);
            // Whole clock units per frame come first: 10000000 / 48000 gives 208, so 480 frames
            // move the position by 99840. It moves by the full `frames` even when fewer were
            // queued.
            position += uint64_t(frames) * (frequency / streamFormat.nSamplesPerSec);
            signal = event;
        }
        if (signal) {
            signal->set();
        }
    }
};

class FakeRenderClient final : public WasapiRenderClient {
public:
    explicit FakeRenderClient(FakeEndpoint& e) : e(e) {}
    HRESULT getBuffer(uint32_t frames, uint8_t** data) override
    {
        // Relies on okResult being zero: a nonzero scripted result ends the call. This comes
        // before the lock below because `failure` locks the same mutex.
        if (const HRESULT r = e.failure("GetBuffer")) {
            return r;
        }
        std::lock_guard<std::mutex> lock(e.mutex);
        // With 576 frames queued in a buffer of 1056, a request for 480 still fits and one for 481
        // is refused.
        if (frames + e.padding > e.bufferFrames) {
            return wasapi::bufferTooLarge;
        }
        // Filled with a nonzero byte so that a part the client never wrote can be told from
        // silence it wrote on purpose.
        e.buffer.assign(size_t(frames) * e.streamFormat.nBlockAlign, 0xEE);
        *data = e.buffer.data();
        return wasapi::okResult;
    }
    HRESULT releaseBuffer(uint32_t frames, uint32_t flags) override
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        e.released.push_back({frames, flags, e.buffer});
        // Counts what was released, not what was requested, so a client that gives back fewer
        // frames uses up less room.
        e.padding += frames;
        return wasapi::okResult;
    }

private:
    FakeEndpoint& e;
};

class FakeClock final : public WasapiAudioClock {
public:
    explicit FakeClock(FakeEndpoint& e) : e(e) {}
    HRESULT getFrequency(uint64_t& frequency) override
    {
        frequency = e.frequency;
        return wasapi::okResult;
    }
    HRESULT getPosition(uint64_t& position) override
    {
        // Locked, unlike the frequency, because `tick` moves the position while the client may be
        // polling it from another thread.
        std::lock_guard<std::mutex> lock(e.mutex);
        position = e.position;
        return wasapi::okResult;
    }
    bool hasClock2() override { return e.hasClock2; }

private:
    FakeEndpoint& e;
};

class FakeSession final : public WasapiSessionControl {
public:
    explicit FakeSession(FakeEndpoint& e) : e(e) {}
    HRESULT setDisplayName(const base::core::String& name) override
    {
        // The name is part of the entry, so a test looks for the call and its name as one string.
        e.record("SetDisplayName " + name.toStdString());
        return wasapi::okResult;
    }

private:
    FakeEndpoint& e;
};

class FakeClient2 final : public WasapiAudioClient2 {
public:
    explicit FakeClient2(FakeEndpoint& e) : e(e) {}
    HRESULT setClientProperties(const WasapiClientProperties& p) override
    {
        e.record("SetClientProperties " + std::to_string(p.options));
        // Only an option value of exactly 1 is refused when raw mode is off; other values succeed.
        // The request is logged either way.
        return p.options == 1 && !e.rawSupported ? wasapi::rawModeUnsupported : wasapi::okResult;
    }

private:
    FakeEndpoint& e;
};

class FakeClient3 final : public WasapiAudioClient3 {
public:
    explicit FakeClient3(FakeEndpoint& e) : e(e) {}
    HRESULT getMixFormat(WaveFormatExtensible& format) override
    {
        format = e.mix;
        return wasapi::okResult;
    }
    HRESULT getSharedModeEnginePeriod(const WaveFormatExtensible&, uint32_t& d, uint32_t& f, uint32_t& mn,
                                      uint32_t& mx) override
    {
        d = e.default3;
        f = e.fundamental3;
        mn = e.minimum3;
        mx = e.maximum3;
        // The periods are filled in even when a failure is scripted, so a caller has to go by the
        // result and not by the values.
        return e.failure("GetSharedModeEnginePeriod");
    }
    HRESULT getCurrentSharedModeEnginePeriod(uint32_t& period) override
    {
        // Stays at the default whatever period a stream was initialized with.
        period = e.default3;
        return wasapi::okResult;
    }
    HRESULT initializeSharedAudioStream(uint32_t flags, uint32_t period, const WaveFormatExtensible& format) override
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        // Pushed directly, since `record` would lock the mutex a second time. Flags and period are
        // in decimal, in that order.
        e.calls.push_back("InitializeSharedAudioStream " + std::to_string(flags) + " " + std::to_string(period));
        e.streamFormat = format;
        return wasapi::okResult;
    }

private:
    FakeEndpoint& e;
};

class FakeAudioClient final : public WasapiAudioClient {
public:
    explicit FakeAudioClient(FakeEndpoint& e) : e(e) {}
    HRESULT initialize(WasapiShareMode mode, uint32_t flags, int64_t duration, int64_t periodicity,
                       const WaveFormatExtensible& format) override
    {
        // An exclusive call with flags 0, duration 100000 and periodicity 0 is logged as
        // "Initialize exclusive 0 100000 0", and a scripted failure needs that same full text as
        // its key.
        const HRESULT r = e.failure("Initialize " + std::string(mode == WasapiShareMode::exclusive ? "exclusive" : "shared") +
                                    " " + std::to_string(flags) + " " + std::to_string(duration) + " " +
                                    std::to_string(periodicity));
        std::lock_guard<std::mutex> lock(e.mutex);
        // Stored even when the call fails; a later attempt replaces it.
        e.streamFormat = format;
        return r;
    }
    HRESULT getBufferSize(uint32_t& frames) override
    {
        frames = e.bufferFrames;
        return wasapi::okResult;
    }
    HRESULT getStreamLatency(int64_t& latency) override
    {
        latency = e.streamLatency;
        return wasapi::okResult;
    }
    HRESULT getCurrentPadding(uint32_t& frames) override
    {
        if (const HRESULT r = e.failure("GetCurrentPadding")) {
            return r;
        }
        std::lock_guard<std::mutex> lock(e.mutex);
        frames = e.padding;
        return wasapi::okResult;
    }
    HRESULT isFormatSupported(WasapiShareMode mode, const WaveFormatExtensible& format, WaveFormatExtensible* closest,
                              bool* hasClosest) override
    {
        if (mode == WasapiShareMode::shared) {
            // As the system: a shared check wants the closest-match pointer.
            if (!closest) {
                return wasapi::pointerResult;
            }
            *hasClosest = false;
            // No closest match is ever offered, so the caller has to find another format by
            // itself.
            return sameFormat(format, e.mix) ? wasapi::okResult : wasapi::unsupportedFormat;
        }
        // Only this list counts in exclusive mode: the mix format passes here because the list
        // holds it by default. The closest-match arguments are left untouched.
        for (const WaveFormatExtensible& taken : e.exclusiveFormats) {
            if (sameFormat(format, taken)) {
                return wasapi::okResult;
            }
        }
        return wasapi::unsupportedFormat;
    }
    HRESULT getMixFormat(WaveFormatExtensible& format) override
    {
        format = e.mix;
        return e.failure("GetMixFormat");
    }
    HRESULT getDevicePeriod(int64_t& defaultPeriod, int64_t& minimumPeriod) override
    {
        defaultPeriod = e.defaultPeriod;
        minimumPeriod = e.minimumPeriod;
        return e.failure("GetDevicePeriod");
    }
    HRESULT start() override
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        e.calls.push_back("Start");
        e.started = true;
        return wasapi::okResult;
    }
    HRESULT stop() override
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        e.calls.push_back("Stop");
        // Padding, position and event are kept, so a restarted stream goes on from where it
        // stopped.
        e.started = false;
        return wasapi::okResult;
    }
    HRESULT setEventHandle(WasapiEvent* event) override
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        e.event = event;
        return wasapi::okResult;
    }
    HRESULT getRenderClient(std::shared_ptr<WasapiRenderClient>& client) override
    {
        client = std::make_shared<FakeRenderClient>(e);
        return wasapi::okResult;
    }
    HRESULT getClock(std::shared_ptr<WasapiAudioClock>& clock) override
    {
        clock = std::make_shared<FakeClock>(e);
        return wasapi::okResult;
    }
    HRESULT getSessionControl(std::shared_ptr<WasapiSessionControl>& session) override
    {
        session = std::make_shared<FakeSession>(e);
        return wasapi::okResult;
    }
    std::shared_ptr<WasapiAudioClient2> queryClient2() override
    {
        // Null plays the part of a system that lacks this interface.
        return e.hasClient2 ? std::make_shared<FakeClient2>(e) : nullptr;
    }
    std::shared_ptr<WasapiAudioClient3> queryClient3() override
    {
        return e.hasClient3 ? std::make_shared<FakeClient3>(e) : nullptr;
    }

private:
    FakeEndpoint& e;
};

class FakePropertyStore final : public WasapiPropertyStore {
public:
    explicit FakePropertyStore(FakeEndpoint& e) : e(e) {}
    HRESULT getValue(const WasapiPropertyKey& key, WasapiPropertyValue& value) override
    {
        // Stays null for a key this store does not know, which ends in elementNotFound below.
        const std::string* text = nullptr;
        if (key == keyDeviceFriendlyName) {
            text = &e.name;
        } else if (key == keyInterfaceFriendlyName) {
            text = &e.parentName;
        } else if (key == keyDeviceInstanceId) {
            text = &e.parentId;
        } else if (key == keyDriverProvider) {
            // Returns before any text is set, so the caller sees a value whose type is not a
            // string.
            if (e.vendorNotString) {
                value.type = 19; // an unsigned integer
                return wasapi::okResult;
            }
            text = &e.vendor;
        }
        if (!text) {
            return wasapi::elementNotFound;
        }
        value.type = WasapiPropertyValue::typeWideString;
        value.hasText = true;
        value.text = base::core::String(*text);
        return wasapi::okResult;
    }

private:
    FakeEndpoint& e;
};

class FakeDevice final : public WasapiDevice {
public:
    explicit FakeDevice(FakeEndpoint& e) : e(e) {}
    HRESULT getId(base::core::String& id) override
    {
        id = base::core::String(e.id);
        return wasapi::okResult;
    }
    HRESULT getState(uint32_t& state) override
    {
        state = e.state;
        return wasapi::okResult;
    }
    HRESULT openPropertyStore(std::shared_ptr<WasapiPropertyStore>& store) override
    {
        store = std::make_shared<FakePropertyStore>(e);
        // The store is handed out even with a scripted failure; `activate` below instead leaves
        // its output alone when it fails.
        return e.failure("OpenPropertyStore");
    }
    HRESULT activate(std::shared_ptr<WasapiAudioClient>& client) override
    {
        if (const HRESULT r = e.failure("Activate")) {
            return r;
        }
        client = std::make_shared<FakeAudioClient>(e);
        return wasapi::okResult;
    }
    bool hasEndpoint() override { return true; }
    HRESULT getDataFlow(WasapiDataFlow& flow) override
    {
        flow = e.flow;
        return wasapi::okResult;
    }

private:
    FakeEndpoint& e;
};

// A snapshot: endpoints added or changing state later do not alter a collection already handed
// out.
class FakeCollection final : public WasapiDeviceCollection {
public:
    std::vector<std::shared_ptr<WasapiDevice>> devices;
    HRESULT getCount(uint32_t& count) override
    {
        count = uint32_t(devices.size());
        return wasapi::okResult;
    }
    HRESULT item(uint32_t index, std::shared_ptr<WasapiDevice>& device) override
    {
        device = devices.at(index);
        return wasapi::okResult;
    }
};

class FakeEnumerator final : public WasapiDeviceEnumerator {
public:
    // Held by pointer so that an endpoint keeps its address when the list grows; devices and the
    // references returned by `add` depend on that.
    std::vector<std::unique_ptr<FakeEndpoint>> endpoints;
    std::string defaultRender, defaultCapture; // empty: none
    // The last registered client; `held` are all the enumerator references,
    // as the platform keeps each registration until it is ended.
    WasapiNotificationClient* client = nullptr;
    std::vector<WasapiNotificationClient*> held;
    // Counts registrations ever made; unregistering does not lower it.
    int registrations = 0;

    // Returns the stored endpoint so the test can adjust its other settings. Ids are not checked
    // for duplicates, and `find` returns the first match.
    FakeEndpoint& add(const std::string& id, const std::string& name, WasapiDataFlow flow,
                      uint32_t state = wasapi::stateActive)
    {
        endpoints.push_back(std::make_unique<FakeEndpoint>());
        FakeEndpoint& e = *endpoints.back();
        e.id = id;
        e.name = name;
        e.flow = flow;
        e.state = state;
        return e;
    }
    FakeEndpoint* find(const std::string& id)
    {
        for (auto& e : endpoints) {
            if (e->id == id) {
                return e.get();
            }
        }
        return nullptr;
    }

    HRESULT enumAudioEndpoints(WasapiDataFlow flow, uint32_t mask,
                               std::shared_ptr<WasapiDeviceCollection>& devices) override
    {
        auto collection = std::make_shared<FakeCollection>();
        for (auto& e : endpoints) {
            // The state is tested as a bit against the mask, so a mask of several states collects
            // them all, in the order they were added.
            if (e->flow == flow && (e->state & mask)) {
                collection->devices.push_back(std::make_shared<FakeDevice>(*e));
            }
        }
        devices = collection;
        return wasapi::okResult;
    }
    HRESULT getDevice(const base::core::String& id, std::shared_ptr<WasapiDevice>& device) override
    {
        FakeEndpoint* e = find(id.toStdString());
        if (!e) {
            return wasapi::elementNotFound;
        }
        device = std::make_shared<FakeDevice>(*e);
        return wasapi::okResult;
    }
    HRESULT getDefaultAudioEndpoint(WasapiDataFlow flow, WasapiRole,
                                    std::shared_ptr<WasapiDevice>& device) override
    {
        // There is one default per direction; the role is ignored.
        const std::string& id = flow == WasapiDataFlow::render ? defaultRender : defaultCapture;
        FakeEndpoint* e = find(id);
        if (!e) {
            return wasapi::elementNotFound;
        }
        device = std::make_shared<FakeDevice>(*e);
        return wasapi::okResult;
    }
    HRESULT registerEndpointNotificationCallback(WasapiNotificationClient* registered) override
    {
        ++registrations;
        client = registered;
        // Each registration takes its own reference, even for a client that is already registered,
        // and needs its own unregistration.
        client->addRef();
        held.push_back(registered);
        return wasapi::okResult;
    }
    HRESULT unregisterEndpointNotificationCallback(WasapiNotificationClient* registered) override
    {
        auto found = std::find(held.begin(), held.end(), registered);
        if (found == held.end()) {
            return wasapi::elementNotFound;
        }
        held.erase(found);
        // Falls back to the latest registration still held. The list and this pointer are updated
        // before `release`, which may destroy the client.
        client = held.empty() ? nullptr : held.back();
        registered->release();
        return wasapi::okResult;
    }

    // Calls the registered client on a thread of the platform's own.
    void notify(const std::function<void(WasapiNotificationClient&)>& call)
    {
        // On failure this leaves `notify` without having called anything.
        ASSERT_NE(client, nullptr);
        std::thread thread([&] { call(*client); });
        // Waiting here makes the notification complete when `notify` returns and keeps the
        // captured references valid. The caller must not hold a lock the callback needs.
        thread.join();
    }
};

class FakeWasapiPlatform final : public WasapiPlatform {
public:
    // Installs itself as the current platform for as long as it lives. The destructor sets none
    // rather than the previous one, so two of these should not overlap.
    FakeWasapiPlatform() : enumerator(std::make_shared<FakeEnumerator>()) { setWasapiPlatform(this); }
    ~FakeWasapiPlatform() override { setWasapiPlatform(nullptr); }

    std::shared_ptr<FakeEnumerator> enumerator;
    HRESULT createResult = wasapi::okResult;
    // Goes back to 0 once each initialization has been paired with an uninitialization.
    int initialized = 0;

    void initializeThread() override { ++initialized; }
    void uninitializeThread() override { --initialized; }
    HRESULT createEnumerator(std::shared_ptr<WasapiDeviceEnumerator>& made) override
    {
        if (createResult != wasapi::okResult) {
            return createResult;
        }
        // The same enumerator each time, so the test sees registrations and endpoints whoever
        // asked for it.
        made = enumerator;
        return wasapi::okResult;
    }
};

} // namespace tmo::preferences::test
