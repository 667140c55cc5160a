#pragma once

// TrackRecorderNode: the part of a track's recorder that value-atom nodes
// feed: the list of automation value changes made on the audio thread (a
// user's or a controller's change while automation may be recorded, the end
// of an adjustment or a touch, the end of a manual override). The recording
// that reads the list belongs to the recorder. Audio thread only, except
// construction; appending grows the list (the one allocation allowed there,
// "bad allocation" when memory runs out).

#include <cstdint>
#include <vector>

#include "tmo/core/EngineObjectNode.h"

namespace tmo::core {

class ValueAtom;

// One automation value change, fields in the record's order.
struct AtomValueChange {
    // Kinds.
    static constexpr uint8_t CHANGE = 0;              // no absolute automation lane plays
    static constexpr uint8_t CHANGE_WHILE_PLAYING = 1; // the absolute lane plays
    static constexpr uint8_t TOUCH_ENDED = 3;          // an adjustment or a controller touch ended
    static constexpr uint8_t OVERRIDE_ENDED = 4;       // the manual override ended

    double value = 0;         // new normalized value, 0..1
    double previousValue = 0; // previous normalized value
    ValueAtom* atom = nullptr;
    int32_t time = 0;         // sample offset (24.8) or controller event time
    uint8_t kind = 0;
};

class TrackRecorderNode : public EngineObjectNode {
public:
    static constexpr std::size_t INITIAL_CAPACITY = 64;

    explicit TrackRecorderNode(EngineObject* recorder) : EngineObjectNode(recorder)
    {
        valueChanges.reserve(INITIAL_CAPACITY);
    }

    void appendValueChange(const AtomValueChange& change) { valueChanges.push_back(change); }

    std::vector<AtomValueChange> valueChanges;
};

} // namespace tmo::core
