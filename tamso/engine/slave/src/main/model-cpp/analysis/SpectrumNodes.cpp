// The array, spectrum and spectrum-analyser readouts (counter and payload).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/dsp/ReadoutKernels.h"
#include "engine/dsp/SpectrumTransform.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/analysis/ArrayReadoutComponent.h"
#include "tmo/analysis/ArrayReadoutComponentNode.h"
#include "tmo/core/Oversampling.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"
#include "tmo/analysis/SpectrumAnalyserComponent.h"
#include "tmo/analysis/SpectrumAnalyserComponentNode.h"
#include "tmo/analysis/SpectrumReadoutComponent.h"
#include "tmo/analysis/SpectrumWindows.h"
#include "tmo/core/WindowFunction.h"

namespace tmo::core {

namespace {

std::atomic<SpectrumWindowSource> windowSource{nullptr};

// Bins computed per step on the stack when a received spectrum is shown.
constexpr uint32_t kBinsPerStep = 256;

} // namespace

// The release store pairs with the acquire load in spectrumWindow, so whatever the caller set up
// before this call is visible to a thread that then uses the source. Nodes keep the table pointer
// they fetched earlier; a new source reaches them at the next window message or transform set-up.
void setSpectrumWindowSource(SpectrumWindowSource source) noexcept
{
    windowSource.store(source, std::memory_order_release);
}

const float* spectrumWindow(uint32_t type, int32_t n) noexcept
{
    // One load into a local keeps the null test and the call on the same pointer, even if the
    // source is replaced in between. With no source set the window is null, and that null is
    // handed on to the transform.
    const SpectrumWindowSource source = windowSource.load(std::memory_order_acquire);
    return source != nullptr ? source(type, n) : nullptr;
}

// ---- readouts of received arrays ----

void ArrayEventReadoutNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        input = outport;
    }
}

// Finds the array pointer carried by one event. The count is set even when the result is null, so
// the process methods first call this with index 0 just to learn how many events to walk, then
// once per event.
const float* ArrayEventReadoutNode::dataOf(const engine::Outport* input, uint32_t index, uint32_t& count) noexcept
{
    const engine::EventBufferBase* events =
        input != nullptr ? static_cast<const engine::EventOutport*>(input)->resolveEvents() : nullptr;
    count = events != nullptr ? events->count : 0;
    // An element needs 12 bytes: the 4-byte time word plus an 8-byte pointer. Shorter elements
    // hold no pointer to read.
    if (index >= count || events->elementSize < 12) {
        return nullptr;
    }
    // The payload follows the 4-byte time word.
    const float* data;
    // The pointer starts at offset 4, which need not be aligned for an 8-byte value, so it is
    // copied out byte-wise instead of being read through a cast.
    std::memcpy(&data, events->at(index) + 4, sizeof data);
    return data;
}

ArrayReadoutComponentNode::ArrayReadoutComponentNode(EngineObject* atom) : ArrayEventReadoutNode(atom)
{
    if (auto* model = dynamic_cast<ArrayReadoutComponent*>(atom)) {
        arraySize = int16_t(model->getArraySize());
    }
}

void ArrayReadoutComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // A new size needs no new choice of process function, because process reads arraySize afresh
    // for each event.
    if (messageId == SIZE_MESSAGE && arguments != nullptr && arguments->count > 0) {
        arraySize = arguments->getInt(0);
        return;
    }
    ArrayEventReadoutNode::processMessage(messageId, arguments);
}

engine::ProcessableAndProcessFunc ArrayReadoutComponentNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    return input != nullptr ? engine::ProcessableAndProcessFunc::of(this, &ArrayReadoutComponentNode::process)
                            : engine::ProcessableAndProcessFunc{};
}

