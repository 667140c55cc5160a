/*
 * Ties each atom class to its processor class by returning the matching ProcessorCreatorSingleton
 * through the common base pointer. The answer depends on the atom's class alone: no method reads
 * the atom's state, and none makes a processor itself.
 */
#include "engine/core/ProcessorCreator.h"
#include "tmo/core/PortsOnlyProcessor.h"
#include "tmo/core/AudioDestinationAtom.h"
#include "tmo/core/AudioSourceAtom.h"
#include "tmo/core/DeviceNoteOutputCollectorAtom.h"
#include "tmo/core/DeviceOutputProxyAtom.h"
#include "tmo/core/DeviceAudioOutputCollectorAtom.h"
#include "tmo/core/DeviceInputProxyAtom.h"
#include "tmo/core/DeviceNoteOutputProxyAtom.h"
#include "tmo/core/IntSourceAtom.h"
#include "tmo/core/NoteDestinationAtom.h"
#include "tmo/core/NoteSourceAtom.h"

// Atoms whose processors only carry ports: each answers the creator of its own processor class.

namespace tmo::core {

// The template argument is all that differs between these methods. A wrong one would still
// compile, because every creator is returned as the same base type, so check it against the class
// name when adding an atom.
engine::ProcessorCreatorSingletonBase* NoteSourceAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<NoteSourceAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* NoteDestinationAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<NoteDestinationAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* IntSourceAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<IntSourceAtomProcessor>::getInstance();
}

// The input proxy has a processor class apart from those of the two output proxies below.
engine::ProcessorCreatorSingletonBase* DeviceInputProxyAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<DeviceInputProxyAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* DeviceNoteOutputProxyAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<DeviceNoteOutputProxyAtomProcessor>::getInstance();
}

// Audio and note output collectors use different processor classes; the note one is at the end.
engine::ProcessorCreatorSingletonBase* DeviceAudioOutputCollectorAtom::getProcessorCreator()
{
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

// Not to be confused with DeviceNoteOutputProxyAtom, whose name differs by one word and whose
// processor is another class.
engine::ProcessorCreatorSingletonBase* DeviceOutputProxyAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<DeviceOutputProxyAtomProcessor>::getInstance();
}

engine::ProcessorCreatorSingletonBase* DeviceNoteOutputCollectorAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<DeviceNoteOutputCollectorAtomProcessor>::getInstance();
}

} // namespace tmo::core
