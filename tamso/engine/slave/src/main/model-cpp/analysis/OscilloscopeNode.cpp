/*
 * Reduces two audio signals to rings of min/max points and hands pictures of them to a reader
 * through a shared memory record. Each block, process reads the control inputs, folds samples into
 * the open point and, when that point closes, runs a state machine: armed, capturing, complete,
 * then hold-off or armed again. publish both writes the record and makes the step out of the
 * complete state, so a finished capture waits there until the handshake can be claimed. Both rings
 * share one write index, and reset touches neither the rings nor that index.
 */
#include "tmo/analysis/OscilloscopeNode.h"

#include <climits>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/NoteState.h"
#include "engine/port/Outport.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {

namespace {

// Byte offsets into the record. A trace is a run of 8-byte min/max float pairs, so the 5400 bytes
// between kTraceA and kTraceB hold 675 points.
constexpr uint32_t kHandshake = 0, kFlag = 1, kMode = 2, kLevel = 4, kScaleA = 8, kScaleB = 12, kCount = 16,
                   kTraceA = 20, kTraceB = 5420;

const engine::AudioBuffer* audioOf(const engine::Outport* outport) noexcept
{
    return outport != nullptr ? static_cast<const engine::AudioOutport*>(outport)->resolveAudio() : nullptr;
}

const engine::EventBufferBase* eventsOf(const engine::Outport* outport) noexcept
{
    return outport != nullptr ? static_cast<const engine::EventOutport*>(outport)->resolveEvents() : nullptr;
}

// The value of the last event of an int event input, when it has one.
bool lastIntOf(const engine::Outport* outport, int32_t& value) noexcept
{
    const engine::EventBufferBase* events = eventsOf(outport);
    if (events == nullptr || events->count == 0) {
        return false;
    }
    value = events->event<engine::IntEvent>(events->count - 1u).value;
    return true;
}

// x rounded down and held within the int32 range; NaN gives `otherwise`.
int32_t saturatedFloor(double x, int32_t otherwise) noexcept
{
    if (std::isnan(x)) {
        return otherwise;
    }
    const double f = std::floor(x);
    return f >= double(INT32_MAX) ? INT32_MAX : f <= double(INT32_MIN) ? INT32_MIN : int32_t(f);
}

} // namespace

OscilloscopeNode::OscilloscopeNode(EngineObject* atom) : SharedMemoryAnalysisAtomNode(atom) {}

void OscilloscopeNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port >= INPUTS) {
        return;
    }
    inputs[port] = outport;
    if (port == traceA || port == traceB) {
        updateProcessFunc();
    }
}

uint32_t OscilloscopeNode::inportType(uint32_t index) noexcept
{
    switch (index) {
    case triggerModeInput:
    case triggerSlopeInput:
    case flagInput:
        return 25;
    case notes:
        return engine::port_type::kNoteEvents;
    default:
        return index < INPUTS ? 0 : DEFAULT_PORT_TYPE;
    }
}

void OscilloscopeNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == FROZEN_MESSAGE && arguments != nullptr && arguments->count > 0) {
        frozen = arguments->getBool(0);
        updateProcessFunc();
        return;
    }
    SharedMemoryAnalysisAtomNode::processMessage(messageId, arguments);
}

void OscilloscopeNode::activate()
{
    active = true;
    reset();
    publish();
}

void OscilloscopeNode::clearAllBuffers()
{
    reset();
    publish();
}

// Restarts timing and trigger state but leaves the points in the rings, so a publish right after
// it still sends the last POINTS points. phase and nextPointAt are restarted together, since a
// point closes when the first reaches the second.
void OscilloscopeNode::reset() noexcept
{
    phase = 0;
    nextPointAt = pointStep;
    sampleCounter = 0;
    lastNoteAt = 0;
    state = armedState;
    pointsLeft = 0;
    holdOffSamples = 0;
    holdOffLeft = 0;
}

engine::ProcessableAndProcessFunc OscilloscopeNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    if (inputs[traceA] == nullptr || inputs[traceB] == nullptr || frozen) {
        reset();
        publish();
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &OscilloscopeNode::process);
}

