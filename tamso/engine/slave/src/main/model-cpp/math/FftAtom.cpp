// The FFT and IFFT atoms' model side and their processors.

#include "tmo/math/FftAtom.h"
#include "tmo/math/IfftAtom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/WindowTables.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/core/WindowFunction.h"
#include "tmo/math/FftAtomProcessors.h"

namespace tmo::common_atoms {

// ---- the model side -------------------------------------------------------------------

core::EngineObjectNode* FftAtom::instantiateNode()
{
    return new FftAtomNode(this, getEffectiveFftOrder());
}

core::EngineObjectNode* IfftAtom::instantiateNode()
{
    return new IfftAtomNode(this, getEffectiveFftOrder());
}

// ---- the processors --------------------------------------------------------------------

namespace {

// A null layout or an atom of another class gives null. The helpers below accept that, so the
// constructors need no check of their own.
const AbstractFftAtom* atomOf(const engine::PortLayout* layout)
{
    return dynamic_cast<const AbstractFftAtom*>(layout != nullptr ? layout->atom : nullptr);
}

// The window table of the atom's current window.
const float* windowOf(const AbstractFftAtom* atom, std::int32_t n)
{
    // Without a window function the table numbered 0 is taken, and without an atom the plain
    // variant. processMessage() asks for tables with the same kind of key, made from the message's
    // number and flag.
    const core::WindowFunction* type = atom != nullptr ? atom->getWindowFunction() : nullptr;
    const bool root = atom != nullptr && atom->getWindowSqrt();
    return dsp::WindowTables::get(root ? 1u : 0u, type != nullptr ? std::uint32_t(type->getNumber()) : 0u, n);
}

// The order the atom asks for, or 0 when it is none the transform and the
// window tables have (said on standard error once per value of the atom).
std::int32_t usableOrder(const AbstractFftAtom* atom, const char* which)
{
    const std::int32_t order = atom != nullptr ? atom->getEffectiveFftOrder() : -1;
    // The report belongs to the atom, so all processors built from one atom share it and a bad
    // order is not printed again for each of them.
    const UnusableOrderReport* report = nullptr;
    if (const auto* forward = dynamic_cast<const FftAtom*>(atom)) {
        report = &forward->unusableOrder;
    } else if (const auto* inverse = dynamic_cast<const IfftAtom*>(atom)) {
        report = &inverse->unusableOrder;
    }
    // Every order counts as the atom's last one, so that a bad order that
    // comes back after a good one is said again.
    const bool fresh = report == nullptr || report->firstFor(order);
    if (order >= kMinFftOrder && order <= kMaxFftOrder) {
        return order;
    }
    if (fresh) {
        std::fprintf(stderr, "%s atom: FFT order %d is outside %d to %d; no transform\n", which, int(order),
                     int(kMinFftOrder), int(kMaxFftOrder));
    }
    return 0;
}

// Brings a fraction into 0 to kMaxFftOverlap. The test must stay overlap > 0.0: a comparison with
// NaN is false, so NaN never reaches the integer cast in overlapSamplesFor().
double clampedOverlap(double overlap) noexcept
{
    return overlap > 0.0 ? std::min(overlap, kMaxFftOverlap) : 0.0; // NaN is 0
}

// The channels of the IFFT's outport: its model port's (the same signal on
// each, so a wider port needs no converter), at least one.
engine::uint outputChannels(const engine::PortLayout* layout)
{
    const engine::uint channels = layout != nullptr && !layout->outportTypes.empty()
                                      ? engine::port_type::audioChannels(layout->outportTypes[0])
                                      : 0;
    return channels != 0 ? channels : 1;
}

std::int32_t blockFrames(const engine::PortLayout* layout)
{
    return std::int32_t(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr));
}

} // namespace

// Turns the overlap fraction into the samples kept between two transforms. The product is cut, not
// rounded: 0.3 of 16 (if the cap lets it through) is 4.8 and gives 4. The limit of size - 1 keeps
// the hop, size minus overlap, at 1 or more; with a hop of 0 process() would find its frame full
// again and again and never leave its loop.
std::int32_t FftAtomProcessor::overlapSamplesFor(double value, std::int32_t size) noexcept
{
    const double samples = std::trunc(clampedOverlap(value) * double(size));
    return std::min(std::int32_t(samples), size - 1);
}

