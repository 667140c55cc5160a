#pragma once

// EngineConfigurationRequestBuffer: the relative movements of hardware
// controls, gathered between two flushes of the engine configuration's
// client. A movement in the same direction as its control's newest pending
// one is added to it; one in the other direction starts a new entry; at the
// flush each entry becomes one "adjusted_from_engine" invocation, in list
// order, and the list empties. "Object Manager" thread.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/client/CustomBuffer.h"
#include "tmo/hardware/HardwareController.h"

namespace tmo::engine_configuration {

class EngineConfigurationRequestBuffer final : public modrix::client::CustomBuffer, public RelativeAmountGatherer {
public:
    struct Entry {
        base::core::SmartPtr<RelativeHardwareControl> control;
        double amount;
        int32_t inputSourceId;
    };

    // Registers with the client serving `root`'s tree, when there is one.
    explicit EngineConfigurationRequestBuffer(modrix::core::ModelObject* root) : CustomBuffer(root) {}

    void addRelativeAmount(RelativeHardwareControl* control, double amount, int32_t inputSourceId) override;
    void flushInto() override;

    const std::vector<Entry>& entries() const noexcept { return mEntries; }

private:
    std::vector<Entry> mEntries;
};

} // namespace tmo::engine_configuration
