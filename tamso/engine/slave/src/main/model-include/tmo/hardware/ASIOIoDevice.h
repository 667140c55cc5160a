#pragma once

// ASIOIoDevice: the engine-side device of one ASIO driver.
//
// Aims: opens the loaded driver at the model device's rate and block size,
// creates its double buffers, converts between the driver's sample formats
// and the engine's float buffers, and turns the driver's buffer switches
// (on the driver's own thread) into engine blocks with a block time on the
// wall clock. An output channel the engine did not write in a produced
// block keeps its buffer half only while that half is known to be silent;
// a block the engine did not produce is silenced whole.
// Invariants: while the device exists from creation until its close (or a
// failed open), it is the process's `openAsioDevice`, the only way the
// driver's callbacks reach it; the driver it runs is `currentAsioDriver`.
// Life cycle: created by AsioAudioHostApi::createIoDevice (driver started
// up, channel counts read) -> open (buffers created) -> start (callbacks
// flow) -> stop -> close (buffers disposed, driver released).
// Threads: the callbacks and the conversions on the driver's thread; every
// other operation on the model thread.

#include <bitset>
#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "tmo/hardware/AsioDriverInterface.h"
#include "tmo/hardware/AudioHostApiIoDevice.h"
#include "tmo/hardware/AudioIoDevice.h"

namespace tmo::preferences {

class ASIOIoDevice : public AudioHostApiIoDevice {
public:
    // Output channels the device follows for silence; further driver outputs
    // are not opened.
    static constexpr int32_t maxOutputChannels = 256;

    // From the model device: identifier, name, selected rate (0 or less: the
    // driver's) and block size (0: the driver's preferred size), and whether
    // the driver's timing is ignored.
    ASIOIoDevice(AudioIoDevice* model, bool driverTimeUsable);
    // Gives the 1 ms timer period back when it was granted.
    ~ASIOIoDevice() override;

    // Set by the host API right after creation, from the driver.
    void setChannelCounts(int32_t inputs, int32_t outputs) noexcept;
    // Recomputes the offset from the driver's millisecond clock to the wall
    // clock (device clock); done at creation and at each start.
    void calibrateClockOffset();

    bool isRealtime() override { return true; }
    IoDeviceType getIoDeviceType() override { return IoDeviceType::asio; }
    base::core::String getPrimaryDeviceId() override { return identifier; }
    base::core::String getSecondaryDeviceId() override { return name; }
    int32_t getInputLatency(int32_t, int32_t, int32_t) override { return inputLatency; }
    int32_t getOutputLatency() override { return outputLatency; }
    // The open sequence; throws base::core::IOException with the driver
    // call's label and result text. A failed open releases the driver and
    // stops being the open device.
    void doOpen() override;
    void doClose() override;
    // Throws base::core::IOException "ASIOStart returned error code: ...".
    void doStart() override;
    void doStop() override;
    void forceClose() override;
    // Both halves of every output buffer filled with zero bytes.
    void silenceOutput() override;
    int32_t getInputChannelCount() override { return inputCount; }
    int32_t getOutputChannelCount() override { return outputCount; }
    double getSampleRate() override { return sampleRate; }
    int32_t getBlockSize() override { return blockSize; }
    // Driver's thread, within a block; real-time.
    void readInput(engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                   uint32_t offset) override;
    void writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                     uint32_t offset) override;

    // Driver's thread, through openAsioDevice: the two buffer-switch
    // callbacks (the position from the driver, or the device's own frame
    // counter when the driver has none).
    void bufferSwitch(int32_t half);
    void bufferSwitchTimeInfo(const AsioTime* time, int32_t half);
    // Driver's thread: one block at driver position `position`; `systemTime`
    // (ns of the driver's millisecond clock) or null for none.
    void processDriverBlock(int64_t position, const int64_t* systemTime);
    // Driver's thread: an asioMessage selector, acted on; returns the answer.
    int32_t handleMessage(int32_t selector, int32_t value);
    // The answer to a selector alone.
    static int32_t answerMessage(int32_t selector) noexcept;

    const base::core::String& getIdentifier() const noexcept { return identifier; }
    int64_t getSmoothedTimeNs() const noexcept { return smoothedTimeNs; }
    int64_t getFrameCounter() const noexcept { return frameCounter; }
    int64_t getClockOffset() const noexcept { return clockOffset; }
    // The block time handed to the engine with the latest block (0: none).
    int64_t getLastBlockTime() const noexcept { return lastBlockTime; }
    bool isDriverTimeUsable() const noexcept { return driverTimeUsable; }

private:
    void checkStartPosition(int64_t position);
    int64_t blockTime(int64_t position, const int64_t* systemTime);
    void clearHalf(int32_t channel, int32_t half);
    void releaseBuffers();

    base::core::String identifier;
    base::core::String name;
    double sampleRate;
    int32_t blockSize;
    int32_t inputCount = 0;
    int32_t outputCount = 0;
    int32_t inputLatency = 0;
    int32_t outputLatency = 0;
    bool buffersReady = false;
    bool ignoreDriverTiming;
    bool driverTimeUsable;
    base::core::SmartPtr<AudioIoDevice> modelDevice;
    std::vector<AsioBufferInfo> bufferInfos;
    std::vector<AsioChannelInfo> channelInfos;
    AsioCallbacks callbacks;
    int32_t currentHalf = 0;
    bool outputReadySupported = false;
    int64_t smoothedTimeNs = 0;
    int64_t lastSamplePosition = 0;
    int64_t frameCounter = 0;
    bool firstCallback = true;
    int64_t clockOffset = 0;
    int64_t lastBlockTime = 0;
    std::bitset<maxOutputChannels> writtenOutputs;
    std::bitset<maxOutputChannels> dirtyOutputs[2];
};

} // namespace tmo::preferences
