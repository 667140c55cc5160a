/*
 * Drives a stereo unison oscillator from the atom's ports. In each block process first passes on
 * input buffers, detune and voice count, then starts the oscillator if needed, and lastly renders
 * in short chunks that are split at reset events. The oscillator holds the sound's state between
 * blocks, and deactivate merely marks it for a fresh start.
 */
#include "tmo/oscillator/SurgeClassicOscillatorAtomProcessor.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::common_atoms {

namespace {

// The longest stretch rendered with one pitch value, since pitch is read once at the start of each
// chunk.
constexpr std::uint32_t kChunkFrames = 32;

// The oscillator needs a rate when it is constructed, so 48000 stands in when there is no engine
// or its rate rounds to zero. With an oversampling in the layout the raised rate is returned.
float processingRate(const engine::PortLayout* layout)
{
    engine::Engine* engine = engine::Engine::instance;
    const double rate = engine != nullptr ? std::nearbyint(engine->_context->sampleRate) : 0.0;
    if (rate <= 0.0) {
        return 48000.0f;
    }
    const auto rounded = std::uint32_t(rate);
    return float(layout != nullptr && layout->oversampling != nullptr
                     ? engine::getOversampledSampleRate(rounded, layout->oversampling)
                     : rounded);
}

// Distinct phases for every processor; nothing depends on the sequence.
std::uint32_t nextSeed() noexcept
{
    static std::atomic<std::uint32_t> counter{0x5eed};
    return counter.fetch_add(0x9e3779b9u, std::memory_order_relaxed);
}

const engine::AudioBuffer* bufferOf(const engine::AudioInport& port) noexcept
{
    return port.isConnected() ? port.getBuffer() : nullptr;
}

float valueAt(const engine::AudioInport& port, std::uint32_t frame) noexcept
{
    return firstChannelAt(bufferOf(port), frame);
}

// The frame of the first event from `index` on that happens in this block,
// moving `index` to it; one past the block for none. An event carried over
// from an earlier block is no new reset.
std::uint32_t nextEventFrame(const engine::EventBufferBase* events, std::uint32_t& index, std::uint32_t frames) noexcept
{
    while (events != nullptr && index < events->count && events->timeAt(index) == engine::kCarriedOver) {
        ++index;
    }
    if (events == nullptr || index >= events->count) {
        // One past the block is a value that no chunk end exceeds, so process finds no reset to
        // split at.
        return frames + 1;
    }
    // Times count in 1/256 frame: 700 falls into frame 2. Negative times are moved to the start of
    // the block.
    const std::int32_t frame = std::int32_t(events->timeAt(index)) >> 8;
    return frame < 0 ? 0u : std::uint32_t(frame);
}

} // namespace

SurgeClassicOscillatorAtomProcessor::SurgeClassicOscillatorAtomProcessor(const engine::PortLayout* layout,
                                                                         const engine::ProcessorCreationArgument*)
    : oscillator(processingRate(layout), nextSeed())
    , output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr), 2)
{
    setPorts({&pitchInput, &shapeInput, &width1Input, &width2Input, &subMixInput, &syncInput, &detuneInput,
              &voiceCountInput, &resetInput},
             {&output});
}

// The restart waits for the next block, because it needs the pitch input's value at that time.
void SurgeClassicOscillatorAtomProcessor::deactivate()
{
    Processor::deactivate();
    needsStart = true;
}

engine::ProcessableAndProcessFunc SurgeClassicOscillatorAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return output.getBuffer() != nullptr
               ? engine::ProcessableAndProcessFunc::of(this, &SurgeClassicOscillatorAtomProcessor::process)
               : engine::ProcessableAndProcessFunc{};
}

void SurgeClassicOscillatorAtomProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = output.getBuffer();
    const std::uint32_t frames = std::min(context->chunkLength, out->capacity);

    // Fetched anew for each block; an unconnected input is passed as null.
    oscillator.inputs = {bufferOf(shapeInput), bufferOf(width1Input), bufferOf(width2Input), bufferOf(subMixInput),
                         bufferOf(syncInput)};
    // One detune value serves the whole block, taken from its last frame.
    oscillator.detune = valueAt(detuneInput, frames != 0 ? frames - 1 : 0);

    std::int32_t voices = 1;
    const engine::EventBufferBase* counts = voiceCountInput.isConnected() ? voiceCountInput.getEvents() : nullptr;
    if (counts != nullptr && counts->count > 0) {
        // The last event decides the voice count for the whole block, limited to 1 up to
        // kClassicMaxVoices. With no connection or no event there is one voice.
        const auto& last = *reinterpret_cast<const engine::IntEvent*>(counts->at(counts->count - 1u));
        voices = std::clamp(last.value, 1, kClassicMaxVoices);
    }
    // The unison layout is redone just when the count changes, and before start or render run.
    if (voices != oscillator.voiceCount) {
        oscillator.voiceCount = voices;
        oscillator.layOutUnison();
    }
    if (needsStart) {
        oscillator.start(valueAt(pitchInput, 0));
        needsStart = false;
    }

    const engine::EventBufferBase* resets = resetInput.isConnected() ? resetInput.getEvents() : nullptr;
    std::uint32_t nextEvent = 0;
    std::uint32_t eventAt = nextEventFrame(resets, nextEvent, frames);

    out->layout = out->channels;
    // The output is built with two interleaved channels, so frame j begins at sample 2 * j.
    float* samples = out->samples();
    std::uint32_t j = 0;
    while (j < frames) {
        const std::uint32_t chunk = std::min(frames - j, kChunkFrames);
        const float pitch = valueAt(pitchInput, j);
        // With j = 32 and a reset at 40, eight frames are rendered, the oscillator restarts, and
        // the next chunk begins at 40 with the pitch read afresh.
        if (eventAt < j + chunk) {
            // An event earlier than j, for example a second one within the same frame, restarts at
            // once instead of moving the position back.
            const std::uint32_t at = std::max(eventAt, j);
            if (at > j) {
                oscillator.render(pitch, int(at - j), samples + 2 * j, j);
            }
            oscillator.hardRestart();
            j = at;
            // Moving past the used event lets the loop go on even when j has not advanced.
            eventAt = nextEventFrame(resets, ++nextEvent, frames);
        } else {
            oscillator.render(pitch, int(chunk), samples + 2 * j, j);
            j += chunk;
        }
    }
}

} // namespace tmo::common_atoms
