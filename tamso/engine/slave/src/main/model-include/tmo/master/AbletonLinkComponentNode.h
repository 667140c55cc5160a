#pragma once

// AbletonLinkComponentNode: the audio side of the network tempo session.
//
// While Link is the transport's sync source, the transport node calls
// `synchronizeChunk` once per chunk and then reads `positions`, `tempos`,
// `lastTempo`, `syncState` and `startIndex`. Each synchronisation stamps the
// chunk with its output time (the Clock override of the audio thread),
// aligns a requested start to the session's beat grid for the launch
// quantum, and derives per-sample positions and tempos from the session's
// beat at the chunk's start and end, with a smoothed phase correction.
//
// The session comes from the model (message 0) and goes back on message 1,
// which is acknowledged to the model (report 2); the audio thread never drops
// a session's last reference (a release that would, keeps it until the node
// is deleted on the model thread). Peer counts (report 5) and the session's
// start and stop (reports 6 and 7) reach the model through the node-to-model
// queue.
//
// Built on the "Object Manager" thread, run on the audio thread; it has no
// process function of its own.

#include <array>
#include <cstdint>

#include "engine/event/Events.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
struct Context;
struct TimeSignatureValue;
} // namespace engine

namespace tmo::core {

class LinkPrivate;
class NodeManager;

class AbletonLinkComponentNode : public ComponentNode {
public:
    static constexpr int32_t MAX_FRAMES = 1024;
    static constexpr int64_t NO_POSITION = -(int64_t(1) << 32);

    enum Message : uint32_t {
        sessionMessage = 0,
        releaseMessage = 1,
        startStopSyncMessage = 8,
        offsetMessage = 9,
    };
    enum Report : uint32_t {
        releasedReport = 2,
        peersReport = 5,
        sessionStartedReport = 6,
        sessionStoppedReport = 7,
    };
    enum SyncState : int32_t { idle = 0, startRequested = 1, waitingForBeatZero = 2, running = 3 };

    // Model thread. `session` gains a reference held by the node (none: no
    // session); `tempoAtomNode` becomes a part of this node.
    AbletonLinkComponentNode(EngineObject* component, LinkPrivate* session, bool startStopSync, double offsetMs,
                             EngineObjectNode* tempoAtomNode);
    explicit AbletonLinkComponentNode(EngineObject* component)
        : AbletonLinkComponentNode(component, nullptr, false, 0.0, nullptr)
    {
    }
    // Model thread: releases the node's references and deletes the tempo atom node.
    ~AbletonLinkComponentNode() override;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void refreshSettingsNode() override;
    void forgetPart(EngineObjectNode* part) override;

    // Audio thread; allocates nothing but report records. Brings the
    // positions and tempos up to this chunk. Without a session here: nothing.
    virtual void synchronizeChunk(const engine::Context* context, int32_t processingDelay,
                                  const engine::TimeSignatureValue* signatures);

    // The quantum in beats of the launch quantization for the signature in force.
    static double quantumOf(const engine::TimeSignatureValue& record, int32_t launchQuantization) noexcept;

    // The positions and tempos of one chunk of `frames` (1..1024) from the
    // chunk's start and the session's target end (beats x 2^32) at `tempo`:
    // the smoothed error `smoothedError` (beats) follows the distance between
    // the target and the nominal end; within 0.01 beat nothing is corrected,
    // beyond 0.11 beat the end is the target. positions[frames] is the end
    // itself. Returns the chunk's tempo. Pure arithmetic; any thread.
    static double followSession(int64_t start, int64_t target, double tempo, uint32_t frames, double sampleRate,
                                double secondsPerSample, double& smoothedError, int64_t* positions,
                                double* tempos) noexcept;

    // The first of `frames` positions at or after beat 0, or -1 while the
    // chunk's last position is still before it.
    static int32_t firstFrameOfBeatZero(const int64_t* positions, uint32_t frames) noexcept;

    // Model thread: whether the node holds a session (read by the transport
    // on the audio thread as `sessionEnabled`).
    LinkPrivate* getSession() const noexcept { return session; }

    // Written by the node on the audio thread, read by the root there.
    double publishedValue = 0;

    // What the transport reads of the session each chunk, after
    // `synchronizeChunk`; audio thread. Positions: beats x 2^32 on the
    // session's timeline, entry F the end of the chunk.
    std::array<int64_t, MAX_FRAMES + 1> positions{};
    std::array<double, MAX_FRAMES> tempos{};
    double lastTempo = 110.0;
    int64_t chunkStartPosition = 0;
    int64_t lastPeerCount = 0;
    bool useStartStopSync = false;
    bool lastPlaying = false;
    double smoothedError = 0;
    double offsetMs = 0;
    // Only the transport sets startRequested (and idle when it stops).
    int32_t syncState = idle;
    // First frame of the chunk at or after beat 0, once the state turns running.
    int32_t startIndex = 0;
    int64_t targetEndPosition = 0;
    bool sessionEnabled = false;
    // The transport was starting or running at the last synchronisation:
    // an idle state now means it stopped, and only then is a playing session
    // stopped (a peer's start while the transport idles is left alone).
    bool transportWasActive = false;
    EngineObjectNode* tempoAtomNode = nullptr;

private:
    void report(uint32_t id, const int32_t* value);
    void releaseSession() noexcept;

    LinkPrivate* session = nullptr;
    // A session whose last reference a release would have dropped on the
    // audio thread; released with the node.
    LinkPrivate* retiredSession = nullptr;
    NodeManager* builtUnder;
};

} // namespace tmo::core
