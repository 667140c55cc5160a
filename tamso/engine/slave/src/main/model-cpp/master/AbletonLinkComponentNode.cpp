/*
 * Follows a Link session on the audio side: for each chunk it turns host time into a session beat
 * and fills one position and one tempo per frame. A start moves syncState from startRequested to
 * waitingForBeatZero and, once beat zero falls inside a chunk, to running. While running, each
 * chunk continues from the end position of the previous one and is steered toward the session
 * instead of jumping. Messages swap the session and the settings, and report sends peer and play
 * changes back to the component.
 */
#include "tmo/master/AbletonLinkComponentNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/master/Clock.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/master/LinkPrivate.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/master/TransportNode.h"

namespace tmo::core {

namespace {

// Positions are fixed point with this many units to a beat, so half a beat is 2147483648.
constexpr double TWO_TO_32 = 4294967296.0;

// A session beat as beats x 2^32: the library's beat in whole millionths,
// then scaled; both steps truncate toward zero and saturate.
int64_t fixedBeat(double beat) noexcept
{
    // A beat of 0.0000015 becomes 1 millionth and then 4294 units.
    const int64_t millionths = saturatingInt64(beat * 1.0e6);
    return saturatingInt64(double(millionths) * 4294.967296);
}

int64_t addMicros(int64_t a, int64_t b) noexcept
{
    return saturatingAdd(a, b);
}

} // namespace

// Takes a reference of its own to the session, which the destructor or releaseSession gives back.
// The manager active now is remembered for reports made when none is applying on the calling
// thread.
AbletonLinkComponentNode::AbletonLinkComponentNode(EngineObject* component, LinkPrivate* session, bool startStopSync,
                                                   double offsetMs, EngineObjectNode* tempoAtomNode)
    : ComponentNode(component), useStartStopSync(startStopSync), offsetMs(offsetMs), tempoAtomNode(tempoAtomNode),
      session(session), builtUnder(activeNodeManager())
{
    if (session != nullptr) {
        session->incrementRefCount();
        sessionEnabled = true;
    }
    if (tempoAtomNode != nullptr) {
        tempoAtomNode->partHolder = this;
    }
}

AbletonLinkComponentNode::~AbletonLinkComponentNode()
{
    // Either pointer stands for one counted reference, so both are given back.
    for (LinkPrivate* held : {session, retiredSession}) {
        if (held != nullptr) {
            held->decrementRefCount();
        }
    }
    deleteHeldPart(tempoAtomNode);
}

// Clears the pointer when the tempo atom's node goes, so that later refreshes and the destructor
// don't touch it.
void AbletonLinkComponentNode::forgetPart(EngineObjectNode* part)
{
    if (part == tempoAtomNode) {
        tempoAtomNode = nullptr;
    }
}

void AbletonLinkComponentNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    if (tempoAtomNode != nullptr) {
        tempoAtomNode->refreshSettingsNode();
    }
}

void AbletonLinkComponentNode::releaseSession() noexcept
{
    if (session == nullptr) {
        return;
    }
    // The model keeps its reference until it sees the acknowledgement, so
    // this is normally not the last one; if it is, the session waits for the
    // node's deletion on the model thread rather than stopping its network
    // thread here.
    if (session->getRefCount() > 1 || retiredSession != nullptr) {
        // Also taken when the retired slot is full, since it can hold only one session.
        session->decrementRefCount();
    } else {
        retiredSession = session;
    }
    session = nullptr;
    sessionEnabled = false;
}

void AbletonLinkComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // A setting message without arguments counts as empty and leaves the setting alone.
    const uint32_t count = arguments != nullptr ? arguments->count : 0;
    switch (messageId) {
    case sessionMessage: {
        // The model hands a session over only while the node holds none and
        // adds the reference this node takes over.
        auto* incoming = count > 0 ? static_cast<LinkPrivate*>(arguments->getPointer(0)) : nullptr;
        // Gives back a session still held before its pointer is overwritten.
        releaseSession();
        session = incoming;
        sessionEnabled = session != nullptr;
        break;
    }
    case releaseMessage:
        releaseSession();
        // The session is let go and the state cleared before the report, because the model drops
        // its own reference on receiving it. The tempos keep the last value, so readers see a
        // steady tempo without positions.
        syncState = idle;
        positions.fill(NO_POSITION);
        tempos.fill(lastTempo);
        report(releasedReport, nullptr);
        break;
    case startStopSyncMessage:
        if (count > 0) {
            useStartStopSync = arguments->getBool(0);
        }
        break;
    case offsetMessage:
        if (count > 0) {
            offsetMs = arguments->getDouble(0);
        }
        break;
    default:
        ComponentNode::processMessage(messageId, arguments);
        break;
    }
}

