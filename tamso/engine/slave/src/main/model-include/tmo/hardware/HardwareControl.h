#pragma once

// HardwareControl: one physical control of a hardware controller. The engine
// adds the object id of the controller that owns it, stamped by the
// controller once its values are read and whenever a control joins its
// manually mapped list; the direct MIDI mappings put it into every event.

#include <atomic>
#include <cstdint>

#include "tmo/engine_configuration/HardwareControlBase.h"

namespace tmo::engine_configuration {

class HardwareControl : public HardwareControlBase {
public:
    HardwareControl() { setClassTraits(0); }

    // Any thread (written on the "Object Manager" thread, read by the MIDI
    // input threads). 0 until a controller stamps it.
    int32_t getControllerId() const noexcept { return mControllerId.load(std::memory_order_relaxed); }
    void setControllerId(int32_t id) noexcept { mControllerId.store(id, std::memory_order_relaxed); }

    // A control id whose top byte is 0 is an index into the controller's
    // "hardware_controls"; otherwise it is the id of a manually mapped control.
    static bool isIndexAddressed(int64_t controlId) noexcept { return (uint64_t(controlId) >> 56) == 0; }

private:
    std::atomic<int32_t> mControllerId{0};
};

} // namespace tmo::engine_configuration
