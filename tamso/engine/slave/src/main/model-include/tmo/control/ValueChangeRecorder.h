#pragma once

// ValueChangeRecorder: what a value-atom node hands its automation value
// changes to while automation may be recorded (a user's or a controller's
// change, the end of an adjustment or a touch, the end of a manual
// override): the recorder of the track the parameter lies in, reached
// through the track's node (ParameterOwnerTrackNode). Audio thread only.

#include <cstdint>

namespace tmo::core {

class ValueAtom;

// One automation value change, fields in the record's order.
struct AtomValueChange {
    // Kinds.
    static constexpr uint8_t CHANGE = 0;               // no absolute automation lane plays
    static constexpr uint8_t CHANGE_WHILE_PLAYING = 1; // the absolute lane plays
    static constexpr uint8_t TOUCH_ENDED = 3;          // an adjustment or a controller touch ended
    static constexpr uint8_t OVERRIDE_ENDED = 4;       // the manual override ended

    double value = 0;         // new normalized value, 0..1
    double previousValue = 0; // previous normalized value
    ValueAtom* atom = nullptr;
    int32_t time = 0;         // sample offset (24.8) or controller event time
    uint8_t kind = 0;
};

class ValueChangeRecorder {
public:
    // Appends the change to the recording's list; may grow the list.
    virtual void appendValueChange(const AtomValueChange& change) = 0;

protected:
    ~ValueChangeRecorder() = default;
};

} // namespace tmo::core
