#pragma once

// Test support: a small project document with tracks and what they own.
// The group holds the master, an audio track and an instrument track, and an
// effect track; the instrument track has a note clip in a launcher slot, the
// audio track's mixer a send whose return sums into the effect track's
// input. Every required member holds a fresh object of its class (with
// defaults); the tracks sum into the master's input and the instrument
// track's notes feed a direct MIDI destination of the document. A few values
// differ from their defaults, so that a write shows them.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"

namespace tmo::core {
class DecimalValueAtom;
class InstrumentNoteClipEvent;
class MatrixSlot;
class SendModule;
class TamsoDocument;
class Track;
}

namespace tmo::test {

struct TrackDocument {
    base::core::SmartPtr<modrix::core::ModelObject> root;
    core::TamsoDocument* document = nullptr;
    core::Track* master = nullptr;
    core::Track* audio = nullptr;
    core::Track* instrument = nullptr;
    core::Track* effect = nullptr;
    core::MatrixSlot* slot = nullptr;
    core::InstrumentNoteClipEvent* clip = nullptr;
    core::SendModule* send = nullptr;
};

// Object ids are consecutive from 1.
TrackDocument makeTrackDocument();

// The atom's value type spans [lo, hi] and the atom holds `value`.
void setRange(core::DecimalValueAtom* atom, double lo, double hi, double value);

// The track, active, monitors its selected source in stereo (its input and
// post-fader source stereo, the pan centred on a range of -1 to 1).
void monitorInStereo(core::Track* track);

// Stores `target` as the value of the relationship `name` of `owner` (a
// to-one's target or a to-many's next item), as a reader would.
void storeRelationship(modrix::core::ModelObject* owner, const char* name, modrix::core::ModelObject* target);

} // namespace tmo::test
