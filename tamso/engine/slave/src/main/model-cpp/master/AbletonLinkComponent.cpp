/*
 * Keeps the model's side of a Link session: it creates the session, hands the audio node a counted
 * reference, and keeps its own until the node confirms the release. releaseState goes from
 * noSession to handedOver, then releasing, and back to noSession when releasedReport arrives.
 * sessionWanted and sessionTempo hold the latest wish, so an enable that comes during a release is
 * carried out afterwards. Node reports also drive the peer count and the document's transport.
 */
#include "tmo/master/AbletonLinkComponent.h"

#include "engine/core/Arguments.h"
#include "modrix/gen/Publishing.h"
#include "tmo/master/AbletonLinkComponentNode.h"
#include "tmo/core/AbletonLinkTempoValueAtom.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/core/TamsoDocumentBase.h"
#include "tmo/master/Transport.h"
#include "tmo/master/TransportNode.h"

namespace tmo::core {

EngineObjectNode* AbletonLinkComponent::instantiateNode()
{
    EngineObjectNode* tempoNode = getTempo() != nullptr ? getTempo()->createNode<EngineObjectNode>() : nullptr;
    return new AbletonLinkComponentNode(this, session.get(), getUseStarStopSync(), getOffsetMs(), tempoNode);
}

void AbletonLinkComponent::publishPeerCount(int32_t peers)
{
    modrix::gen::publishChange(this, modrix::gen::classOf<AbletonLinkComponentClass>(*this).numPeersDefinition.get(),
                               peers);
    setNumPeers(peers);
}

// Without a node, or while a session is handed over or being released, this only records the wish
// and the tempo.
void AbletonLinkComponent::enableSession(double tempo)
{
    sessionTempo = tempo;
    sessionWanted = true;
    if (getNode() == nullptr || releaseState != noSession) {
        return;
    }
    if (!session) {
        session = base::core::SmartPtr<LinkPrivate>(new LinkPrivate(sessionTempo, getUseStarStopSync()));
    }
    publishPeerCount(int32_t(session->numPeers()));
    reactions::Message message(*this, AbletonLinkComponentNode::sessionMessage);
    if (message.deliverable()) {
        // The node takes over this reference.
        session->incrementRefCount();
        message.addPointer(session.get());
        message.send();
    }
    releaseState = handedOver;
}

// The session pointer stays until the node's report, so that the node's own release is normally
// not the last one and the session does not end on the audio side.
void AbletonLinkComponent::releaseSession()
{
    sessionWanted = false;
    if (getNode() != nullptr && releaseState == handedOver) {
        reactions::Message message(*this, AbletonLinkComponentNode::releaseMessage);
        message.send();
        releaseState = releasing;
    }
}

void AbletonLinkComponent::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    switch (messageId) {
    case AbletonLinkComponentNode::releasedReport:
        // Must come before enableSession, which returns early in any other state.
        releaseState = noSession;
        if (sessionWanted) {
            // The released session goes first: every switch back to Link
            // starts a fresh one.
            session = nullptr;
            enableSession(sessionTempo);
        } else {
            session = nullptr;
        }
        break;
    case AbletonLinkComponentNode::peersReport:
        if (arguments != nullptr && arguments->count > 0) {
            publishPeerCount(arguments->getInt(0));
        }
        break;
    case AbletonLinkComponentNode::sessionStartedReport:
    case AbletonLinkComponentNode::sessionStoppedReport: {
        // The document holding the component: its generated base is enough.
        auto* document = dynamic_cast<TamsoDocumentBase*>(getParent());
        Transport* transport = document != nullptr ? document->getTransport() : nullptr;
        if (transport == nullptr) {
            break;
        }
        // A start goes through the transport's own request; a stop is sent straight to the
        // transport's node.
        if (messageId == AbletonLinkComponentNode::sessionStartedReport) {
            transport->requestTransportStart();
        } else {
            reactions::Message message(*transport, TransportNode::stopMessage);
            message.send();
        }
        break;
    }
    default:
        AbletonLinkComponentBase::handleNodeMessage(messageId, arguments);
        break;
    }
}

void AbletonLinkComponent::detachedFrom(modrix::core::ModelObject& ancestor, bool release)
{
    AbletonLinkComponentBase::detachedFrom(ancestor, release);
    // Does not wait for the node's report: the node holds a counted reference of its own, so the
    // session outlives this pointer if still in use.
    session = nullptr;
    releaseState = noSession;
    sessionWanted = false;
}

void AbletonLinkComponent::setUseStarStopSync(bool value)
{
    if (session) {
        session->enableStartStopSync(true);
    }
    AbletonLinkComponentBase::setUseStarStopSync(value);
}

void AbletonLinkComponent::requestSetTempo(double tempo)
{
    // Without a session the tempo is dropped, not kept for later.
    if (session) {
        session->setTempoNow(tempo);
    }
}

} // namespace tmo::core
