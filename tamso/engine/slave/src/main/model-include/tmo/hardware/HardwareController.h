#pragma once

// HardwareController: one hardware controller of the engine configuration.
// It stamps its object id into each of its controls (once its values are
// read, and into each control inserted into the manually mapped list later),
// finds a control for an event, and hands each queued event to the user
// interface as an operation of the control. "Object Manager" thread.

#include <cstdint>

#include "tmo/core/HardwareControllerEventRecord.h"
#include "tmo/engine_configuration/HardwareControllerBase.h"

namespace tmo::engine_configuration {

class HardwareControl;
class RelativeHardwareControl;

// Where the relative movements of the controls gather until the
// configuration's next flush (its request buffer).
class RelativeAmountGatherer {
public:
    // A zero or non-finite amount is dropped.
    virtual void addRelativeAmount(RelativeHardwareControl* control, double amount, int32_t inputSourceId) = 0;

protected:
    ~RelativeAmountGatherer() = default;
};

class HardwareController : public HardwareControllerBase {
public:
    HardwareController() { setClassTraits(0); }

    void afterRead(const modrix::core::ReadOptions& options) override;
    void insertIntoManuallyMappedHardwareControls(HardwareControl* item, uint64_t index) override;

    // The control an event names: by index into "hardware_controls" when the
    // control id's top byte is 0, else the first manually mapped control
    // with that id; null when there is none.
    HardwareControl* findControl(int64_t controlId) const;

    // "Object Manager" thread, inside the configuration's event. Touches,
    // presses, releases and absolute values invoke the control's operation
    // on the user interface; relative amounts gather in `relativeAmounts`.
    // An unknown event type stops the process.
    void processQueuedEvent(const core::HardwareControllerEvent& event, RelativeAmountGatherer& relativeAmounts);

private:
    void stampControls();
};

} // namespace tmo::engine_configuration
