/*
 * Sets the starting values of an audio switcher's processor and a mute processor from the port
 * layout they are built with.
 */
#include "tmo/audio/SwitcherAtomProcessors.h"

#include "engine/core/PortLayout.h"
#include "tmo/audio/AudioAtomSupport.h"
#include "tmo/common_atoms/MuteAtom.h"

namespace tmo::common_atoms {

AudioSwitcherAtomProcessor::AudioSwitcherAtomProcessor(const engine::PortLayout* layout,
                                                       const engine::ProcessorCreationArgument* argument)
    : FadingAudioSwitcherProcessor(layout, argument)
{
    jumpNext = true;
    mix = 0.0f;
    mixStep = 0.0f;
    // Inversely proportional to the processing rate: about 0.002083 at 48000, half that at 96000.
    fadeRate = 99.99999f / float(audio_atoms::processingRate(layout));
}

MuteAtomProcessor::MuteAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : MuteProcessor(layout, argument)
{
    // No layout, or an atom of another type, leaves inversion off.
    const auto* atom = layout != nullptr ? dynamic_cast<const MuteAtom*>(layout->atom) : nullptr;
    invert = atom != nullptr && atom->getInvert();
}

} // namespace tmo::common_atoms
