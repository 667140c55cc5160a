#pragma once

// WindowsAudioIoDevice: the engine's output device on an endpoint of the
// system's endpoint audio service (output only; it reads silence).
//
// Aims: picks a stream format (float, then 32-, 24- and 16-bit PCM, stereo;
// the mix format as the shared-mode fallback), initialises the low-latency
// shared stream, the classic shared stream or the classic exclusive stream,
// derives its block size and latency, and renders on the "WASAPI callback"
// thread: each wake-up of the endpoint's buffer event produces as many whole
// blocks as the endpoint has room for, with a smoothed presentation time.
// Invariants: errors on the render thread never leave it: they end it and
// are reported once through audioThreadDied (no reopen, no close steps).
// The current buffer is valid only between GetBuffer and ReleaseBuffer of
// one block, and only the render thread touches it.
// Life cycle: created by WasapiAudioHostApi::createIoDevice -> open ->
// start (pre-roll, thread) -> stop (thread joined) -> close; losing the
// endpoint ends the thread with "Device is no longer available".
// Threads: open, start, stop, close and losing the endpoint on the
// configuration's object-manager thread; the render loop, readInput and
// writeOutput on "WASAPI callback".

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "tmo/hardware/AudioHostApiIoDevice.h"
#include "tmo/hardware/AudioIoDevice.h"
#include "tmo/hardware/WasapiPlatform.h"

namespace base::core {
class StringBuilder;
}

namespace tmo::preferences {

class WindowsAudioIoDevice : public AudioHostApiIoDevice {
public:
    WindowsAudioIoDevice(AudioIoDevice* outputDevice, bool exclusiveMode, bool overrideDriverTiming);
    // Stops the client and the render thread and releases every interface.
    ~WindowsAudioIoDevice() override;

    bool isRealtime() override { return true; }
    IoDeviceType getIoDeviceType() override { return IoDeviceType::wasapi; }
    base::core::String getPrimaryDeviceId() override;
    base::core::String getSecondaryDeviceId() override;
    int32_t getInputLatency(int32_t, int32_t, int32_t) override { return 0; }
    int32_t getOutputLatency() override { return outputLatency; }
    // The open sequence; throws base::core::IOException with the texts of
    // the failed step.
    void doOpen() override;
    void doClose() override;
    // Queues one silent block and starts the render thread.
    void doStart() override;
    // Stops the client and joins the render thread; throws
    // base::core::IOException "No outputAudioClient set." before an open.
    void doStop() override;
    void forceClose() override;
    // The current block is released as silence.
    void silenceOutput() override;
    int32_t getInputChannelCount() override { return 0; }
    int32_t getOutputChannelCount() override { return format.nChannels; }
    double getSampleRate() override { return sampleRate; }
    int32_t getBlockSize() override { return blockSize; }
    // Render thread: the buffer becomes compressed silence.
    void readInput(engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                   uint32_t offset) override;
    // Render thread: converts into the current block at frame `offset`.
    void writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                     uint32_t offset) override;

    // Object-manager thread: the endpoint went away; ends the render thread
    // with "Device is no longer available" and waits for it.
    void loseEndpoint();

    const WaveFormatExtensible& getFormat() const noexcept { return format; }
    uint32_t getBufferFrames() const noexcept { return bufferFrames; }
    int64_t getFramesWritten() const noexcept { return framesWritten; }
    int64_t getSmoothedTime() const noexcept { return smoothedTime; }
    // The block time handed to the engine with the latest block.
    int64_t getLastBlockTime() const noexcept { return lastBlockTime.load(); }
    // The lines of a format's text (the extension only for the extensible tag).
    static void appendWaveFormat(base::core::StringBuilder& text, const WaveFormatExtensible& format);

private:
    class WasapiCallbackThread;
    // The render loop's body; throws base::core::IOException with the
    // message the thread dies with.
    void renderLoop(WasapiCallbackThread& thread);
    int64_t blockTime();
    bool findFormat();
    void activateClient();
    void endThread(bool deviceLost);

    int32_t sampleRate = 0;
    int32_t blockSize = 0;
    uint32_t bufferFrames = 0;
    int32_t outputLatency = 0;
    std::shared_ptr<WasapiAudioClient> audioClient;
    std::shared_ptr<WasapiAudioClient3> audioClient3;
    std::shared_ptr<WasapiRenderClient> renderClient;
    std::shared_ptr<WasapiSessionControl> sessionControl;
    std::shared_ptr<WasapiAudioClock> clock;
    uint64_t clockFrequency = 1;
    uint64_t unitsPerFrame = 1;
    bool opened = false;
    bool exclusiveMode;
    bool overrideDriverTiming;
    int64_t framesWritten = 0;
    uint64_t lastPosition = 0;
    base::core::SmartPtr<AudioIoDevice> outputDevice;
    std::unique_ptr<WasapiEvent> bufferEvent;
    base::core::SmartPtr<WasapiCallbackThread> callbackThread;
    std::shared_ptr<WasapiDevice> endpoint;
    uint8_t* currentBuffer = nullptr;
    uint32_t bufferFlags = 0;
    WaveFormatExtensible format;
    int64_t smoothedTime = 0;
    bool firstBlock = true;
    std::atomic<int64_t> lastBlockTime{0};
};

} // namespace tmo::preferences
