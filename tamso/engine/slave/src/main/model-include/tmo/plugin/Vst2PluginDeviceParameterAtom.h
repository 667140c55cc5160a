#pragma once

// Vst2PluginDeviceParameterAtom: a parameter of a VST 2 plug-in.
// The plug-in applies its own values itself: they are not sent back.
//
// Threads: the "Object Manager" thread.

#include "tmo/core/Vst2PluginDeviceParameterAtomBase.h"

namespace tmo::core {

class Vst2PluginDeviceParameterAtom : public Vst2PluginDeviceParameterAtomBase {
public:
    Vst2PluginDeviceParameterAtom() { setClassTraits(TRAIT_PER_VOICE); }

    bool resendsPluginReportedValues() const override { return false; }
};

} // namespace tmo::core