void ArrayReadoutComponentNode::process(const engine::Context*)
{
    const SharedMemoryRecordWriter writer(getRecord(), 4);
    if (!writer) {
        return;
    }
    uint32_t count = 0;
    dataOf(input, 0, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t ignored;
        const float* data = dataOf(input, i, ignored);
        // The counter moves for each event, even one without usable data, and starts at byte 0
        // with the payload behind it at byte 4. Several events in one chunk write to the same
        // place, so the last stored payload remains.
        writer.storeCounter(0, counter++);
        if (data != nullptr && arraySize > 0) {
            writer.storeArray(4, data, uint32_t(arraySize));
        }
    }
}

SpectrumReadoutComponentNode::SpectrumReadoutComponentNode(EngineObject* atom) : ArrayEventReadoutNode(atom)
{
    if (auto* model = dynamic_cast<SpectrumReadoutComponent*>(atom)) {
        order = int8_t(model->getEffectiveFftOrder());
        // The class's own process does not use the oversampling; the analyser derived from it
        // does, to pick the context whose chunk length it follows.
        if (Oversampling* value = model->getOversampling()) {
            if (const engine::Oversampling* rate = engine::getOversampling(uint32_t(value->getNumber()))) {
                oversampling = rate;
            }
        }
    }
}

void SpectrumReadoutComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == SIZE_MESSAGE && arguments != nullptr && arguments->count > 0) {
        const int32_t value = arguments->getInt(0);
        // An unchanged order is ignored, which spares the analyser a rebuild that would drop its
        // gathered samples. The sequence matters: orderChanged reads the new order, and the
        // process function is chosen last because the analyser's choice depends on the transform
        // built there.
        if (value != order) {
            order = value;
            orderChanged();
            updateProcessFunc();
        }
        return;
    }
    ArrayEventReadoutNode::processMessage(messageId, arguments);
}

engine::ProcessableAndProcessFunc SpectrumReadoutComponentNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    // Refusing orders the transform does not accept also protects process, which shifts by the
    // order without checking it.
    if (input == nullptr || !engine::SpectrumTransform::accepts(order)) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &SpectrumReadoutComponentNode::process);
}

void SpectrumReadoutComponentNode::process(const engine::Context*)
{
    const SharedMemoryRecordWriter writer(getRecord(), 4);
    if (!writer) {
        return;
    }
    const uint32_t n = uint32_t(1) << order;
    // A real transform of n samples has n / 2 + 1 distinct bins: order 10 gives n = 1024 and 513
    // bins.
    const uint32_t bins = n / 2 + 1;
    uint32_t count = 0;
    dataOf(input, 0, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t ignored;
        const float* packed = dataOf(input, i, ignored);
        writer.storeCounter(0, counter++);
        if (packed == nullptr) {
            continue;
        }
        // DC and Nyquist sit in the first pair; the bins between in pairs after.
        float step[kBinsPerStep];
        // The powers go out in steps so that the stack buffer stays small whatever the order. 513
        // bins take three steps of 256, 256 and 1, written at byte offsets 4, 1028 and 2052.
        for (uint32_t first = 0; first < bins; first += kBinsPerStep) {
            const uint32_t last = std::min(bins, first + kBinsPerStep);
            for (uint32_t k = first; k < last; ++k) {
                // For k = n / 2 this points just past the n packed floats, so the Nyquist case
                // must take packed[1] instead. Values are squared magnitudes without a root: the
                // pair (3, 4) gives 25.
                const float* bin = packed + 2 * k;
                step[k - first] = k == 0 ? packed[0] * packed[0]
                                  : k == n / 2 ? packed[1] * packed[1]
                                               : bin[0] * bin[0] + bin[1] * bin[1];
            }
            // A short count means the record took fewer bins than offered, so the later steps,
            // which lie further on, are dropped.
            if (writer.storeArray(4 + 4 * first, step, last - first) < last - first) {
                break;
            }
        }
    }
}

// ---- spectrum analyser ----

