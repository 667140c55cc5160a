/*
 * Filters the block sizes and sample rates reported for an audio device before the base class
 * stores them, and picks a preferred block size when the reported one is unusable. On destruction
 * it unlinks itself from its engine device.
 */
#include "tmo/hardware/AudioIoDevice.h"

#include <cmath>
#include <limits>

#include "tmo/hardware/AudioHostApiIoDevice.h"

namespace tmo::preferences {

namespace {

constexpr int64_t minimumBlockSize = 32;
constexpr int64_t maximumBlockSize = 2048;
constexpr int64_t maximumChunkSize = 1024;
constexpr int64_t maximumChunks = 15;
constexpr int32_t fallbackBlockSize = 256;

} // namespace

AudioIoDevice::~AudioIoDevice()
{
    if (engineDevice) {
        engineDevice->linkModelDevice(nullptr);
    }
}

bool AudioIoDevice::isUsableBlockSize(int64_t size) noexcept
{
    if (size < minimumBlockSize || size > maximumBlockSize) {
        return false;
    }
    if (size <= maximumChunkSize) {
        return true;
    }
    // Sizes above 1024 must split evenly into at most 15 chunks of 32 to 1024 frames. 1500 passes
    // as two chunks of 750; 1031 is prime and is refused.
    for (int64_t chunks = 1; chunks <= maximumChunks; ++chunks) {
        if (size % chunks == 0 && size / chunks >= minimumBlockSize && size / chunks <= maximumChunkSize) {
            return true;
        }
    }
    return false;
}

bool AudioIoDevice::isUsableSampleRate(double rate) noexcept
{
    // The negated comparison also refuses NaN. Infinity equals its own truncation, so it needs a
    // separate test.
    if (!(rate >= 0) || rate != std::trunc(rate) || std::isinf(rate)) {
        return false;
    }
    return std::fmod(rate, 48000.0) == 0 || (rate != 0 && std::fmod(rate, 44100.0) == 0);
}

void AudioIoDevice::setSupportedBlockSizes(int32_t preferredSize, const std::vector<int>& blockSizes)
{
    std::vector<int> kept;
    for (int size : blockSizes) {
        if (isUsableBlockSize(size)) {
            kept.push_back(size);
        }
    }
    int32_t preferred = preferredSize;
    if (!isUsableBlockSize(preferred)) {
        if (kept.empty()) {
            preferred = fallbackBlockSize;
        } else {
            // For an ascending list this finds the smallest size of at least 256, or the largest
            // size if all are smaller: {64, 128, 512, 1024} gives 512 and {64, 128} gives 128.
            std::size_t index = kept.size() - 1;
            while (index > 0 && kept[index - 1] >= fallbackBlockSize) {
                --index;
            }
            preferred = kept[index];
        }
    }
    AudioIoDeviceBase::setSupportedBlockSizes(preferred, kept);
}

void AudioIoDevice::setSupportedSampleRates(const std::vector<double>& sampleRates)
{
    std::vector<double> kept;
    for (double rate : sampleRates) {
        if (isUsableSampleRate(rate)) {
            kept.push_back(rate);
        }
    }
    AudioIoDeviceBase::setSupportedSampleRates(kept);
}

} // namespace tmo::preferences
