/*
 * Makes the nodes of the note latch and the arpeggiator, two independent components; each node is
 * given only its own model object.
 */
#include "tmo/core/NoteLatchComponent.h"
#include "tmo/core/NoteLatchComponentNode.h"
#include "tmo/core/NoteSourceArpeggiatorComponent.h"
#include "tmo/core/NoteSourceArpeggiatorComponentNode.h"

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
