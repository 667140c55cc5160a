/*
 * Watches an outport of another node and writes a small readout of it into a shared memory record.
 * The base node finds the target and the record's helper, and registers as a watcher so that it
 * can drop its pointer when the target detaches. Three observers build on it: one measures audio
 * level and draws a waveform, one reports the first discrete value, and one shows recent event
 * activity. Each observe() first asks for a writer and gives up if there is none.
 */
#include "tmo/control/PortObserverNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/control/PortObserver.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"
#include "tmo/engine/HeldParts.h"

namespace tmo::core {

namespace {

// Forwarded helper messages reach the observer under id 0.
constexpr uint32_t HELPER_FORWARD_ID = 0;
// Frame counts here are fixed-point with 32 fractional bits, so one waveform point is due every
// 100 frames.
constexpr int64_t ONE_FRAME = int64_t(1) << 32;
constexpr int64_t WAVEFORM_STEP = 100 * ONE_FRAME;

// The observed node's outport `index` resolved to the outport that holds the
// buffer; null for a node without ports, an index outside them or no buffer.
const engine::Outport* outportOf(EngineObjectNode* observed, int32_t index) noexcept
{
    auto* component = dynamic_cast<ComponentNode*>(observed);
    if (component == nullptr || index < 0 || uint32_t(index) >= component->getOutputPortCount()) {
        return nullptr;
    }
    const engine::Outport* port = component->getOutport(engine::uint(index));
    port = port != nullptr ? port->getFinalOutport() : nullptr;
    return port != nullptr && port->buffer != nullptr ? port : nullptr;
}

// The observer's record for `bytes` of readout: none without a watched node
// or a record that holds them whole.
SharedMemoryRecordWriter writerOf(const EngineSharedMemoryHelperNode* helper, const EngineObjectNode* observed,
                                  uint32_t bytes) noexcept
{
    static const SharedMemoryRecord none{};
    return SharedMemoryRecordWriter(helper != nullptr && observed != nullptr ? helper->record : none, bytes);
}

} // namespace

PortObserverNode::PortObserverNode(PortObserver* observer) : EngineObjectNode(observer)
{
    if (observer == nullptr) {
        return;
    }
    if (EngineSharedMemoryHelper* object = observer->getEngineSharedMemoryHelper()) {
        helper = dynamic_cast<EngineSharedMemoryHelperNode*>(object->createNode<EngineObjectNode>());
        if (helper != nullptr) {
            // This node is the helper node's one owner.
            object->lendNode(helper);
            helper->setParent(this);
            helper->forwardingId = HELPER_FORWARD_ID;
        }
    }
    if (EngineObject* target = observer->getEngineObject()) {
        EngineObjectNode* node = target->getNode();
        // A target already queued for deletion counts as absent, so the observer never starts
        // watching it.
        observed = node != nullptr && !node->isDeletionQueued() ? node : nullptr;
    }
    portIndex = observer->getPortIndex();
}

PortObserverNode::~PortObserverNode()
{
    // Unregisters first, so the watched node is not left with a pointer to a destroyed watcher.
    stopWatching();
    destroyHeldPart(helper);
}

void PortObserverNode::startWatching() noexcept
{
    // The flag keeps addWatcher() and removeWatcher() paired, however often either method is
    // called.
    if (observed != nullptr && !watching) {
        observed->addWatcher(this);
        watching = true;
    }
}

void PortObserverNode::stopWatching() noexcept
{
    if (observed != nullptr && watching) {
        observed->removeWatcher(this);
    }
    watching = false;
}

void PortObserverNode::onDetach()
{
    stopWatching();
}

void PortObserverNode::watchedNodeDetached(EngineObjectNode* node) noexcept
{
    // The target is going away, so its pointer is dropped here without a call to removeWatcher().
    // A later stopWatching() then finds nothing to unregister.
    if (node == observed) {
        observed = nullptr;
        watching = false;
    }
}

// ---- AudioPortObserverNode ----

void AudioPortObserverNode::observe(const engine::Context* context)
{
    const SharedMemoryRecordWriter writer = writerOf(helper, observed, RECORD_BYTES);
    if (!writer) {
        return;
    }
    const engine::Outport* port = outportOf(observed, portIndex);
    const auto* audio = dynamic_cast<const engine::AudioOutport*>(port);
    // Without a usable audio port the record keeps its last contents.
    if (audio == nullptr) {
        return;
    }
    // A node at another rate runs with that rate's context (and frame count).
    if (auto* component = dynamic_cast<ComponentNode*>(observed)) {
        const engine::Oversampling* rate = component->getOutputOversampling();
        // Types 1 to 8 select entries 0 to 7 of the oversampled contexts. Anything else, or an
        // empty entry, stays with the context passed in.
        if (rate != nullptr && rate != engine::getOversamplingOneX() && rate->type >= 1 && rate->type <= 8 &&
            context->oversampledContexts[rate->type - 1] != nullptr) {
            context = context->oversampledContexts[rate->type - 1];
        }
    }
    const engine::AudioBuffer* buffer = audio->getBuffer();
    const uint32_t channels = buffer->channels;
    float meanA = 0.0f, meanB = 0.0f, peakA = 0.0f, peakB = 0.0f;
    // Double-precision buffers are read at their first frame only: mean and peak are the same
    // value, and the waveform does not advance.
    if (buffer->sampleSize == 8) {
        const double* s = buffer->samples64();
        meanA = peakA = float(s[0]);
        meanB = peakB = float(channels > 1 ? s[1] : s[0]);
    } else {
        // Layout 0 means one frame stands for the whole block, so just that frame is measured.
        const uint32_t frames = buffer->layout == 0 ? 1 : std::min(context->chunkLength, buffer->capacity);
        const float* s = buffer->samples();
        const std::size_t values = std::size_t(frames) * channels;
        if (channels == 1) {
            double sum = 0.0;
            float peak = 0.0f;
            for (std::size_t i = 0; i < values; ++i) {
                sum += s[i];
                peak = std::max(peak, std::fabs(s[i]));
            }
            meanA = meanB = values != 0 ? float(sum / double(values)) : 0.0f;
            peakA = peakB = peak;
        } else {
            double sums[2] = {0.0, 0.0};
            float peaks[2] = {0.0f, 0.0f};
            for (std::size_t i = 0; i < values; ++i) {
                // Samples are interleaved, so with two channels even indices belong to A and odd
                // ones to B. A stereo block of 256 frames has 512 values, and each sum is divided
                // by 256.
                sums[i & 1] += s[i];
                peaks[i & 1] = std::max(peaks[i & 1], s[i]);
            }
            const double half = double(values / 2);
            meanA = half != 0 ? float(sums[0] / half) : 0.0f;
            meanB = half != 0 ? float(sums[1] / half) : 0.0f;
            peakA = peaks[0];
            peakB = peaks[1];
        }
        if (context->chunkLength > 0) {
            // The layout doubles as the distance between frames; at 0 the loop reads the same
            // sample again and again.
            const std::size_t stride = std::size_t(buffer->layout);
            for (uint32_t i = 0; i < context->chunkLength; ++i) {
                // The countdown carries over between blocks, which keeps the spacing even.
                // Starting from 0 with blocks of 256 frames, points fall on frames 0, 100 and 200,
                // then on frame 44 of the next block.
                if (waveformCountdown <= 0) {
                    writePosition = uint16_t((writePosition + 1) % WAVEFORM_SIZE);
                    // A block longer than the buffer repeats the buffer's last frame.
                    const float x = 127.0f * s[stride * std::min(i, buffer->capacity - 1)];
                    // Limits come before the cast because converting an out-of-range float to int
                    // is undefined. NaN fails x == x and becomes 0; a sample of 0.5 gives 63.5 and
                    // is stored as 63.
                    const int value = x >= 127.0f ? 127 : x <= -128.0f ? -128 : x == x ? int(x) : 0;
                    // The points form a ring starting at byte 18, behind the four floats and the
                    // two-byte position.
                    writer.store<int8_t>(18 + writePosition, int8_t(value));
                    waveformCountdown += WAVEFORM_STEP;
                }
                waveformCountdown -= ONE_FRAME;
            }
            // The position names the newest point, not the next free slot.
            writer.store<uint16_t>(16, writePosition);
        }
    }
    writer.store(0, meanA);
    writer.store(4, meanB);
    writer.store(8, peakA);
    writer.store(12, peakB);
    writer.store<uint8_t>(1042, buffer->layout == 0 ? 1 : 0);
}

// ---- DiscreteParameterPortObserverNode ----

void DiscreteParameterPortObserverNode::observe(const engine::Context*)
{
    const SharedMemoryRecordWriter writer = writerOf(helper, observed, RECORD_BYTES);
    if (!writer) {
        return;
    }
    const engine::Outport* port = outportOf(observed, portIndex);
    // Zero is what gets written when the port is missing, holds no events, or carries neither bool
    // nor int events.
    int32_t value = 0;
    if (const auto* events = dynamic_cast<const engine::EventOutport*>(port)) {
        const engine::EventBufferBase* buffer = events->getBuffer();
        // The element size is checked before an event is read as one of the typed structs.
        if (buffer->count > 0 && buffer->elementSize >= 8) {
            if (dynamic_cast<const engine::EventBuffer<engine::BoolEvent>*>(buffer) != nullptr) {
                value = buffer->event<engine::BoolEvent>(0).value ? 1 : 0;
            } else if (dynamic_cast<const engine::EventBuffer<engine::IntEvent>*>(buffer) != nullptr) {
                value = buffer->event<engine::IntEvent>(0).value;
            }
        }
    }
    writer.store(0, value);
}

// ---- EventPortObserverNode ----

void EventPortObserverNode::observe(const engine::Context*)
{
    const SharedMemoryRecordWriter writer = writerOf(helper, observed, RECORD_BYTES);
    if (!writer) {
        return;
    }
    const auto* events = dynamic_cast<const engine::EventOutport*>(outportOf(observed, portIndex));
    if (events != nullptr && events->getBuffer()->count > 0) {
        counter = 10;
    } else {
        // Counts down once per call and stops at 0: after an event the readout goes 10, 9, 8 and
        // so on, while at 0 max() yields 1 and the result stays 0. A missing port fades out in the
        // same way.
        counter = std::max(counter, 1) - 1;
    }
    writer.store(0, counter);
}

} // namespace tmo::core
