#pragma once

// HardwareButton: a button of a hardware controller. A press or release that
// a direct MIDI mapping recognises either plays the button's note on its
// note input (while the button has note-playback settings) or becomes a
// pressed or released event of the controller-event host (the engine
// configuration).

#include <cstdint>

#include "tmo/engine_configuration/HardwareButtonBase.h"
#include "tmo/hardware/HardwareControllerEvent.h"

namespace tmo::engine_configuration {

class HardwareButton : public HardwareButtonBase {
public:
    HardwareButton() { setClassTraits(0); }

    // MIDI input thread. `pressure` in 0..1, or -1 for none. The note push
    // waits a bounded time for room in the note input's ring, then drops.
    void buttonPressed(core::HardwareControllerEventHost* configuration, int32_t inputSourceId, double pressure, int64_t time);
    void buttonReleased(core::HardwareControllerEventHost* configuration, int32_t inputSourceId, double pressure, int64_t time);

    // The note-on velocity of a press: the default without pressure (-1),
    // else round(pressure x 127) (halves away from zero), at least 1 and at
    // most 127.
    static int32_t noteOnVelocity(double pressure, int32_t defaultVelocity) noexcept;

private:
    void pressedOrReleased(core::HardwareControllerEventHost* configuration, bool pressed, int32_t inputSourceId, double pressure,
                           int64_t time);
};

} // namespace tmo::engine_configuration
