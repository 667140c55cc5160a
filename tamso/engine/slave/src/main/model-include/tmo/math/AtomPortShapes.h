#pragma once

// The port shapes that the fixed-ports atom processors compute with, read
// from the peer's port layout. A layout names any port types the user
// interface sends: an audio port of no channels, an input of another
// channel count than the output, or buffers that a connection brings in of
// another shape than declared. Processors ask here before they touch a
// buffer, so that no routine reads or writes past one.

#include <cstddef>
#include <cstdint>

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::common_atoms {

// The audio channels of port `index` of `types`; 0 for none or no audio.
inline std::uint32_t audioChannelsOf(const engine::PortTypeList& types, std::size_t index) noexcept
{
    return index < types.size() ? engine::port_type::audioChannels(types[index]) : 0;
}

// The frames of an own audio outport for the layout's first outport type:
// none (so no buffer) when that type carries no audio. Model thread.
inline engine::uint ownOutputFrames(const engine::PortLayout* layout)
{
    return audioChannelsOf(layout->outportTypes, 0) != 0 ? engine::defaultOutportCapacity(layout->oversampling) : 0;
}

// The channel count to build the own outport with: the first outport type's,
// or one when it carries no audio (the outport then has no buffer).
inline std::uint32_t ownOutputChannels(const engine::PortLayout* layout) noexcept
{
    const std::uint32_t channels = audioChannelsOf(layout->outportTypes, 0);
    return channels != 0 ? channels : 1;
}

// Whether the layout is what a routine that writes an audio outport 0 from
// inport `index` computes: an audio output, and that inport of its channel
// count (or mono where `monoAllowed`).
inline bool layoutInputFits(const engine::PortLayout* layout, std::size_t index, bool monoAllowed = false) noexcept
{
    const std::uint32_t out = audioChannelsOf(layout->outportTypes, 0);
    const std::uint32_t in = audioChannelsOf(layout->inportTypes, index);
    return out != 0 && (in == out || (monoAllowed && in == 1));
}

// Whether `in` can be read for `frames` frames by an operation that writes
// `out`: float samples of the same channel count (or one channel where
// `monoAllowed`, a control signal), and enough frames unless it is compressed.
inline bool readableFor(const engine::AudioBuffer* in, const engine::AudioBuffer& out, engine::uint frames,
                        bool monoAllowed = false) noexcept
{
    return in != nullptr && in->sampleSize == out.sampleSize &&
           (in->channelCount() == out.channelCount() || (monoAllowed && in->channelCount() == 1)) &&
           (in->isCompressed() || in->frameCapacity() >= frames);
}

// The processing rate: the engine's rate (whole hertz; 48,000 without an
// engine) at the layout's oversampling. Model thread.
inline std::uint32_t processingRateOf(const engine::PortLayout* layout)
{
    engine::Engine* engine = engine::Engine::instance;
    const double rate = engine != nullptr && engine->_context != nullptr ? engine->_context->sampleRate : 0.0;
    const auto whole = rate > 0.0 ? std::uint32_t(rate) : 48000u;
    return layout != nullptr && layout->oversampling != nullptr ? engine::getOversampledSampleRate(whole, layout->oversampling)
                                                                : whole;
}

// An event or discrete-parameter inport whose kind is looked up once, when
// the processor is built (model thread); `get` answers the events feeding
// it on the audio thread: null while it is missing or unconnected, or its
// elements are too small to hold a value.
class EventsIn {
public:
    EventsIn() = default;
    explicit EventsIn(engine::Inport* port) noexcept
        : events(dynamic_cast<engine::EventInport*>(port)), discrete(dynamic_cast<engine::DiscreteParameterInport*>(port))
    {
    }

    const engine::EventBufferBase* get() const noexcept
    {
        const engine::EventBufferBase* buffer = nullptr;
        if (events != nullptr && events->isConnected()) {
            buffer = events->getEvents();
        } else if (discrete != nullptr && discrete->isConnected()) {
            buffer = discrete->getEvents();
        }
        return buffer != nullptr && buffer->elementSize >= 8 ? buffer : nullptr;
    }

private:
    const engine::EventInport* events = nullptr;
    const engine::DiscreteParameterInport* discrete = nullptr;
};

} // namespace tmo::common_atoms
