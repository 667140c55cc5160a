/*
 * Constructing a FakeAsioPlatform installs it as the platform in use, and destroying it takes it
 * out again. In between, code that asks the platform for drivers reads the registrations and gets
 * its driver from createDriver, while the test reaches the same object through driver() with the
 * class id. Both sides share that object, so an answer set there holds from the next call on, and
 * the calls made can be read back. createBuffers has to succeed before a buffer switch or message
 * is run, because it stores the callbacks those use. Nothing here locks: the driver thread is
 * joined before the test goes on.
 */
#pragma once

// A stand-in machine for the ASIO host API: a platform whose registry, class
// keys, server files and drivers the test sets up, and a driver that records
// every call, answers with results the test sets, owns real double buffers
// and runs buffer switches and messages on a thread of its own.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tmo/hardware/AsioDriverInterface.h"
#include "tmo/hardware/AsioDriverList.h"
#include "tmo/hardware/AsioPlatform.h"
#include "tmo/hardware/AsioSampleConversion.h"

namespace tmo::preferences::test {

class FakeAsioDriver final : public AsioDriver {
public:
    // Calls in order ("setSampleRate 48000", "getChannelInfo 1 0", ...).
    std::vector<std::string> calls;
    // Only counted, never acted on: the platform's map owns the driver, so it outlives a count of
    // 0 and a test can still inspect it after its release.
    int32_t references = 1;

    // Answers.
    bool initResult = true;
    int32_t inputs = 2, outputs = 2;
    AsioError channelsResult = asio::ok;
    // Looked up by exact value, so 44100.5 is refused although the call log, which cuts rates to
    // whole numbers, would show 44100.
    std::set<double> acceptedRates = {44100, 48000};
    double currentRate = 48000;
    AsioError getRateResult = asio::ok;
    int32_t bufferMin = 64, bufferMax = 2048, bufferPreferred = 256, bufferGranularity = -1;
    AsioError bufferSizeResult = asio::ok;
    int32_t inputLatency = 300, outputLatency = 400;
    AsioError latenciesResult = asio::ok;
    AsioError createBuffersResult = asio::ok;
    AsioError channelInfoResult = asio::ok;
    // An entry here wins over channelInfoResult and hits a single channel: the key {1, 0} fails
    // output 1 and leaves input 1 working.
    std::map<std::pair<int, int>, AsioError> channelInfoFailures; // (channel, isInput)
    AsioSampleType sampleType = AsioSampleType::int32LSB;
    std::map<int, AsioSampleType> outputTypes; // per output channel
    std::vector<std::string> channelNames = {"In 1", "In 2", "Out 1", "Out 2"};
    std::vector<std::string> clockSources;
    AsioError outputReadyResult = asio::ok;
    AsioError startResult = asio::ok;
    AsioError controlPanelResult = asio::ok;
    AsioError samplePositionResult = asio::ok;
    int64_t samplePosition = 0;
    int64_t systemTimeNanos = 0;

    // Buffers made by createBuffers: [channel index][half].
    std::vector<std::vector<uint8_t>> buffers;
    int32_t bufferFrames = 0;
    AsioCallbacks callbacks;

