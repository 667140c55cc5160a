/*
 * Plays audio through one output endpoint. Opening negotiates a stream format and a buffer period,
 * starting queues one silent block and launches a thread, and that thread then refills the
 * endpoint buffer block by block. The usual order is doOpen, doStart, doStop, doClose; forceClose
 * joins the last two. The thread sleeps on two events: the buffer event, handed to the audio
 * client, and a stop event, set by endThread. It reads format, blockSize and the client interfaces
 * without a lock, so they must not change while it runs. An IOException on that thread ends it and
 * goes to audioThreadDied.
 */
#include "tmo/hardware/WindowsAudioIoDevice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/Thread.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/vector/ModulationMapping.h"
#include "tmo/hardware/WasapiAudioHostApi.h"

namespace tmo::preferences {

using base::core::IOException;
using base::core::String;
using base::core::StringBuilder;

namespace {

// Zero and positive results count as success. A positive status such as S_FALSE therefore passes
// here, which is why findFormat compares with okResult instead.
bool failed(HRESULT result) noexcept
{
    return result < 0;
}

// Logs first and then throws, so callers need no return path after it.
[[noreturn]] void failWith(const char* call, HRESULT result, int line)
{
    logWasapiError(call, result, line);
    throw IOException(hresultToString(result));
}

// The candidate stream formats, best first: stereo at `rate`.
WaveFormatExtensible candidate(int index, uint32_t rate)
{
    // The valid column is copied for extensible rows alone; the plain tags have no such field and
    // carry 0.
    struct Row {
        uint16_t tag;
        bool floating;
        uint16_t bits, valid;
    };
    static constexpr Row rows[] = {
        {formatExtensible, true, 32, 32}, {formatIeeeFloat, true, 32, 0}, {formatExtensible, false, 32, 32},
        {formatPcm, false, 32, 0},        {formatExtensible, false, 32, 24}, {formatExtensible, false, 24, 24},
        {formatPcm, false, 24, 0},        {formatExtensible, false, 16, 16}, {formatPcm, false, 16, 0},
    };
    // No range check: index must lie between 0 and candidateCount - 1.
    const Row& row = rows[index];
    WaveFormatExtensible f;
    f.wFormatTag = row.tag;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = row.bits;
    // Bytes per frame for two channels. With 24 bits this is 2 * 24 / 8 = 6, which at 48000 Hz
    // makes 288000 bytes per second.
    f.nBlockAlign = uint16_t(2 * row.bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    // The extension exists for the extensible tag alone. Its 22 bytes follow the basic header, and
    // mask 3 names the front left and front right speakers.
    if (row.tag == formatExtensible) {
        f.cbSize = 22;
        f.samples = row.valid;
        f.dwChannelMask = 3;
        f.subFormat = row.floating ? subtypeIeeeFloat : subtypePcm;
    }
    return f;
}
// Must equal the number of rows in candidate(), because findFormat uses it as the bound for the
// row index.
constexpr int candidateCount = 9;

} // namespace

// "WASAPI callback": runs the render loop; a failure ends it and is
// reported once through the device's audioThreadDied.
class WindowsAudioIoDevice::WasapiCallbackThread final : public base::core::Thread {
public:
    WasapiCallbackThread(WindowsAudioIoDevice* device, WasapiEvent* bufferEvent)
        : Thread(String("WASAPI callback"), ThreadPriority::Audio), device(device), bufferEvent(bufferEvent),
          stopEvent(true)
    {
    }

