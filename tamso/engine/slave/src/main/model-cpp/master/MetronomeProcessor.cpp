/*
 * Plays metronome clicks from three tables computed once in the constructor. process turns the
 * chunk's beat events into entries of a ring queue, then renders the output in spans, starting a
 * waiting click when its frame comes. The sounding click and the waiting ones are kept between
 * calls, so a click may run across chunk borders and a delayed one may start in a later chunk.
 * Settings arrive through applyMessage, with the level already converted to a gain. A full queue
 * drops new clicks and raises a flag for the owning node.
 */
#include "tmo/master/MetronomeProcessor.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/configuration/EngineSettings.h"

namespace tmo::core {

namespace {

constexpr float DOWNBEAT_STEP = 7539.822368615503f; // 2 pi x 1200 Hz
constexpr float BEAT_STEP = 3769.9111843077517f;    // 2 pi x 600 Hz

} // namespace

// The factor is log2(10) / 20, so this equals 10^(dB / 20): 0 dB gives 1 and -6.02 dB about 0.5.
float MetronomeProcessor::levelOf(double decibels) noexcept
{
    return float(std::exp2(decibels * 0.16609640474436813));
}

// About 5.8 ms of samples: 48000 Hz gives 278.6, cut to 278. The range test also rejects NaN,
// which would make the cast undefined.
uint32_t MetronomeProcessor::clickLength(float sampleRate) noexcept
{
    const float length = std::trunc(sampleRate * 0.0058049886f);
    return length > 0 && length < 1.0e8f ? uint32_t(length) : 0;
}

MetronomeProcessor::Table MetronomeProcessor::makeClick(float sampleRate, float stepNumerator, float amplitude)
{
    Table table;
    table.length = clickLength(sampleRate);
    // Rounded up to whole groups of 8 floats, since aligned_alloc wants a size that is a multiple
    // of the alignment: 278 samples become 280, or 1120 bytes. A click of length 0 still gets 8
    // zeroed floats, so the pointer is valid.
    const std::size_t stored = (std::size_t(table.length) + 7) / 8 * 8;
    table.samples = static_cast<float*>(std::aligned_alloc(32, std::max<std::size_t>(stored, 8) * sizeof(float)));
    if (table.samples == nullptr) {
        throw std::bad_alloc();
    }
    std::memset(table.samples, 0, std::max<std::size_t>(stored, 8) * sizeof(float));
    // Leaves before the division by the length below.
    if (table.length == 0) {
        return table;
    }
    // Two rotating phasors in single precision: the fade turns by pi / L, the
    // oscillator by 2 pi f / S, each step a pair of fused multiply-adds. The
    // square wave is the oscillator's sign turned round: the -1 at sample 0
    // opens a negative first half-period instead of standing alone as a
    // one-sample spike before a positive one.
    const float fadeStep = float(M_PI) / float(table.length);
    const float fadeCos = std::cos(fadeStep);
    const float fadeSin = std::sin(fadeStep);
    // The angle per sample: for 600 Hz at 48000 Hz it is 2 pi / 80, a square wave with a period of
    // 80 samples.
    const float oscillatorStep = stepNumerator / sampleRate;
    const float oscillatorCos = std::cos(oscillatorStep);
    const float oscillatorSin = std::sin(oscillatorStep);
    float fadeRe = 1.0f, fadeIm = 0.0f;
    float re = 1.0f, im = 0.0f;
    for (uint32_t i = 0; i < table.length; ++i) {
        // Falls along a half cosine from 1 at the first sample towards 0 at the last, so the click
        // ends without a jump.
        const float fade = 0.5f + 0.5f * fadeRe;
        table.samples[i] = amplitude * (im < 0.0f ? fade : -fade);
        // Kept aside because the next line still needs the old real part; the oscillator below
        // does the same.
        const float nextFadeRe = std::fma(fadeRe, fadeCos, -fadeIm * fadeSin);
        fadeIm = std::fma(fadeRe, fadeSin, fadeIm * fadeCos);
        fadeRe = nextFadeRe;
        const float nextRe = std::fma(re, oscillatorCos, -im * oscillatorSin);
        im = std::fma(re, oscillatorSin, im * oscillatorCos);
        re = nextRe;
    }
    return table;
}

void MetronomeProcessor::freeTable(Table& table) noexcept
{
    std::free(table.samples);
    table = {};
}

MetronomeProcessor::MetronomeProcessor(double sampleRate, uint32_t channelCount, uint32_t maxFrames)
    : output(maxFrames, channelCount), channels(channelCount)
{
    // A rate that is zero, negative, infinite or NaN is replaced by 48000.
    const float rate = float(std::trunc(sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 48000.0));
    try {
        clickDownbeat = makeClick(rate, DOWNBEAT_STEP, 1.0f);
        clickBeat = makeClick(rate, BEAT_STEP, 1.0f);
        clickTick = makeClick(rate, BEAT_STEP, 0.1f);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so tables already
        // made are released here.
        freeTable(clickDownbeat);
        freeTable(clickBeat);
        freeTable(clickTick);
        throw;
    }
}

MetronomeProcessor::~MetronomeProcessor()
{
    freeTable(clickDownbeat);
    freeTable(clickBeat);
    freeTable(clickTick);
}

engine::ProcessableAndProcessFunc MetronomeProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &MetronomeProcessor::process);
}

