/*
 * Measures mono or stereo audio block by block and publishes peak, mean, clip flag and peak hold
 * to a shared record, with levels kept as squares of the sample values. Each block updates the
 * decaying state, while the record is written on the first block and then when a UI update is due.
 * publishLevels also notes whether the levels have sunk to silence. Together with the source flag
 * this lets the meter drop its process function, but not before the display has fallen to zero.
 * Changes of input, channel count or source flag trigger a new choice.
 */
#include "tmo/analysis/VuMeterNode.h"

#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/dsp/ReadoutKernels.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {

namespace {

// Levels at or below this are shown (and counted) as silence.
constexpr float kSilence = 1.0f / 8388608.0f; // 2^-23

// Byte offsets of the 4-byte fields in the record; the clip field is an unsigned integer, the
// others are floats.
constexpr uint32_t kPeakL = 0, kPeakR = 4, kMeanL = 8, kMeanR = 12, kClip = 16, kHold = 20;

inline float shown(float level) noexcept
{
    return level > kSilence ? level : 0.0f;
}

} // namespace

void VuMeterNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port != 0) {
        return;
    }
    input = outport;
    updateProcessFunc();
}

void VuMeterNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case RESET_PEAK_HOLD_MESSAGE:
        // Both places must be cleared: publishLevels keeps the larger of the recorded and the
        // pending hold, so either one left over would bring the old peak back.
        holdSincePublish = 0.0f;
        SharedMemoryRecordWriter(getRecord(), RECORD_BYTES).store(kHold, 0.0f);
        return;
    case CHANNELS_MESSAGE:
        if (arguments != nullptr && arguments->count > 0) {
            // A negative count turns into a huge unsigned one, which the chooser refuses like
            // other unsupported counts.
            channels = uint32_t(arguments->getInt(0));
            updateProcessFunc();
        }
        return;
    default:
        SharedMemoryAnalysisAtomNode::processMessage(messageId, arguments);
        return;
    }
}

void VuMeterNode::setChildFlag(uint32_t index, bool flag)
{
    if (index != 0) {
        return;
    }
    sourceActive = flag;
    updateProcessFunc();
}

void VuMeterNode::deactivate()
{
    active = false;
    resetLevels();
}

void VuMeterNode::clearAllBuffers()
{
    zeroLevels();
    // May choose again, so a meter whose source is inactive can stop processing right after the
    // clear.
    publishLevels(0.0f, 0.0f, 0.0f, 0.0f, false, 0.0f, true);
}

void VuMeterNode::resetLevels()
{
    zeroLevels();
    // Must not choose again: chooseReadoutProcessFunc calls resetLevels itself, and a new choice
    // from here would recurse.
    publishLevels(0.0f, 0.0f, 0.0f, 0.0f, false, 0.0f, false);
}

void VuMeterNode::zeroLevels() noexcept
{
    meanSquare[0] = meanSquare[1] = 0.0f;
    peak[0] = peak[1] = 0.0f;
}

void VuMeterNode::writeIdle()
{
    resetLevels();
}

engine::ProcessableAndProcessFunc VuMeterNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    // Meters of other channel counts cannot be measured here: they show zeros.
    if (input == nullptr || (!sourceActive && silent) || (channels != 1 && channels != 2)) {
        resetLevels();
        return {};
    }
    return channels == 2 ? engine::ProcessableAndProcessFunc::of(this, &VuMeterNode::processStereo)
                         : engine::ProcessableAndProcessFunc::of(this, &VuMeterNode::processMono);
}

void VuMeterNode::processMono(const engine::Context* context)
{
    process<1>(context);
}

void VuMeterNode::processStereo(const engine::Context* context)
{
    process<2>(context);
}

