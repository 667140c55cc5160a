#pragma once

// AbletonLinkComponent: the model side of the network tempo session. The
// document owns one; the transport enables its session when it switches to
// Link and releases it when it switches away.
//
// Session hand-over: the model creates a session only while its node holds
// none (release state 2) and passes the node a reference (message 0). A
// switch away sends a release (message 1, state 1); the node drops its
// reference and acknowledges (report 2), and only then does the model drop
// its own, so the session is destroyed here, on the "Object Manager" thread.
// A switch back before the acknowledgement creates one fresh session when
// the acknowledgement arrives.
//
// Threads: the "Object Manager" thread, inside object-manager events. Its
// node (AbletonLinkComponentNode) is made on first demand.

#include "base/core/SmartPtr.h"
#include "tmo/core/AbletonLinkComponentBase.h"
#include "tmo/master/LinkPrivate.h"

namespace tmo::core {

class AbletonLinkComponent : public AbletonLinkComponentBase {
public:
    enum ReleaseState : int32_t { handedOver = 0, releasing = 1, noSession = 2 };

    AbletonLinkComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
    void detachedFrom(modrix::core::ModelObject& ancestor, bool release) override;

    // Also switches the session's start/stop exchange on (whatever the value:
    // the node's copy of the flag decides), then tells the node.
    void setUseStarStopSync(bool value) override;
    // Sets the session tempo now; nothing without a session.
    void requestSetTempo(double tempo) override;

    // A session is wanted with `tempo`; created and handed to the node when
    // the node holds none. Throws what creating the session throws (no
    // session is stored then).
    void enableSession(double tempo);
    // No session is wanted; the node is asked to let go of its session.
    void releaseSession();

    int32_t getReleaseState() const noexcept { return releaseState; }
    bool isSessionWanted() const noexcept { return sessionWanted; }
    LinkPrivate* getSession() const noexcept { return session.get(); }

private:
    void publishPeerCount(int32_t peers);

    int32_t releaseState = noSession;
    bool sessionWanted = false;
    double sessionTempo = 110.0;
    base::core::SmartPtr<LinkPrivate> session;
};

} // namespace tmo::core
