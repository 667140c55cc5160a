/*
 * Forms the engine-side base for measuring atoms: it owns a helper node and turns processing on or
 * off by that helper's flag. The helper forwards its on/off messages here through its parent link,
 * and each one makes the process function be chosen again. While the flag is off the node writes
 * its idle state and has no process function; while it is on, subclasses supply one through
 * chooseReadoutProcessFunc(). They write to the shared memory record that getRecord() reads from
 * the helper.
 */
#include "tmo/analysis/AnalysisAtomNode.h"

#include "engine/core/Arguments.h"
#include "tmo/analysis/AnalysisAtom.h"
#include "tmo/analysis/EngineAnalysisHelper.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/engine/HeldParts.h"

namespace tmo::core {

AnalysisAtomNode::AnalysisAtomNode(EngineObject* atom, EngineAnalysisHelper* helper, int32_t absoluteDelay,
                                   bool preventParentFromSleeping)
    : ComponentNode(atom), absoluteDelay(absoluteDelay), preventParentFromSleeping(preventParentFromSleeping)
{
    channelCount = 1;
    if (helper != nullptr) {
        auto* node = helper->createNode<EngineAnalysisHelperNode>();
        // One owner: this node. The helper object keeps naming it, and its
        // release frees nothing.
        helper->lendNode(node);
        this->helper = node;
        // Null when the helper's node has no shared memory record; getRecord() then returns an
        // empty one.
        sharedHelperNode = dynamic_cast<EngineSharedMemoryHelperNode*>(node);
        node->setParent(this);
        node->updateProcessFunc();
        // From here on the helper passes its on/off messages to processMessage() under this id, so
        // the copy of shouldUpdate taken below stays current.
        node->forwardingId = SHOULD_UPDATE_MESSAGE;
        shouldUpdate = node->shouldUpdate;
    }
    keepsParentAwake = shouldUpdate && preventParentFromSleeping;
}

namespace {

AnalysisAtom* asAnalysisAtom(EngineObject* atom)
{
    return dynamic_cast<AnalysisAtom*>(atom);
}

} // namespace

// An object that is not an AnalysisAtom gets no helper, a delay of 0 and does not keep its parent
// awake.
AnalysisAtomNode::AnalysisAtomNode(EngineObject* atom)
    : AnalysisAtomNode(atom, asAnalysisAtom(atom) ? asAnalysisAtom(atom)->getEngineAnalysisHelper() : nullptr,
                       asAnalysisAtom(atom) ? asAnalysisAtom(atom)->getAbsoluteDelayRelativeToInput() : 0,
                       asAnalysisAtom(atom) && asAnalysisAtom(atom)->getPreventParentFromSleeping())
{
}

AnalysisAtomNode::~AnalysisAtomNode()
{
    destroyHeldPart(helper);
}

void AnalysisAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case SHOULD_UPDATE_MESSAGE:
        if (arguments != nullptr && arguments->count > 0) {
            shouldUpdate = arguments->getBool(0);
            keepsParentAwake = shouldUpdate && preventParentFromSleeping;
            updateProcessFunc();
        }
        return;
    case ABSOLUTE_DELAY_MESSAGE:
        if (arguments != nullptr && arguments->count > 0) {
            // The process function does not depend on the delay, so it is not chosen again.
            absoluteDelay = arguments->getInt(0);
        }
        return;
    default:
        ComponentNode::processMessage(messageId, arguments);
        return;
    }
}

engine::ProcessableAndProcessFunc AnalysisAtomNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    if (!shouldUpdate) {
        writeIdle();
        return {};
    }
    return chooseReadoutProcessFunc(options);
}

engine::ProcessableAndProcessFunc AnalysisAtomNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    return {};
}

SharedMemoryRecord AnalysisAtomNode::getRecord() const noexcept
{
    return sharedHelperNode != nullptr ? sharedHelperNode->record : SharedMemoryRecord{};
}

} // namespace tmo::core