// Gives an upper bound for the transforms in one block. They lie a hop apart and the first can
// fall on frame 0: 512 frames at a hop of 128 give 512 / 128 + 1 = 5 slots, while a block no
// longer than the hop holds one at most.
std::int32_t FftAtomProcessor::slotCountFor(std::int32_t frames, std::int32_t hop) noexcept
{
    return hop <= 0 || frames <= hop ? 1 : frames / hop + 1;
}

FftAtomProcessor::FftAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument*)
    : outport(kSpectrumEventPortType, 32)
{
    setPorts({&inport}, {&outport});
    const AbstractFftAtom* atom = atomOf(layout);
    if (auto* fftAtom = dynamic_cast<const FftAtom*>(atom)) {
        overlap = clampedOverlap(fftAtom->getOverlap());
    }
    order = usableOrder(atom, "FFT");
    // With no usable order fft stays empty, and process() then only clears the events.
    if (order == 0) {
        return;
    }
    n = std::int32_t(1) << order;
    scale = 1.0f / float(n);
    overlapSamples = overlapSamplesFor(overlap, n);
    fft = std::make_unique<dsp::RealFftState>(order);
    frame = dsp::AlignedBuffer<float>(std::size_t(n));
    // Room for every frame of a block at the largest overlap a message can set.
    const std::int32_t hop = n - std::max(overlapSamples, overlapSamplesFor(kMaxFftOverlap, n));
    slotCount = slotCountFor(blockFrames(layout), hop);
    spectra = dsp::AlignedBuffer<float>(std::size_t(slotCount) * std::size_t(n));
    window = windowOf(atom, n);
}

engine::ProcessableAndProcessFunc FftAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &FftAtomProcessor::process);
}

// A new overlap counts from the next shift of the frame. A new window counts from the next
// transform and also covers samples gathered before the message, since windowing waits until the
// frame is full.
void FftAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (arguments == nullptr) {
        return;
    }
    if (id == OVERLAP_MESSAGE && arguments->count >= 1) {
        overlap = clampedOverlap(arguments->getDouble(0));
        if (n != 0) {
            overlapSamples = overlapSamplesFor(overlap, n);
        }
    } else if (id == WINDOW_MESSAGE && arguments->count >= 2 && n != 0) {
        window = dsp::WindowTables::get(arguments->getBool(1) ? 1u : 0u, std::uint32_t(arguments->getInt(0)), n);
    }
}

// Collects input until n samples are in, then emits one spectrum event. A frame that fills on a
// block's last sample is transformed at frame 0 of the next block, because the loop ends before
// the test comes round again: with n = 1024 and blocks of 256, an empty frame gives its event at
// the start of the fifth block.
void FftAtomProcessor::process(const engine::Context* context)
{
    engine::EventBufferBase* events = outport.getBuffer();
    // Cleared before the early return, so that a reader does not meet the previous block's events
    // again.
    events->clear();
    const auto frames = std::int32_t(context->chunkLength);
    if (frames < 1 || fft == nullptr) {
        return;
    }
    const engine::AudioBuffer* in = inport.isConnected() ? inport.getBuffer() : nullptr;
    const float* samples = in != nullptr ? in->samples() : nullptr;
    const std::size_t stride = in != nullptr ? in->layout : 0;
    float* buffer = frame.data();
    std::int32_t pos = 0;
    while (pos < frames) {
        if (fill == n) {
            float* time = fft->frame().data();
            for (std::int32_t i = 0; i < n; ++i) {
                time[i] = scale * window[i] * buffer[i];
            }
            fft->transformFrame();
            // The event carries only a pointer, so the spectrum is copied out of the transform's
            // own buffer, which the next frame overwrites. The slots are used in turn, and
            // slotCount is large enough that none is written twice within a block.
            float* slot = spectra.data() + std::size_t(nextSlot) * std::size_t(n);
            std::memcpy(slot, fft->spectrum().data(), std::size_t(n) * sizeof(float));
            nextSlot = (nextSlot + 1) % slotCount;
            if (std::byte* event = events->append()) {
                const engine::time_fx1616 stamp = engine::frameToTime(pos);
                const float* payload = slot;
                std::memcpy(event, &stamp, sizeof stamp);
                std::memcpy(event + sizeof stamp, &payload, sizeof payload);
            }
            // The ranges overlap when more than half the frame is kept, hence memmove. With n = 8
            // and an overlap of 6, samples 2 to 7 move to 0 to 5 and two new ones complete the
            // next frame.
            std::memmove(buffer, buffer + (n - overlapSamples), std::size_t(overlapSamples) * sizeof(float));
            fill = overlapSamples;
        }
        const std::int32_t m = std::min(frames - pos, n - fill);
        if (samples == nullptr) {
            std::fill(buffer + fill, buffer + fill + m, 0.0f);
        } else if (stride == 0) {
            std::fill(buffer + fill, buffer + fill + m, samples[0]);
        } else {
            for (std::int32_t i = 0; i < m; ++i) {
                buffer[fill + i] = samples[std::size_t(pos + i) * stride];
            }
        }
        fill += m;
        pos += m;
    }
}

