/*
 * Keeps the engine-side nodes for a track's slots and for the clip in each slot. build() creates
 * them from the model; later changes come through addChildNode, removeChildNode and CLIP_MESSAGE.
 * Ownership rests on partHolder: a node deletes a part only while it is that part's holder, so
 * changing this field is what hands a part over. forgetPart drops the pointer and leaves the part
 * alone.
 */
#include "tmo/matrix/MatrixTrackSlotsNode.h"

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Arguments.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/matrix/MatrixTrackSlots.h"
#include "tmo/timeline/NoteClipEvent.h"

namespace tmo::core {

namespace {

// A part whose own deletion is queued is the node manager's to delete.
void deleteHeld(EngineObjectNode* part, EngineObjectNode* holder) noexcept
{
    // A part that another holder has taken over since is left to that holder.
    if (part != nullptr && part->partHolder == holder) {
        part->partHolder = nullptr;
        if (!part->isDeletionQueued()) {
            delete part;
        }
    }
}

[[noreturn]] void unknownChildType()
{
    base::core::abortWithMessage(base::core::String("Illegal state: Unknown child type"), "matrix/MatrixTrackSlots",
                                 __LINE__);
}

} // namespace

MatrixSlotNode::~MatrixSlotNode()
{
    deleteHeld(clipNode, this);
}

void MatrixSlotNode::build()
{
    auto* slot = static_cast<MatrixSlot*>(getEngineObject());
    if (slot == nullptr || slot->getClip() == nullptr) {
        return;
    }
    auto* clip = slot->getClip()->createNode<ClipEventNode>();
    // The node already held may come back from createNode, and then it must not be deleted.
    if (clip != clipNode) {
        deleteHeld(clipNode, this);
        // Cleared first, because holdClip would otherwise read partHolder from the deleted node.
        clipNode = nullptr;
        holdClip(clip);
    }
}

void MatrixSlotNode::holdClip(ClipEventNode* clip) noexcept
{
    // The previous clip is let go, not deleted.
    if (clipNode != nullptr && clipNode->partHolder == this) {
        clipNode->partHolder = nullptr;
    }
    clipNode = clip;
    if (clip != nullptr) {
        clip->partHolder = this;
    }
}

void MatrixSlotNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == CLIP_MESSAGE && arguments != nullptr && arguments->count > 0) {
        // A null pointer empties the slot.
        holdClip(static_cast<ClipEventNode*>(arguments->getPointer(0)));
    }
}

void MatrixSlotNode::forgetPart(EngineObjectNode* part)
{
    if (part == clipNode) {
        clipNode = nullptr;
    }
}

MatrixTrackSlotsNode::MatrixTrackSlotsNode(EngineObject* slotsObject) : ComponentNode(slotsObject) {}

MatrixTrackSlotsNode::~MatrixTrackSlotsNode()
{
    for (std::size_t i = 0; i < slots.size(); ++i) {
        deleteHeld(slots.get(i), this);
    }
}

void MatrixTrackSlotsNode::build()
{
    ComponentNode::build();
    auto* model = static_cast<MatrixTrackSlots*>(getEngineObject());
    if (model == nullptr) {
        return;
    }
    for (uint64_t i = 0; i < model->getSlotsCount(); ++i) {
        if (MatrixSlot* slot = static_cast<MatrixSlot*>(model->getSlotsAt(i))) {
            addChildNode(SLOTS_KIND, slot->createNode<MatrixSlotNode>(), std::size_t(i));
        }
    }
}

void MatrixTrackSlotsNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != SLOTS_KIND) {
        unknownChildType();
    }
    if (child == nullptr) {
        return;
    }
    child->setParent(this);
    child->updateProcessFunc();
    child->partHolder = this;
    slots.insert(child, index);
}

void MatrixTrackSlotsNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != SLOTS_KIND) {
        unknownChildType();
    }
    // The child is detached but not deleted; with its holder cleared, the destructor here no
    // longer reaches it.
    if (child != nullptr && slots.remove(child, index)) {
        if (child->partHolder == this) {
            child->partHolder = nullptr;
        }
        child->setParent(nullptr);
    }
}

void MatrixTrackSlotsNode::forgetPart(EngineObjectNode* part)
{
    // The part's position is not known here, so one past the last slot is passed.
    slots.remove(part, slots.size());
}

int64_t MatrixTrackSlotsNode::findSlotOf(const ClipEventNode* clip) const noexcept
{
    // Slot nodes without a clip return null, so a null argument would match the first empty slot.
    if (clip == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots.get(i)->getClipNode() == clip) {
            return int64_t(i);
        }
    }
    return -1;
}

} // namespace tmo::core
