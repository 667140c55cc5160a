/*
 * Gives a note source an output port of its own and publishes it as the port in use.
 */
#include "tmo/core/NoteSourceNode.h"

#include "engine/event/EventBuffer.h"
#include "engine/port/PortType.h"

namespace tmo::core {

BufferedNoteSourceNode::BufferedNoteSourceNode(EngineObject* source)
    : NoteSourceNode(source), ownOutport(engine::port_type::kNoteEvents, INITIAL_EVENT_CAPACITY)
{
    noteOutport = &ownOutport;
}

} // namespace tmo::core