void MetronomeProcessor::applyMessage(uint32_t id, const engine::Arguments* arguments) noexcept
{
    if (arguments == nullptr || arguments->count < 1) {
        return;
    }
    switch (id) {
    case enabledMessage:
        enabled = arguments->getBool(0);
        break;
    case levelMessage:
        // Converted once on arrival, so that process merely multiplies by a gain.
        level = levelOf(arguments->getDouble(0));
        break;
    case playTicksMessage:
        playTicks = arguments->getBool(0);
        break;
    case delayMessage:
        timeAlignmentDelay = arguments->getInt(0);
        break;
    default:
        break;
    }
}

void MetronomeProcessor::writeSilence() noexcept
{
    if (engine::AudioBuffer* buffer = output.getBuffer()) {
        buffer->setSilent();
    }
}

// `count` frames of `gain` times `table`, every channel of a frame alike.
void MetronomeProcessor::renderSpan(float* out, uint32_t stride, const float* table, float gain,
                                    uint32_t count) const noexcept
{
    // Mono and stereo without padding get plain loops. The general loop steps by the stride and
    // leaves samples beyond the channel count untouched.
    if (channels == 2 && stride == 2) {
        for (uint32_t k = 0; k < count; ++k) {
            const float value = gain * table[k];
            out[2 * k] = value;
            out[2 * k + 1] = value;
        }
    } else if (channels == 1 && stride == 1) {
        for (uint32_t k = 0; k < count; ++k) {
            out[k] = gain * table[k];
        }
    } else {
        for (uint32_t k = 0; k < count; ++k) {
            const float value = gain * table[k];
            for (uint32_t c = 0; c < channels; ++c) {
                out[std::size_t(k) * stride + c] = value;
            }
        }
    }
}

void MetronomeProcessor::clearSpan(float* out, uint32_t stride, uint32_t count) const noexcept
{
    // Without padding the frames are contiguous and one fill covers them.
    if (stride == channels) {
        std::fill(out, out + std::size_t(count) * channels, 0.0f);
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        std::fill(out + std::size_t(k) * stride, out + std::size_t(k) * stride + channels, 0.0f);
    }
}

