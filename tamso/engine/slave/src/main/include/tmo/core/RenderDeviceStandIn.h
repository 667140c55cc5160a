#pragma once

// RenderDeviceStandIn: a silent, clock-less audio device that stands in for
// the dummy audio device in render mode until the audio-device layer
// provides that one. It opens with the sample rate, block size and channel
// counts it is given, is not real-time, never calls the engine by itself
// and reads and writes silence.

#include <cstdint>

#include "engine/core/IoDevice.h"

namespace tmo::core {

class RenderDeviceStandIn : public engine::IoDevice {
public:
    RenderDeviceStandIn(double sampleRate, int32_t blockSize, int32_t inputCount, int32_t outputCount);

    bool isRealtime() override { return false; }
    IoDeviceType getIoDeviceType() override { return IoDeviceType::dummy; }
    base::core::String getPrimaryDeviceId() override;
    base::core::String getSecondaryDeviceId() override;
    int32_t getInputLatency(int32_t, int32_t, int32_t) override { return 0; }
    int32_t getOutputLatency() override { return 0; }
    void doOpen() override {}
    void doClose() override {}
    void doStart() override {}
    void doStop() override {}
    void forceClose() override {}
    void silenceOutput() override {}
    int32_t getInputChannelCount() override { return mInputCount; }
    int32_t getOutputChannelCount() override { return mOutputCount; }
    double getSampleRate() override { return mSampleRate; }
    int32_t getBlockSize() override { return mBlockSize; }
    // It drives no blocks, so nothing reads or writes through it.
    void readInput(engine::AudioBuffer*, const int32_t*, int32_t, uint32_t, uint32_t) override {}
    void writeOutput(const engine::AudioBuffer*, const int32_t*, int32_t, uint32_t, uint32_t) override {}

private:
    double mSampleRate;
    int32_t mBlockSize;
    int32_t mInputCount;
    int32_t mOutputCount;
};

} // namespace tmo::core
