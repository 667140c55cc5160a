#pragma once

// TriggerProcessor: the processor of a trigger atom (a momentary button).
// Each time the user interface sets the atom's "trigger_toggle", message 0
// reaches every voice's processor; the next block then emits one event at
// time 0 on the first outport (only its time is written). Any number of
// sets between two blocks give one event; a block without a set leaves the
// outport empty.
//
// Message 1 (int32 n) stores n & 0x7F and 5 in its state block, which nothing
// in its block reads.
//
// Ports from the atom's port description. Built on the model thread through
// its creator singleton; run on the audio thread, allocating nothing.

#include <cstdint>

#include "engine/core/DynamicPortsProcessor.h"

namespace tmo::core {

class TriggerProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr uint32_t TRIGGER_MESSAGE = 0;
    static constexpr uint32_t STATE_MESSAGE = 1;
    static constexpr uint32_t STATE_SIZE = 37;

    // Throws what building a port throws.
    TriggerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // Audio thread.
    void process(const engine::Context* context);

    bool isPending() const noexcept { return pending; }
    const int32_t* getState() const noexcept { return state; }

private:
    bool pending = false;
    int32_t state[STATE_SIZE];
};

} // namespace tmo::core
