#pragma once

// Whether the MIDI hardware connected to the computer may have changed since
// the MIDI system last listed its ports. Set when the process starts and
// whenever the user interface reports a change ("connected_hardware_changed");
// the MIDI system's question answers true once, then false until the next
// report, and it lists its ports again on true.
//
// Threads: any; lock-free.

namespace tmo::engine_configuration {

void markConnectedHardwareChanged() noexcept;
// True once per change (atomically taken back).
bool hasConnectedHardwareChanged() noexcept;

} // namespace tmo::engine_configuration
