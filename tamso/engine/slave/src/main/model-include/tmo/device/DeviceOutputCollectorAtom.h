#pragma once

// DeviceOutputCollectorAtom: stands for one output of a device, named by its
// destination id ("destination_ID"), and gathers what is routed to it through
// the sum atom it owns ("sum_atom"). Its node (DeviceOutputCollectorNode)
// holds the sum atom's node; the collector computes nothing itself (the
// concrete classes' processors only carry ports).

#include "tmo/core/DeviceOutputCollectorAtomBase.h"

namespace tmo::core {

class DeviceOutputCollectorAtom : public DeviceOutputCollectorAtomBase {
public:
    DeviceOutputCollectorAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // The collector node, holding the sum atom's node (made when missing);
    // without a sum atom (peer data may lack one) it holds none.
    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