// A null value sends the id without arguments. Without a manager or an engine object nothing is
// sent.
void AbletonLinkComponentNode::report(uint32_t id, const int32_t* value)
{
    NodeManager* manager = NodeManager::applyingOnThisThread();
    if (manager == nullptr) {
        manager = builtUnder;
    }
    if (manager == nullptr || getEngineObject() == nullptr) {
        return;
    }
    engine::ArgumentsToObject* arguments = nullptr;
    if (value != nullptr) {
        arguments = new engine::ArgumentsToObject();
        arguments->addInt(*value);
    }
    manager->sendMessageToComponent(getEngineObject(), id, arguments);
}

double AbletonLinkComponentNode::quantumOf(const engine::TimeSignatureValue& record, int32_t launchQuantization) noexcept
{
    // The launch quantum is fixed point like the positions; the session takes beats.
    return double(TransportNode::launchQuantum(record, launchQuantization)) / TWO_TO_32;
}

// Fills n positions and tempos that run from start toward target, and returns the tempo used.
// Small errors are ignored and larger ones corrected ever harder, so jitter in the host time does
// not make the tempo wobble. positions needs room for n + 1 entries.
double AbletonLinkComponentNode::followSession(int64_t start, int64_t target, double tempo, uint32_t frames,
                                               double sampleRate, double secondsPerSample, double& smoothedError,
                                               int64_t* positions, double* tempos) noexcept
{
    const uint32_t n = std::clamp<uint32_t>(frames, 1, MAX_FRAMES);
    // The distance the session tempo alone would cover: at 120 bpm, 480 frames at 48000 Hz are
    // 0.02 beats.
    const int64_t advance = saturatingInt64(tempo * double(n) * (TWO_TO_32 / 60.0) * secondsPerSample);
    const double error = (double(target) - double(start) - double(advance)) / TWO_TO_32;
    // A non-finite error (a session value with no image) is not taken: the
    // smoothing would never leave it.
    if (std::isfinite(error)) {
        // One chunk adds just 1 percent of its error, so a single late chunk hardly moves the
        // result.
        smoothedError = 0.99 * smoothedError + 0.01 * error;
    }
    // Within 0.01 beats nothing is corrected. A smoothed error of 0.06 leaves 0.05 beyond that, a
    // gain of 100 * 0.0025 = 0.25, and a quarter of the gap is closed. From 0.11 on the gain is 1
    // and the chunk ends on the target.
    const double beyond = std::max(0.0, std::abs(smoothedError) - 0.01);
    const double gain = std::min(1.0, 100.0 * beyond * beyond);
    const double nominal = (double(start) + double(advance)) / TWO_TO_32;
    const double aim = double(target) / TWO_TO_32;
    const int64_t end = saturatingInt64((nominal - gain * (nominal - aim)) * TWO_TO_32);
    // The difference of two extreme positions can overflow 64 bits, hence the wider type.
    const int64_t increment = int64_t((__int128(end) - start) / n);
    // Derived from the increment rather than the session's tempo, so that tempo and positions
    // agree during a correction.
    const double chunkTempo = double(increment) * (60.0 / TWO_TO_32) * sampleRate;
    for (uint32_t i = 0; i < n; ++i) {
        const __int128 exact = __int128(start) + __int128(i) * increment;
        positions[i] = exact > INT64_MAX ? INT64_MAX : exact < INT64_MIN ? INT64_MIN : int64_t(exact);
        tempos[i] = chunkTempo;
    }
    // Stored exactly, so what the division dropped is not lost to the next chunk.
    positions[n] = end;
    return chunkTempo;
}

// Relies on positions that do not fall within the chunk: if the last one is negative, all are.
// Positions -2, -1, 0, 1 give 2; without a beat zero the answer is -1.
int32_t AbletonLinkComponentNode::firstFrameOfBeatZero(const int64_t* positions, uint32_t frames) noexcept
{
    if (frames == 0 || positions[frames - 1] < 0) {
        return -1;
    }
    return int32_t(std::find_if(positions, positions + frames, [](int64_t p) { return p >= 0; }) - positions);
}

