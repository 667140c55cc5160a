#pragma once

// TimeSignatureValueAtomNode: the node of the transport's time signature.
// The master track's sequencer writes the time signatures of the clips it
// starts into it.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/core/ValueAtomNode.h"

namespace tmo::core {

class TimeSignatureValueAtomNode : public ValueAtomNode {
public:
    explicit TimeSignatureValueAtomNode(EngineObject* atom) : ValueAtomNode(atom) {}
};

} // namespace tmo::core
