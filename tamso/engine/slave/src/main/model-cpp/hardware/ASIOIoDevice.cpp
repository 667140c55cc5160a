/*
 * Runs one ASIO driver as an engine audio device. doOpen settles rate and block size and creates
 * the double buffers, doStart sets the driver calling, and each driver callback selects a buffer
 * half and goes through processDriverBlock, which stamps the block with a time, runs
 * processCallback and silences outputs left unwritten. readInput and writeOutput copy samples
 * between engine buffers and the selected half. bufferInfos and channelInfos share one index,
 * inputs first. Driver callbacks carry no user pointer, so openAsioDevice must point to the device
 * before the driver starts.
 */
#include "tmo/hardware/ASIOIoDevice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "base/core/ClockAdapter.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/TextEncoding.h"
#include "engine/core/Engine.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/vector/ModulationMapping.h"
#include "tmo/hardware/AsioDriverList.h"
#include "tmo/hardware/AsioPlatform.h"
#include "tmo/hardware/AsioSampleConversion.h"

namespace tmo::preferences {

using base::core::IOException;
using base::core::StringBuilder;

namespace {

// In doOpen the exception reaches the catch block that gives the driver back; doStart lets it out
// to its own caller.
[[noreturn]] void fail(const char* label, AsioError code)
{
    StringBuilder message;
    message << label << " returned error code: " << asioErrorText(code);
    throw IOException(message.toString());
}

// The driver's callbacks: they reach the device only through openAsioDevice.
void onBufferSwitch(int32_t half, AsioBool)
{
    if (ASIOIoDevice* device = openAsioDevice) {
        device->bufferSwitch(half);
    }
}

void onSampleRateDidChange(double)
{
    base::core::System::out()->println("ASIO sampleRateDidChange");
}

// With no open device the driver still gets the fixed answers of answerMessage, which needs no
// object.
int32_t onAsioMessage(int32_t selector, int32_t value, void*, double*)
{
    ASIOIoDevice* device = openAsioDevice;
    return device ? device->handleMessage(selector, value) : ASIOIoDevice::answerMessage(selector);
}

// The driver calls this in place of onBufferSwitch once supportsTimeInfo has been answered with 1.
AsioTime* onBufferSwitchTimeInfo(AsioTime* time, int32_t half, AsioBool)
{
    if (ASIOIoDevice* device = openAsioDevice) {
        device->bufferSwitchTimeInfo(time, half);
    }
    return nullptr;
}

// A clock source's name, as UTF-8; bytes that are not UTF-8 show as "?".
base::core::String clockSourceName(const AsioClockSource& source)
{
    // The bound matters for a name that fills the whole field and so has no terminator.
    const int length = int(strnlen(source.name, sizeof source.name));
    try {
        return base::core::String(source.name, length);
    } catch (const base::core::Exception&) {
        return base::core::String(source.name, length, base::core::SafeASCIIEncoding());
    }
}

} // namespace

// Copies the selected settings, so a later change in the model does not alter this device.
// driverTimeUsable says that beginShortTimerPeriod succeeded, which leaves the matching end call
// to the destructor.
ASIOIoDevice::ASIOIoDevice(AudioIoDevice* model, bool driverTimeUsable)
    : identifier(model->getIdentifier()), name(model->getName()), sampleRate(model->getSelectedSampleRate()),
      blockSize(model->getSelectedBlockSize()), ignoreDriverTiming(model->getOverrideDriverTiming()),
      driverTimeUsable(driverTimeUsable), modelDevice(model)
{
    if (driverTimeUsable) {
        calibrateClockOffset();
    }
}

ASIOIoDevice::~ASIOIoDevice()
{
    if (driverTimeUsable) {
        asioPlatform().endShortTimerPeriod();
    }
    // Cleared only while it still points here, as another device may be the open one by now. Left
    // set, the callbacks would reach a destroyed object.
    if (openAsioDevice == this) {
        openAsioDevice = nullptr;
    }
}

// Has to run before doOpen, which sizes bufferInfos and channelInfos from these counts.
void ASIOIoDevice::setChannelCounts(int32_t inputs, int32_t outputs) noexcept
{
    inputCount = inputs < 0 ? 0 : inputs;
    // The silence bookkeeping follows at most maxOutputChannels outputs.
    outputCount = outputs < 0 ? 0 : (outputs > maxOutputChannels ? maxOutputChannels : outputs);
}

// Measures the distance in nanoseconds from the millisecond tick to the wall clock, which
// blockTime adds to driver times. With ticks of 1000 and 1002, the offset is now minus 1001000000.
// doStart measures again, so drift since construction does not enter a new run.
void ASIOIoDevice::calibrateClockOffset()
{
    AsioPlatform& platform = asioPlatform();
    const int64_t t1 = platform.timeGetTime();
    const int64_t now = getClock().preciseTimeNanos();
    const int64_t t2 = platform.timeGetTime();
    // The wall clock was read about halfway between the two ticks.
    clockOffset = now - t1 * 1000000 - (t2 - t1) * 1000000 / 2;
    base::core::TimeGetTimeToFileTimeClockAdapter::getInstance().setOffsetNanos(clockOffset);
}

void ASIOIoDevice::doOpen()
{
    try {
        AsioDriver* driver = currentAsioDriver;
        if (!driver) {
            // Every driver call would answer "Not present".
            if (sampleRate > 0) {
                fail("ASIOSetSampleRate", asio::notPresent);
            }
            throw IOException(base::core::String("invalid sample-rate in ASIO::open"));
        }
        // Called here as a probe: only a driver that answers ok is notified again after each block
        // in processDriverBlock.
        if (driver->outputReady() == asio::ok) {
            outputReadySupported = true;
        }
        AsioClockSource sources[16];
        int32_t sourceCount = 16;
        driver->getClockSources(sources, &sourceCount);
        if (sourceCount > 0) {
            StringBuilder block;
            block << "ASIO ClockSources:\n";
            // The driver overwrites sourceCount, so the second bound keeps the loop inside the
            // array if it reports more than 16.
            for (int32_t i = 0; i < sourceCount && i < 16; ++i) {
                block << " - " << clockSourceName(sources[i]) << "\n";
            }
            base::core::System::out()->print(block.toString());
        }
        callbacks.bufferSwitch = onBufferSwitch;
        callbacks.sampleRateDidChange = onSampleRateDidChange;
        callbacks.asioMessage = onAsioMessage;
        callbacks.bufferSwitchTimeInfo = onBufferSwitchTimeInfo;

        if (sampleRate > 0) {
            const AsioError result = driver->setSampleRate(sampleRate);
            if (result != asio::ok) {
                fail("ASIOSetSampleRate", result);
            }
        } else {
            // No rate was selected: take the driver's current one and, if that is unknown or 0,
            // try 44100 and then 48000.
            double rate = 0;
            if (driver->getSampleRate(&rate) == asio::ok) {
                sampleRate = rate;
            }
            if (sampleRate == 0) {
                double wanted = 0;
                if (driver->canSampleRate(44100) == asio::ok) {
                    wanted = 44100;
                } else if (driver->canSampleRate(48000) == asio::ok) {
                    wanted = 48000;
                }
                if (wanted != 0) {
                    const AsioError result = driver->setSampleRate(wanted);
                    if (result != asio::ok) {
                        fail("ASIOSetSampleRate", result);
                    }
                    sampleRate = wanted;
                }
            }
        }
        // Also catches the 0 left when no rate was found. Past this point sampleRate is at least
        // 20000, so blockTime can divide by it.
        if (sampleRate < 20000) {
            throw IOException(base::core::String("invalid sample-rate in ASIO::open"));
        }
        if (blockSize == 0) {
            int32_t min = 0, max = 0, preferred = 0, granularity = 0;
            const AsioError result = driver->getBufferSize(&min, &max, &preferred, &granularity);
            if (result != asio::ok) {
                fail("ASIOGetBufferSize", result);
            }
            blockSize = preferred;
        }

        // With 2 inputs and 4 outputs, indexes 0 and 1 are the inputs and 2 to 5 are outputs 0 to
        // 3. clearHalf and writeOutput rely on this order.
        const int32_t total = inputCount + outputCount;
        bufferInfos.assign(size_t(total), AsioBufferInfo());
        for (int32_t i = 0; i < total; ++i) {
            bufferInfos[size_t(i)].isInput = i < inputCount ? 1 : 0;
            bufferInfos[size_t(i)].channelNum = i < inputCount ? i : i - inputCount;
        }
        AsioError result = driver->createBuffers(bufferInfos.data(), total, blockSize, &callbacks);
        if (result != asio::ok) {
            fail("ASIOCreateBuffers", result);
        }
        channelInfos.assign(size_t(total), AsioChannelInfo());
        for (int32_t i = 0; i < total; ++i) {
            AsioChannelInfo& info = channelInfos[size_t(i)];
            info.isInput = i < inputCount ? 1 : 0;
            info.channel = i < inputCount ? i : i - inputCount;
            result = driver->getChannelInfo(&info);
            if (result != asio::ok) {
                fail("ASIOGetChannelInfo", result);
            }
        }
        // Must follow the channel queries, because the sample types give the byte size of each
        // buffer.
        silenceOutput();
        result = driver->getLatencies(&inputLatency, &outputLatency);
        if (result != asio::ok) {
            fail("ASIOGetLatencies", result);
        }
        // A reported latency of 0 is replaced by an estimate of two blocks, such as 1024 frames
        // for a block size of 512.
        if (inputLatency == 0 && inputCount > 0) {
            inputLatency = 2 * blockSize;
        }
        if (outputLatency == 0) {
            outputLatency = 2 * blockSize;
        }
        buffersReady = true;
        modelDevice->publishActiveInputLatency(inputLatency);
        modelDevice->publishActiveOutputLatency(outputLatency);
    } catch (const IOException&) {
        // The engine discards a device that failed to open without closing
        // it: give the driver back here and stop being the open device.
        if (currentAsioDriver && !bufferInfos.empty()) {
            // A filled bufferInfos means createBuffers was at least attempted; after an earlier
            // failure there is nothing to dispose.
            currentAsioDriver->disposeBuffers();
        }
        releaseBuffers();
        AsioDriverList::get().removeCurrentDriver();
        if (openAsioDevice == this) {
            openAsioDevice = nullptr;
        }
        throw;
    }
}

void ASIOIoDevice::releaseBuffers()
{
    bufferInfos.clear();
    channelInfos.clear();
    buffersReady = false;
}

// disposeBuffers has to precede removeCurrentDriver, which sets currentAsioDriver to null. With
// blockSize back at 0, a later doOpen would ask for the driver's preferred size, while sampleRate
// keeps its value.
void ASIOIoDevice::doClose()
{
    if (currentAsioDriver) {
        currentAsioDriver->disposeBuffers();
    }
    releaseBuffers();
    blockSize = 0;
    AsioDriverList::get().removeCurrentDriver();
    if (openAsioDevice == this) {
        openAsioDevice = nullptr;
    }
}

void ASIOIoDevice::doStart()
{
    if (driverTimeUsable) {
        calibrateClockOffset();
    }
    // Reset before start, since the driver may call back before start returns. A frameCounter of 0
    // also lets checkStartPosition examine the first position.
    firstCallback = true;
    lastSamplePosition = 0;
    frameCounter = 0;
    const AsioError result = currentAsioDriver ? currentAsioDriver->start() : asio::notPresent;
    if (result != asio::ok) {
        fail("ASIOStart", result);
    }
}

void ASIOIoDevice::doStop()
{
    if (currentAsioDriver) {
        currentAsioDriver->stop();
    }
}

void ASIOIoDevice::forceClose()
{
    doStop();
    doClose();
}

// channel counts outputs only. The whole half is zeroed, for example 2048 bytes for 512 frames of
// a 4-byte type. An index beyond the lists, as after releaseBuffers, or a null buffer is ignored.
void ASIOIoDevice::clearHalf(int32_t channel, int32_t half)
{
    const size_t index = size_t(inputCount + channel);
    if (index >= bufferInfos.size() || index >= channelInfos.size()) {
        return;
    }
    if (void* buffer = bufferInfos[index].buffers[half & 1]) {
        std::memset(buffer, 0, size_t(blockSize) * size_t(asioBytesPerSample(channelInfos[index].type)));
    }
}

void ASIOIoDevice::silenceOutput()
{
    for (int32_t i = 0; i < outputCount; ++i) {
        clearHalf(i, 0);
        clearHalf(i, 1);
    }
    dirtyOutputs[0].reset();
    dirtyOutputs[1].reset();
}

// Engine channel c is fed from device channel channels[c]. A number out of range or a missing
// buffer skips the channel and leaves its samples as they were. offset counts frames: 64 with a
// 3-byte type starts at byte 192.
void ASIOIoDevice::readInput(engine::AudioBuffer* buffer, const int32_t* channels, int32_t, uint32_t frames,
                             uint32_t offset)
{
    buffer->layout = buffer->channels;
    const uint32_t stride = buffer->frameStride();
    for (uint32_t c = 0; c < buffer->channels; ++c) {
        const int32_t d = channels[c];
        if (d < 0 || d >= inputCount || size_t(d) >= channelInfos.size()) {
            continue;
        }
        const AsioChannelInfo& info = channelInfos[size_t(d)];
        const auto* source = static_cast<const uint8_t*>(bufferInfos[size_t(d)].buffers[currentHalf & 1]);
        if (!source) {
            continue;
        }
        asioReadChannel(info.type, source + size_t(offset) * size_t(asioBytesPerSample(info.type)),
                        buffer->samples() + c, stride, frames);
    }
}

void ASIOIoDevice::writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count,
                               uint32_t frames, uint32_t offset)
{
    const int32_t used = count < int32_t(buffer->channels) ? count : int32_t(buffer->channels);
    const uint32_t stride = buffer->frameStride();
    const int32_t half = currentHalf & 1;
    for (int32_t c = 0; c < used; ++c) {
        const int32_t d = channels[c];
        if (d < 0 || d >= outputCount) {
            continue;
        }
        const size_t index = size_t(inputCount + d);
        if (index < bufferInfos.size() && frames >= 1) {
            const AsioSampleType type = channelInfos[index].type;
            if (auto* dest = static_cast<uint8_t*>(bufferInfos[index].buffers[half])) {
                asioWriteChannel(type, buffer->samples() + c, stride,
                                 dest + size_t(offset) * size_t(asioBytesPerSample(type)), frames);
            }
        }
        // writtenOutputs speaks for the current block only, while dirtyOutputs stays set until
        // this half is cleared, possibly many blocks later.
        writtenOutputs.set(size_t(d));
        dirtyOutputs[half].set(size_t(d));
    }
}

