/*
 * Stands in for an audio device: sample rate, block size and channel counts are fixed at
 * construction, the primary id is constant and the secondary one empty.
 */
#include "tmo/core/RenderDeviceStandIn.h"

namespace tmo::core {

RenderDeviceStandIn::RenderDeviceStandIn(double sampleRate, int32_t blockSize, int32_t inputCount, int32_t outputCount)
    : mSampleRate(sampleRate), mBlockSize(blockSize), mInputCount(inputCount), mOutputCount(outputCount)
{
}

base::core::String RenderDeviceStandIn::getPrimaryDeviceId()
{
    return base::core::String("Dummy Audio");
}

base::core::String RenderDeviceStandIn::getSecondaryDeviceId()
{
    return base::core::String();
}

} // namespace tmo::core
