#pragma once

// Vst3PluginDeviceParameterAtom: a parameter of a VST 3 plug-in.
// The controller and the processor of such a plug-in learn a value the
// plug-in reported only when the host sends it back: such values go back,
// marked as echoes.
//
// Threads: the "Object Manager" thread.

#include "tmo/core/Vst3PluginDeviceParameterAtomBase.h"

namespace tmo::core {

class Vst3PluginDeviceParameterAtom : public Vst3PluginDeviceParameterAtomBase {
public:
    Vst3PluginDeviceParameterAtom() { setClassTraits(TRAIT_PER_VOICE); }

    bool resendsPluginReportedValues() const override { return true; }
};

} // namespace tmo::core
