#include "tmo/core/NoteSourceNode.h"

#include "engine/core/AlignedClass.h"

namespace tmo::core {

namespace {

// The port type code of note events.
constexpr uint32_t NOTE_EVENT_CODE = 12;

} // namespace

NoteSourceNode::NoteSourceNode(EngineObject* source)
    : EngineObjectNode(source), events(engine::EventBufferBase::create(NOTE_EVENT_CODE, INITIAL_EVENT_CAPACITY))
{
    if (events == nullptr) {
        throw engine::BadAllocation();
    }
}

NoteSourceNode::~NoteSourceNode()
{
    delete events;
}

} // namespace tmo::core
