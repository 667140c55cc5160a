/*
 * Decides whether a voice must stay awake by measuring how long its audio has been quiet. Port 1
 * brings the audio and port 0 a delay value, and processing is chosen only when both are
 * connected. Each block either finds a sample above the threshold and resets the silence count, or
 * adds its frames to that count. Once the count reaches the hold time, keepsParentAwake turns
 * false.
 */
#include "tmo/voice/DynamicSilenceThresholdDelayNode.h"

#include <cmath>

#include "engine/core/Context.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::common_atoms {

namespace {

constexpr uint32_t MONO_AUDIO = 0;
constexpr uint32_t STEREO_AUDIO = 1;

const engine::AudioBuffer* audioOf(const engine::Outport* outport)
{
    return outport != nullptr ? static_cast<const engine::AudioBuffer*>(outport->resolveBuffer()) : nullptr;
}

} // namespace

DynamicSilenceThresholdDelayNode::DynamicSilenceThresholdDelayNode(core::EngineObject* component)
    : ComponentNode(component)
{
    // Stays awake until a processed block has shown otherwise.
    keepsParentAwake = true;
}

uint32_t DynamicSilenceThresholdDelayNode::getInputPortType(uint32_t index) const
{
    return index == 0 ? MONO_AUDIO : index == 1 ? STEREO_AUDIO : DEFAULT_PORT_TYPE;
}

void DynamicSilenceThresholdDelayNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 1) {
        audioIn = outport;
    } else if (port == 0) {
        delayIn = outport;
    }
    updateProcessFunc();
}

engine::ProcessableAndProcessFunc DynamicSilenceThresholdDelayNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (audioIn == nullptr || delayIn == nullptr) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &DynamicSilenceThresholdDelayNode::process);
}

void DynamicSilenceThresholdDelayNode::process(const engine::Context* context)
{
    const engine::AudioBuffer* delay = audioOf(delayIn);
    const engine::AudioBuffer* audio = audioOf(audioIn);
    if (delay == nullptr || audio == nullptr) {
        return;
    }
    // Only the first sample of the delay is read, so the delay is constant within a block.
    const double d = delay->samples()[0];
    if (d <= 0.0) {
        // Without a positive delay the audio is not examined and the last result stands.
        keepsParentAwake = sounding;
        return;
    }
    if (d != lastDelay) {
        lastDelay = d;
        // Beyond what 64 bits hold, or not a number: never silent long enough.
        const double hold = d * HOLD_FACTOR * context->sampleRate;
        holdSamples = hold < 9.2233720368547758e18 ? int64_t(hold) : std::numeric_limits<int64_t>::max();
    }
    const uint32_t frames = context->chunkLength;
    // A compressed buffer holds one value per channel instead of one per frame.
    const uint32_t samples = (audio->isCompressed() ? 1 : frames) * audio->channelCount();
    const auto threshold = float(THRESHOLD);
    const float* s = audio->samples();
    for (uint32_t i = 0; i < samples; ++i) {
        // The negated comparison makes a NaN sample count as sound.
        if (!(std::fabs(s[i]) <= threshold)) {
            sounding = true;
            silentSamples = 0;
            keepsParentAwake = true;
            return;
        }
    }
    // Silence is counted in whole blocks. With a hold of 1000 samples and blocks of 480 frames the
    // count goes 480, 960, 1440, so the third silent block ends the sounding state.
    silentSamples += frames;
    sounding = silentSamples < holdSamples;
    keepsParentAwake = sounding;
}

} // namespace tmo::common_atoms
