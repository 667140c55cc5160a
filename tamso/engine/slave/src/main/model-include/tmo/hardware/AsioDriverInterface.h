#pragma once

// Our own stand-in of the ASIO driver interface: the records, callbacks and
// driver methods the host API and the device call, in the driver's order.
// Drivers are outside the engine (a platform object found through
// AsioPlatform); on this system none is installed, and tests supply fakes.
//
// Threads: the driver methods are called on the model thread; the four
// callbacks arrive on the driver's own thread between start and stop.

#include <cstdint>

namespace tmo::preferences {

using AsioError = int32_t;
using AsioBool = int32_t;

// Result codes of the driver methods.
namespace asio {
constexpr AsioError ok = 0;
constexpr AsioError futureSuccess = 0x3F4847A0; // success of future calls
constexpr AsioError notPresent = -1000;
constexpr AsioError hardwareMalfunction = -999;
constexpr AsioError invalidParameter = -998;
constexpr AsioError invalidMode = -997;
constexpr AsioError spNotAdvancing = -996;
constexpr AsioError noClock = -995;
constexpr AsioError noMemory = -994;

// Selectors of asioMessage.
constexpr int32_t selectorSupported = 1;
constexpr int32_t engineVersion = 2;
constexpr int32_t resetRequest = 3;
constexpr int32_t bufferSizeChange = 4;
constexpr int32_t resyncRequest = 5;
constexpr int32_t supportsTimeInfo = 7;
constexpr int32_t overload = 15;

// Flags of AsioTimeInfo.
constexpr uint32_t systemTimeValid = 1;
constexpr uint32_t samplePositionValid = 2;
} // namespace asio

// Sample types of the driver's channels.
enum class AsioSampleType : int32_t {
    int16MSB = 0,
    int24MSB = 1,
    int32MSB = 2,
    float32MSB = 3,
    float64MSB = 4,
    int32MSB16 = 8,
    int32MSB18 = 9,
    int32MSB20 = 10,
    int32MSB24 = 11,
    int16LSB = 16,
    int24LSB = 17,
    int32LSB = 18,
    float32LSB = 19,
    float64LSB = 20,
    int32LSB16 = 24,
    int32LSB18 = 25,
    int32LSB20 = 26,
    int32LSB24 = 27,
    dsdInt8LSB1 = 32,
    dsdInt8MSB1 = 33,
    dsdInt8NER8 = 40,
};

// A 64-bit count as two 32-bit words, high word first.
struct AsioInt64 {
    uint32_t hi = 0;
    uint32_t lo = 0;
    int64_t value() const noexcept { return int64_t((uint64_t(hi) << 32) | lo); }
    static AsioInt64 of(int64_t v) noexcept { return {uint32_t(uint64_t(v) >> 32), uint32_t(uint64_t(v))}; }
};

struct AsioClockSource {
    int32_t index = 0;
    int32_t associatedChannel = 0;
    int32_t associatedGroup = 0;
    AsioBool isCurrentSource = 0;
    char name[32] = {};
};

struct AsioChannelInfo {
    int32_t channel = 0;
    AsioBool isInput = 0;
    AsioBool isActive = 0;
    int32_t channelGroup = 0;
    AsioSampleType type = AsioSampleType::int16MSB;
    char name[32] = {};
};
static_assert(sizeof(AsioChannelInfo) == 52);

struct AsioBufferInfo {
    AsioBool isInput = 0;
    int32_t channelNum = 0;
    void* buffers[2] = {nullptr, nullptr};
};

struct AsioTimeInfo {
    double speed = 0;
    AsioInt64 systemTime;     // nanoseconds of the system's millisecond clock
    AsioInt64 samplePosition; // frames
    double sampleRate = 0;
    uint32_t flags = 0;
    char reserved[12] = {};
};

struct AsioTime {
    int32_t reserved[4] = {};
    AsioTimeInfo timeInfo;
};

struct AsioCallbacks {
    void (*bufferSwitch)(int32_t half, AsioBool directProcess) = nullptr;
    void (*sampleRateDidChange)(double rate) = nullptr;
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* optional) = nullptr;
    AsioTime* (*bufferSwitchTimeInfo)(AsioTime* time, int32_t half, AsioBool directProcess) = nullptr;
};

// One loaded driver (an in-process object the platform created). `release`
// drops the reference the creator handed out.
class AsioDriver {
public:
    virtual uint32_t release() = 0;
    virtual AsioBool init(void* systemReference) = 0;
    virtual void getDriverName(char name[32]) = 0;
    virtual int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char text[124]) = 0;
    virtual AsioError start() = 0;
    virtual AsioError stop() = 0;
    virtual AsioError getChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual AsioError getLatencies(int32_t* input, int32_t* output) = 0;
    virtual AsioError getBufferSize(int32_t* min, int32_t* max, int32_t* preferred, int32_t* granularity) = 0;
    virtual AsioError canSampleRate(double rate) = 0;
    virtual AsioError getSampleRate(double* rate) = 0;
    virtual AsioError setSampleRate(double rate) = 0;
    virtual AsioError getClockSources(AsioClockSource* sources, int32_t* count) = 0;
    virtual AsioError setClockSource(int32_t index) = 0;
    virtual AsioError getSamplePosition(AsioInt64* position, AsioInt64* systemTime) = 0;
    virtual AsioError getChannelInfo(AsioChannelInfo* info) = 0;
    virtual AsioError createBuffers(AsioBufferInfo* infos, int32_t count, int32_t size,
                                    const AsioCallbacks* callbacks) = 0;
    virtual AsioError disposeBuffers() = 0;
    virtual AsioError controlPanel() = 0;
    virtual AsioError future(int32_t selector, void* optional) = 0;
    virtual AsioError outputReady() = 0;

protected:
    ~AsioDriver() = default;
};

} // namespace tmo::preferences
