#pragma once

// The values a mixer module node starts from, read from any mixer module of
// the model (a track's or a device chain's).

#include "tmo/core/MixerModuleBase.h"
#include "tmo/device/MixerModuleNode.h"

namespace tmo::core {

// Model thread. The volume, pan and mute atoms with their values,
// the meter's channel setting, solo, muted-by-solo and the output alignment
// delay.
void describeMixerModule(MixerModuleBase& mixer, MixerModuleNode::Setup& setup);

} // namespace tmo::core
