/*
 * Passes one audio input, silence or a processed copy on to the consumer, chunk by chunk. When the
 * result equals a whole input or silence, the proxy is pointed at that outport and no sample is
 * touched; otherwise the samples go into the own buffer and the proxy is pointed there. The fading
 * switcher brings its own routine but shares the hard switcher's ports, forwarding and change
 * test. Selected side, mix, fade position and delay line live on between chunks, so a fade or a
 * delay may span several of them.
 */
#include "engine/processor/AudioRoutingProcessors.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"

#include "processor/OwnOutport.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

bool boolAt(const EventBufferBase& events, std::uint32_t index) noexcept { return events.event<BoolEvent>(index).value; }

// Copies frame `frame` of `source` (a compressed source repeats its only frame) into `destination`.
inline void copyFrame(const AudioBuffer& source, float* destination, uint frame, uint channels) noexcept {
    std::memcpy(destination, source.samples() + std::size_t(frame) * source.frameStride(), channels * sizeof(float));
}

} // namespace

// ---- hard switcher ----

AudioSwitcherProcessor::AudioSwitcherProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : own(detail::ownCapacity(layout), detail::ownChannels(layout)) {}

Inport* AudioSwitcherProcessor::getInport(uint index) {
    switch (index) {
    case 0: return &a;
    case 1: return &b;
    case 2: return &selector;
    default: return nullptr;
    }
}

ProcessableAndProcessFunc AudioSwitcherProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &AudioSwitcherProcessor::processBlock);
}

void AudioSwitcherProcessor::forwardTo(const Inport& input) noexcept {
    proxy.setForward(const_cast<Outport*>(input.outport));
}

// True when the selector has an event of this chunk. A lone carried-over event only restates the
// old value, while a lone event at time 0 counts as a change even if its value is the same.
bool AudioSwitcherProcessor::selectorChanged() const noexcept {
    const EventBufferBase* events = selector.getEvents();
    return events && (events->count > 1 || (events->count == 1 && events->timeAt(0) != kCarriedOver));
}

void AudioSwitcherProcessor::processBlock(const Context* context) {
    const EventBufferBase* events = selector.getEvents();
    if (!selectorChanged()) {
        if (const std::int32_t at = selector.findEventIndexAt(0); at >= 0)
            selectB = boolAt(*events, std::uint32_t(at));
        forwardTo(selectB ? b : a);
        return;
    }
    AudioBuffer& out = *own.getBuffer();
    const uint channels = out.channels;
    out.layout = channels;
    const AudioBuffer& sourceA = *a.getBuffer();
    const AudioBuffer& sourceB = *b.getBuffer();
    std::uint32_t next = 0;
    for (uint f = 0; f < context->chunkLength; ++f) {
        // Times have 8 fractional bits, so frame f stands at f << 8. An event at 600 lies between
        // frames 2 (512) and 3 (768) and switches at frame 3. Several events due at one frame are
        // all taken, and the last one wins.
        while (next < events->count && events->timeAt(next) <= time_fx1616(f << 8))
            selectB = boolAt(*events, next++);
        copyFrame(selectB ? sourceB : sourceA, out.samples() + std::size_t(f) * channels, f, channels);
    }
    proxy.setForward(&own);
}

// ---- fading switcher ----

FadingAudioSwitcherProcessor::FadingAudioSwitcherProcessor(const PortLayout* layout,
                                                           const ProcessorCreationArgument* argument)
    : AudioSwitcherProcessor(layout, argument) {
    // fadeRate is the step of the mix per frame: at 48000 Hz about 0.00208, so some 480 frames
    // lead from one input to the other. Without a known rate the step is 1, which completes the
    // change in one frame.
    const double rate = detail::processingRate(layout);
    // The largest float below 100: a fade of 10 ms.
    fadeRate = rate > 0 ? float(99.99999 / rate) : 1.0f;
}

ProcessableAndProcessFunc FadingAudioSwitcherProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &FadingAudioSwitcherProcessor::processFading);
}

// After a pause there is no running sound to fade from, so a selector event in the first chunk
// processed afterwards sets the mix at once. Each processed chunk clears the flag.
void FadingAudioSwitcherProcessor::deactivate() {
    AudioSwitcherProcessor::deactivate();
    jumpNext = true;
}

// The selector's last value; without events, the side the mix stands on.
bool FadingAudioSwitcherProcessor::lastSelectsB() const noexcept {
    const EventBufferBase* events = selector.getEvents();
    return events && events->count > 0 ? boolAt(*events, events->count - 1u) : mix >= 1.0f;
}

// Both inputs count while a fade runs or the selector changes, since processFading then reads
// both; at rest only the selected one does.
bool FadingAudioSwitcherProcessor::isInputAudible(uint index) const noexcept {
    if (mixStep != 0.0f || selectorChanged())
        return true;
    return index == (lastSelectsB() ? 1u : 0u);
}

