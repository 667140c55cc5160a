#include "tmo/track/Track.h"

#include <vector>

#include "engine/core/Arguments.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EnclosingObject.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/track/AutoMonitorProcessor.h"
#include "tmo/device/PreviewNotePlayer.h"
#include "tmo/track/TrackNode.h"
#include "tmo/timeline/TrackTimeline.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/core/TrackType.h"
#include "tmo/track/TrackFeedback.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/core/MonitorMode.h"
#include "tmo/timeline/ClipEvent.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/track/PermanentAutomationLane.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/core/TrackAudioSourceWithCompensationDelay.h"
#include "tmo/routing/TrackNoteDestination.h"
#include "tmo/core/TrackNoteSourceWithCompensationDelay.h"
#include "tmo/core/TrackPostFaderAudioSource.h"
#include "tmo/core/TrackPreFaderAudioSource.h"
#include "tmo/control/ValueAtomNode.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/RelationshipDefinition.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/recording/TrackRecorder.h"
#include "tmo/recording/TrackRecorderRegistration.h"

namespace tmo::core {

Track::~Track()
{
    for (ValueAtomNode* waiting : waitingParameterNodes) {
        waiting->waitingForTrack = nullptr;
    }
}

EngineObjectNode* Track::instantiateNode()
{
    return new TrackNode(this);
}

void Track::onNodeCreated(EngineObjectNode* node)
{
    // A track whose class makes another kind of node (a test's stand-in)
    // has no track node to hand its parameters to.
    auto* trackNode = dynamic_cast<TrackNode*>(node);
    if (trackNode == nullptr) {
        return;
    }
    for (ValueAtomNode* waiting : waitingParameterNodes) {
        waiting->waitingForTrack = nullptr;
        waiting->setOwnerTrackNode(trackNode);
    }
    waitingParameterNodes.clear();
    waitingParameterNodes.shrink_to_fit();
}

void Track::registerParameterNode(ValueAtomNode* node)
{
    if (node == nullptr) {
        return;
    }
    if (mNode != nullptr) {
        if (auto* trackNode = dynamic_cast<TrackNode*>(mNode)) {
            node->setOwnerTrackNode(trackNode);
        }
        return;
    }
    waitingParameterNodes.push_back(node);
    node->waitingForTrack = this;
}

void Track::forgetParameterNode(ValueAtomNode* node) noexcept
{
    std::erase(waitingParameterNodes, node);
    node->waitingForTrack = nullptr;
}

void Track::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    const bool hasValue = arguments != nullptr && arguments->count > 0;
    auto clipArgument = [&]() -> ClipEvent* {
        if (!hasValue) {
            return nullptr;
        }
        if (arguments->getTag(0) == engine::Arguments::object) {
            return dynamic_cast<ClipEvent*>(arguments->getObject(0));
        }
        // A node: its model object.
        auto* node = static_cast<EngineObjectNode*>(arguments->getPointer(0));
        return node != nullptr ? dynamic_cast<ClipEvent*>(node->getEngineObject()) : nullptr;
    };
    switch (messageId) {
    case TrackNode::LAUNCHED_NOTICE:
        if (ClipEvent* clip = clipArgument()) {
            launchedOnEngine(clip);
        } else {
            stoppedOnEngine();
        }
        break;
    case TrackNode::SLOT_RECORD_NOTICE:
        slotRecordOnEngine();
        break;
    case TrackNode::RETURN_TO_ARRANGEMENT_NOTICE:
        returnToArrangementOnEngine();
        break;
    case AutoMonitorProcessor::MONITOR_REPORT:
        if (hasValue) {
            publishMonitor(arguments->getBool(0));
        }
        break;
    case QUEUED_NOTICE:
        queuedOnEngine(clipArgument());
        break;
    case QUEUED_STOP_NOTICE:
        queuedStopOnEngine(hasValue && arguments->getBool(0));
        break;
    case QUEUED_RETURN_NOTICE:
        queuedReturnToArrangementOnEngine(hasValue && arguments->getBool(0));
        break;
    case QUEUED_ACTION_LAUNCHED_NOTICE:
        queuedMatrixActionLaunchedOnEngine();
        break;
    default:
        break;
    }
}

namespace {

int32_t enumNumber(const modrix::core::EnumValue* value, int32_t otherwise)
{
    return value != nullptr ? value->getNumber() : otherwise;
}

} // namespace

void Track::describeNode(TrackNode::Settings& settings)
{
    settings.trackType = enumNumber(getTrackType(), 0);
    settings.arrangementActive = getIsArrangementActive();
    // Made on demand: the slot holding the clip may be built after the track,
    // and a track that finds no node plays nothing.
    settings.activeLauncherClip =
        getActiveMatrixClip() != nullptr ? getActiveMatrixClip()->createNode<EngineObjectNode>() : nullptr;
    settings.arm = getArm();
    settings.monitorMode = enumNumber(getMonitorMode(), 1);
    settings.canMonitorSelectedSource = getCanMonitorSelectedSource();
    settings.delayAtInputRelativeToSequencer = getDelayAtInputRelativeToSequencer();
    settings.trackSequencerDelay = getTrackSequencerDelay();
    settings.noteOutputCompensationDelay = getNoteOutputCompensationDelay();
    settings.compensationLatencyInSamples = getCompensationLatencyInSamples();
    if (VuMeterAtom* meter = getSourceVuMeter()) {
        settings.sourceMeterChannelSetting = enumNumber(meter->getChannelCount(), -1);
    }
    // The channel values and bend ranges are signed 8-bit values in the model.
    settings.noteSettings.convertPitchBendToPitchExpressions = getConvertPitchBendToPitchExpressions();
    settings.noteSettings.pitchBendRangeDown = int8_t(getPitchBendRangeDown());
    settings.noteSettings.pitchBendRangeUp = int8_t(getPitchBendRangeUp());
    settings.noteSettings.filterNoteChannel = int8_t(getFilterNoteChannel());
    settings.noteSettings.overrideNoteChannel = int8_t(getOverrideNoteChannel());
}

