// The scope observer and the lightweight oscilloscope.

#include <cmath>
#include <limits>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/dsp/ReadoutKernels.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/analysis/LightweightOscilloscopeAtom.h"
#include "tmo/analysis/LightweightOscilloscopeNode.h"
#include "tmo/analysis/ScopeObserverComponentNode.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {

namespace {

const engine::AudioBuffer* audioOf(const engine::Outport* outport) noexcept
{
    return outport != nullptr ? static_cast<const engine::AudioOutport*>(outport)->resolveAudio() : nullptr;
}

const engine::EventBufferBase* eventsOf(const engine::Outport* outport) noexcept
{
    return outport != nullptr ? static_cast<const engine::EventOutport*>(outport)->resolveEvents() : nullptr;
}

} // namespace

// ---- scope observer ----

ScopeObserverComponentNode::ScopeObserverComponentNode(EngineObject* component, EngineObject* helperObject,
                                                       double sampleRate)
    : ComponentNode(component), helper(helperObject, false, {}), helperObject(helperObject),
      window(std::max(1u, uint32_t(std::floor(std::max(0.0, sampleRate) * (1.0 / 180.0))))),
      lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity())
{
    if (auto* shared = dynamic_cast<EngineSharedMemoryHelper*>(helperObject)) {
        helper.shouldUpdate = shared->getShouldBeUpdatedByEngine();
        helper.record = shared->bindEmbeddedNode(&helper);
    }
    helper.setParent(this);
    helper.forwardingId = 0;
    keepsParentAwake = helper.shouldUpdate;
}

ScopeObserverComponentNode::~ScopeObserverComponentNode()
{
    // A bound helper object was given the address of the helper member, which dies with this node,
    // so it must be detached first.
    if (helperObject != nullptr) {
        helperObject->detachEmbeddedNode(&helper);
    }
}

void ScopeObserverComponentNode::connectInport(engine::uint, const engine::Outport* outport)
{
    input = outport;
    updateProcessFunc();
}

void ScopeObserverComponentNode::wake()
{
    keepsParentAwake = helper.shouldUpdate;
    if (helper.shouldUpdate) {
        forwardToParent();
    }
}

void ScopeObserverComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == 0) {
        if (arguments != nullptr && arguments->count > 0) {
            helper.shouldUpdate = arguments->getBool(0);
        }
        updateProcessFunc();
        wake();
        return;
    }
    ComponentNode::processMessage(messageId, arguments);
    // This comes after the base class has handled the message, so suspended ends up false whatever
    // was left there, and the process function is chosen from that state.
    if (messageId == SETTINGS_NODE_MESSAGE && helper.shouldUpdate) {
        suspended = false;
        updateProcessFunc();
        wake();
    }
}

engine::ProcessableAndProcessFunc ScopeObserverComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (!helper.shouldUpdate || input == nullptr) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &ScopeObserverComponentNode::process);
}

// Folds samples into windows of 1/180 second and writes one min/max pair per finished window.
// count, lo and hi outlive the call, so a window may span blocks: at 48000 Hz it is 266 samples,
// and blocks of 128 fill it with 128, 128 and 10.
void ScopeObserverComponentNode::process(const engine::Context* context)
{
    const engine::AudioBuffer* buffer = audioOf(input);
    if (buffer == nullptr) {
        return;
    }
    const SharedMemoryRecordWriter writer(helper.record, 4);
    const float* samples = buffer->samples();
    const uint32_t stride = buffer->frameStride();
    const uint32_t frames = context->chunkLength;
    uint32_t j = 0;
    while (j < frames) {
        const uint32_t take = std::min(window - count, frames - j);
        if (stride == 0) {
            lo = std::min(lo, samples[0]);
            hi = std::max(hi, samples[0]);
        } else {
            engine::extendMinMax(samples + std::size_t(j) * stride, take, stride, lo, hi);
        }
        j += take;
        count += take;
        if (count < window) {
            break;
        }
        writer.store(4 + 8 * slot, lo);
        writer.store(4 + 8 * slot + 4, hi);
        slot = (slot + 1) % SLOTS;
        // The pair must be visible before the index that announces it. The stored index is the
        // slot to be written next, so the newest pair lies just before it, wrapping at 0.
        std::atomic_thread_fence(std::memory_order_release);
        writer.store(0, int32_t(slot));
        count = 0;
        // The next window starts from the last sample of this one, so neighbouring pairs touch:
        // after a window ending at 0.4, samples from 0.6 to 0.9 give the pair 0.4 and 0.9.
        const float closing = samples[std::size_t(j - 1) * stride];
        lo = hi = closing;
    }
}

// ---- lightweight oscilloscope ----

LightweightOscilloscopeNode::LightweightOscilloscopeNode(EngineObject* atom) : SharedMemoryAnalysisAtomNode(atom)
{
    auto* model = dynamic_cast<LightweightOscilloscopeAtom*>(atom);
    signalCount = model != nullptr ? int8_t(model->getSignalsCount()) : 1;
}