    uint32_t release() override
    {
        calls.push_back("release");
        return uint32_t(--references);
    }
    AsioBool init(void*) override
    {
        calls.push_back("init");
        return initResult;
    }
    void getDriverName(char name[32]) override { std::strcpy(name, "Fake"); }
    int32_t getDriverVersion() override { return 1; }
    void getErrorMessage(char text[124]) override { std::strcpy(text, "refused"); }
    AsioError start() override { return record("start", startResult); }
    AsioError stop() override { return record("stop", asio::ok); }
    // The counts are written even when channelsResult is an error, and the same holds for
    // latencies, buffer sizes and the current rate. A caller has to go by the result, not by the
    // values.
    AsioError getChannels(int32_t* in, int32_t* out) override
    {
        *in = inputs;
        *out = outputs;
        return record("getChannels", channelsResult);
    }
    AsioError getLatencies(int32_t* in, int32_t* out) override
    {
        *in = inputLatency;
        *out = outputLatency;
        return record("getLatencies", latenciesResult);
    }
    AsioError getBufferSize(int32_t* min, int32_t* max, int32_t* preferred, int32_t* granularity) override
    {
        *min = bufferMin;
        *max = bufferMax;
        *preferred = bufferPreferred;
        *granularity = bufferGranularity;
        return record("getBufferSize", bufferSizeResult);
    }
    AsioError canSampleRate(double rate) override
    {
        return record("canSampleRate " + std::to_string(int(rate)),
                      acceptedRates.count(rate) ? asio::ok : asio::noClock);
    }
    AsioError getSampleRate(double* rate) override
    {
        *rate = currentRate;
        return record("getSampleRate", getRateResult);
    }
    AsioError setSampleRate(double rate) override
    {
        const bool accepted = acceptedRates.count(rate) != 0;
        // A refused rate leaves currentRate alone, so getSampleRate goes on reporting the last
        // accepted one.
        if (accepted) {
            currentRate = rate;
        }
        return record("setSampleRate " + std::to_string(int(rate)), accepted ? asio::ok : asio::noClock);
    }
    AsioError getClockSources(AsioClockSource* sources, int32_t* count) override
    {
        const int32_t n = int32_t(clockSources.size());
        // The incoming count is the room in the caller's array and the outgoing one is the number
        // of sources there are. With three sources and room for two, two names are written and the
        // count becomes 3.
        for (int32_t i = 0; i < n && i < *count; ++i) {
            std::strncpy(sources[i].name, clockSources[size_t(i)].c_str(), sizeof sources[i].name - 1);
        }
        *count = n;
        return record("getClockSources", asio::ok);
    }
    AsioError setClockSource(int32_t) override { return record("setClockSource", asio::ok); }
    // Leaves no entry in the call log, unlike the other queries for rates, latencies and buffer
    // sizes, so expected call lists must not name it.
    AsioError getSamplePosition(AsioInt64* position, AsioInt64* systemTime) override
    {
        *position = AsioInt64::of(samplePosition);
        *systemTime = AsioInt64::of(systemTimeNanos);
        return samplePositionResult;
    }
    AsioError getChannelInfo(AsioChannelInfo* info) override
    {
        calls.push_back("getChannelInfo " + std::to_string(info->channel) + " " + std::to_string(info->isInput));
        const auto failure = channelInfoFailures.find({info->channel, info->isInput});
        if (failure != channelInfoFailures.end()) {
            return failure->second;
        }
        if (channelInfoResult != asio::ok) {
            return channelInfoResult;
        }
        // channelNames holds the inputs first, then the outputs. With two inputs, output 1 gives
        // index 3, which is "Out 2"; an index past the end leaves the caller's name as it was.
        const size_t nameIndex = size_t(info->isInput ? info->channel : inputs + info->channel);
        if (nameIndex < channelNames.size()) {
            std::strncpy(info->name, channelNames[nameIndex].c_str(), sizeof info->name - 1);
        }
        const auto typed = outputTypes.find(info->channel);
        // outputTypes is keyed by the output's own channel number, without the input offset used
        // for names. An input with the same number still gets sampleType.
        info->type = !info->isInput && typed != outputTypes.end() ? typed->second : sampleType;
        info->isActive = 1;
        return asio::ok;
    }
    AsioError createBuffers(AsioBufferInfo* infos, int32_t count, int32_t size,
                            const AsioCallbacks* given) override
    {
        calls.push_back("createBuffers " + std::to_string(count) + " " + std::to_string(size));
        // A failure returns before anything is stored, so callbacks, bufferFrames and buffers keep
        // what an earlier success put there.
        if (createBuffersResult != asio::ok) {
            return createBuffersResult;
        }
        // Copied, so later switches do not depend on the caller's struct staying alive.
        callbacks = *given;
        bufferFrames = size;
        // Two halves per channel, stored side by side, with 8 bytes for each frame whatever the
        // sample type. Four channels of 256 frames give 8 blocks of 2048 bytes, and channel 1 has
        // blocks 2 and 3. The fill is not zero, so silence written by the host can be told from
        // bytes it never touched. Pointers from an earlier createBuffers must not be used after
        // this.
        buffers.assign(size_t(count) * 2, std::vector<uint8_t>(size_t(size) * 8, 0xEE));
        for (int32_t i = 0; i < count; ++i) {
            infos[i].buffers[0] = buffers[size_t(i) * 2].data();
            infos[i].buffers[1] = buffers[size_t(i) * 2 + 1].data();
        }
        return asio::ok;
    }
    // Only logged: the buffers and callbacks stay, so a test can still read the samples after the
    // host has disposed of them.
    AsioError disposeBuffers() override { return record("disposeBuffers", asio::ok); }
    AsioError controlPanel() override { return record("controlPanel", controlPanelResult); }
    AsioError future(int32_t, void*) override { return asio::ok; }
    AsioError outputReady() override { return record("outputReady", outputReadyResult); }

