#pragma once

// The processors of the audio switcher and mute atoms: the engine's own
// processors with the state their atoms start them in. Built on the model
// thread; the engine's routines run them.

#include "engine/processor/AudioRoutingProcessors.h"

namespace tmo::common_atoms {

// The fading switcher from its first selector value on, without a fade, and
// a crossfade of rateOS ÷ 99.99999 frames (just over 10 ms).
class AudioSwitcherAtomProcessor final : public engine::FadingAudioSwitcherProcessor {
public:
    AudioSwitcherAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
};

// The mute processor inverted as the atom's "invert" says when it is built;
// message 0 changes it after.
class MuteAtomProcessor final : public engine::MuteProcessor {
public:
    MuteAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
};

} // namespace tmo::common_atoms
