/*
 * Publishes a wavetable as events on the first output port; an event carries the table count, the
 * cycle size and a raw pointer to the samples. Message 0 replaces the held wavetable, and process
 * reads whatever is held when it writes an event. Since events hold no reference of their own,
 * `eventData` keeps the samples of the last written event alive and `carriedData` those of the
 * event carried into the current block.
 */
#include "tmo/oscillator/WavetableProviderAtomProcessor.h"

#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"

namespace tmo::common_atoms {

WavetableProviderAtomProcessor::WavetableProviderAtomProcessor(const engine::PortLayout* layout,
                                                               base::core::SmartPtr<core::WavetableData> data)
{
    construct(layout, std::move(data));
}

void WavetableProviderAtomProcessor::construct(const engine::PortLayout* layout,
                                               base::core::SmartPtr<core::WavetableData> data)
{
    configurePorts(layout, nullptr);
    if (engine::EventBufferBase* buffer = events()) {
        // Seeds the stream, so that the first call of process already finds a last event to carry
        // over.
        buffer->append(WavetableEvent{});
        static_cast<engine::EventOutport*>(outports[0])->carryOverLastEvent();
    }
    wavetableData = std::move(data);
    emitWavetable = wavetableData != nullptr;
}

WavetableProviderAtomProcessor::~WavetableProviderAtomProcessor() = default;

engine::EventBufferBase* WavetableProviderAtomProcessor::events() const noexcept
{
    // A non-null result also proves the type of `outports[0]`, which the static_casts in construct
    // and process rely on.
    auto* port = outports.empty() ? nullptr : dynamic_cast<engine::EventOutport*>(outports[0]);
    engine::EventBufferBase* buffer = port != nullptr ? port->getBuffer() : nullptr;
    // Only a stream of wavetable events takes them.
    return buffer != nullptr && buffer->elementSize == sizeof(WavetableEvent) ? buffer : nullptr;
}

void WavetableProviderAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id != 0 || arguments == nullptr || arguments->count == 0) {
        return;
    }
    // An argument that is not a wavetable object yields null, which clears the held wavetable.
    auto* data = arguments->getTag(0) == engine::Arguments::object
                     ? dynamic_cast<core::WavetableData*>(arguments->getObject(0))
                     : nullptr;
    if (data == wavetableData.get()) {
        return;
    }
    wavetableData = data;
}

engine::ProcessableAndProcessFunc WavetableProviderAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &WavetableProviderAtomProcessor::process);
}

void WavetableProviderAtomProcessor::process(const engine::Context*)
{
    engine::EventBufferBase* buffer = events();
    if (buffer == nullptr) {
        return;
    }
    static_cast<engine::EventOutport*>(outports[0])->carryOverLastEvent();
    // Whatever message 0 did, the carried-over event names the data of the
    // last event written, still alive through `eventData`.
    carriedData = eventData;
    if (emitWavetable) {
        const core::WavetableData* data = wavetableData.get();
        if (buffer->append(WavetableEvent{0, data != nullptr ? data->tableCount : 0,
                                          data != nullptr ? data->cycleSize : 0, 0,
                                          data != nullptr ? data->samples.data() : nullptr})) {
            // Moves on only if the append succeeded; otherwise the last written event still points
            // into the old samples and needs the old reference.
            eventData = wavetableData;
        }
    }
}

} // namespace tmo::common_atoms