// currentHalf is set first because the copy methods and processDriverBlock take the half from it.
// Without a driver position frameCounter stands in, which makes untilHeard in blockTime exactly
// outputLatency.
void ASIOIoDevice::bufferSwitch(int32_t half)
{
    currentHalf = half;
    AsioInt64 position, systemTime;
    if (!currentAsioDriver || currentAsioDriver->getSamplePosition(&position, &systemTime) != asio::ok) {
        processDriverBlock(frameCounter, nullptr);
        return;
    }
    checkStartPosition(position.value());
    const int64_t time = systemTime.value();
    processDriverBlock(position.value(), &time);
}

// Uses only what the flags declare valid. A position without a valid system time passes null,
// which sends blockTime to its smoothed clock.
void ASIOIoDevice::bufferSwitchTimeInfo(const AsioTime* time, int32_t half)
{
    currentHalf = half;
    if (time && (time->timeInfo.flags & asio::samplePositionValid)) {
        const int64_t position = time->timeInfo.samplePosition.value();
        checkStartPosition(position);
        const int64_t systemTime = time->timeInfo.systemTime.value();
        processDriverBlock(position, (time->timeInfo.flags & asio::systemTimeValid) ? &systemTime : nullptr);
        return;
    }
    processDriverBlock(frameCounter, nullptr);
}

