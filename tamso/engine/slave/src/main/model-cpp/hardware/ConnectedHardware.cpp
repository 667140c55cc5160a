#include "tmo/hardware/ConnectedHardware.h"

#include <atomic>

#include "midiserver/MidiSystem.h"

namespace tmo::engine_configuration {

namespace {

std::atomic<bool> connectedHardwareChanged{true};

} // namespace

void markConnectedHardwareChanged() noexcept
{
    connectedHardwareChanged.exchange(true);
    // The system MIDI API lists its ports again at the provider's next update.
    MidiSystem::markSystemPortListChanged();
}

bool hasConnectedHardwareChanged() noexcept
{
    bool expected = true;
    return connectedHardwareChanged.compare_exchange_strong(expected, false);
}

} // namespace tmo::engine_configuration