void Track::describeNode(TrackNode::Members& members)
{
    // The input the user chose, which the recorder records too, and the
    // recorder, whose reports reach the user interface through its object.
    members.trackSource = getTrackSource();
    // The arrangement's clips, which the track's clip sequencer plays.
    members.timeline = getTimeline();
    members.recorder = getTrackRecorder();
    // Member objects whose class makes a node of the part's kind; the node
    // makes every other part itself from the values above. The mixer brings
    // its own values (solo, muted by solo, alignment delay) and atoms.
    members.mixer = getMixer();
    members.trackFeedback = getTrackFeedback();
    members.deviceChain = getDeviceChain();
    // The notes the user interface previews on the track arrive as messages
    // to the model object's node: a player of the node's own hears none.
    members.previewNotePlayer = getPreviewNotePlayer();
    // The routing ends: sends list the input summation point and the note
    // destinations, destinations list the track's sources, each by its model
    // object; a part made by the node alone would be one nobody routes to.
    members.inputSummationPoint = getInputSummationPoint();
    members.controllerNoteDestination = getControllerNoteDestination();
    members.noteDestination = getNoteDestination();
    members.preFaderSource = getPreFaderSource();
    members.postFaderSource = getPostFaderSource();
    members.postFaderSourceWithDelay = getPostFaderSourceWithDelay();
    members.postFxNoteSource = getPostFxNoteSource();
    members.postFxNoteSourceWithDelay = getPostFxNoteSourceWithDelay();
    // Lanes the track holds when its node is made; later edits arrive as
    // child edits.
    members.automationLanes.reserve(std::size_t(getAutomationLanesCount()));
    for (uint64_t i = 0; i < getAutomationLanesCount(); ++i) {
        members.automationLanes.push_back(getAutomationLanesAt(i));
    }
    // Likewise the tracks to wait for in a parallel block: without them the
    // tracks read by this one (its sends' sources, the tracks a master sums)
    // could still be running, and their block would reach it a block late
    // or torn.
    members.prerequisiteTracks.reserve(std::size_t(getPrerequisiteTracksCount()));
    for (uint64_t i = 0; i < getPrerequisiteTracksCount(); ++i) {
        members.prerequisiteTracks.push_back(getPrerequisiteTracksAt(i));
    }
}

Track* Track::enclosingTrack(modrix::core::ModelObject* object)
{
    return enclosingObject<Track>(object);
}

void Track::recordToOneChange(modrix::core::OneToOneRelationship& member, modrix::core::ModelObject* newValue,
                              bool release)
{
    modrix::core::ModelObject* current = member.getValue();
    if (current != nullptr && current != newValue && member.getRelationshipDefinition()->isStrong()) {
        registerChildObject(getTrackRecorder(), current);
    }
    TrackBase::recordToOneChange(member, newValue, release);
}

void Track::recordRemoval(modrix::core::OneToManyRelationship& member, modrix::core::ModelObject* removed,
                          uint64_t index, bool release)
{
    if (removed != nullptr && member.getRelationshipDefinition()->isStrong()) {
        registerChildObject(getTrackRecorder(), removed);
    }
    TrackBase::recordRemoval(member, removed, index, release);
}

void Track::recordClear(modrix::core::OneToManyRelationship& member)
{
    if (member.getRelationshipDefinition()->isStrong()) {
        for (uint64_t i = 0; i < member.getValueCount(); ++i) {
            registerChildObject(getTrackRecorder(), member.getValueAt(i));
        }
    }
    TrackBase::recordClear(member);
}

void Track::setCompensationLatencyInSamples(int32_t value)
{
    TrackBase::setCompensationLatencyInSamples(value);
    reactions::Message message(*this, TrackNode::COMPENSATION_LATENCY_MESSAGE);
    message.addInt32(value);
    sendWithDelaysTo<TrackNode>(*this, message, [value](TrackNode& node, DelayHandover& handover) {
        node.addCompensationLatencyParts(handover, value);
    });
}

void Track::postInputDelays()
{
    const int32_t atInput = getDelayAtInputRelativeToSequencer();
    const int32_t sequencer = getTrackSequencerDelay();
    reactions::Message message(*this, TrackNode::INPUT_DELAYS_MESSAGE);
    message.addInt32(atInput);
    message.addInt32(sequencer);
    sendWithDelaysTo<TrackNode>(*this, message, [atInput, sequencer](TrackNode& node, DelayHandover& handover) {
        node.addInputDelayParts(handover, atInput, sequencer);
    });
}

void Track::setDelayAtInputRelativeToSequencer(int32_t value)
{
    TrackBase::setDelayAtInputRelativeToSequencer(value);
    postInputDelays();
}

void Track::setTrackSequencerDelay(int32_t value)
{
    TrackBase::setTrackSequencerDelay(value);
    postInputDelays();
}

void Track::setNoteOutputCompensationDelay(int32_t value)
{
    TrackBase::setNoteOutputCompensationDelay(value);
    reactions::Message message(*this, TrackNode::NOTE_OUTPUT_DELAY_MESSAGE);
    message.addInt32(value);
    sendWithDelaysTo<TrackNode>(*this, message, [value](TrackNode&, DelayHandover& handover) {
        TrackNode::addNoteOutputDelayParts(handover, value);
    });
}

} // namespace tmo::core