bool OscilloscopeNode::publish() noexcept
{
    const SharedMemoryRecordWriter writer(getRecord(), RECORD_BYTES);
    if (!writer) {
        return false;
    }
    // The flag and the scales go out before the handshake is claimed, so they reach the record
    // even while the picture has to wait.
    writer.store(kFlag, uint8_t(flag ? 1 : 0));
    writer.store(kScaleA, traces[0].scale);
    writer.store(kScaleB, traces[1].scale);
    if (!writer.claimHandshake(kHandshake)) {
        return false;
    }
    writer.store(kMode, uint8_t(triggerMode));
    writer.store(kLevel, triggerLevel);
    const bool capturing = state == capturingState;
    // While capturing, only the points since the trigger are sent. With 675 points and pointsLeft
    // at 600, count is 75 and reading starts 600 places after writeIndex, which skips the older
    // points and ends at the newest one.
    const uint32_t left = capturing ? uint32_t(pointsLeft) : 0;
    const uint32_t count = POINTS - left;
    writer.store(kCount, int32_t(count));
    for (uint32_t t = 0; t < 2; ++t) {
        const uint32_t base = t == 0 ? kTraceA : kTraceB;
        uint32_t from = (writeIndex + left) % POINTS;
        for (uint32_t i = 0; i < count; ++i) {
            writer.store(base + 8 * i, traces[t].ring[from].min);
            writer.store(base + 8 * i + 4, traces[t].ring[from].max);
            from = (from + 1) % POINTS;
        }
    }
    writer.finishHandshake(kHandshake);
    if (state == completeState) {
        state = holdOffLeft > 0 ? holdOffState : armedState;
    }
    return true;
}

void OscilloscopeNode::readControls(const engine::Context* context)
{
    const double rate = context->sampleRate;
    if (const engine::AudioBuffer* buffer = audioOf(inputs[frequencyInput])) {
        const float f = buffer->samples()[0];
        if (!(f == frequency)) {
            frequency = f;
            // Two periods per frame, never less than one sample per point; a
            // frequency at or below 0 or not finite keeps the step.
            if (f > 0.0f && std::isfinite(f)) {
                // The step is in 1/256 of a sample. At 48000 Hz, a frequency of 20 and 675 points
                // it is 1820, about 7.1 samples per point; above roughly 142 Hz the floor of 256
                // applies.
                const int32_t step = saturatedFloor(rate * 512.0 / (double(f) * double(POINTS)), pointStep);
                pointStep = step > 256 ? step : 256;
            }
        }
    }
    lastIntOf(inputs[triggerModeInput], triggerMode);
    lastIntOf(inputs[triggerSlopeInput], triggerSlope);
    if (const engine::AudioBuffer* buffer = audioOf(inputs[triggerLevelInput])) {
        triggerLevel = buffer->samples()[0];
    }
    if (const engine::AudioBuffer* buffer = audioOf(inputs[holdOffInput])) {
        holdOffSamples = saturatedFloor(double(buffer->samples()[0]) * rate, holdOffSamples);
        if (holdOffLeft > holdOffSamples) {
            holdOffLeft = holdOffSamples;
            if (state == holdOffState && holdOffLeft <= 0) {
                state = armedState;
            }
        }
    }
    if (const engine::EventBufferBase* events = eventsOf(inputs[flagInput]); events != nullptr && events->count > 0) {
        // A lone carried-over value is the previous block's: the flag stays.
        if (!(events->count == 1 && events->timeAt(0) == engine::kCarriedOver)) {
            flag = events->event<engine::IntEvent>(events->count - 1u).value != 0;
        }
    }
    if (const engine::AudioBuffer* buffer = audioOf(inputs[scaleA])) {
        traces[0].scale = buffer->samples()[0];
    }
    if (const engine::AudioBuffer* buffer = audioOf(inputs[scaleB])) {
        traces[1].scale = buffer->samples()[0];
    }
}

// Looks for a level crossing in the two newest points, so it must run after writeIndex has moved
// on. If both points straddle the level, it triggers whatever the slope. Otherwise slope 0 wants
// the older point at or below the level and the newer one wholly above it: with level 0, {-0.3,
// -0.1} followed by {0.1, 0.3} triggers. Slope 1 is the mirror image.
bool OscilloscopeNode::edgeTriggered() const noexcept
{
    const Trace& trace = traces[triggerMode == 0 ? 0 : 1];
    const Point& last = trace.ring[(writeIndex + POINTS - 1) % POINTS];
    const Point& prev = trace.ring[(writeIndex + POINTS - 2) % POINTS];
    const float level = triggerLevel;
    if (prev.max > level && level > prev.min && last.max > level && level > last.min) {
        return true;
    }
    if (triggerSlope == 0) {
        return prev.max <= level && level < last.min;
    }
    if (triggerSlope == 1) {
        return prev.min >= level && level > last.max;
    }
    return false;
}

