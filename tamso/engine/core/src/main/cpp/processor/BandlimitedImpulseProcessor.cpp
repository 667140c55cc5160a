/*
 * Turns float events into pulses that may start between frames: each event adds one row of the
 * shared interpolator table to the output, scaled by its value, and the fraction of its time picks
 * the row. Rows may run past the end of the block, so the buffer holds kTailFrames more frames,
 * and the next block first moves that overhang to its front. `tail` remembers where it lies.
 */
#include "engine/processor/BandlimitedImpulseProcessor.h"

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

#include "dsp/FirInterpolator.h"

#include <cstring>

namespace engine {

const float* bandlimitedImpulseTable() noexcept { return dsp::FirInterpolator::shared().table(); }

BandlimitedImpulseProcessor::BandlimitedImpulseProcessor(const PortLayout* layout,
                                                         const ProcessorCreationArgument* argument) {
    configurePorts(layout, argument);
}

ProcessableAndProcessFunc BandlimitedImpulseProcessor::chooseProcessFunc(ProcessableOptions*) {
    // The layout is the peer's: without the ports the routine reads, nothing runs.
    auto* out = outports.empty() ? nullptr : dynamic_cast<AudioOutport*>(outports[0]);
    // The static casts in processBlock rely on these checks, and it writes floats, so samples of 4
    // bytes are required.
    const bool shaped = !inports.empty() && dynamic_cast<EventInport*>(inports[0]) && out && out->getBuffer() &&
                        out->getBuffer()->sampleSize == 4;
    return shaped ? ProcessableAndProcessFunc::of(this, &BandlimitedImpulseProcessor::processBlock)
                  : ProcessableAndProcessFunc{};
}

void BandlimitedImpulseProcessor::processBlock(const Context* context) {
    const uint n = context->chunkLength;
    AudioBuffer& out = *static_cast<AudioOutport*>(outports[0])->getBuffer();
    const EventBufferBase* events = static_cast<EventInport*>(inports[0])->getEvents();
    const std::uint32_t count = events ? events->count : 0;
    if (count == 0 && tail == 0) {
        out.setSilent();
        return;
    }
    const uint c = out.channels;
    float* y = out.samples();
    out.layout = c;
    if (tail != 0) {
        // tail is the previous block's length in samples, not this one's. The ranges overlap when
        // that block was shorter than the overhang, hence memmove.
        std::memmove(y, y + tail, kTailFrames * c * sizeof(float));
        std::memset(y + kTailFrames * c, 0, std::size_t(n) * c * sizeof(float));
    } else {
        std::memset(y, 0, std::size_t(n + kTailFrames) * c * sizeof(float));
    }
    const float* table = bandlimitedImpulseTable();
    for (std::uint32_t e = 0; e < count; ++e) {
        const FloatEvent& impulse = events->event<FloatEvent>(e);
        // A stamp carried over from an earlier block, or past this one, has no frame here to start from.
        if (impulse.time < 0 || std::uint32_t(impulse.time >> 8) >= n)
            continue;
        const uint s = uint(impulse.time >> 8);
        // Time 600 is frame 2 with fraction 88, so row 88 starts at frame 2. A row started at the
        // last frame needs kTaps - 1 frames beyond the block, which kTailFrames has to cover.
        const float* row = table + (impulse.time & 255) * dsp::FirInterpolator::kRowFloats;
        for (uint l = 0; l < dsp::FirInterpolator::kTaps; ++l)
            for (uint ch = 0; ch < c; ++ch)
                y[(s + l) * c + ch] += impulse.value * row[l];
    }
    tail = c * n;
}

} // namespace engine