// A count outside 1 to MAX_SIGNALS yields 0, and inportType then places the control ports from
// index 0 onward.
uint32_t LightweightOscilloscopeNode::usableSignals(int32_t signals) noexcept
{
    return signals >= 1 && signals <= int32_t(MAX_SIGNALS) ? uint32_t(signals) : 0;
}

// Port numbers depend on the signal count. With two signals, ports 0 and 1 are the signals, 2 is
// the gate, 3 the trigger and 4 the samples per column, while 5 aborts.
void LightweightOscilloscopeNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    const uint32_t n = usableSignals();
    if (port < n) {
        signals[port] = outport;
    } else if (port == n) {
        gate = outport;
    } else if (port == n + 1) {
        trigger = outport;
    } else if (port == n + 2) {
        samplesPerColumnInput = outport;
        if (outport == nullptr) {
            samplesPerColumn = DEFAULT_SAMPLES_PER_COLUMN;
        }
    } else {
        base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String("Invalid port index"), __FILE__,
                                             __LINE__);
    }
    updateProcessFunc();
}

uint32_t LightweightOscilloscopeNode::inportType(int32_t signals, uint32_t index) noexcept
{
    const uint32_t n = usableSignals(signals);
    if (index < n) {
        return 0;
    }
    constexpr uint32_t controls[] = {engine::port_type::kBoolValues, 8, 25}; // gate, trigger, samples per column
    return index - n < 3 ? controls[index - n] : DEFAULT_PORT_TYPE;
}

void LightweightOscilloscopeNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == SIGNALS_MESSAGE && arguments != nullptr && arguments->count > 0) {
        signalCount = arguments->getInt(0);
        updateProcessFunc();
        return;
    }
    SharedMemoryAnalysisAtomNode::processMessage(messageId, arguments);
}

void LightweightOscilloscopeNode::activate()
{
    active = true;
    restartCapture();
}

void LightweightOscilloscopeNode::clearAllBuffers()
{
    restartCapture();
}

// Drops the capture in progress without clearing the ring; columnsWritten at 0 already keeps its
// old columns from being published. The new sequence number lets a reader tell the next capture
// from this one.
void LightweightOscilloscopeNode::restartCapture() noexcept
{
    sampleCount = 0;
    nextColumnAt = samplesPerColumn;
    state = armed;
    columnsWritten = 0;
    ++sequence;
    resetColumn = true;
}

bool LightweightOscilloscopeNode::signalsConnected() const noexcept
{
    if (signalCount < 1 || signalCount > int32_t(MAX_SIGNALS)) {
        return false;
    }
    for (int32_t s = 0; s < signalCount; ++s) {
        if (signals[s] == nullptr) {
            return false;
        }
    }
    return true;
}

engine::ProcessableAndProcessFunc LightweightOscilloscopeNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    if (!signalsConnected()) {
        restartCapture();
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &LightweightOscilloscopeNode::process);
}

// Adds frame j to the open column of each signal and returns true when that column has closed and
// gone into the ring. Counting columnsWritten is left to the caller, which also holds it to
// columnCapacity.
bool LightweightOscilloscopeNode::capture(uint32_t j) noexcept
{
    const uint32_t n = uint32_t(signalCount);
    for (uint32_t s = 0; s < n; ++s) {
        const float v = samples[s][std::size_t(j) * strides[s]];
        if (resetColumn) {
            columnMin[s] = columnMax[s] = v;
        } else if (v < columnMin[s]) {
            columnMin[s] = v;
        } else if (v > columnMax[s]) {
            columnMax[s] = v;
        }
    }
    resetColumn = false;
    ++sampleCount;
    if (sampleCount < nextColumnAt) {
        return false;
    }
    resetColumn = true;
    nextColumnAt += samplesPerColumn;
    const uint32_t pairs = uint32_t(ring.size() / 2);
    for (uint32_t s = 0; s < n; ++s) {
        // Pairs are stored column by column with the signals side by side: for two signals the
        // order is column 0 of signal 0, column 0 of signal 1, then column 1 of signal 0.
        ring[2 * ringWriteIndex] = columnMin[s];
        ring[2 * ringWriteIndex + 1] = columnMax[s];
        ringWriteIndex = (ringWriteIndex + 1) % pairs;
    }
    return true;
}

bool LightweightOscilloscopeNode::publish() noexcept
{
    const SharedMemoryRecordWriter writer(getRecord(), 16);
    if (!writer.claimHandshake(0)) {
        return false;
    }
    const uint32_t n = uint32_t(signalCount);
    const uint32_t pairs = uint32_t(ring.size() / 2);
    writer.store(1, uint8_t(gateOpen ? 1 : 0));
    writer.store(8, columnsWritten);
    writer.store(12, sequence);
    const uint32_t count = n * columnsWritten;
    // Steps back from the write position to the oldest pair to send. With 8 pairs, ringWriteIndex
    // at 2 and 6 pairs to send, it starts at 4 and runs through 7, then 0 and 1. A full ring makes
    // count % pairs 0, so reading starts at ringWriteIndex itself.
    uint32_t from = (ringWriteIndex + pairs - count % pairs) % pairs;
    for (uint32_t i = 0; i < count; ++i) {
        writer.store(16 + 8 * i, ring[2 * from]);
        writer.store(16 + 8 * i + 4, ring[2 * from + 1]);
        from = (from + 1) % pairs;
    }
    writer.finishHandshake(0);
    return true;
}