SpectrumAnalyserComponentNode::SpectrumAnalyserComponentNode(EngineObject* atom) : SpectrumReadoutComponentNode(atom)
{
    if (auto* model = dynamic_cast<SpectrumAnalyserComponent*>(atom)) {
        overlap = model->getOverlap();
        fallSpeed = model->getEffectiveFftFallSpeed();
        if (WindowFunction* type = model->getWindowFunction()) {
            windowType = uint32_t(type->getNumber());
        }
    }
    // Comes last because it uses the order set by the base constructor and the overlap and window
    // type read above.
    setUpTransform();
}

SpectrumAnalyserComponentNode::~SpectrumAnalyserComponentNode() = default;

// Rebuilds what depends on the order and forgets the samples gathered so far. The constructor and
// orderChanged both come through here.
void SpectrumAnalyserComponentNode::setUpTransform()
{
    filled = 0;
    wasConstant = false;
    converged = false;
    if (!engine::SpectrumTransform::accepts(order)) {
        // A null transform keeps chooseReadoutProcessFunc from handing out process, which relies
        // on a non-zero fftSize and on filled buffers.
        transform.reset();
        fftSize = 0;
        inverseSize = 0.0f;
        keepSamples = 0;
        window = nullptr;
        frame.clear();
        powers.clear();
        display.clear();
        return;
    }
    transform = std::make_unique<engine::SpectrumTransform>(order);
    fftSize = transform->size();
    inverseSize = 1.0f / float(fftSize);
    // Must follow the assignment of fftSize, from which the kept count is derived.
    updateKeepSamples();
    window = spectrumWindow(windowType, int32_t(fftSize));
    frame.assign(fftSize, 0.0f);
    powers.assign(fftSize / 2 + 1, 0.0f);
    display.assign(fftSize / 2 + 1, 0.0f);
}

void SpectrumAnalyserComponentNode::updateKeepSamples() noexcept
{
    // The overlap arrives unchecked: the kept samples stay within [0, N - 1].
    const double kept = std::floor(double(fftSize) * double(float(overlap)));
    const double most = fftSize > 0 ? double(fftSize - 1) : 0.0;
    // With N = 1024 an overlap of 0.75 keeps 768 samples, so a new frame is due after 256 more. An
    // overlap of 1 is cut to 1023: keeping all N would leave the frame full, and the loops in
    // process and processConstant would take nothing and never end. NaN fails the first comparison
    // and gives 0.
    keepSamples = uint32_t(kept >= 0.0 ? (kept < most ? kept : most) : 0.0);
}

void SpectrumAnalyserComponentNode::orderChanged()
{
    setUpTransform();
}

void SpectrumAnalyserComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool hasArgument = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case WINDOW_MESSAGE:
        if (hasArgument) {
            windowType = uint32_t(arguments->getInt(0));
            // Without a transform there is no size to look up; the type is still remembered, and
            // setUpTransform fetches the table once an order is accepted.
            window = fftSize != 0 ? spectrumWindow(windowType, int32_t(fftSize)) : nullptr;
        }
        return;
    case OVERLAP_MESSAGE:
        if (hasArgument) {
            overlap = arguments->getDouble(0);
            // Samples already in the frame stay; the new overlap applies when the current frame is
            // full.
            updateKeepSamples();
        }
        return;
    case FALL_SPEED_MESSAGE:
        if (hasArgument) {
            fallSpeed = arguments->getFloat(0);
        }
        return;
    default:
        // A size message is handled in the base class and comes back here through orderChanged.
        SpectrumReadoutComponentNode::processMessage(messageId, arguments);
        return;
    }
}

engine::ProcessableAndProcessFunc SpectrumAnalyserComponentNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    if (input == nullptr || transform == nullptr) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &SpectrumAnalyserComponentNode::process);
}

