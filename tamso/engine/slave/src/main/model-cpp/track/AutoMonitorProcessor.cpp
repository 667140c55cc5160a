/*
 * Decides whether a track's input is monitored and puts each change out as a timed bool event. In
 * every block, process reduces the output buffer to its last value, evaluates at time 0 if
 * recording started or stopped or reevaluate is set, then again at each clip start or stop. The
 * buffer keeps state between blocks: its last event is the current value. evaluate also tells the
 * owner about a change.
 */
#include "tmo/track/AutoMonitorProcessor.h"

#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/track/TrackNode.h"

namespace tmo::core {

namespace {

constexpr int32_t CLIP_STARTS = 0;
constexpr int32_t CLIP_STOPS = 1;

} // namespace

AutoMonitorProcessor::AutoMonitorProcessor(const engine::PortLayout* layout,
                                           const engine::ProcessorCreationArgument* argument)
{
    configurePorts(layout, argument);
    if (!outports.empty()) {
        static_cast<engine::EventOutport*>(outports[0])->getBuffer()->append(engine::BoolEvent{0, false});
    }
}

engine::ProcessableAndProcessFunc AutoMonitorProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &AutoMonitorProcessor::process);
}

void AutoMonitorProcessor::process(const engine::Context* context)
{
    engine::EventBufferBase* out = static_cast<engine::EventOutport*>(outports[0])->getBuffer();
    // Only the newest value matters to the next block, so it moves to slot 0 and is restamped as
    // carried over, not as a new change.
    if (out->count > 1) {
        std::memcpy(out->at(0), out->at(out->count - 1u), out->elementSize);
        out->count = 1;
    }
    if (out->count == 1) {
        out->event<engine::BoolEvent>(0).time = engine::kCarriedOver;
    }
    const bool startsOrStops =
        context != nullptr && (context->recordingStartedAt != -1 || context->recordingStoppedAt != -1);
    transportRecording = context != nullptr && context->recording;
    if (startsOrStops || reevaluate) {
        evaluate(0);
    }
    const engine::EventBufferBase* events = static_cast<engine::EventInport*>(inports[0])->getEvents();
    for (uint32_t i = 0; events != nullptr && i < events->count; ++i) {
        const auto& event = events->event<engine::ClipEvent>(i);
        // Slots map onto two bits by parity, so slots 0 and 2 share bit 0.
        const int32_t index = event.slot & 1;
        if (event.kind == CLIP_STARTS) {
            playingIndices = uint8_t(playingIndices | (1u << index));
        } else if (event.kind == CLIP_STOPS) {
            playingIndices = uint8_t(playingIndices & ~(1u << index));
        } else {
            continue;
        }
        evaluate(event.time);
    }
    reevaluate = false;
}

void AutoMonitorProcessor::evaluate(int32_t time)
{
    const bool clipPlaysOverInput = playingIndices != 0 && hasAudioInput;
    // With a mode that is neither on nor off, an armed track with audio input and playingIndices 1
    // is not monitored unless the transport records; once that clip stops, the mask is 0 and
    // monitoring returns.
    const bool value = canMonitor && (monitorMode == monitorOn ||
                                      (monitorMode != monitorOff && armed && (!clipPlaysOverInput || transportRecording)));
    if (value == monitoring) {
        return;
    }
    engine::EventBufferBase* out = static_cast<engine::EventOutport*>(outports[0])->getBuffer();
    if (out->count == 1 && out->timeAt(0) == engine::kCarriedOver && time == engine::kCarriedOver) {
        out->event<engine::BoolEvent>(0).value = value;
    } else {
        out->append(engine::BoolEvent{time, value});
    }
    monitoring = value;
    if (owner != nullptr) {
        owner->reportMonitoring(value);
    }
}

} // namespace tmo::core