void LightweightOscilloscopeNode::process(const engine::Context* context)
{
    const SharedMemoryRecordWriter writer(getRecord(), 16);
    if (!writer) {
        return;
    }
    const uint32_t n = uint32_t(signalCount);
    // The requested count is the reader's: read once, bounded by the record.
    const uint32_t requested = writer.load<uint32_t>(4);
    // n is at least 1 here, because signalsConnected was checked when this function was chosen. A
    // record of 4112 bytes holds 4096 / 16 = 256 columns of two signals.
    const uint32_t fits = (writer.getSize() - 16) / (8 * n);
    columnCapacity = std::min(fits, requested);
    if (columnCapacity == 0) {
        return;
    }
    // A changed size means a new layout, so the old pairs cannot be reused. The state goes
    // straight to capturing, which fills the first picture without waiting for a trigger event.
    if (ring.size() != size_t(2) * n * columnCapacity) {
        ring.assign(size_t(2) * n * columnCapacity, 0.0f);
        ringWriteIndex = 0;
        state = capturing;
        columnsWritten = 0;
        ++sequence;
        resetColumn = true;
    }
    if (const engine::EventBufferBase* events = eventsOf(samplesPerColumnInput); events != nullptr && events->count > 0) {
        samplesPerColumn = events->event<engine::IntEvent>(events->count - 1u).value;
    }
    if (const engine::EventBufferBase* events = eventsOf(gate); events != nullptr && events->count > 0) {
        gateOpen = events->event<engine::BoolEvent>(events->count - 1u).value;
        // When the gate closes later, the state is still capturing, so the picture is completed
        // without a new trigger event.
        if (gateOpen) {
            state = capturing;
        }
    }
    for (uint32_t s = 0; s < n; ++s) {
        const engine::AudioBuffer* buffer = audioOf(signals[s]);
        if (buffer == nullptr) {
            return;
        }
        samples[s] = buffer->samples();
        strides[s] = buffer->frameStride();
    }
    const uint32_t frames = context->chunkLength;

    if (gateOpen) {
        for (uint32_t j = 0; j < frames; ++j) {
            // An open gate gives a rolling picture: the ring keeps turning while columnsWritten
            // stops at the capacity, so publish sends the newest columns. Its result is ignored
            // because the next block tries again.
            if (capture(j) && columnsWritten < columnCapacity) {
                ++columnsWritten;
            }
        }
        publish();
        return;
    }

    const engine::EventBufferBase* triggers = eventsOf(trigger);
    if (trigger == nullptr || triggers == nullptr) {
        return;
    }
    if (state == complete) {
        // The ring must stay untouched until the finished capture is delivered, since re-arming
        // lets a new one overwrite it.
        if (!publish()) {
            return;
        }
        state = armed;
    }
    uint32_t next = 0; // the next unused trigger event
    uint32_t j = 0;
    while (j < frames) {
        if (state == armed) {
            if (next >= triggers->count) {
                break;
            }
            const int32_t at = triggers->timeAt(next++) >> 8;
            if (at >= int32_t(frames)) {
                break;
            }
            // Frames before the trigger are skipped and the sample count restarts, so the first
            // column begins on the trigger frame: an event time of 1000 is frame 3, and frames 0
            // to 2 are ignored.
            j = at > int32_t(j) ? uint32_t(at) : j;
            sampleCount = 0;
            nextColumnAt = samplesPerColumn;
            for (uint32_t s = 0; s < n; ++s) {
                columnMin[s] = columnMax[s] = 0.0f;
            }
            resetColumn = true;
            state = capturing;
            columnsWritten = 0;
            ++sequence;
        }
        while (next < triggers->count && (triggers->timeAt(next) >> 8) <= int32_t(j)) {
            ++next;
        }
        if (columnsWritten < columnCapacity && capture(j)) {
            ++columnsWritten;
        }
        ++j;
        if (columnsWritten >= columnCapacity) {
            // The rest of the block is left unused after a capture, so at most one is finished per
            // block.
            state = complete;
            break;
        }
    }
    // Captures longer than half a second are also published while still growing: 256 columns of
    // 128 samples at 48000 Hz last 0.68 s. Shorter ones skip this publish and go out once
    // complete, at the start of a later block. The product is taken in double so that it cannot
    // overflow 32 bits.
    if (double(columnCapacity) * double(samplesPerColumn) / context->sampleRate > 0.5 && publish() &&
        state == complete) {
        state = armed;
    }
}

} // namespace tmo::core
