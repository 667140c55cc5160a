/*
 * Collects relative control movements and delivers them together, merging neighbouring movements
 * of one control in the same direction.
 */
#include "tmo/configuration/EngineConfigurationRequestBuffer.h"

#include <cmath>

#include "tmo/engine_configuration/RelativeHardwareControl.h"

namespace tmo::engine_configuration {

void EngineConfigurationRequestBuffer::addRelativeAmount(RelativeHardwareControl* control, double amount,
                                                         int32_t inputSourceId)
{
    if (amount == 0.0 || !std::isfinite(amount)) {
        return;
    }
    // Only the control's newest entry may absorb the amount, which keeps reversals in order: +1,
    // +2, -1, +3 becomes +3, -1, +3. A merged entry keeps its first inputSourceId.
    for (auto it = mEntries.rbegin(); it != mEntries.rend(); ++it) {
        if (it->control.get() == control) {
            if ((it->amount > 0.0) == (amount > 0.0)) {
                it->amount += amount;
                return;
            }
            break;
        }
    }
    mEntries.push_back(Entry{base::core::SmartPtr<RelativeHardwareControl>(control), amount, inputSourceId});
}

void EngineConfigurationRequestBuffer::flushInto()
{
    std::vector<Entry> entries;
    // Swapping first leaves mEntries free for amounts added during the callbacks; they wait for
    // the next flush.
    entries.swap(mEntries);
    for (const Entry& entry : entries) {
        entry.control->adjustedFromEngine(entry.amount, entry.inputSourceId);
    }
}

} // namespace tmo::engine_configuration
