// The model side of the wavetables: the document's loaded wavetable with its
// caches, the two wavetable atoms, and the processors' construction from
// their atoms.

#include <utility>

#include "engine/core/Arguments.h"
#include "engine/core/PortLayout.h"
#include "modrix/gen/Reactions.h"
#include "tmo/common_atoms/WavetablePhaseMode.h"
#include "tmo/common_atoms/WavetableUnisonModel.h"
#include "tmo/oscillator/EngineWavetable.h"
#include "tmo/oscillator/WavetableOscillatorAtom.h"
#include "tmo/oscillator/WavetableOscillatorAtomProcessor.h"
#include "tmo/oscillator/WavetableProviderAtom.h"
#include "tmo/oscillator/WavetableProviderAtomProcessor.h"

namespace tmo::core {

void EngineWavetable::afterRead(const modrix::core::ReadOptions& options)
{
    // Runs before the path is asked for, so that the object has been read by then.
    EngineWavetableBase::afterRead(options);
    load(getEngineWavetablePath().toStdString());
}

// Loads once: after a success later calls do nothing, even with another path, while a failed load
// is tried again. The caches below depend on this, as they are not emptied when data changes.
void EngineWavetable::load(const std::string& path)
{
    if (data == nullptr) {
        data = loadWavetableFile(path);
    }
}

base::core::SmartPtr<PlaybackWavetableData> EngineWavetable::createPlaybackWavetableData(std::int32_t phaseMode,
                                                                                         bool unisonPhaseSpread)
{
    if (data == nullptr) {
        return nullptr;
    }
    // Unknown modes are treated as mode 1, which also keeps the slot within its range.
    if (phaseMode < 0 || phaseMode > 2) {
        phaseMode = 1;
    }
    // Three phase modes with and without spread make six slots: mode 2 with spread is 2 + 3 = 5.
    const int slot = phaseMode + (unisonPhaseSpread ? 3 : 0);
    // Each variant is built on first request and then shared, so going back to an earlier mode
    // costs just a lookup.
    if (playback[slot] == nullptr && !playbackRefused[slot]) {
        playback[slot] = buildPlaybackWavetableData(*data, WavetablePhaseMode(phaseMode), unisonPhaseSpread);
        // A refusal has been reported; asking again would report it again.
        playbackRefused[slot] = playback[slot] == nullptr;
    }
    return playback[slot];
}

base::core::SmartPtr<SpectralWavetableData> EngineWavetable::createSpectralWavetableData(std::int32_t partialCount)
{
    if (data == nullptr) {
        return nullptr;
    }
    // An entry may hold null: counts that could not be built are remembered too, and are not tried
    // again.
    const auto found = spectral.find(partialCount);
    if (found != spectral.end()) {
        return found->second;
    }
    // A count of zero or less is turned away before the cast, which would make a huge number of a
    // negative one.
    base::core::SmartPtr<SpectralWavetableData> built =
        partialCount > 0 ? buildSpectralWavetableData(*data, std::uint64_t(partialCount)) : nullptr;
    spectral.emplace(partialCount, built);
    return built;
}

} // namespace tmo::core