IfftAtomProcessor::IfftAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument*)
    : outport(
          engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr), outputChannels(layout))
{
    setPorts({&inport}, {&outport});
    const AbstractFftAtom* atom = atomOf(layout);
    order = usableOrder(atom, "IFFT");
    if (order == 0) {
        return;
    }
    n = std::int32_t(1) << order;
    fft = std::make_unique<dsp::RealFft>(n);
    time = dsp::AlignedBuffer<float>(std::size_t(n));
    // A frame may start as late as the block's last frame past ringPosition and reaches n samples
    // on from there. The ring is twice that span, so no frame wraps onto its own beginning.
    ring = dsp::AlignedBuffer<float>(2 * (std::size_t(n) + std::size_t(std::max(blockFrames(layout), 0))));
    window = windowOf(atom, n);
}

engine::ProcessableAndProcessFunc IfftAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &IfftAtomProcessor::process);
}

// A new window counts from the next spectrum; what is already summed in the ring keeps the window
// it was made with.
void IfftAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id == WINDOW_MESSAGE && arguments != nullptr && arguments->count >= 2 && n != 0) {
        window = dsp::WindowTables::get(arguments->getBool(1) ? 1u : 0u, std::uint32_t(arguments->getInt(0)), n);
    }
}

// Works by overlap-add: each spectrum of the block becomes n samples, which are weighted by the
// window and summed into the ring from the event's frame on. Only then are the block's frames read
// out, as a frame may begin within this very block.
void IfftAtomProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = outport.getBuffer();
    const std::size_t size = ring.size();
    if (fft == nullptr || size == 0) {
        out->setSilent();
        return;
    }
    const std::int32_t frames = std::int32_t(std::min(context->chunkLength, out->capacity));
    float* values = ring.data();
    if (const engine::EventBufferBase* events = inport.isConnected() ? inport.getEvents() : nullptr) {
        for (std::uint32_t e = 0; e < events->count; ++e) {
            const std::byte* event = events->at(e);
            engine::time_fx1616 stamp;
            const float* spectrum;
            std::memcpy(&stamp, event, sizeof stamp);
            std::memcpy(&spectrum, event + sizeof stamp, sizeof spectrum);
            if (spectrum == nullptr) {
                continue;
            }
            // Clamped to the block, so a negative or late stamp still lands on one of its frames.
            const std::int32_t b = stamp < 0 ? 0 : std::min(stamp >> 8, std::max(frames - 1, 0));
            fft->transform(spectrum, time.data(), dsp::FftDirection::Backward, true);
            std::size_t at = (std::size_t(ringPosition) + std::size_t(b)) % size;
            for (std::int32_t j = 0; j < n; ++j) {
                values[at] += window[j] * time[std::size_t(j)];
                at = at + 1 == size ? 0 : at + 1;
            }
        }
    }
    out->layout = out->channels;
    float* samples = out->samples();
    std::size_t at = std::size_t(ringPosition);
    for (std::int32_t i = 0; i < frames; ++i) {
        for (std::uint32_t c = 0; c < out->channels; ++c) {
            samples[std::size_t(i) * out->channels + c] = values[at];
        }
        // A position is cleared once played, or its old sum would sound again when the ring comes
        // round. The tail beyond this block stays, and later frames are added to it.
        values[at] = 0.0f;
        at = at + 1 == size ? 0 : at + 1;
    }
    ringPosition = std::int32_t(at);
}

} // namespace tmo::common_atoms
