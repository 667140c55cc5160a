#pragma once

// Typed access to the ports of a processor whose ports come from a layout.
//
// A layout is the peer's data: a port may be missing (fewer types than the
// processor reads), of another kind than the role expects, or unconnected.
// The look-ups below answer null for all three, so a processor takes its
// typed ports once when it is built (model thread) and its routines test
// only for null (audio thread; no allocation, no lock).

#include <cstdint>

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::core::atom_ports {

// Port `index` of the processor as the kind `Port`; null when there is no
// such port or it is of another kind. Model thread (it casts).
template <class Port>
Port* inportAt(engine::DynamicPortsProcessor& processor, std::uint32_t index) noexcept
{
    return index < processor.inports.size() ? dynamic_cast<Port*>(processor.inports[index]) : nullptr;
}

template <class Port>
Port* outportAt(engine::DynamicPortsProcessor& processor, std::uint32_t index) noexcept
{
    return index < processor.outports.size() ? dynamic_cast<Port*>(processor.outports[index]) : nullptr;
}

// The float samples feeding `port`: null while it is missing, unconnected or
// carries 64-bit samples.
inline const engine::AudioBuffer* audioOf(const engine::AudioInport* port) noexcept
{
    if (port == nullptr || !port->isConnected()) {
        return nullptr;
    }
    const engine::AudioBuffer* buffer = port->getBuffer();
    return buffer != nullptr && buffer->sampleSize == 4 ? buffer : nullptr;
}

// The first channel of `buffer` at `frame` (a compressed buffer answers its
// one frame); 0 for no buffer.
inline float at(const engine::AudioBuffer* buffer, std::uint32_t frame) noexcept
{
    return buffer != nullptr ? buffer->samples()[std::size_t(buffer->layout) * frame] : 0.0f;
}

// The events feeding an event or discrete-parameter inport; null while it is
// missing or unconnected.
template <class Port>
const engine::EventBufferBase* eventsOf(const Port* port) noexcept
{
    return port != nullptr && port->isConnected() ? port->getEvents() : nullptr;
}

inline bool hasEvents(const engine::EventBufferBase* events) noexcept
{
    return events != nullptr && events->count > 0;
}

// The value of the last event of a discrete parameter: the value in force at
// the chunk's end; `otherwise` without events. An event of another kind is
// read by its first payload word (a bool's byte is its lowest).
inline std::int32_t lastInt(const engine::EventBufferBase* events, std::int32_t otherwise) noexcept
{
    if (!hasEvents(events) || events->elementSize < 8) {
        return otherwise;
    }
    return events->event<engine::IntEvent>(events->count - 1u).value;
}

inline bool lastBool(const engine::EventBufferBase* events, bool otherwise) noexcept
{
    if (!hasEvents(events) || events->elementSize < 8) {
        return otherwise;
    }
    return events->event<engine::BoolEvent>(events->count - 1u).value;
}

// The frame's value for every frame: an expanded buffer's first channel, or
// `buffer` standing for the whole chunk.
struct Signal {
    const float* samples = nullptr;
    std::uint32_t stride = 0;
    float constant = 0.0f;

    explicit Signal(const engine::AudioBuffer* buffer) noexcept
    {
        if (buffer != nullptr) {
            samples = buffer->samples();
            stride = buffer->layout;
        } else {
            samples = &constant;
        }
    }
    float operator[](std::uint32_t frame) const noexcept { return samples[std::size_t(stride) * frame]; }
    bool isConstant() const noexcept { return stride == 0; }
};

// An outport buffer of one value per frame: its stride becomes its channel
// count and the chunk is clipped to its capacity.
inline std::uint32_t expand(engine::AudioBuffer* out, std::uint32_t frames) noexcept
{
    out->layout = out->channels;
    return frames < out->capacity ? frames : out->capacity;
}

// One constant frame standing for the whole chunk, repeated over the first
// eight floats of every channel.
inline void setConstant(engine::AudioBuffer* out, float value) noexcept
{
    out->layout = 0;
    const std::uint32_t values = out->channels < 8 ? 8 : out->channels;
    float* samples = out->samples();
    for (std::uint32_t i = 0; i < values && i < std::size_t(out->capacity) * out->channels; ++i) {
        samples[i] = value;
    }
}

// The chunk's tempo in beats per minute: the transport's, else the one its
// beat length implies, else 120.
inline double tempoOf(const engine::Context* context) noexcept
{
    if (context->tempo != nullptr) {
        return *context->tempo;
    }
    return context->secondsPerBeat > 0.0 ? 60.0 / context->secondsPerBeat : 120.0;
}

} // namespace tmo::core::atom_ports
