/*
 * Connects the document's transport with its node in the engine. Creating the node copies the
 * play, loop, record and tempo map state into it and links it with the nodes of tempo, time
 * signature, crossfade, fill mode and groove. From then on the two sides talk by messages: setters
 * and synchronisation requests send to the node, while handleNodeMessage turns the node's reports
 * into published values and transport callbacks. Choosing a clock source also enables or releases
 * the Ableton Link session.
 */
#include "tmo/master/Transport.h"

#include <algorithm>

#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "tmo/master/AbletonLinkComponent.h"
#include "tmo/master/AbletonLinkComponentNode.h"
#include "tmo/core/AutomationWriteMode.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/core/CrossfadeValueAtom.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/core/FillValueAtom.h"
#include "tmo/master/Groove.h"
#include "tmo/master/GrooveNode.h"
#include "tmo/master/MidiClockSlaveComponent.h"
#include "tmo/master/MidiClockSlaveComponentNode.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/core/TempoValueAtom.h"
#include "tmo/master/TimeSignatureValueAtom.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"
#include "tmo/master/TransportNode.h"
#include "tmo/hardware/AudioHostApiIoDevice.h"

namespace tmo::core {

namespace {

// Yields null both for a missing object and for a node of another type, so callers can pass
// optional children straight through.
template <class T>
T* nodeOf(EngineObject* object)
{
    return object != nullptr ? dynamic_cast<T*>(object->createNode<EngineObjectNode>()) : nullptr;
}

// Null when no engine exists or when its audio device is of another type; requestTransportStart
// then starts without a device.
preferences::AudioHostApiIoDevice* currentDevice()
{
    engine::Engine* engine = engine::Engine::instance;
    return engine != nullptr ? dynamic_cast<preferences::AudioHostApiIoDevice*>(engine->_audioIoDevice.get())
                             : nullptr;
}

} // namespace

// The regular parent wins; the sharing holder stands in only when there is none, and may itself be
// null.
modrix::core::ModelObject* Transport::getParent() const
{
    if (modrix::core::ModelObject* parent = TransportBase::getParent()) {
        return parent;
    }
    return mSharingHolder;
}

// Order matters here: plain state first, then the child nodes, then the buffers filled from those
// children, and last the children's process functions.
EngineObjectNode* Transport::instantiateNode()
{
    auto* node = new TransportNode(this, engineSampleRate());
    node->isPreview = mPreview;
    // All three positions start equal, so the new node does not begin with a difference between
    // its previous and its present position.
    node->startPosition = node->playPosition = node->previousPosition = beatsToBeatTime(getPlaybackStartTime());
    node->startSeconds = node->secondsPosition = getPlaybackStartTimeInSeconds();
    node->stopAfter = beatsToBeatTime(getPlaybackStopAfterDuration());
    node->loopStartSeconds = getLoopStartTimeInSeconds();
    node->loopEndSeconds = getLoopEndTimeInSeconds();
    // The play state decides where the record flag goes: a playing transport is recording at once,
    // a stopped one is merely armed.
    node->playing = getIsPlaying();
    node->started = node->playing;
    node->playState = node->playing ? TransportNode::playingState : TransportNode::stoppedState;
    (node->playing ? node->recording : node->recordArmed) = getRecord();
    node->overdub = getOverdubWhenRecording();
    node->overdubLauncherClips = getOverdubPlayingLauncherClips();
    node->punchIn = getPunchIn();
    node->punchOut = getPunchOut();
    node->preRollBars = getPreRollOnTransportStart();
    // A missing write mode counts as number 0.
    node->automationWriteMode = getAutomationWriteMode() != nullptr ? getAutomationWriteMode()->getNumber() : 0;
    node->writeArrangerAutomation = getWriteArrangerAutomation();
    node->writeClipLauncherAutomation = getWriteClipLauncherAutomation();
    // Any negative position means nothing is queued, while 0 is a valid launch position at the
    // very start.
    node->queuedPosition = getQueuedArrangerLaunchPosition() >= 0
                               ? beatsToBeatTime(getQueuedArrangerLaunchPosition())
                               : TransportNode::NONE;
    node->queuedIsQuantized = getQueuedArrangerLaunchPositionIsQuantized();
    const std::vector<double>& map = getTempoMap();
    if (!map.empty()) {
        // The node gets an array of its own, so later edits of the document's vector reach it only
        // through TEMPO_MAP_MESSAGE. An empty map leaves the node's pointer and count as
        // constructed.
        node->tempoMap = new double[map.size()];
        std::copy(map.begin(), map.end(), node->tempoMap);
        node->tempoMapCount = int32_t(map.size());
    }

    node->setTempoNode(decimalNodeOf(getTempo()));
    node->setTimeSignatureNode(nodeOf<TimeSignatureValueAtomNode>(getTimeSignature()));
    node->setCrossfadeNode(decimalNodeOf(getCrossfade()));
    node->setFillModeNode(switchNodeOf(getFillMode()));
    node->setGrooveNode(nodeOf<GrooveNode>(getGroove()));
    node->setReadoutNode(nodeOf<EngineSharedMemoryHelperNode>(getEngineSharedMemoryHelper()));
    // The Link and MIDI clock components are asked for their node with getNode(), unlike the
    // children above, which go through nodeOf.
    if (getAbletonLinkComponent() != nullptr) {
        node->setLinkNode(dynamic_cast<AbletonLinkComponentNode*>(getAbletonLinkComponent()->getNode()));
    }
    if (getMidiClockSlaveComponent() != nullptr) {
        node->setMidiClockSlaveNode(
            dynamic_cast<MidiClockSlaveComponentNode*>(getMidiClockSlaveComponent()->getNode()));
    }
    if (node->timeSignatureNode != nullptr) {
        // Needs the time signature node linked above; the array then holds that node's record
        // before the first chunk runs.
        node->timeSignatures.fill(node->timeSignatureNode->getCurrentRecord());
    }
    // Without a tempo atom the histories are filled as if at 120.
    node->fillRingsFromState(getTempo() != nullptr ? getTempo()->getValue() : 120.0);
    // The casts give the list one element type, which the loop needs to deduce it. Children that
    // do not exist are skipped.
    for (ValueAtomNode* child : {static_cast<ValueAtomNode*>(node->tempoNode),
                                 static_cast<ValueAtomNode*>(node->timeSignatureNode),
                                 static_cast<ValueAtomNode*>(node->crossfadeNode),
                                 static_cast<ValueAtomNode*>(node->fillModeNode)}) {
        if (child != nullptr) {
            child->updateProcessFunc();
            child->refreshSettingsNode();
        }
    }
    // Handled apart from the list because it gets a new process function but no settings refresh.
    if (node->grooveNode != nullptr) {
        node->grooveNode->updateProcessFunc();
    }
    return node;
}

// Translates the node's reports. Those that carry a value are ignored when the arguments are
// missing or empty; the starting, started, stopped and jumped reports need none. Unknown ids are
// dropped.
void Transport::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    const bool hasValue = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case TransportNode::positionReport:
        if (hasValue) {
            // Positions arrive as integers with 32 fractional bits: 17179869184 / 4294967296 gives
            // beat 4.0.
            publishPlaybackStartTime(double(arguments->getInt64(0)) / 4294967296.0);
        }
        break;
    case TransportNode::startingReport:
        TransportBase::transportStarting();
        break;
    case TransportNode::startedReport:
        transportStarted();
        break;
    case TransportNode::stoppedReport:
        transportStopped();
        break;
    case TransportNode::recordReport:
        if (hasValue) {
            publishRecord(arguments->getBool(0));
        }
        break;
    case TransportNode::writeArrangerAutomationReport:
        if (hasValue) {
            publishWriteArrangerAutomation(arguments->getBool(0));
        }
        break;
    case TransportNode::jumpedToQueuedPositionReport:
        engineJumpedToQueuedPosition();
        break;
    default:
        break;
    }
}

