// The model side of the spectral wavetable oscillator: its setters' node
// messages, and its processors' construction from it.

#include "tmo/oscillator/SpectralWavetableOscillatorAtom.h"

#include "engine/core/Arguments.h"
#include "engine/core/PortLayout.h"
#include "modrix/gen/Reactions.h"
#include "tmo/common_atoms/SpectralWavetableNumOscillators.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/oscillator/EngineWavetable.h"
#include "tmo/oscillator/SpectralWavetableOscillatorAtomProcessor.h"

namespace tmo::common_atoms {

// The base setter must come first, because the data to send is looked up through the stored
// wavetable.
void SpectralWavetableOscillatorAtom::setEngineWavetable(tmo::core::EngineWavetable* target)
{
    SpectralWavetableOscillatorAtomBase::setEngineWavetable(target);
    sendSpectralDataToNode();
}

// Both messages go out even when the value is unchanged; the comparison skips just the assignment.
void SpectralWavetableOscillatorAtom::setNumOscillators(SpectralWavetableNumOscillators* value)
{
    if (!(mNumOscillators == value)) {
        mNumOscillators = value;
    }
    // The data for the new count first: no block runs between the two.
    sendSpectralDataToNode();
    // On message 2 the processor stores the count, clears the phases for it and selects the
    // matching kernel.
    core::reactions::Message message(*this, 2u);
    message.addInt32(modrix::gen::enumNumber(getNumOscillators()));
    message.send();
}

base::core::SmartPtr<core::SpectralWavetableData> SpectralWavetableOscillatorAtom::currentSpectralData()
{
    core::EngineWavetable* wavetable = getEngineWavetable();
    const std::int32_t ordinal = modrix::gen::enumNumber(getNumOscillators());
    // The number of partials is 16 shifted left by the ordinal: ordinal 3 gives 2^7 = 128. The
    // mask keeps the shift below 32 for any ordinal, since a larger shift would be undefined.
    return wavetable != nullptr ? wavetable->createSpectralWavetableData(std::int32_t(1u << ((std::uint32_t(ordinal) + 4u) & 31u))) : nullptr;
}

void SpectralWavetableOscillatorAtom::sendSpectralDataToNode()
{
    // The local pointer keeps the data alive while the message is put together. Without a
    // wavetable a null object is sent, which makes the processor drop its present data.
    const base::core::SmartPtr<core::SpectralWavetableData> data = currentSpectralData();
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addObject(data.get());
    sendMessageToNode(0, arguments);
}

namespace {

// Collects the starting state for a new processor, which therefore needs no messages before its
// first block. Without a layout, or with an atom of another type, the settings keep their
// defaults.
SpectralOscillatorSettings settingsOf(const engine::PortLayout* layout)
{
    SpectralOscillatorSettings settings;
    auto* atom = layout != nullptr ? dynamic_cast<SpectralWavetableOscillatorAtom*>(layout->atom) : nullptr;
    if (atom != nullptr) {
        settings.moduleOversampling = atom->getModuleOversampling();
        settings.highQualitySine = atom->getHighQualitySine();
        settings.phaseInterpolation = atom->getPhaseInterpolation();
        settings.pmIndexMode = modrix::gen::enumNumber(atom->getPmIndexMode());
        settings.numOscillators = modrix::gen::enumNumber(atom->getNumOscillators());
        settings.bankMode = modrix::gen::enumNumber(atom->getBankMode());
        settings.qualityMode = modrix::gen::enumNumber(atom->getQualityMode());
        // Taken through the wavetable's cache, so processors with the same wavetable and count
        // share one object.
        settings.spectralData = atom->currentSpectralData();
    }
    return settings;
}

} // namespace

// The atom is read here once; the constructor delegated to works from plain settings.
SpectralWavetableOscillatorAtomProcessor::SpectralWavetableOscillatorAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument*)
    : SpectralWavetableOscillatorAtomProcessor(layout, settingsOf(layout))
{
}

} // namespace tmo::common_atoms
