/*
 * Translates launch, stop and record requests on a track into messages for its node. Each setter
 * updates the base object first and then packs the request's values into an argument list. The
 * order of the add calls is the message's format, so the code reading it in the track node must
 * take them in the same order.
 */
#include <typeinfo>

#include "engine/core/Arguments.h"
#include "tmo/timeline/ClipEvent.h"
#include "tmo/core/LaunchClipFromBeatTimeQueuedMatrixAction.h"
#include "tmo/core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "tmo/core/LaunchLastClipQueuedMatrixAction.h"
#include "tmo/core/LaunchMode.h"
#include "tmo/core/LaunchQuantization.h"
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/timeline/NoteClipEvent.h"
#include "tmo/core/RecordIntoSlotQueuedMatrixAction.h"
#include "tmo/core/StopTrackQueuedMatrixAction.h"
#include "tmo/track/Track.h"

namespace tmo::core {

namespace {

// Unlike launchNodeOf(), this makes no node. An object without one is sent as a null pointer.
EngineObjectNode* currentNodeOf(EngineObject* object) noexcept
{
    return object != nullptr ? object->getNode() : nullptr;
}

// A clip to launch: its node, made on demand. A clip read with the document
// may have none yet, and a launch without one would stop the track instead.
EngineObjectNode* launchNodeOf(EngineObject* clip)
{
    return clip != nullptr ? clip->createNode<EngineObjectNode>() : nullptr;
}

// An unset option object travels as 0, so the receiver cannot tell it from one whose number is 0.
template <class E>
int32_t numberOf(E* value) noexcept
{
    return value != nullptr ? int32_t(value->getNumber()) : 0;
}

} // namespace

void Track::setQueuedMatrixAction(QueuedMatrixAction* action)
{
    TrackBase::setQueuedMatrixAction(action);
    // Clearing the action is a message of its own, so the node also drops a request it has not
    // carried out yet.
    if (action == nullptr) {
        sendMessageToNode(TrackNode::CLEAR_QUEUED_ACTION_MESSAGE, nullptr);
        return;
    }
    // typeid compares the exact dynamic type, so a class derived from one of these actions matches
    // no branch and sends nothing. A new kind of action needs its own branch here. The static_cast
    // in each branch relies on that exact match.
    const std::type_info& kind = typeid(*action);
    if (kind == typeid(LaunchClipQuantizedQueuedMatrixAction)) {
        auto* launch = static_cast<LaunchClipQuantizedQueuedMatrixAction*>(action);
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addSenderPointer(launchNodeOf(launch->getClip()));
        arguments->addBool(launch->getUseOptions());
        arguments->addInt(numberOf(launch->getLaunchQuantization()));
        arguments->addInt(numberOf(launch->getLaunchMode()));
        sendMessageToNode(TrackNode::LAUNCH_CLIP_MESSAGE, arguments);
    } else if (kind == typeid(LaunchLastClipQueuedMatrixAction)) {
        auto* launch = static_cast<LaunchLastClipQueuedMatrixAction*>(action);
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addBool(launch->getUseOptions());
        arguments->addInt(numberOf(launch->getLaunchQuantization()));
        arguments->addInt(numberOf(launch->getLaunchMode()));
        sendMessageToNode(TrackNode::LAUNCH_LAST_CLIP_MESSAGE, arguments);
    } else if (kind == typeid(LaunchClipFromBeatTimeQueuedMatrixAction)) {
        auto* launch = static_cast<LaunchClipFromBeatTimeQueuedMatrixAction*>(action);
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addSenderPointer(launchNodeOf(launch->getClip()));
        arguments->addDouble(launch->getBeatTime());
        arguments->addBool(launch->getShouldQuantize());
        sendMessageToNode(TrackNode::LAUNCH_FROM_BEAT_TIME_MESSAGE, arguments);
    } else if (kind == typeid(RecordIntoSlotQueuedMatrixAction)) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addSenderPointer(currentNodeOf(static_cast<RecordIntoSlotQueuedMatrixAction*>(action)->getSlot()));
        sendMessageToNode(TrackNode::RECORD_INTO_SLOT_MESSAGE, arguments);
    } else if (kind == typeid(StopTrackQueuedMatrixAction)) {
        sendMessageToNode(TrackNode::STOP_TRACK_MESSAGE, nullptr);
    }
}

void Track::setIsArrangementActive(bool value)
{
    TrackBase::setIsArrangementActive(value);
    // Only switching to the arrangement is sent. A change to false alters the model alone, as
    // leaving the arrangement comes with a clip launch or a stop, which have their own messages.
    if (value) {
        sendMessageToNode(TrackNode::LAUNCH_ARRANGEMENT_MESSAGE, nullptr);
    }
}

// Meant to be called while the clip still has its node, since the node's pointer is what tells the
// receiver which clip is going.
void Track::aboutToRemoveLauncherClip(NoteClipEvent* clip)
{
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addSenderPointer(currentNodeOf(clip));
    sendMessageToNode(TrackNode::ABOUT_TO_REMOVE_CLIP_MESSAGE, arguments);
}

} // namespace tmo::core