    WindowsAudioIoDevice* device; // not owned: the device outlives its thread
    WasapiEvent* bufferEvent;     // the device's
    WasapiEvent stopEvent;        // manual reset
    // Turns false once endThread has joined the thread, so that a second endThread returns at
    // once.
    bool stopEventOpen = true;
    // Written before the stop event is set and read after the wait returned,
    // so the event orders the two.
    std::atomic<bool> deviceLost{false};

protected:
    // Carries the message out of the catch block and reports after it. A requested stop returns
    // from renderLoop without an exception and so reports nothing.
    void run() override
    {
        engine::ModulationScratch::threadStarted();
        String error;
        bool died = false;
        try {
            device->renderLoop(*this);
        } catch (const base::core::Exception& exception) {
            error = exception.getMessage();
            died = true;
        }
        if (died) {
            device->audioThreadDied(error, false, CloseMode::none);
        }
        engine::ModulationScratch::threadEnding();
    }
};

WindowsAudioIoDevice::WindowsAudioIoDevice(AudioIoDevice* outputDevice, bool exclusiveMode, bool overrideDriverTiming)
    : exclusiveMode(exclusiveMode), overrideDriverTiming(overrideDriverTiming), outputDevice(outputDevice)
{
}

WindowsAudioIoDevice::~WindowsAudioIoDevice()
{
    if (opened && audioClient) {
        audioClient->stop();
    }
    renderClient.reset();
    // A thread still waiting would wait for ever: tell it to end first.
    endThread(false);
    // The thread object holds raw pointers to this device and to bufferEvent, so it is joined and
    // dropped before the event and the audio client go.
    callbackThread = nullptr;
    bufferEvent.reset();
    audioClient.reset();
    audioClient3.reset();
    sessionControl.reset();
    clock.reset();
    endpoint.reset();
}

String WindowsAudioIoDevice::getPrimaryDeviceId()
{
    return outputDevice->getIdentifier();
}

String WindowsAudioIoDevice::getSecondaryDeviceId()
{
    return outputDevice->getName();
}

// Replaces any earlier client with a fresh, uninitialized one from the endpoint. doOpen calls it a
// second time when the first client refused its buffer size, so endpoint has to stay set until
// opening is over.
void WindowsAudioIoDevice::activateClient()
{
    audioClient.reset();
    const HRESULT result = endpoint->activate(audioClient);
    // A vanished device gets a message with its name; other failures go through the general log
    // and throw.
    if (result == wasapi::deviceInvalidated) {
        StringBuilder message;
        message << "Output device " << outputDevice->getName() << " unavailable.";
        throw IOException(message.toString());
    }
    if (failed(result)) {
        failWith("Activate", result, __LINE__);
    }
    if (!audioClient) {
        throw IOException(String("Could not aquire AudioClient for output device."));
    }
}

void WindowsAudioIoDevice::appendWaveFormat(StringBuilder& text, const WaveFormatExtensible& f)
{
    // The longest line is the SubFormat one: 11 characters of label and 36 of GUID, 47 plus the
    // terminator.
    char line[96];
    std::snprintf(line, sizeof line, "wFormatTag: 0x%04x\n", unsigned(f.wFormatTag));
    text << line;
    text << "nChannels: " << int(f.nChannels) << "\n";
    text << "nSamplesPerSec: " << int(f.nSamplesPerSec) << "\n";
    text << "nAvgBytesPerSec: " << int(f.nAvgBytesPerSec) << "\n";
    text << "nBlockAlign: " << int(f.nBlockAlign) << "\n";
    text << "wBitsPerSample: " << int(f.wBitsPerSample) << "\n";
    text << "cbSize: " << int(f.cbSize) << "\n";
    if (f.wFormatTag != formatExtensible) {
        return;
    }
    std::snprintf(line, sizeof line, "dwChannelMask: 0x%08x\n", unsigned(f.dwChannelMask));
    text << line;
    // Windows keeps these two fields in one union, so the same number is printed under both names.
    text << "wSamplesPerBlock: " << int(f.samples) << "\n";
    text << "wValidBitsPerSample: " << int(f.samples) << "\n";
    const WasapiGuid& g = f.subFormat;
    std::snprintf(line, sizeof line, "SubFormat: %08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", unsigned(g.data1),
                  unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    text << line;
}

// Leaves the chosen format in `format`. False means no rate is set yet, or no candidate fits in
// exclusive mode, and doOpen decides what comes next. Shared mode goes on to the engine's own mix
// format and throws if even that is refused.
bool WindowsAudioIoDevice::findFormat()
{
    if (sampleRate == 0) {
        return false;
    }
    const WasapiShareMode mode = exclusiveMode ? WasapiShareMode::exclusive : WasapiShareMode::shared;
    for (int i = 0; i < candidateCount; ++i) {
        format = candidate(i, uint32_t(sampleRate));
        // Needs the exact OK: a "closest match" answer is a positive status and would pass
        // failed().
        if (audioClient->isFormatSupported(mode, format, nullptr, nullptr) == wasapi::okResult) {
            return true;
        }
    }
    if (exclusiveMode) {
        return false;
    }
    WaveFormatExtensible mix;
    const HRESULT result = audioClient->getMixFormat(mix);
    if (failed(result)) {
        failWith("IAudioClient::GetMixFormat", result, __LINE__);
    }
    // The mix format may have another rate than the one asked for; doOpen reads the rate back from
    // `format` for this reason.
    format = mix;
    WaveFormatExtensible closest;
    bool hasClosest = false;
    // The closest match is not adopted. It serves the error text below.
    if (audioClient->isFormatSupported(WasapiShareMode::shared, mix, &closest, &hasClosest) == wasapi::okResult) {
        return true;
    }
    StringBuilder message;
    message << "Couldn't find compatible format with AudioClient.\n\n"
            << "GetMixFormat returned:"
            << "\n";
    appendWaveFormat(message, mix);
    if (hasClosest) {
        message << "\n"
                << "\n"
                << "IsFormatSupported returned closest match:"
                << "\n";
        appendWaveFormat(message, closest);
    }
    throw IOException(message.toString());
}

// The order matters: a format must be agreed before the client is initialized, and the event
// handle, buffer size and services are asked of an initialized client. The failing steps throw and
// leave `opened` as it was.
void WindowsAudioIoDevice::doOpen()
{
    endpoint = WasapiAudioHostApi::getMMDevice(outputDevice.get());
    if (!endpoint) {
        throw IOException(String("Could not aquire MMDevice for output device."));
    }
    activateClient();
    audioClient3 = audioClient->queryClient3();
    sampleRate = saturatingInt32(outputDevice->getSelectedSampleRate());
    const int32_t requested = outputDevice->getSelectedBlockSize();
    bool found = findFormat();
    // The fallback rates apply only when no rate was selected. A selected rate that does not fit
    // is an error, not a reason to change it. In shared mode 44100 either succeeds or throws, so
    // 48000 is reached in exclusive mode alone.
    if (!found && sampleRate == 0) {
        sampleRate = 44100;
        found = findFormat();
        if (!found) {
            sampleRate = 48000;
            found = findFormat();
        }
    }
    if (!found) {
        throw IOException(String("Couldn't find compatible format with AudioClient."));
    }
    sampleRate = int32_t(format.nSamplesPerSec);
    const double rate = double(sampleRate);

    // Shared streams use the IAudioClient3 path when the interface exists, because it lets the
    // period be chosen in frames.
    const bool lowLatency = audioClient3 && !exclusiveMode;
    uint32_t period = 0;
    if (lowLatency) {
        WaveFormatExtensible mix;
        audioClient3->getMixFormat(mix);
        uint32_t defaultPeriod = 0, fundamental = 0, minimum = 0, maximum = 0;
        HRESULT result = audioClient3->getSharedModeEnginePeriod(mix, defaultPeriod, fundamental, minimum, maximum);
        if (failed(result)) {
            failWith("IAudioClient3::GetSharedModeEnginePeriod", result, __LINE__);
        }
        // No request takes the engine's default. The comparisons are made in 64 bits, so a
        // negative request becomes the minimum instead of wrapping to a huge unsigned value.
        if (requested == 0) {
            period = defaultPeriod;
        } else if (requested < int64_t(minimum)) {
            period = minimum;
        } else if (requested > int64_t(maximum)) {
            period = maximum;
        } else {
            const uint32_t step = fundamental == 0 ? 1 : fundamental;
            // Rounds up to a multiple of the fundamental period: a request of 500 with a step of
            // 128 gives (500 + 127) / 128 = 4 steps, so 512 frames.
            period = (uint32_t(requested) + step - 1) / step * step;
        }
        result = audioClient3->initializeSharedAudioStream(wasapi::streamFlagsEventCallback, period, format);
        if (result == wasapi::invalidDevicePeriod) {
            StringBuilder message;
            message << "WASAPI error calling "
                    << "IAudioClient::InitializeSharedAudioStream\n"
                    << "Invalid device period\n\n";
            appendWaveFormat(message, format);
            throw IOException(message.toString());
        }
        if (failed(result)) {
            failWith("IAudioClient::InitializeSharedAudioStream", result, __LINE__);
        }
    } else {
        // Counted in units of 100 ns. It stays 0 in shared mode, which leaves the buffer size to
        // the engine.
        int64_t duration = 0;
        if (exclusiveMode && requested >= 1) {
            // Frames to 100 ns units, rounded to nearest: 256 frames at 44100 Hz are 58049.9
            // units, so 58050.
            duration = int64_t(double(requested) * 10000000.0 / rate + 0.5);
        } else if (exclusiveMode) {
            int64_t defaultPeriod = 0, minimumPeriod = 0;
            const HRESULT result = audioClient->getDevicePeriod(defaultPeriod, minimumPeriod);
            if (failed(result)) {
                failWith("IAudioClient::GetDevicePeriod", result, __LINE__);
            }
            const int64_t minimum = int64_t(rate * 1e-7 * double(minimumPeriod));
            // Rounds the minimum up to a multiple of 8 frames and adds 128 frames of headroom. A
            // minimum period of 30000 units (3 ms) at 48000 Hz is 144 frames, which gives 272
            // frames and a duration of 56667.
            const int64_t frames = (minimum + 7) / 8 * 8 + 128;
            duration = int64_t(double(frames) * 10000000.0 / rate + 0.5);
        }
        const WasapiShareMode mode = exclusiveMode ? WasapiShareMode::exclusive : WasapiShareMode::shared;
        HRESULT result = audioClient->initialize(mode, wasapi::streamFlagsEventCallback, duration, duration, format);
        // Exclusive mode can refuse a duration whose frame count does not suit the hardware. The
        // refusing client then knows the next aligned size, so that is read before activateClient
        // drops it. A refused client can't be initialized again, hence the new one. For 448
        // aligned frames at 48000 Hz the second try uses 93333 units.
        if (result == wasapi::bufferSizeNotAligned) {
            uint32_t aligned = 0;
            const HRESULT sized = audioClient->getBufferSize(aligned);
            if (failed(sized)) {
                failWith("IAudioClient::GetBufferSize", sized, __LINE__);
            }
            activateClient();
            duration = int64_t(double(aligned) * 10000000.0 / rate + 0.5);
            result = audioClient->initialize(mode, wasapi::streamFlagsEventCallback, duration, duration, format);
        }
        if (failed(result)) {
            failWith("IAudioClient::Initialize", result, __LINE__);
        }
    }

    sessionControl.reset();
    HRESULT result = audioClient->getSessionControl(sessionControl);
    if (failed(result)) {
        failWith("GetService", result, __LINE__);
    }
    if (sessionControl) {
        sessionControl->setDisplayName(String("Quonta Studio"));
    }
    // Auto reset: one signal lets one wait through. The handle has to be set before the stream
    // starts, since the client was initialized for event callbacks.
    bufferEvent = std::make_unique<WasapiEvent>(false);
    result = audioClient->setEventHandle(bufferEvent.get());
    if (failed(result)) {
        failWith("IAudioClient::SetEventHandle", result, __LINE__);
    }
    result = audioClient->getBufferSize(bufferFrames);
    if (failed(result)) {
        failWith("IAudioClient::GetBufferSize", result, __LINE__);
    }
    if (lowLatency) {
        // One engine period per block; the endpoint buffer itself may be larger.
        blockSize = int32_t(period);
    } else if (exclusiveMode) {
        blockSize = int32_t(bufferFrames);
    } else {
        blockSize = int32_t(bufferFrames);
        // Splits the shared buffer by the first divisor that leaves no remainder, so whole blocks
        // fill it exactly: 1056 frames become blocks of 528, 441 become blocks of 147. If none
        // divides, the block is the whole buffer.
        for (uint32_t divisor : {2u, 3u, 5u, 7u}) {
            if (bufferFrames % divisor == 0) {
                blockSize = int32_t(bufferFrames / divisor);
                break;
            }
        }
    }
    renderClient.reset();
    result = audioClient->getRenderClient(renderClient);
    if (failed(result)) {
        failWith("GetService", result, __LINE__);
    }
    opened = true;

    int64_t latency = 0;
    uint32_t currentPeriod = 0;
    // Latency arrives in 100 ns units: 106667 at 48000 Hz is 512 frames. A failure or a zero is
    // tolerated here, and the engine period, then two blocks, stand in for it.
    if (!failed(audioClient->getStreamLatency(latency)) && latency != 0) {
        outputLatency = int32_t(double(latency) * 1e-7 * rate);
    } else if (audioClient3 && audioClient3->getCurrentSharedModeEnginePeriod(currentPeriod) == wasapi::okResult) {
        outputLatency = int32_t(currentPeriod);
    } else {
        outputLatency = 2 * blockSize;
    }
    outputDevice->publishActiveOutputLatency(outputLatency);

    clock.reset();
    result = audioClient->getClock(clock);
    // The clock is required, because blockTime reads it for each block unless driver timing is
    // overridden.
    if (failed(result) || !clock) {
        failWith("GetService", result, __LINE__);
    }
    result = clock->getFrequency(clockFrequency);
    if (failed(result)) {
        failWith("GetFrequency", result, __LINE__);
    }
    // Clock units that pass per frame, in whole numbers: a frequency of 384000 at 48000 Hz gives
    // 8.
    unitsPerFrame = clockFrequency / uint64_t(sampleRate);
    if (!clock->hasClock2()) {
        base::core::System::err()->println("WASAPI: failed to get IAudioClock2 service");
    }
    // The endpoint served to activate clients and is no longer needed.
    endpoint.reset();
}

// The audio thread must have ended before this, since it waits on bufferEvent through a raw
// pointer and uses both clients. A second call finds nothing left to release.
void WindowsAudioIoDevice::doClose()
{
    if (audioClient) {
        audioClient->stop();
    }
    if (opened) {
        renderClient.reset();
        audioClient.reset();
    }
    bufferEvent.reset();
    opened = false;
}

// Needs a successful doOpen. The stream itself is started by the new thread, at the top of
// renderLoop.
void WindowsAudioIoDevice::doStart()
{
    firstBlock = true;
    if (!renderClient) {
        throw IOException(String("No outputAudioClient set."));
    }
    uint8_t* data = nullptr;
    // Queues one block of silence ahead of the stream start, so the endpoint has something to play
    // while the first real block is rendered.
    HRESULT result = renderClient->getBuffer(uint32_t(blockSize), &data);
    if (failed(result)) {
        failWith("IAudioRenderClient::GetBuffer", result, __LINE__);
    }
    result = renderClient->releaseBuffer(uint32_t(blockSize), wasapi::bufferFlagsSilent);
    if (failed(result)) {
        failWith("IAudioRenderClient::ReleaseBuffer", result, __LINE__);
    }
    lastPosition = 0;
    // The silent block counts as written; blockTime would otherwise place the following blocks one
    // block too early.
    framesWritten = blockSize;
    // Replacing an earlier thread object joins it.
    callbackThread = base::core::SmartPtr<WasapiCallbackThread>(new WasapiCallbackThread(this, bufferEvent.get()));
    callbackThread->start();
}

// Blocks until the audio thread has finished, including its report, so it must not be called from
// that thread. Without a thread, or after an earlier call, it does nothing.
void WindowsAudioIoDevice::endThread(bool deviceLost)
{
    if (!callbackThread || !callbackThread->stopEventOpen) {
        return;
    }
    callbackThread->deviceLost.store(deviceLost);
    callbackThread->stopEvent.set();
    callbackThread->join();
    callbackThread->stopEventOpen = false;
}

void WindowsAudioIoDevice::doStop()
{
    if (!audioClient) {
        throw IOException(String("No outputAudioClient set."));
    }
    // A failed stop is logged rather than thrown, so the thread below is still ended.
    const HRESULT result = audioClient->stop();
    if (failed(result)) {
        logWasapiError("IAudioClient::Stop", result, __LINE__);
    }
    endThread(false);
    callbackThread = nullptr;
}

void WindowsAudioIoDevice::forceClose()
{
    // doStop throws when there is no client, so this check lets a device that was not opened be
    // closed.
    if (audioClient) {
        doStop();
    }
    doClose();
}

// Wakes the render loop with deviceLost set. It then throws instead of returning, so the loss is
// reported through audioThreadDied.
void WindowsAudioIoDevice::loseEndpoint()
{
    endThread(true);
}

// Holds for the block being rendered only: renderLoop clears the flags before the next one.
void WindowsAudioIoDevice::silenceOutput()
{
    bufferFlags = wasapi::bufferFlagsSilent;
}

void WindowsAudioIoDevice::readInput(engine::AudioBuffer* buffer, const int32_t*, int32_t, uint32_t, uint32_t)
{
    buffer->layout = 0;
    std::memset(buffer->samples(), 0, 32);
}

void WindowsAudioIoDevice::writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t,
                                       uint32_t frames, uint32_t offset)
{
    // The pointer is set only between getBuffer and releaseBuffer in renderLoop; output written at
    // another time is dropped.
    if (!currentBuffer) {
        return;
    }
    // The offset counts frames: 64 frames of 8 bytes start at byte 512.
    uint8_t* dst = currentBuffer + size_t(offset) * format.nBlockAlign;
    const bool extensible = format.wFormatTag == formatExtensible;
    const bool floating =
        format.wFormatTag == formatIeeeFloat || (extensible && format.subFormat == subtypeIeeeFloat);
    const bool pcm = format.wFormatTag == formatPcm || (extensible && format.subFormat == subtypePcm);
    const uint32_t outChannels = format.nChannels;
    if (floating && format.wBitsPerSample == 32) {
        buffer->toInterleavedArray(reinterpret_cast<float*>(dst), frames, outChannels, channels, true);
    } else if (pcm && format.wBitsPerSample == 32) {
        // The container size picks the conversion, so 24 valid bits in a 32 bit container also
        // come through here. A format that matches no branch leaves the zeros that renderLoop put
        // in the buffer.
        buffer->toInterleavedInt32(reinterpret_cast<int32_t*>(dst), frames, outChannels, channels);
    } else if (pcm && format.wBitsPerSample == 24) {
        buffer->toInterleavedInt24(dst, frames, outChannels, channels);
    } else if (pcm && format.wBitsPerSample == 16) {
        buffer->toInterleavedInt16(reinterpret_cast<int16_t*>(dst), frames, outChannels, channels);
    }
}

// Estimates in nanoseconds when the block about to be written will play. It smooths the jitter of
// the wake-ups by advancing the previous estimate with the device clock and pulling it gently
// toward the system clock. It changes lastPosition and smoothedTime, so it must run once per
// block.
int64_t WindowsAudioIoDevice::blockTime()
{
    if (overrideDriverTiming) {
        return 0;
    }
    uint64_t position = 0;
    clock->getPosition(position);
    const uint64_t delta = position - lastPosition;
    const int64_t now = int64_t(getClock().preciseTimeNanos());
    const int64_t frequency = int64_t(clockFrequency);
    if (firstBlock) {
        smoothedTime = now;
        firstBlock = false;
    } else {
        // The previous estimate plus the played time: 3840 units at a frequency of 384000 are 10
        // ms.
        const int64_t predicted = smoothedTime + int64_t(delta) * 1000000000 / frequency;
        // Up to 50 ms of difference is smoothed; a larger gap, as after a stall, restarts from the
        // current time.
        if (std::llabs(predicted - now) <= 50000000) {
            // The share of the error corrected grows with the time passed. For 10 ms, x is 0.0314
            // and x / (x + 1) about 0.03, so 3 percent of the difference is taken up.
            const double x = double(delta) * std::numbers::pi / double(frequency);
            smoothedTime = predicted + int64_t(x * double(now - predicted) / (x + 1));
        } else {
            smoothedTime = now;
        }
    }
    lastPosition = position;
    // Adds the audio still queued ahead of this block. With 8 units per frame, 960 frames written
    // and position 3840, that is 3840 units, or 10 ms at a frequency of 384000.
    return smoothedTime + (int64_t(unitsPerFrame) * framesWritten - int64_t(position)) * 1000000000 / frequency;
}

// Runs until the stop event is seen: it returns for a normal stop and throws when the device is
// lost or a call fails.
void WindowsAudioIoDevice::renderLoop(WasapiCallbackThread& thread)
{
    HRESULT result = audioClient->start();
    if (failed(result)) {
        failWith("IAudioClient::Start", result, __LINE__);
    }
    const String lost("Device is no longer available");
    for (;;) {
        // The buffer event is tested first, so a pending buffer signal is served before a stop.
        // The stop event stays set and is found by a later wait.
        if (WasapiEvent::waitForEither(*thread.bufferEvent, thread.stopEvent) == 1) {
            if (thread.deviceLost.load()) {
                throw IOException(lost);
            }
            return;
        }
        uint32_t padding = 0;
        result = audioClient->getCurrentPadding(padding);
        if (result == wasapi::deviceInvalidated) {
            throw IOException(lost);
        }
        // Other failures count as an empty buffer; if the stream is really broken, getBuffer below
        // reports it.
        if (failed(result)) {
            padding = 0;
        }
        uint32_t available = padding < bufferFrames ? bufferFrames - padding : 0;
        // Writes whole blocks only. With a buffer of 1056, a block of 528 and 528 frames still
        // queued, one block fits; a smaller remainder waits for the next signal.
        while (available >= uint32_t(blockSize)) {
            bufferFlags = 0;
            uint8_t* data = nullptr;
            result = renderClient->getBuffer(uint32_t(blockSize), &data);
            if (result == wasapi::bufferTooLarge) {
                throw IOException(String("AUDCLNT_E_BUFFER_TOO_LARGE"));
            }
            if (result == wasapi::deviceInvalidated) {
                throw IOException(lost);
            }
            if (failed(result)) {
                failWith("IAudioRenderClient::GetBuffer", result, __LINE__);
            }
            currentBuffer = data;
            // Must come before framesWritten grows, because the estimate counts only what is
            // queued ahead of this block.
            const int64_t time = blockTime();
            lastBlockTime.store(time);
            // Channels or frames that writeOutput does not fill play as silence; zero is silence
            // in the float and the signed integer formats alike.
            std::memset(data, 0, size_t(format.nChannels) * size_t(blockSize) * (format.wBitsPerSample / 8));
            if (!processCallback(blockSize, time)) {
                // The silent flag makes the endpoint ignore whatever a failed callback left in the
                // buffer.
                bufferFlags = wasapi::bufferFlagsSilent;
            }
            framesWritten += blockSize;
            result = renderClient->releaseBuffer(uint32_t(blockSize), bufferFlags);
            currentBuffer = nullptr;
            if (failed(result)) {
                failWith("IAudioRenderClient::ReleaseBuffer", result, __LINE__);
            }
            available -= uint32_t(blockSize);
        }
    }
}

} // namespace tmo::preferences