void FadingAudioSwitcherProcessor::processFading(const Context* context) {
    const EventBufferBase* events = selector.getEvents();
    if (!selectorChanged() && mixStep == 0.0f) {
        // Resting on one input: the mix stands there, so the next change fades from it.
        const bool toB = lastSelectsB();
        mix = toB ? 1.0f : 0.0f;
        forwardTo(toB ? b : a);
        jumpNext = false;
        return;
    }
    AudioBuffer& out = *own.getBuffer();
    const uint channels = out.channels;
    out.layout = channels;
    const AudioBuffer& sourceA = *a.getBuffer();
    const AudioBuffer& sourceB = *b.getBuffer();
    const uint strideA = sourceA.frameStride();
    const uint strideB = sourceB.frameStride();
    std::uint32_t next = 0;
    const std::uint32_t count = events ? events->count : 0;
    for (uint f = 0; f < context->chunkLength; ++f) {
        while (next < count && events->timeAt(next) <= time_fx1616(f << 8)) {
            const bool toB = boolAt(*events, next++);
            if (jumpNext) {
                mix = toB ? 1.0f : 0.0f;
                mixStep = 0.0f;
                jumpNext = false;
            } else {
                // Only the direction changes and the mix goes on from where it is: an event back
                // to a at mix 0.4 fades down from 0.4, so a reversal makes no jump.
                mixStep = toB ? fadeRate : -fadeRate;
            }
        }
        // The clamp makes the mix land on exactly 0 or 1, which the equality tests after the loop
        // rely on.
        mix = std::clamp(mix + mixStep, 0.0f, 1.0f);
        const float* x = sourceA.samples() + std::size_t(f) * strideA;
        const float* y = sourceB.samples() + std::size_t(f) * strideB;
        float* o = out.samples() + std::size_t(f) * channels;
        for (uint c = 0; c < channels; ++c)
            o[c] = x[c] * (1.0f - mix) + y[c] * mix;
    }
    // The fade has arrived, so the step is cleared and a next chunk without new events can forward
    // an input instead of mixing.
    if ((mix == 0.0f && mixStep < 0.0f) || (mix == 1.0f && mixStep > 0.0f))
        mixStep = 0.0f;
    proxy.setForward(&own);
    jumpNext = false;
}

// ---- mute ----

MuteProcessor::MuteProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : own(detail::ownCapacity(layout), detail::ownChannels(layout)) {
    const double rate = detail::processingRate(layout);
    // The largest float below 50: a fade of 20 ms.
    fadeRate = rate > 0 ? float(49.999996 / rate) : 1.0f;
    proxy.setForward(&own);
}

Inport* MuteProcessor::getInport(uint index) {
    switch (index) {
    case 0: return &input;
    case 1: return &muteSelector;
    default: return nullptr;
    }
}

ProcessableAndProcessFunc MuteProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &MuteProcessor::processBlock);
}

void MuteProcessor::processMessage(uint id, const Arguments* arguments) {
    if (id == kInvertMessage)
        invert = arguments->getBool(0);
}

// Reads as (forceMute || selectorValue != invert) ? 0 : 1. A true selector mutes when invert is
// off, a false one when it is on, and forceMute wins over both.
float MuteProcessor::targetFor(bool selectorValue) const noexcept {
    return forceMute || selectorValue != invert ? 0.0f : 1.0f;
}

// An unchanged target must leave a running fade alone, as processBlock may ask for the same one
// again and again. A new target starts from the present position: falling at 0.3 and sent back to
// 1, the fade rises from 0.3.
void MuteProcessor::startFadeTo(float newTarget) noexcept {
    if (newTarget == target)
        return;
    target = newTarget;
    fade.increment = newTarget > fade.position ? fadeRate : newTarget < fade.position ? -fadeRate : 0.0f;
}

// Runs the fade over frames [from, from + frames) of `source` into the own outport, on every channel.
void MuteProcessor::runFade(const AudioBuffer& source, uint from, uint frames) noexcept {
    AudioBuffer& out = *own.getBuffer();
    const uint channels = out.channels;
    const uint stride = source.frameStride();
    const float* x = source.samples() + std::size_t(from) * stride;
    float* y = out.samples() + std::size_t(from) * channels;
    if (channels <= 2) {
        fade.process(x, stride, y, frames, channels);
        return;
    }
    for (uint f = 0; f < frames; ++f) {
        const float p = std::clamp(fade.position + fade.increment, 0.0f, 1.0f);
        fade.position = p;
        // Smoothstep, so the gain curve is flat at both ends of the fade. Position 0.25 gives
        // 0.0625 * 2.5, about 0.156.
        const float gain = p * p * (3.0f - 2.0f * p);
        for (uint c = 0; c < channels; ++c)
            y[std::size_t(f) * channels + c] = x[std::size_t(f) * stride + c] * gain;
        if (fade.increment != 0.0f && (p == 0.0f || p == 1.0f))
            fade.increment = 0.0f;
    }
}