void OscilloscopeNode::process(const engine::Context* context)
{
    readControls(context);
    const uint32_t frames = context->chunkLength;
    // A finished capture that cannot be handed over blocks new samples, because writing on would
    // overwrite its points in the ring. sampleCounter still counts the skipped frames, as the note
    // period is measured with it.
    if (state == completeState && !publish()) {
        resetPoint = true;
        phase = 0;
        nextPointAt = pointStep;
        sampleCounter += frames;
        return;
    }
    const engine::AudioBuffer* a = audioOf(inputs[traceA]);
    const engine::AudioBuffer* b = audioOf(inputs[traceB]);
    if (a == nullptr || b == nullptr) {
        return;
    }
    const float* aSamples = a->samples();
    const float* bSamples = b->samples();
    const uint32_t aStride = a->frameStride();
    const uint32_t bStride = b->frameStride();
    const engine::EventBufferBase* noteEvents = eventsOf(inputs[notes]);
    uint32_t nextNote = 0;
    const double rate = context->sampleRate;

    for (uint32_t j = 0; j < frames; ++j) {
        ++sampleCounter;
        // The hold-off length is set at the trigger but counts down only here, so the wait starts
        // once the capture has been published.
        if (state == holdOffState && --holdOffLeft <= 0) {
            state = armedState;
        }
        const float va = aSamples[std::size_t(j) * aStride];
        const float vb = bSamples[std::size_t(j) * bStride];
        if (resetPoint) {
            traces[0].min = traces[0].max = va;
            traces[1].min = traces[1].max = vb;
            resetPoint = false;
        } else {
            traces[0].min = va < traces[0].min ? va : traces[0].min;
            traces[0].max = va > traces[0].max ? va : traces[0].max;
            traces[1].min = vb < traces[1].min ? vb : traces[1].min;
            traces[1].max = vb > traces[1].max ? vb : traces[1].max;
        }
        bool noteTriggered = false;
        // Event times carry 8 fractional bits, so shifting gives the frame: a time of 1000 falls
        // in frame 3. Events up to the current frame are consumed in order.
        while (noteEvents != nullptr && nextNote < noteEvents->count &&
               (noteEvents->timeAt(nextNote) >> 8) <= int32_t(j)) {
            const auto& event = noteEvents->event<engine::NoteEvent>(nextNote++);
            if (event.type == engine::NoteEvent::noteOn && engine::isNoteInRange(event)) {
                noteTriggered = true;
                notePeriod = 8.0 * rate / (440.0 * std::exp2(double(event.key - 81) / 12.0));
                lastNoteAt = sampleCounter;
            }
        }

        phase += 256;
        // Counting in 1/256 samples lets points have a fractional average length: a step of 640
        // closes points after 3, 5, 8 and 10 samples.
        if (phase < nextPointAt) {
            continue;
        }
        nextPointAt += pointStep;
        for (Trace& trace : traces) {
            trace.ring[writeIndex] = {trace.min, trace.max};
        }
        writeIndex = (writeIndex + 1) % POINTS;

        bool published = false;
        bool attempted = false;
        auto tryPublish = [&] {
            attempted = true;
            published = publish();
        };
        switch (state) {
        case armedState: {
            bool triggered = false;
            // Right after a restart only one point has closed, and its neighbour in the ring dates
            // from before the gap, so the edge test waits for the second. The doubling is done in
            // 64 bits because pointStep can reach INT32_MAX.
            if (phase < 2 * int64_t(pointStep)) {
                if (triggerMode == 2) {
                    tryPublish();
                }
            } else if (triggerMode == 2) {
                tryPublish();
            } else if (triggerMode == 3) {
                // Without a new note, this triggers again on points that close less than one
                // sample past a multiple of notePeriod: with a period of 872.7, a distance of 873
                // leaves about 0.3 and triggers.
                triggered = noteTriggered ||
                            (pointsLeft == 0 && std::fmod(double(sampleCounter - lastNoteAt), notePeriod) < 1.0);
            } else {
                triggered = edgeTriggered();
            }
            if (triggered) {
                state = capturingState;
                pointsLeft = int32_t(POINTS);
                holdOffLeft = holdOffSamples;
                if (0.5f * frequency < 0.0f) {
                    tryPublish();
                }
            }
            break;
        }
        case capturingState:
            if (--pointsLeft <= 0) {
                pointsLeft = 0;
                state = completeState;
                tryPublish();
            } else if (float(int32_t(POINTS) - pointsLeft) > 0.5f * frequency) {
                // Slow signals are shown while still being captured: at a frequency of 20 from the
                // 11th point on, at 440 from the 221st. A refused attempt needs no handling, since
                // the next point tries again.
                tryPublish();
            }
            break;
        case completeState:
            tryPublish();
            break;
        case holdOffState:
            break;
        }
        // Leaving the block here keeps the following samples from overwriting the finished
        // capture; the next call retries the publish before it takes new samples.
        if (attempted && !published && state == completeState && triggerMode != 2) {
            resetPoint = true;
            phase = 0;
            nextPointAt = pointStep;
            return;
        }
        resetPoint = true;
    }
}

} // namespace tmo::core
