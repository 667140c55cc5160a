/*
 * Binds ten atom classes to their processor classes through one ProcessorCreatorSingleton
 * instantiation per pair, handed out as the common base type.
 */
#include "engine/core/ProcessorCreator.h"
#include "tmo/component/PortsOnlyProcessor.h"
#include "tmo/device/AudioDestinationAtom.h"
#include "tmo/device/AudioSourceAtom.h"
#include "tmo/device/DeviceNoteOutputCollectorAtom.h"
#include "tmo/device/DeviceOutputProxyAtom.h"
#include "tmo/device/DeviceAudioOutputCollectorAtom.h"
#include "tmo/device/DeviceInputProxyAtom.h"
#include "tmo/device/DeviceNoteOutputProxyAtom.h"
#include "tmo/device/IntSourceAtom.h"
#include "tmo/device/NoteDestinationAtom.h"
#include "tmo/device/NoteSourceAtom.h"

// Atoms whose processors only carry ports: each answers the creator of its own processor class.

namespace tmo::core {

// The creator is a shared singleton: repeated calls give the same object, and callers must not
// delete it.
engine::ProcessorCreatorSingletonBase* NoteSourceAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<NoteSourceAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* NoteDestinationAtom::getProcessorCreator()
{
    // The return type is the common base, so naming another atom's processor here would still
    // compile. The pairing has to be checked by eye when an atom is added or copied.
    return engine::ProcessorCreatorSingleton<NoteDestinationAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* IntSourceAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<IntSourceAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* DeviceInputProxyAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<DeviceInputProxyAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* DeviceNoteOutputProxyAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<DeviceNoteOutputProxyAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* DeviceAudioOutputCollectorAtom::getProcessorCreator()
{
    // The audio and note collectors differ by one word in their names, and a mix-up between them
    // would pass the compiler too.
    return engine::ProcessorCreatorSingleton<DeviceAudioOutputCollectorAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* AudioDestinationAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<AudioDestinationAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* AudioSourceAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<AudioSourceAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* DeviceOutputProxyAtom::getProcessorCreator()
{
    // This proxy and DeviceNoteOutputProxyAtom are separate classes, each with a creator of its
    // own.
    return engine::ProcessorCreatorSingleton<DeviceOutputProxyAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* DeviceNoteOutputCollectorAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<DeviceNoteOutputCollectorAtomProcessor>::getInstance();
}

} // namespace tmo::core
