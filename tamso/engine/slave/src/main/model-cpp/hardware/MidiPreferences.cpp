#include "tmo/hardware/MidiPreferences.h"

#include "tmo/preferences/ControllerTakeOverMode.h"

namespace tmo::preferences {

namespace {

std::atomic<int32_t> takeOverMode{1};

void copyMode(ControllerTakeOverMode* value)
{
    if (value) {
        takeOverMode.store(value->getNumber(), std::memory_order_relaxed);
    }
}

} // namespace

void MidiPreferences::setControllerTakeOverMode(ControllerTakeOverMode* value)
{
    MidiPreferencesBase::setControllerTakeOverMode(value);
    // Also when the value is unchanged: another object may have set a
    // different mode since.
    copyMode(value);
}

void MidiPreferences::afterRead(const modrix::core::ReadOptions& options)
{
    MidiPreferencesBase::afterRead(options);
    copyMode(getControllerTakeOverMode());
}

int32_t currentControllerTakeOverMode() noexcept
{
    return takeOverMode.load(std::memory_order_relaxed);
}

} // namespace tmo::preferences