void MuteProcessor::processBlock(const Context* context) {
    const std::uint64_t k = context->chunkCount;
    // The first block, or one after a gap, has no sound before it to fade from. After chunk 7,
    // chunk 8 continues and chunk 9 jumps.
    const bool jump = lastChunk == 0 || lastChunk + 1 < k;
    lastChunk = k;
    const EventBufferBase* events = muteSelector.getEvents();
    const std::uint32_t count = events ? events->count : 0;
    const bool carried = count > 0 && events->timeAt(0) == kCarriedOver;
    const float startTarget = targetFor(carried && boolAt(*events, 0));
    if (jump) {
        target = fade.position = startTarget;
        fade.increment = 0.0f;
    } else {
        startFadeTo(startTarget);
    }
    const std::uint32_t first = carried ? 1 : 0;
    if (first == count && fade.position == target) {
        if (target == 1.0f)
            proxy.setForward(const_cast<Outport*>(input.outport));
        else
            proxy.setForward(AudioOutport::getZeroOutport(own.getBuffer()->channels));
        return;
    }
    own.getBuffer()->layout = own.getBuffer()->channels;
    proxy.setForward(&own);
    const AudioBuffer& source = *input.getBuffer();
    const uint n = context->chunkLength;
    uint at = 0;
    for (std::uint32_t i = first; i <= count; ++i) {
        // The frame is rounded down here: time 600 gives frame 2. Negative times count as 0, and
        // an event past the end is held to n, so it only sets the target and its fade begins in
        // the next chunk.
        const uint end = i < count ? std::min<uint>(uint(std::max(events->timeAt(i), 0) >> 8), n) : n;
        if (end > at) {
            runFade(source, at, end - at);
            at = end;
        }
        if (i < count) {
            const float next = targetFor(boolAt(*events, i));
            // After a gap, events before the first rendered frame still belong to the start, so
            // they set the level without a fade.
            if (jump && at == 0) {
                target = fade.position = next;
                fade.increment = 0.0f;
            } else {
                startFadeTo(next);
            }
        }
    }
}

// ---- fixed delay ----

FixedDelayProcessor::FixedDelayProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : own(detail::ownCapacity(layout), detail::ownChannels(layout)), channels(detail::ownChannels(layout)) {
    setPorts({&input}, {&proxy});
}

void FixedDelayProcessor::processMessage(uint id, const Arguments* arguments) {
    if (id == kSetDelayMessage)
        setDelayTime(arguments->getInt(0));
}

void FixedDelayProcessor::setDelayTime(std::int32_t frames) {
    if (frames != delay) {
        delay = frames;
        if (frames < 1) {
            line.reset();
        } else {
            line = makeLine(channels, frames);
        }
    }
    updateProcessFunc();
}

std::unique_ptr<SampleDelay> FixedDelayProcessor::makeLine(uint channels, std::int32_t frames) {
    if (frames < 1)
        return nullptr;
    auto made = std::make_unique<SampleDelay>(channels, uint(frames));
    made->setDelayTime(uint(frames));
    return made;
}

// Swaps in a line made beforehand, so the change itself allocates nothing and the old line goes
// back to the caller in `made`. It must be built for the same frames and channels. If the time is
// unchanged, `made` is left as it came.
void FixedDelayProcessor::setDelayLine(std::int32_t frames, std::unique_ptr<SampleDelay>& made) noexcept {
    if (frames != delay) {
        delay = frames;
        line.swap(made);
    }
    updateProcessFunc();
}

// Besides choosing the routine this sets the proxy, so it has to run again when delay, line or the
// end of draining changes the outcome.
ProcessableAndProcessFunc FixedDelayProcessor::chooseProcessFunc(ProcessableOptions*) {
    if (!input.isConnected()) {
        proxy.setForward(AudioOutport::getZeroOutport(channels));
        return {};
    }
    if (delay <= 0 || !line || (!enabled && drainFrames <= 0)) {
        proxy.setForward(const_cast<Outport*>(input.outport));
        return {};
    }
    proxy.setForward(&own);
    return ProcessableAndProcessFunc::of(this, &FixedDelayProcessor::processBlock);
}

void FixedDelayProcessor::processBlock(const Context* context) {
    const uint n = context->chunkLength;
    line->process(*input.getBuffer(), *own.getBuffer(), n);
    if (enabled) {
        // Renewed while enabled, so it is ready at the moment of disabling. With a delay of 100
        // and chunks of 64 it is 163; three disabled chunks bring it to 99, 35 and -29, and then
        // the input is forwarded.
        drainFrames = delay + std::int32_t(n) - 1;
        return;
    }
    drainFrames -= std::int32_t(n);
    if (drainFrames < 1)
        updateProcessFunc();
}

} // namespace engine