    // The bytes of half `half` of buffer `index` (inputs first, then outputs).
    uint8_t* buffer(int32_t index, int32_t half) { return buffers[size_t(index) * 2 + size_t(half)].data(); }

    // Runs `body` on a thread of the driver's own and waits for it.
    void onDriverThread(const std::function<void()>& body)
    {
        // Each run gets a new thread, so thread-local state does not carry over from one switch to
        // the next. The join makes the callback's writes visible to the test, but the caller must
        // not hold a lock the callback needs, or neither would get on.
        std::thread thread(body);
        thread.join();
    }
    void bufferSwitch(int32_t half)
    {
        onDriverThread([&] { callbacks.bufferSwitch(half, 1); });
    }
    void bufferSwitchTimeInfo(int32_t half, int64_t position, uint32_t flags, int64_t systemTime = 0)
    {
        onDriverThread([&] {
            // Lives on the driver thread's stack, so the pointer handed to the callback is good
            // only until the callback returns.
            AsioTime time;
            time.timeInfo.samplePosition = AsioInt64::of(position);
            time.timeInfo.systemTime = AsioInt64::of(systemTime);
            time.timeInfo.flags = flags;
            callbacks.bufferSwitchTimeInfo(&time, half, 1);
        });
    }
    int32_t message(int32_t selector, int32_t value = 0)
    {
        int32_t answer = 0;
        onDriverThread([&] { answer = callbacks.asioMessage(selector, value, nullptr, nullptr); });
        return answer;
    }
    // Forgets the calls so far.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> taken;
        // The swap leaves the log empty, so the next check sees only later calls; answers, buffers
        // and the reference count stay as they are.
        taken.swap(calls);
        return taken;
    }

private:
    AsioError record(const std::string& call, AsioError result)
    {
        calls.push_back(call);
        return result;
    }
};

// One registered driver of the fake machine.
struct FakeRegistration {
    // Also the base name of the server file outside the system directory. Lookups stop at the
    // first match, so two registrations with one subkey would both read as the first.
    std::string subkey;
    std::string classId;     // "{...}" as in the registry; empty: no "clsid" value
    std::string description; // empty: the value cannot be read
    bool serverFileExists = true;
    bool inSystemDirectory = false; // the server path is relative to the system directory
};

class FakeAsioPlatform final : public AsioPlatform {
public:
    explicit FakeAsioPlatform(std::vector<FakeRegistration> registered, bool hasDriverKey = true)
        : registrations(std::move(registered)), hasKey(hasDriverKey)
    {
        // The driver list is discarded before the platform changes, here and in the destructor, so
        // that no list built on one platform is used with another.
        AsioDriverList::discard();
        setAsioPlatform(this);
    }
    ~FakeAsioPlatform() override
    {
        // The drivers map is destroyed only after this body, so the drivers still exist while the
        // list is discarded.
        AsioDriverList::discard();
        setAsioPlatform(nullptr);
    }

    // The driver the platform hands out for the registration's class (made on
    // first use; stays owned by the platform).
    FakeAsioDriver& driver(const std::string& classId)
    {
        std::unique_ptr<FakeAsioDriver>& slot = drivers[lower(classId)];
        if (!slot) {
            slot = std::make_unique<FakeAsioDriver>();
        }
        return *slot;
    }

