#pragma once

// MidiPreferences: the user's MIDI preferences, of which the engine uses the
// controller take-over mode.
//
// Aims: the absolute hardware-control parameter mappings decide on the MIDI
// threads whether a control's movement applies; they read the mode from one
// process-wide integer instead of from the model, which only the
// object-manager thread may touch.
//
// Life cycle: every mode set through the setter (a change from the user
// interface, through the member's definition or by engine code) and the mode
// of every object read is copied into the integer; nothing resets it, so the
// last one set stays in force after the object is gone. A value the engine
// publishes leaves the integer alone.
//
// Threads: the object on the "Object Manager" thread; the integer is written
// there and read anywhere without a lock.

#include <atomic>
#include <cstdint>

#include "tmo/preferences/MidiPreferencesBase.h"

namespace tmo::preferences {

class MidiPreferences : public MidiPreferencesBase {
public:
    MidiPreferences() { setClassTraits(0); }

    void setControllerTakeOverMode(ControllerTakeOverMode* value) override;
    void afterRead(const modrix::core::ReadOptions& options) override;
};

// Any thread. The number of the take-over mode last set (0 immediate, 1 catch,
// 3 value scaling); catch, the preferences' default, until one is set.
int32_t currentControllerTakeOverMode() noexcept;

} // namespace tmo::preferences