// Aligns frameCounter with a driver that does not start at 0. If it started at 4096 and
// frameCounter stayed at 0, untilHeard would be 4096 frames too small for the whole run. Once a
// block has been counted, nothing is checked any more.
void ASIOIoDevice::checkStartPosition(int64_t position)
{
    if (frameCounter != 0 || position == 0) {
        return;
    }
    // Rare: the one message of the callback path, which may allocate.
    StringBuilder line;
    line << "ASIO Driver (" << name
         << ") is misbehaving: device samplePosition was not reset to 0 after ASIOStart, taking "
         << std::to_string(position) << " as initial device samplePosition";
    base::core::System::out()->println(line);
    frameCounter = position;
}

// Estimates in nanoseconds when the block's first output frame is heard, or gives 0 when driver
// timing is overridden. With frameCounter 1024, latency 1024 and position 1000, 1048 frames
// remain, about 21.8 ms at 48000.
int64_t ASIOIoDevice::blockTime(int64_t position, const int64_t* systemTime)
{
    if (ignoreDriverTiming) {
        return 0;
    }
    const int64_t untilHeard = frameCounter + outputLatency - position;
    if (systemTime && driverTimeUsable) {
        return *systemTime + clockOffset + int64_t(double(untilHeard) * 1e9 / sampleRate);
    }
    const int64_t now = int64_t(getClock().preciseTimeNanos());
    const int64_t rate = int64_t(sampleRate);
    if (firstCallback) {
        smoothedTimeNs = now;
        firstCallback = false;
    } else {
        // lastSamplePosition still belongs to the previous block, because processDriverBlock
        // updates it after this call.
        const int64_t advanced = position - lastSamplePosition;
        const int64_t predicted = smoothedTimeNs + advanced * 1000000000 / rate;
        if (std::llabs(predicted - now) <= 50000000) {
            // The prediction moves by the share h / (h + 1) of its error: 480 frames at 48000 give
            // h of about 0.031, so a 1 ms error shifts it by about 0.03 ms. This evens out
            // callback jitter; an error above 50 ms restarts from the clock instead.
            const double h = double(advanced) * std::numbers::pi / double(rate);
            smoothedTimeNs = predicted + int64_t(h * double(now - predicted) / (h + 1));
        } else {
            smoothedTimeNs = now;
        }
    }
    return smoothedTimeNs + untilHeard * 1000000000 / rate;
}