void Transport::setIsPlaying(bool value)
{
    TransportBase::setIsPlaying(value);
    // The document's transport follows the node's own play state; only a
    // preview's transport is started and stopped from the user interface.
    if (mPreview) {
        reactions::Message message(*this, IS_PLAYING_MESSAGE);
        message.addBool(value);
        message.send();
    }
}

void Transport::setTempoMap(const std::vector<double>& value)
{
    TransportBase::setTempoMap(value);
    reactions::Message message(*this, TEMPO_MAP_MESSAGE);
    // Asked before allocating, so no array is created for a message that nobody would receive.
    if (!message.deliverable()) {
        return;
    }
    const std::vector<double>& map = getTempoMap();
    // Copies what the base class now holds rather than the argument. At least one element is
    // allocated even for an empty map, whose count is still sent as 0.
    double* copy = new double[std::max<size_t>(map.size(), 1)];
    std::copy(map.begin(), map.end(), copy);
    // The raw array travels with the message and is not freed here; the pointer goes first and the
    // element count second, and the receiver has to read them in that order.
    message.addPointer(copy);
    message.addInt32(static_cast<int32_t>(map.size()));
    message.send();
}

// A matching audio device takes over the request and gets this transport to work with; only
// without one does the start happen directly.
void Transport::requestTransportStart()
{
    if (preferences::AudioHostApiIoDevice* device = currentDevice()) {
        device->requestTransportStart(*this);
        return;
    }
    transportStarting();
}

void Transport::transportStarting()
{
    TransportBase::transportStarting();
}

void Transport::requestSynchronizeToHost()
{
    // The node is told to follow the host before the Link session is released. The MIDI clock
    // request below keeps the same order.
    reactions::Message message(*this, SYNC_TO_HOST_MESSAGE);
    message.send();
    if (AbletonLinkComponent* link = getAbletonLinkComponent()) {
        link->releaseSession();
    }
}

void Transport::requestSynchronizeToMidiClockBeat()
{
    reactions::Message message(*this, SYNC_TO_MIDI_CLOCK_MESSAGE);
    message.send();
    if (AbletonLinkComponent* link = getAbletonLinkComponent()) {
        link->releaseSession();
    }
}

void Transport::requestSynchronizeToAbletonLink()
{
    // The reverse of the two requests above: the session is enabled first, with the current tempo
    // or 120 when there is no tempo atom, and only then is the node told to follow it.
    if (AbletonLinkComponent* link = getAbletonLinkComponent()) {
        link->enableSession(getTempo() != nullptr ? getTempo()->getValue() : 120.0);
    }
    reactions::Message message(*this, SYNC_TO_LINK_MESSAGE);
    message.send();
}

} // namespace tmo::core