// Moves the shown spectrum towards the new powers, writes it out and returns a measure of how much
// it changed, which processConstant uses to tell when the display has settled.
float SpectrumAnalyserComponentNode::publish(const float* newPowers)
{
    const SharedMemoryRecordWriter writer(getRecord(), 4);
    writer.storeCounter(0, counter++);
    const uint32_t bins = fftSize / 2 + 1;
    float changed = 0.0f;
    if (fallSpeed > 0.0f) {
        changed = engine::fallTowardsPowers(display.data(), newPowers, bins, fallSpeed);
    } else {
        // Without a fall speed the new powers are shown at once and the result stays 0, so a
        // constant input counts as settled after one publish.
        std::memcpy(display.data(), newPowers, bins * sizeof(float));
    }
    writer.storeArray(4, display.data(), bins);
    return changed;
}

void SpectrumAnalyserComponentNode::process(const engine::Context* context)
{
    if (!getRecord()) {
        return;
    }
    const engine::Context* rated = context;
    // Types 1 to 8 map to slots 0 to 7. If the slot is empty or the type out of range, the base
    // context's chunk length is used.
    if (oversampling != nullptr && oversampling->type != 0 && oversampling->type <= 8 &&
        context->oversampledContexts[oversampling->type - 1] != nullptr) {
        rated = context->oversampledContexts[oversampling->type - 1];
    }
    const uint32_t frames = rated->chunkLength;
    const engine::AudioBuffer* buffer = static_cast<const engine::AudioOutport*>(input)->resolveAudio();
    if (buffer == nullptr || frames == 0) {
        return;
    }
    if (buffer->isCompressed()) {
        // A compressed buffer holds one constant frame, so its first sample stands for the whole
        // chunk.
        processConstant(buffer->samples()[0], frames);
        return;
    }
    // processConstant counts samples without storing them, so after a constant stretch the frame
    // holds old data. Gathering therefore starts again from an empty frame.
    if (wasConstant) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        filled = 0;
    }
    converged = false;
    wasConstant = false;
    const float* samples = buffer->samples();
    const uint32_t stride = buffer->frameStride();
    uint32_t j = 0;
    // One chunk may complete no frame, one or several. With N = 1024, 768 kept and chunks of 512,
    // the second chunk completes the first frame, and each chunk after it completes two.
    while (j < frames) {
        const uint32_t take = std::min(frames - j, fftSize - filled);
        for (uint32_t i = 0; i < take; ++i) {
            // Stepping by the stride reads the first channel alone.
            frame[filled + i] = samples[std::size_t(j + i) * stride];
        }
        filled += take;
        j += take;
        if (filled < fftSize) {
            break;
        }
        transform->powers(frame.data(), window, inverseSize, powers.data());
        publish(powers.data());
        // Moves the newest samples to the front for the next frame. The ranges overlap when more
        // than half is kept, which rules out memcpy.
        std::memmove(frame.data(), frame.data() + (fftSize - keepSamples), keepSamples * sizeof(float));
        filled = keepSamples;
    }
}

// Follows the same frame timing as process for a constant input, but advances just the fill count
// and computes the spectrum once per value.
void SpectrumAnalyserComponentNode::processConstant(float value, uint32_t frames)
{
    const bool same = value == lastConstant;
    // Once the display has settled on this value, nothing is published and the counter stands
    // still until the input changes.
    if (wasConstant && same && converged) {
        return;
    }
    // Coming from a varying signal also makes the spectrum stale, even at the same value, since
    // powers then still holds the last real frame.
    if (!same || !wasConstant) {
        spectrumStale = true;
        converged = false;
        lastConstant = value;
    }
    uint32_t left = frames;
    while (left > 0) {
        const uint32_t take = std::min(left, fftSize - filled);
        filled += take;
        left -= take;
        if (filled < fftSize) {
            break;
        }
        if (spectrumStale) {
            transform->constantPowers(value, window, inverseSize, powers.data());
            spectrumStale = false;
        }
        // The negated comparison also counts a NaN change as settled, so publishing does not go on
        // for ever.
        if (!(publish(powers.data()) > 1e-24f)) {
            converged = true;
        }
        filled = keepSamples;
    }
    wasConstant = true;
}

} // namespace tmo::core