void ASIOIoDevice::processDriverBlock(int64_t position, const int64_t* systemTime)
{
    // The driver's thread has no start hook: its scratch is attached on its
    // first block (after that a check only).
    engine::ModulationScratch::threadStarted();
    const int64_t time = blockTime(position, systemTime);
    lastBlockTime = time;
    lastSamplePosition = position;
    // Emptied before processCallback, so the bits found afterwards belong to this block.
    writtenOutputs.reset();
    const int32_t half = currentHalf & 1;
    const bool produced = processCallback(blockSize, time);
    // A channel written once into half 0 and then left alone is cleared the next time half 0 comes
    // round, and skipped after that because its dirty bit is gone. If nothing was produced, every
    // output is cleared regardless of its bits.
    for (int32_t i = 0; i < outputCount; ++i) {
        const bool written = writtenOutputs.test(size_t(i));
        if (produced && (written || !dirtyOutputs[half].test(size_t(i)))) {
            continue;
        }
        clearHalf(i, half);
        dirtyOutputs[half].reset(size_t(i));
    }
    // Comes after writing and clearing, as it tells the driver that the half is complete.
    if (outputReadySupported && currentAsioDriver) {
        currentAsioDriver->outputReady();
    }
    // Advanced last, because blockTime needs the frame at which this block begins.
    frameCounter += blockSize;
}

int32_t ASIOIoDevice::answerMessage(int32_t selector) noexcept
{
    switch (selector) {
    case asio::selectorSupported:
    case asio::resetRequest:
    case asio::bufferSizeChange:
    case asio::supportsTimeInfo:
        return 1;
    // Announces version 2 of the ASIO interface.
    case asio::engineVersion:
        return 2;
    default:
        return 0;
    }
}

int32_t ASIOIoDevice::handleMessage(int32_t selector, int32_t)
{
    switch (selector) {
    case asio::resetRequest:
        base::core::System::out()->println("ASIO reset request");
        audioThreadDied(base::core::String("ASIO reset request"), true, CloseMode::normal);
        break;
    case asio::bufferSizeChange:
        base::core::System::out()->println("ASIO kAsioBufferSizeChange");
        break;
    case asio::resyncRequest:
        base::core::System::out()->println("ASIO kAsioResyncRequest");
        break;
    case asio::overload:
        // The lock spans both the test and the call, so _engine cannot be changed in between by
        // code holding this mutex.
        deviceMutex.lock();
        if (_engine) {
            _engine->reportOverload();
        }
        deviceMutex.unlock();
        break;
    default:
        break;
    }
    return answerMessage(selector);
}

} // namespace tmo::preferences