namespace tmo::common_atoms {

namespace {

// Sends the object as the single argument of message 0. A null object is sent as well, which tells
// the node that there is no data.
void sendObjectToNode(core::EngineObject& atom, base::core::Object* object)
{
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addObject(object);
    atom.sendMessageToNode(0, arguments);
}

} // namespace

// In this and the next two setters the base stores the value first, because the tables to send are
// chosen from the stored wavetable, phase mode and spread.
void WavetableOscillatorAtom::setEngineWavetable(tmo::core::EngineWavetable* target)
{
    WavetableOscillatorAtomBase::setEngineWavetable(target);
    sendWavetableToNode();
}

void WavetableOscillatorAtom::setPhaseMode(WavetablePhaseMode* value)
{
    WavetableOscillatorAtomBase::setPhaseMode(value);
    sendWavetableToNode();
}

void WavetableOscillatorAtom::setEnableUnisonPhaseSpread(bool value)
{
    WavetableOscillatorAtomBase::setEnableUnisonPhaseSpread(value);
    sendWavetableToNode();
}

// Gives null without a wavetable, and also when the wavetable has no data or refuses the variant.
base::core::SmartPtr<core::PlaybackWavetableData> WavetableOscillatorAtom::currentPlaybackData()
{
    core::EngineWavetable* wavetable = getEngineWavetable();
    return wavetable != nullptr
               ? wavetable->createPlaybackWavetableData(modrix::gen::enumNumber(getPhaseMode()),
                                                        getEnableUnisonPhaseSpread())
               : nullptr;
}

void WavetableOscillatorAtom::sendWavetableToNode()
{
    // Held in a local pointer so that the tables outlive the making of the message.
    const base::core::SmartPtr<core::PlaybackWavetableData> tables = currentPlaybackData();
    sendObjectToNode(*this, tables.get());
}

void WavetableProviderAtom::setEngineWavetable(tmo::core::EngineWavetable* target)
{
    WavetableProviderAtomBase::setEngineWavetable(target);
    core::EngineWavetable* wavetable = getEngineWavetable();
    // The provider passes on the loaded data itself, not tables prepared for playback, so no phase
    // mode is involved.
    const base::core::SmartPtr<core::WavetableData> data =
        wavetable != nullptr ? wavetable->getWavetableData() : nullptr;
    sendObjectToNode(*this, data.get());
}

namespace {

// Reads the atom once for a new processor. A missing layout or an atom of another type leaves the
// default settings, without playback data.
WavetableOscillatorSettings settingsOf(const engine::PortLayout* layout)
{
    WavetableOscillatorSettings settings;
    auto* atom = layout != nullptr ? dynamic_cast<WavetableOscillatorAtom*>(layout->atom) : nullptr;
    if (atom != nullptr) {
        settings.moduleOversampling = atom->getModuleOversampling();
        settings.unisonModel = modrix::gen::enumNumber(atom->getUnisonModel());
        settings.disableIndexInterpolation = atom->getDisableIndexInterpolation();
        settings.phaseMode = modrix::gen::enumNumber(atom->getPhaseMode());
        settings.enableUnisonPhaseSpread = atom->getEnableUnisonPhaseSpread();
        // Comes from the wavetable's cache, so processors with the same wavetable, mode and spread
        // share the tables.
        settings.playbackData = atom->currentPlaybackData();
    }
    return settings;
}

// Each step may be missing, the layout, the matching atom or its wavetable, and the result is then
// null.
base::core::SmartPtr<core::WavetableData> wavetableDataOf(const engine::PortLayout* layout)
{
    auto* atom = layout != nullptr ? dynamic_cast<WavetableProviderAtom*>(layout->atom) : nullptr;
    core::EngineWavetable* wavetable = atom != nullptr ? atom->getEngineWavetable() : nullptr;
    return wavetable != nullptr ? wavetable->getWavetableData() : nullptr;
}

} // namespace

// Delegates with settings gathered from the atom, so the other constructor does not depend on the
// atom's type.
WavetableOscillatorAtomProcessor::WavetableOscillatorAtomProcessor(const engine::PortLayout* layout,
                                                                   const engine::ProcessorCreationArgument*)
    : WavetableOscillatorAtomProcessor(layout, settingsOf(layout))
{
}

// Works in the same way, with the wavetable data as the one thing taken from the atom.
WavetableProviderAtomProcessor::WavetableProviderAtomProcessor(const engine::PortLayout* layout,
                                                               const engine::ProcessorCreationArgument*)
    : WavetableProviderAtomProcessor(layout, wavetableDataOf(layout))
{
}

} // namespace tmo::common_atoms
