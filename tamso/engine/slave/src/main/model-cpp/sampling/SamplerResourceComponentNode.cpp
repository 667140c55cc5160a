/*
 * Passes the playback data of a sampler resource to the readers of this component's outport.
 * build() makes the port and takes the data from the component's own resource, and a playback
 * message can later replace it with another node's data. Both paths store it through
 * setPlaybackData, which holds one reference, and raise resourceChanged, which process() turns
 * into a pointer event on its next run. Ownership of the resource's node is tracked apart from the
 * data, in ownResourceNode.
 */
#include "tmo/sampling/SamplerResourceComponentNode.h"

#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/common_atoms/SamplerResourceComponentBase.h"
#include "tmo/core/SamplerResource.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/sampling/SingleSampleResourceNode.h"

namespace tmo::common_atoms {

SamplerResourceComponentNode::SamplerResourceComponentNode(tmo::core::EngineObject* component)
    : ComponentNode(component)
{
}

SamplerResourceComponentNode::~SamplerResourceComponentNode()
{
    delete resourceOutport;
    setPlaybackData(nullptr);
    tmo::core::deleteOrphanedPart(ownResourceNode, this);
}

void SamplerResourceComponentNode::forgetPart(tmo::core::EngineObjectNode* part)
{
    // Only the node held here is dropped, so that neither the destructor nor the next build()
    // passes it on again.
    if (part == ownResourceNode) {
        ownResourceNode = nullptr;
    }
}

void SamplerResourceComponentNode::setPlaybackData(tmo::core::SamplerResourceData* data) noexcept
{
    // The new reference is taken before the old one is dropped. If data is already the held object
    // and this is its last reference, the reverse order would bring its count to zero while it is
    // still wanted.
    if (data != nullptr) {
        data->incrementRefCount();
    }
    if (playbackData != nullptr) {
        playbackData->decrementRefCount();
    }
    playbackData = data;
}

void SamplerResourceComponentNode::build()
{
    ComponentNode::build();
    delete resourceOutport;
    resourceOutport = new engine::EventOutport(RESOURCE_PORT_TYPE, RESOURCE_PORT_CAPACITY);
    // The new port starts with a null pointer; the real data follows from process(), since build()
    // ends by raising resourceChanged.
    if (engine::EventBufferBase* events = resourceOutport->getBuffer()) {
        events->append(engine::PointerEvent<void>{0, nullptr});
    }
    tmo::core::SamplerResourceData* data = nullptr;
    tmo::core::EngineObjectNode* own = nullptr;
    if (auto* component = dynamic_cast<SamplerResourceComponentBase*>(getEngineObject())) {
        if (tmo::core::SamplerResource* resource = component->getResource()) {
            own = resource->createNode<tmo::core::EngineObjectNode>();
            if (auto* node = dynamic_cast<tmo::core::SamplerResourceNode*>(own)) {
                data = node->getResourceData();
            }
        }
    }
    // An unchanged node keeps its holder. Otherwise the old node is released first, and partHolder
    // then tells whether the claim on the new one took hold.
    if (own != ownResourceNode) {
        tmo::core::releasePart(ownResourceNode, this);
        tmo::core::claimPart(own, this);
        // A node another holds is that holder's to delete: this one names
        // only what it holds, so it never reads a node freed elsewhere.
        ownResourceNode = own != nullptr && own->partHolder == this ? own : nullptr;
    }
    setPlaybackData(data);
    resourceChanged = true;
}

engine::Outport* SamplerResourceComponentNode::getOutport(engine::uint)
{
    return resourceOutport;
}

void SamplerResourceComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == PLAYBACK_RESOURCE_MESSAGE && arguments != nullptr && arguments->count > 0) {
        // The argument is an untyped pointer, so the sender must have stored it as an
        // EngineObjectNode; the dynamic_cast can only check the type from there on.
        auto* node = static_cast<tmo::core::EngineObjectNode*>(arguments->getPointer(0));
        auto* resource = dynamic_cast<tmo::core::SamplerResourceNode*>(node);
        // A null pointer or a node of another kind clears the data. ownResourceNode is left as
        // build() set it.
        setPlaybackData(resource != nullptr ? resource->getResourceData() : nullptr);
        resourceChanged = true;
    }
    ComponentNode::processMessage(messageId, arguments);
}

engine::ProcessableAndProcessFunc SamplerResourceComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &SamplerResourceComponentNode::process);
}

void SamplerResourceComponentNode::process(const engine::Context*)
{
    if (resourceOutport == nullptr) {
        return;
    }
    resourceOutport->carryOverLastEvent();
    if (resourceChanged) {
        if (engine::EventBufferBase* events = resourceOutport->getBuffer()) {
            // The event carries the bare pointer, while the counted reference stays in
            // playbackData.
            events->append(engine::PointerEvent<void>{0, playbackData});
        }
        resourceChanged = false;
    }
}

} // namespace tmo::common_atoms