    std::vector<FakeRegistration> registrations;
    bool hasKey;
    bool shortPeriodGranted = true;
    uint32_t millis = 5000;
    int periodRequests = 0, periodReleases = 0, creations = 0;
    std::set<std::string> failingClasses; // createDriver fails for these

    bool openDriverKey() override { return hasKey; }
    bool enumDriverSubkey(int32_t index, base::core::String& name) override
    {
        if (size_t(index) >= registrations.size()) {
            return false;
        }
        name = base::core::String(registrations[size_t(index)].subkey);
        return true;
    }
    bool readDriverValue(const base::core::String& subkey, const char* valueName, base::core::String& value) override
    {
        for (const FakeRegistration& r : registrations) {
            if (r.subkey != subkey.toStdString()) {
                continue;
            }
            // Any value name other than "clsid" gets the description. An empty text counts as a
            // value that cannot be read.
            const std::string& text = std::string(valueName) == "clsid" ? r.classId : r.description;
            if (text.empty()) {
                return false;
            }
            value = base::core::String(text);
            return true;
        }
        return false;
    }
    bool enumClassKey(int32_t index, base::core::String& name) override
    {
        // Upper-case keys, as the system keeps them; an unrelated key first.
        if (index == 0) {
            name = base::core::String("{00000000-0000-0000-C000-000000000046}");
            return true;
        }
        // Index 0 is taken by the unrelated key, so registration 0 answers to index 1 and the end
        // comes one index later than in enumDriverSubkey.
        if (size_t(index - 1) >= registrations.size()) {
            return false;
        }
        name = base::core::String(upper(registrations[size_t(index - 1)].classId));
        return true;
    }
    bool readServerPath(const base::core::String& classKey, base::core::String& path) override
    {
        for (const FakeRegistration& r : registrations) {
            // The key is compared as given, so it must be in the upper case that enumClassKey
            // hands out.
            if (upper(r.classId) == classKey.toStdString()) {
                path = base::core::String(r.inSystemDirectory ? "driver.dll" : ("C:\\drivers\\" + r.subkey + ".dll"));
                return true;
            }
        }
        return false;
    }
    bool fileOpensForReading(const base::core::String& path) override
    {
        const std::string p = path.toStdString();
        for (const FakeRegistration& r : registrations) {
            if (!r.serverFileExists) {
                continue;
            }
            // A server in the system directory is found only under its full path. The bare
            // "driver.dll" from readServerPath does not open until the caller has put
            // systemDirectory() in front of it.
            if (p == (r.inSystemDirectory ? "C:\\Windows\\System32\\driver.dll" : "C:\\drivers\\" + r.subkey + ".dll")) {
                return true;
            }
        }
        return false;
    }
    base::core::String systemDirectory() override { return base::core::String("C:\\Windows\\System32"); }
    void initializeObjects() override {}
    AsioDriver* createDriver(const AsioClassId& classId) override
    {
        // Counted before the failure check, so refused creations are included.
        ++creations;
        const std::string text = "{" + formatAsioClassId(classId).toStdString() + "}";
        // Entries in failingClasses must be in lower case and keep their braces, or they never
        // match.
        if (failingClasses.count(lower(text))) {
            return nullptr;
        }
        FakeAsioDriver& made = driver(text);
        // A class keeps one driver object, so creating it again resets only the count; its logged
        // calls and set answers carry over.
        made.references = 1;
        return &made;
    }
    uint32_t timeGetTime() override { return millis; }
    bool beginShortTimerPeriod() override
    {
        // Refused requests count too, so with shortPeriodGranted false the requests may rightly
        // exceed the releases.
        ++periodRequests;
        return shortPeriodGranted;
    }
    void endShortTimerPeriod() override { ++periodReleases; }

    static std::string lower(std::string s)
    {
        for (char& c : s) {
            // The cast matters because tolower is undefined for negative values, which a plain
            // char can hold.
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    }
    static std::string upper(std::string s)
    {
        for (char& c : s) {
            c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        return s;
    }

private:
    // Keyed by the class id in lower case, so a test may write the id in either case and still
    // reach the driver that createDriver returns.
    std::map<std::string, std::unique_ptr<FakeAsioDriver>> drivers;
};

} // namespace tmo::preferences::test
