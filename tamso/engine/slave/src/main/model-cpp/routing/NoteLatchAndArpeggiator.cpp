/*
 * Creates the engine nodes for the note latch and the arpeggiator, each bound to the model whose
 * settings its constructor then reads.
 */
#include "tmo/routing/NoteLatchComponent.h"
#include "tmo/routing/NoteLatchComponentNode.h"
#include "tmo/routing/NoteSourceArpeggiatorComponent.h"
#include "tmo/routing/NoteSourceArpeggiatorComponentNode.h"

namespace tmo::core {

EngineObjectNode* NoteLatchComponent::instantiateNode()
{
    return new NoteLatchComponentNode(this);
}

EngineObjectNode* NoteSourceArpeggiatorComponent::instantiateNode()
{
    return new NoteSourceArpeggiatorComponentNode(this);
}

} // namespace tmo::core
