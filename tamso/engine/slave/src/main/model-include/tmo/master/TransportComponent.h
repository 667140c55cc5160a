#pragma once

// TransportComponent: the transport read as signals inside a device. Its
// three attributes reach the node through the generated reactions (every
// setter call posts its message, changed or not): 0 the absolute delay
// (int32), 1 the sample width of the position-like outports (bool), 2 the
// output connection mask (int64). Object-manager thread.

#include "tmo/common_atoms/TransportComponentBase.h"

namespace tmo::common_atoms {

class TransportComponent : public TransportComponentBase {
public:
    TransportComponent() { setClassTraits(0); }

    // The node with this object's sample width and connection mask; its
    // build step reads the absolute delay.
    core::EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::common_atoms