template <uint32_t METERED>
void VuMeterNode::process(const engine::Context* context)
{
    const engine::AudioBuffer* buffer = static_cast<const engine::AudioOutport*>(input)->resolveAudio();
    const uint32_t n = context->chunkLength;
    if (buffer == nullptr || n == 0) {
        return;
    }
    if (n != cachedFrames) {
        cachedFrames = n;
        // The peak falls by a factor of 2^8.30482 per second in squared units, about 25 dB. For
        // 480 frames at 48000 Hz that is 2^-0.0830, or about 0.944 per block, and the mean weight
        // is its square, about 0.891.
        peakDecay = std::exp2(float(n) * -8.30482f * float(context->inverseSampleRate));
        meanWeight = peakDecay * peakDecay;
    }

    // Only the buffer's own channels are read: a stereo meter over a mono
    // buffer shows the one channel on both sides.
    const uint32_t bufferChannels = buffer->channelCount();
    const uint32_t read = METERED < bufferChannels ? METERED : bufferChannels;
    float blockPeak[2] = {0.0f, 0.0f};
    float blockMean[2] = {0.0f, 0.0f};
    const float* samples = buffer->samples();
    if (buffer->isCompressed()) {
        bool anyNonZero = false;
        for (uint32_t c = 0; c < bufferChannels; ++c) {
            anyNonZero = anyNonZero || samples[c] != 0.0f;
        }
        if (!anyNonZero) {
            bool settled = true;
            for (uint32_t c = 0; c < METERED; ++c) {
                settled = settled && (meanSquare[c] == 0.0f || peak[c] == 0.0f);
            }
            if (settled) {
                return;
            }
        } else {
            for (uint32_t c = 0; c < read; ++c) {
                // For a constant block, peak and mean are both the squared sample: 0.5 gives 0.25.
                blockPeak[c] = blockMean[c] = samples[c] * samples[c];
            }
        }
    } else {
        const engine::BlockLevels levels = engine::measureBlockLevels(samples, n, buffer->frameStride(), read);
        for (uint32_t c = 0; c < read; ++c) {
            blockPeak[c] = levels.peak[c];
            blockMean[c] = levels.sumOfSquares[c] * context->inverseChunkLength;
        }
    }
    if (read < METERED) {
        blockPeak[1] = blockPeak[0];
        blockMean[1] = blockMean[0];
    }

    for (uint32_t c = 0; c < METERED; ++c) {
        // Collects the highest block peak between two publishes, so a short peak is not lost when
        // no update is due.
        holdSincePublish = holdSincePublish < blockPeak[c] ? blockPeak[c] : holdSincePublish;
    }
    bool clipped = false;
    for (uint32_t c = 0; c < METERED; ++c) {
        // The peak rises at once and falls by the decay factor: a held 1.0 with factor 0.944 and a
        // block peak of 0.5 gives 0.944. The mean is a weighted blend of old and new. The first
        // block sets both directly, which avoids a slow rise from zero.
        if (hasState) {
            const float decayed = peakDecay * peak[c];
            peak[c] = blockPeak[c] > decayed ? blockPeak[c] : decayed;
            meanSquare[c] = (1.0f - meanWeight) * blockMean[c] + meanWeight * meanSquare[c];
        } else {
            peak[c] = blockPeak[c];
            meanSquare[c] = blockMean[c];
        }
        clipped = clipped || peak[c] > 1.0f;
    }
    if (clipped) {
        // Counted in publishes and lowered before the flag is written, so the flag shows for four
        // publishes after the last clipped block.
        clipCountdown = 5;
    }
    if (context->uiUpdateDue || !hasState) {
        if (clipCountdown > 0) {
            --clipCountdown;
        }
        const float hold = holdSincePublish;
        holdSincePublish = 0.0f;
        hasState = true;
        publishLevels(peak[0], METERED == 2 ? peak[1] : 0.0f, meanSquare[0], METERED == 2 ? meanSquare[1] : 0.0f,
                      clipCountdown > 0, hold, true);
        return;
    }
    hasState = true;
}

void VuMeterNode::publishLevels(float peakL, float peakR, float meanL, float meanR, bool clip, float hold,
                                bool mayRechoose)
{
    // A NaN or infinity would otherwise live on in the decaying state. The state is zeroed and
    // zeros are published instead; the nested call has finite values, so it goes no deeper.
    if (!std::isfinite(peakL) || !std::isfinite(peakR) || !std::isfinite(meanL) || !std::isfinite(meanR) ||
        !std::isfinite(hold)) {
        zeroLevels();
        publishLevels(0.0f, 0.0f, 0.0f, 0.0f, false, 0.0f, false);
        return;
    }
    if (const SharedMemoryRecordWriter writer(getRecord(), RECORD_BYTES); writer) {
        writer.store(kPeakL, shown(peakL));
        writer.store(kPeakR, shown(peakR));
        writer.store(kMeanL, shown(meanL));
        writer.store(kMeanR, shown(meanR));
        writer.store(kClip, uint32_t(clip ? 1 : 0));
        // The recorded hold never falls here; RESET_PEAK_HOLD_MESSAGE brings it back to zero.
        const float recorded = writer.load<float>(kHold);
        writer.store(kHold, recorded > hold ? recorded : hold);
    }
    // Set even without a record, since the choice of process function depends on it.
    silent = !(peakL > kSilence || peakR > kSilence || meanL > kSilence || meanR > kSilence);
    if (silent && mayRechoose) {
        updateProcessFunc();
    }
}

} // namespace tmo::core
