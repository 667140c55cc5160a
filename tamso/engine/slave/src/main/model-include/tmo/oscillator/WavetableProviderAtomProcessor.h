#pragma once

// The wavetable provider atom's processor: hands the raw frames of a loaded
// wavetable on through event outport 0. Every block carries the previous
// block's event over (stamped at the block start) and, when the processor
// was built with a wavetable, appends one WavetableEvent at frame 0 naming
// the current one.
//
// The events carry a plain samples pointer. The processor holds the data an
// event names for as long as a reader can meet that event: a wavetable that
// message 0 replaces stays alive while the carried-over event of the next
// block still names it.
//
// Built on the model thread; processMessage and process run on the audio
// thread (no allocation but the event buffer's doubling when full; a
// released wavetable may be freed here).

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "tmo/oscillator/WavetableData.h"

namespace engine {
class Arguments;
class EventBufferBase;
struct Context;
}

namespace tmo::common_atoms {

struct WavetableEvent {
    std::int32_t time;
    std::int32_t frameCount;
    std::int32_t cycleSize;
    std::int32_t reserved;
    const float* samples;
};
static_assert(sizeof(WavetableEvent) == 24);

// The port type of outport 0: custom events of the event's payload.
inline constexpr std::int32_t kWavetableEventPortType = 0x8000 + std::int32_t(sizeof(WavetableEvent) - 4);

class WavetableProviderAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    // Model thread: ports from `layout`, the wavetable of its atom (a
    // WavetableProviderAtom). Throws BadAllocation.
    WavetableProviderAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    // Model thread: ports from `layout`, `data` as the wavetable (may be null).
    WavetableProviderAtomProcessor(const engine::PortLayout* layout, base::core::SmartPtr<core::WavetableData> data);
    ~WavetableProviderAtomProcessor() override;

    // 0: the new wavetable (argument 0, an object or null). Others are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // Always `process`.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread. See the class comment.
    void process(const engine::Context* context);

    bool emitWavetable = false;
    base::core::SmartPtr<core::WavetableData> wavetableData;
    // What the last event written names, and what this block's carried-over
    // event names: both stay alive while a reader can meet them.
    base::core::SmartPtr<core::WavetableData> eventData;
    base::core::SmartPtr<core::WavetableData> carriedData;

private:
    void construct(const engine::PortLayout* layout, base::core::SmartPtr<core::WavetableData> data);
    engine::EventBufferBase* events() const noexcept;
};

} // namespace tmo::common_atoms
