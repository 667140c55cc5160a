#pragma once

// ClapPluginDeviceParameterAtom: a parameter of a CLAP plug-in, which may
// take modulation as events of their own, for the whole parameter or per
// voice. Both support flags reach the node on every call (messages 33, 34),
// whose process function follows them (ClapPluginDeviceParameterAtomNode).
//
// Threads: the "Object Manager" thread.

#include "tmo/core/ClapPluginDeviceParameterAtomBase.h"

namespace tmo::core {

class ClapPluginDeviceParameterAtom : public ClapPluginDeviceParameterAtomBase {
public:
    static constexpr uint32_t MODULATION_SUPPORT_MESSAGE = 33;           // bool
    static constexpr uint32_t POLYPHONIC_MODULATION_SUPPORT_MESSAGE = 34; // bool

    ClapPluginDeviceParameterAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // A ClapPluginDeviceParameterAtomNode with both support flags.
    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