// Scheduling comes before rendering, so an event of this chunk can sound within it. Queue
// positions are in 1/256 frame relative to the chunk's start, which is why they are shifted at the
// end.
void MetronomeProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* buffer = output.getBuffer();
    if (buffer == nullptr) {
        return;
    }
    const uint32_t frames = std::min<uint32_t>(context->chunkLength, buffer->frameCapacity());
    // Pre-roll can make the metronome sound although it is switched off, if the engine setting
    // asks for it.
    const bool active = enabled || (engine_configuration::alwaysPlayMetronomeDuringPreRoll.load(
                                        std::memory_order_relaxed) &&
                                    context->preRollPending);
    if (!active || !context->advancing) {
        buffer->setSilent();
        // Discards the waiting clicks, so that they do not sound late once playback resumes.
        readIndex = writeIndex;
        return;
    }
    buffer->layout = buffer->channelCount();

    // Schedule the chunk's beat events.
    for (int32_t e = 0; e < context->beatEventCount; ++e) {
        const engine::BeatEvent& event = context->beatEvents[e];
        int32_t kind;
        if (event.tickInBeat != 0) {
            if (!playTicks) {
                continue;
            }
            kind = tick;
        } else {
            kind = event.beatInBar == 0 ? downbeat : beat;
        }
        // One slot stays free, because equal indices mean an empty queue; the ring therefore holds
        // QUEUE_MASK clicks.
        if (((writeIndex + 1) & QUEUE_MASK) == readIndex) {
            // The ring is full: the new click is dropped, not the waiting ones.
            ++droppedClicks;
            // The first drop alone raises the flag; later ones are just counted, which keeps
            // reports from repeating.
            if (droppedClicks == 1) {
                overrunPending.store(true, std::memory_order_release);
            }
            continue;
        }
        // The sample time has 32 fraction bits and is rounded up to a whole frame: 10.25 becomes
        // 11, while 10.0 stays 10.
        const int64_t frame = int64_t((event.sampleTime + 0xFFFFFFFFull) >> 32);
        // The accent raises the gain from 1 at accent 0 to 1.5 at accent 1.
        clickQueue[writeIndex] = {frame * 256, kind, 1.0f + 0.5f * event.accent};
        writeIndex = (writeIndex + 1) & QUEUE_MASK;
    }

    // Render in spans: from one click's start to the next the output is the
    // sounding table times its gain, then silence, one loop each.
    float* samples = buffer->samples();
    const uint32_t stride = buffer->frameStride();
    uint32_t i = 0;
    while (i < frames) {
        // A due click starts here; one at most per frame, as the queue is read.
        if (readIndex != writeIndex &&
            (clickQueue[readIndex].position >> 8) < int64_t(i) - int64_t(timeAlignmentDelay)) {
            const Click& click = clickQueue[readIndex];
            currentKind = click.kind;
            currentGain = level * click.level;
            // A new click cuts off the one still sounding, as there is a single play position.
            playIndex = 0;
            readIndex = (readIndex + 1) & QUEUE_MASK;
        }
        uint32_t end = frames;
        if (readIndex != writeIndex) {
            // The first frame at which the next click is due, one after this at least.
            const int64_t due = (clickQueue[readIndex].position >> 8) + int64_t(timeAlignmentDelay) + 1;
            // The lower bound guarantees progress when the next click is already overdue; it then
            // starts one frame later. With no delay, a click at frame 100 is due at 101, matching
            // the strict comparison above.
            end = uint32_t(std::clamp<int64_t>(due, int64_t(i) + 1, int64_t(frames)));
        }
        const Table* table = currentKind == downbeat ? &clickDownbeat
                             : currentKind == beat   ? &clickBeat
                             : currentKind == tick   ? &clickTick
                                                     : nullptr;
        const uint32_t span = end - i;
        uint32_t sounding = 0;
        if (table != nullptr) {
            // Zero once the table is used up. A table that ends exactly with a span is noticed in
            // the next one, where nothing is left to sound.
            const uint32_t left = uint32_t(playIndex) < table->length ? table->length - uint32_t(playIndex) : 0;
            sounding = std::min(span, left);
            renderSpan(samples + std::size_t(i) * stride, stride, table->samples + playIndex, currentGain, sounding);
            playIndex += int32_t(sounding);
            if (sounding < span) {
                // The table ended inside the span: the click is over.
                currentKind = none;
                ++playIndex;
            }
        }
        clearSpan(samples + std::size_t(i + sounding) * stride, stride, span - sounding);
        i = end;
    }

    // Keep the waiting clicks relative to the next chunk's start.
    for (uint32_t k = readIndex; k != writeIndex; k = (k + 1) & QUEUE_MASK) {
        // Positions may turn negative while a delay is pending. After 512 frames, a click at 500
        // with delay 20 moves to -12 and is due at -12 + 20 + 1 = 9, which is frame 521 counted
        // from the old start.
        clickQueue[k].position -= int64_t(256) * frames;
    }
}

} // namespace tmo::core