void AbletonLinkComponentNode::synchronizeChunk(const engine::Context* context, int32_t processingDelay,
                                                const engine::TimeSignatureValue* signatures)
{
    const uint32_t frames = std::clamp<uint32_t>(context->chunkLength, 1, MAX_FRAMES);
    const int64_t rate = int64_t(context->sampleRate);
    // 1. The chunk's host time: the device block's output time plus the
    // chunk's place in the block.
    int64_t hostNanos = context->blockTime;
    if (rate > 0) {
        // Skipped for a zero rate, which would divide by zero. A latency of 480 frames and a chunk
        // offset of 64 at 48000 Hz add 11333333 ns.
        hostNanos += (int64_t(context->outputLatency) + int64_t(context->chunkOffset)) * 1'000'000'000 / rate;
    }
    const int64_t t = hostNanos / 1000;
    // The override stays until clearOverride, so both ways out of this method must clear it.
    Clock::setOverride(t);

    // 2.
    if (session == nullptr) {
        Clock::clearOverride();
        return;
    }
    // 3.-5.
    session->captureAudioState();
    const double quantum = quantumOf(signatures != nullptr ? *signatures : engine::TimeSignatureValue::kDefault,
                                     currentLaunchQuantization.load(std::memory_order_relaxed));
    // Cut to whole nanoseconds: 20833 at 48000 Hz. A processing delay of 480 samples then adds
    // 9999 microseconds.
    const int64_t nanosPerSample = int64_t(1.0e9 * context->inverseSampleRate);
    const int64_t ts = addMicros(t, int64_t(processingDelay) * nanosPerSample / 1000);

    // 6.-7.
    bool changed = false;
    if (syncState == startRequested) {
        // Asks Link to place beat zero in phase with the quantum. With peers present that can lie
        // ahead, so the beats before it are negative and the state waits for zero.
        session->requestBeatAtTime(0.0, ts, quantum);
        if (useStartStopSync) {
            session->setIsPlaying(true, ts);
        }
        syncState = waitingForBeatZero;
        changed = true;
    } else if (syncState == idle && useStartStopSync && lastPlaying && transportWasActive) {
        // Passes a local stop on to the session. transportWasActive limits this to the chunk after
        // the transport ran, so a session that others started is not stopped by an idle transport.
        session->setIsPlaying(false, ts);
        changed = true;
    }
    if (changed) {
        session->commitAudioState();
    }

    // 8.-9.
    int64_t start;
    if (syncState == running) {
        // The end that the previous chunk of this length stored one past its last frame;
        // continuing there avoids a jump.
        start = positions[frames];
    } else {
        // Not running yet, so the position is taken straight from the session and old errors are
        // forgotten.
        start = fixedBeat(session->beatAtTime(ts, quantum));
        smoothedError = 0.0;
    }
    chunkStartPosition = start;
    const int64_t offsetMicros = saturatingInt64(offsetMs * 1000.0);
    // The offset shifts the target only, not ts, so a changed offset is approached through
    // followSession while running.
    const int64_t endTime = addMicros(addMicros(ts, offsetMicros), int64_t(frames) * nanosPerSample / 1000);
    targetEndPosition = fixedBeat(session->beatAtTime(endTime, quantum));

    // 10.-15.
    lastTempo = followSession(start, targetEndPosition, session->tempo(), frames, context->sampleRate,
                              context->inverseSampleRate, smoothedError, positions.data(), tempos.data());

    // 16.
    if (syncState == waitingForBeatZero) {
        const int32_t first = firstFrameOfBeatZero(positions.data(), frames);
        if (first >= 0) {
            syncState = running;
            // The frame within this chunk at which beat zero is reached.
            startIndex = first;
        }
    }
    // Read by the next chunk to notice that the transport has gone idle.
    transportWasActive = syncState == waitingForBeatZero || syncState == running;

    // 17.
    const int64_t peers = int64_t(session->numPeers());
    // Reports changes only, so a steady session sends no message per chunk.
    if (peers != lastPeerCount) {
        lastPeerCount = peers;
        const int32_t value = int32_t(std::min<int64_t>(peers, INT32_MAX));
        report(peersReport, &value);
    }
    // 18.
    if (useStartStopSync) {
        const bool playing = session->isPlaying();
        // A session start is reported only while idle, so a start that came from here is not sent
        // back to the transport. lastPlaying follows in either case, as the stop check above
        // depends on it.
        if (playing != lastPlaying) {
            if (!playing) {
                report(sessionStoppedReport, nullptr);
            } else if (syncState == idle) {
                report(sessionStartedReport, nullptr);
            }
            lastPlaying = playing;
        }
    }
    // 19.
    Clock::clearOverride();
}

} // namespace tmo::core
