// The transport's chunk steps. Audio thread (or the thread rendering
// offline): nothing here allocates, locks or waits. Built with
// -frounding-math: the chunk's transport computation runs with the rounding
// direction set downward and restores it before the stop-after check.

#include "tmo/master/TransportNode.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/core/ProcessorCreator.h"
#include "tmo/master/AbletonLinkComponentNode.h"
#include "tmo/sequencer/AutomationLanesProcessor.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/master/GrooveNode.h"
#include "tmo/master/MidiClockSlaveComponentNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"
#include "tmo/sequencer/LaunchGrid.h"
#include "tmo/hardware/AudioHostApiIoDevice.h"

namespace tmo::core {

namespace {

// Positions and advances are integers in units of 2^32 per quarter note, so 1.5 quarters is
// 6442450944.
constexpr double TWO_TO_32 = 4294967296.0;
// The remainder carried between frames stays below the divisor in advanceFrames, at most 60 x
// 10^9, so a tempo term of up to 2^62 plus that remainder still fits in 63 bits.
constexpr int64_t TEMPO_LIMIT = int64_t(1) << 62;

// Products of positions are formed in 128 bits and come back through here: a result out of range
// sticks at the nearest int64_t limit instead of wrapping round to the other sign.
int64_t saturate(__int128 value) noexcept
{
    return value > INT64_MAX ? INT64_MAX : value < INT64_MIN ? INT64_MIN : int64_t(value);
}

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which limit to return.
int64_t addSaturated(int64_t a, int64_t b) noexcept
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}

// The arranger loop as the cue-marker timeline holds it now; a timeline
// without its loop region has none.
struct ArrangerLoop {
    bool enabled = false;
    int64_t start = 0;
    int64_t length = 0;
};

// Returns a copy, so advanceFrames works from one set of loop bounds for the whole chunk. The
// default result is disabled with length 0, and the wrap test rejects both.
ArrangerLoop arrangerLoopOf(const CueMarkerTimelineNode& timeline) noexcept
{
    const LoopRegionEventNode* region = timeline.loopRegionNode;
    if (region == nullptr) {
        return {};
    }
    return {timeline.isLoopEnabled, region->time, region->duration};
}

// Rounds toward minus infinity where plain division truncates toward zero: -1 / 4 gives -1, while
// -8 / 4 stays -2. Positions before a signature's start need this, or the ticks on both sides of
// zero would share one number. b must not be zero.
int64_t floorDivide(__int128 a, __int128 b) noexcept
{
    __int128 q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) {
        --q;
    }
    return saturate(q);
}

// The measures of a usable packed signature.
struct Measures {
    int64_t wholeTicks;   // W
    int64_t perBeat;      // W / 2^d
    int64_t perQuarter;   // W / 4
    int64_t numerator;
    int32_t exponent;     // d
};

// The caller must have checked isUsable first, since perBeat, perQuarter and numerator all serve
// as divisors. For 6/8 the exponent is 3, so perBeat is W / 8 and perQuarter W / 4.
Measures measuresOf(uint32_t packed) noexcept
{
    const engine::TimeSignature signature{0, packed};
    Measures m{};
    m.wholeTicks = int64_t(signature.doubledGrid() / 2);
    m.exponent = int32_t(signature.denominatorExponent());
    m.perBeat = m.wholeTicks >> m.exponent;
    m.perQuarter = m.wholeTicks / 4;
    m.numerator = int64_t(signature.numerator());
    return m;
}

// The tempo as the per-frame numerator of the advance: trunc(2^32 x bpm),
// NaN as 0, limited so that adding a remainder never overflows.
int64_t tempoFixed(double bpm) noexcept
{
    return std::clamp(beatsToBeatTime(bpm), -TEMPO_LIMIT, TEMPO_LIMIT);
}

int32_t barOf(const engine::TimeSignatureValue& record) noexcept
{
    return TimeSignatureValueAtomNode::barOf(record);
}

int32_t ticksOf(const engine::TimeSignatureValue& record) noexcept
{
    return TimeSignatureValueAtomNode::ticksOf(record);
}

// Null when there is no engine, when it has no device, or when the device is of another type.
// Starting and stopping then act on this node directly.
preferences::AudioHostApiIoDevice* currentDevice() noexcept
{
    engine::Engine* engine = engine::Engine::instance;
    if (engine == nullptr) {
        return nullptr;
    }
    return dynamic_cast<preferences::AudioHostApiIoDevice*>(engine->_audioIoDevice.get());
}


} // namespace

// Covers the clock and block fields only. The transport fields of the destination are written
// afterwards by resetPlayState.
void copyChunkTiming(const engine::Context& incoming, engine::Context& destination) noexcept
{
    destination.chunkCount = incoming.chunkCount;
    destination.chunkStartTime = incoming.chunkStartTime;
    destination.blockTime = incoming.blockTime;
    destination.deadline = incoming.deadline;
    destination.deadlineFromDevice = incoming.deadlineFromDevice;
    destination.realtime = incoming.realtime;
    destination.sampleFrame = incoming.sampleFrame;
    destination.processedFrames = incoming.processedFrames;
    destination.sampleRate = incoming.sampleRate;
    destination.inverseSampleRate = incoming.inverseSampleRate;
    destination.chunkLength = incoming.chunkLength;
    destination.deviceBlockLength = incoming.deviceBlockLength;
    destination.chunkOffset = incoming.chunkOffset;
    destination.inverseChunkLength = incoming.inverseChunkLength;
    destination.outputLatency = incoming.outputLatency;
    destination.oversamplingFactor = incoming.oversamplingFactor;
    destination.oversampling = incoming.oversampling;
    destination.latencyFrames = incoming.latencyFrames;
    destination.uiUpdateDue = incoming.uiUpdateDue;
}

// ---- construction and children ----

TransportNode::TransportNode(EngineObject* transport, double rate)
    : ComponentNode(transport), builtUnder(activeNodeManager()), sampleRate(rate > 0 && std::isfinite(rate) ? rate : 48000.0),
      historyCapacity(std::max(int32_t(std::trunc(2.0 * std::min(sampleRate, 1.0e6))), 1))
{
    timeSignatures.fill(engine::TimeSignatureValue::kDefault);
    tempos.fill(120.0);
    accents.fill(0.0f);
    positions.fill(0);
    unwrappedPositions.fill(0);
    continuousPositions.fill(0);
    advances.fill(0);
    // The rings hold two seconds of frames at the rate given here, 96000 entries at 48 kHz, and
    // share one write index. They are sized once: processTransport may take over another sample
    // rate later without resizing them.
    positionRing.assign(std::size_t(historyCapacity), 0);
    advanceRing.assign(std::size_t(historyCapacity), 0);
    continuousRing.assign(std::size_t(historyCapacity), 0);
    flagsRing.assign(std::size_t(historyCapacity), 0);
    tempoRing.assign(std::size_t(historyCapacity), 120.0);
    secondsRing.assign(std::size_t(historyCapacity), 0.0);
    automationLanes.reset(
        engine::ProcessorCreatorSingleton<TransportAutomationLanesProcessor>::getInstance()->create(nullptr, nullptr));
    automationLanes->connectInport(1, &arrangementEvents);
}

// The back pointer is cleared before the delete, so the child no longer refers to this node while
// it is being destroyed.
template <class T>
void TransportNode::deleteChild(T*& node) noexcept
{
    if (node != nullptr) {
        node->partHolder = nullptr;
        delete node;
        node = nullptr;
    }
}

// The six child nodes and the tempo map are owned here. The Link node, the clock slave node and
// the cue-marker timeline are borrowed and stay alive.
TransportNode::~TransportNode()
{
    deleteChild(readoutNode);
    deleteChild(grooveNode);
    deleteChild(fillModeNode);
    deleteChild(crossfadeNode);
    deleteChild(timeSignatureNode);
    deleteChild(tempoNode);
    delete[] tempoMap;
}

namespace {

// Takes ownership of node and deletes the child it replaces. Setting the same node again must
// return early, because otherwise the slot would keep a pointer to the object just deleted. A null
// node simply empties the slot.
template <class T>
void replaceChild(T*& slot, T* node, EngineObjectNode* holder)
{
    if (slot == node) {
        return;
    }
    if (slot != nullptr) {
        slot->partHolder = nullptr;
        delete slot;
    }
    slot = node;
    if (node != nullptr) {
        node->partHolder = holder;
        node->setParent(holder);
    }
}

} // namespace

void TransportNode::setTempoNode(DecimalValueAtomNode* node) { replaceChild(tempoNode, node, this); }
void TransportNode::setTimeSignatureNode(TimeSignatureValueAtomNode* node) { replaceChild(timeSignatureNode, node, this); }
void TransportNode::setCrossfadeNode(DecimalValueAtomNode* node) { replaceChild(crossfadeNode, node, this); }
void TransportNode::setFillModeNode(BooleanValueAtomNode* node) { replaceChild(fillModeNode, node, this); }
void TransportNode::setGrooveNode(GrooveNode* node) { replaceChild(grooveNode, node, this); }
void TransportNode::setReadoutNode(EngineSharedMemoryHelperNode* node) { replaceChild(readoutNode, node, this); }

// Empties the slot that holds the part without deleting it, which leaves the destruction to
// whoever calls this. A part held in none of the slots is ignored.
void TransportNode::forgetPart(EngineObjectNode* part)
{
    if (part == tempoNode) {
        tempoNode = nullptr;
    } else if (part == timeSignatureNode) {
        timeSignatureNode = nullptr;
    } else if (part == crossfadeNode) {
        crossfadeNode = nullptr;
    } else if (part == fillModeNode) {
        fillModeNode = nullptr;
    } else if (part == grooveNode) {
        grooveNode = nullptr;
    } else if (part == readoutNode) {
        readoutNode = nullptr;
    }
}

// Makes the whole history read as if the transport had rested at the start position: zero advance,
// constant tempo and no start or stop bits in the flags.
void TransportNode::fillRingsFromState(double tempo) noexcept
{
    const uint8_t flag = playing ? 1 : 0;
    std::fill(positionRing.begin(), positionRing.end(), startPosition);
    std::fill(advanceRing.begin(), advanceRing.end(), 0);
    std::fill(continuousRing.begin(), continuousRing.end(), continuousPosition);
    std::fill(flagsRing.begin(), flagsRing.end(), flag);
    std::fill(tempoRing.begin(), tempoRing.end(), tempo);
    std::fill(secondsRing.begin(), secondsRing.end(), startSeconds);
}

void TransportNode::activate()
{
    ComponentNode::activate();
    if (grooveNode != nullptr) {
        grooveNode->activate();
    }
    // The casts give the list a single element type, as the three atoms have different classes.
    for (ValueAtomNode* node : {static_cast<ValueAtomNode*>(tempoNode), static_cast<ValueAtomNode*>(crossfadeNode),
                                static_cast<ValueAtomNode*>(fillModeNode)}) {
        if (node != nullptr) {
            node->activate();
        }
    }
}

void TransportNode::deactivate()
{
    ComponentNode::deactivate();
    if (grooveNode != nullptr) {
        grooveNode->deactivate();
    }
    for (ValueAtomNode* node : {static_cast<ValueAtomNode*>(tempoNode), static_cast<ValueAtomNode*>(crossfadeNode),
                                static_cast<ValueAtomNode*>(fillModeNode)}) {
        if (node != nullptr) {
            node->deactivate();
        }
    }
}

// ---- reports ----

NodeManager* TransportNode::reportManager() const noexcept
{
    // The manager applying changes on the current thread comes first, then the one active when
    // this node was built, and last the one of the running engine. The result can be null, in
    // which case the report methods send nothing.
    if (NodeManager* applying = NodeManager::applyingOnThisThread()) {
        return applying;
    }
    if (builtUnder != nullptr) {
        return builtUnder;
    }
    auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
    return engine != nullptr ? engine->getNodeManager() : nullptr;
}

void TransportNode::report(uint32_t id)
{
    NodeManager* manager = reportManager();
    if (manager != nullptr && getEngineObject() != nullptr) {
        manager->sendMessageToComponent(getEngineObject(), id, nullptr);
    }
}

void TransportNode::reportBool(uint32_t id, bool value)
{
    NodeManager* manager = reportManager();
    if (manager != nullptr && getEngineObject() != nullptr) {
        auto* arguments = new engine::ArgumentsToObject();
        arguments->addBool(value);
        manager->sendMessageToComponent(getEngineObject(), id, arguments);
    }
}

void TransportNode::reportPosition(int64_t position)
{
    NodeManager* manager = reportManager();
    if (manager != nullptr && getEngineObject() != nullptr) {
        auto* arguments = new engine::ArgumentsToObject();
        arguments->addInt64(position);
        manager->sendMessageToComponent(getEngineObject(), positionReport, arguments);
    }
}

// ---- messages ----

void TransportNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // A null argument list counts as zero arguments, so the count test in a case also protects its
    // reads through the pointer. A message with too few arguments changes nothing.
    const uint32_t count = arguments != nullptr ? arguments->count : 0;
    switch (messageId) {
    case startPositionMessage:
        // During playback only the stored start moves, and the next start picks it up. At rest the
        // playhead moves too, and the jump flag makes processTransport refill the idle tables,
        // which would otherwise keep showing the old position.
        if (count >= 1) {
            startPosition = arguments->getInt64(0);
            if (!playing) {
                playPosition = previousPosition = startPosition;
                jumped = true;
                jumpIndex = 0;
            }
        }
        break;
    case startSecondsMessage:
        if (count >= 1) {
            startSeconds = arguments->getDouble(0);
            if (!playing) {
                secondsPosition = startSeconds;
            }
        }
        break;
    case stopAfterMessage:
        // The argument is in quarter notes. Zero or a negative length turns the limit off, because
        // the checks require stopAfter > 0.
        if (count >= 1) {
            stopAfter = beatsToBeatTime(arguments->getDouble(0));
        }
        break;
    case loopStartSecondsMessage:
        if (count >= 1) {
            loopStartSeconds = arguments->getDouble(0);
        }
        break;
    case loopEndSecondsMessage:
        if (count >= 1) {
            loopEndSeconds = arguments->getDouble(0);
        }
        break;
    case stopMessage:
        // Link goes back to idle here so that the next readyToStart requests a new Link start
        // instead of passing straight through.
        if (playing) {
            stopThroughDevice();
            if (linkNode != nullptr) {
                linkNode->syncState = linkIdle;
            }
        }
        break;
    case readyToStartMessage:
        startThroughDevice();
        break;
    case tempoMapMessage:
        // Ownership of the array passes to this node. It must come from new[], as it is released
        // with delete[] here and in the destructor. A negative count is stored as 0.
        if (count >= 2) {
            delete[] tempoMap;
            tempoMap = static_cast<double*>(arguments->getPointer(0));
            tempoMapCount = std::max(arguments->getInt(1), 0);
        }
        break;
    case isPlayingMessage:
        if (count >= 1) {
            // Starts or stops this node directly, whereas the stop and ready-to-start messages go
            // through the device when there is one.
            if (arguments->getBool(0)) {
                readyToStart();
            } else {
                stopSequence(true);
            }
        }
        break;
    case recordMessage:
        if (count >= 1) {
            const bool value = arguments->getBool(0);
            // While playing, the change applies from frame 0 of the coming chunk and ends a
            // running pre-roll. At rest it only arms: resyncPositions or the end of the pre-roll
            // turns that into recording. A change made between chunks is already in
            // recordingAtStart, so finishPlayingChunk does not report it back.
            if (playing) {
                if (value != recording) {
                    recording = value;
                    (value ? recordStartIndex : recordStopIndex) = 0;
                }
                preRollEnd = NONE;
            } else {
                recordArmed = value;
            }
        }
        break;
    case overdubMessage:
        if (count >= 1) {
            overdub = arguments->getBool(0);
        }
        break;
    case overdubLauncherClipsMessage:
        if (count >= 1) {
            overdubLauncherClips = arguments->getBool(0);
        }
        break;
    case punchInMessage:
        if (count >= 1) {
            punchIn = arguments->getBool(0);
        }
        break;
    case punchOutMessage:
        if (count >= 1) {
            punchOut = arguments->getBool(0);
        }
        break;
    case renderModeMessage:
        if (count >= 1) {
            renderMode = arguments->getBool(0);
            renderModeChanged = true;
        }
        break;
    case automationWriteModeMessage:
        if (count >= 1) {
            automationWriteMode = arguments->getInt(0);
        }
        break;
    case preRollMessage:
        if (count >= 1) {
            preRollBars = arguments->getInt(0);
        }
        break;
    case writeArrangerAutomationMessage:
        if (count >= 1) {
            writeArrangerAutomation = arguments->getBool(0);
            // Index 0 marks the change at the first frame of the coming chunk.
            if (playing) {
                automationWriteStopIndex = 0;
            }
        }
        break;
    case writeClipLauncherAutomationMessage:
        if (count >= 1) {
            writeClipLauncherAutomation = arguments->getBool(0);
        }
        break;
    case queuedPositionMessage:
        // The position is in quarter notes. A negative one means nothing is queued, since the jump
        // requires queuedPosition >= 0. Without quantization the jump happens at the next frame
        // played outside render mode.
        if (count >= 2) {
            queuedPosition = beatsToBeatTime(arguments->getDouble(0));
            queuedIsQuantized = arguments->getBool(1);
        }
        break;
    case syncToHostMessage:
        syncSource = host;
        break;
    case syncToMidiClockMessage:
        syncSource = midiClock;
        break;
    case syncToLinkMessage:
        syncSource = link;
        // Joining Link during playback requests a start and leaves the position alone for now. The
        // next chunk with an enabled session moves the playhead onto the Link grid in
        // realignToLink.
        if (playing) {
            linkRealignPending = true;
            if (linkNode != nullptr) {
                linkNode->syncState = linkStartRequested;
            }
        }
        break;
    case linkNodeMessage:
        // A null pointer as the argument is valid and detaches the node. Attaching one during
        // playback under Link sync needs the same realignment as switching to Link.
        if (arguments != nullptr && arguments->count > 0) {
            linkNode = static_cast<AbletonLinkComponentNode*>(arguments->getPointer(0));
            if (linkNode != nullptr && syncSource == link && playing) {
                linkRealignPending = true;
                linkNode->syncState = linkStartRequested;
            }
        }
        break;
    case midiClockSlaveNodeMessage:
        if (arguments != nullptr && arguments->count > 0) {
            // A slave no longer followed lets its input go.
            if (clockSlaveNode != nullptr) {
                clockSlaveNode->setFollowed(false);
            }
            clockSlaveNode = static_cast<MidiClockSlaveComponentNode*>(arguments->getPointer(0));
        }
        break;
    default:
        ComponentNode::processMessage(messageId, arguments);
        break;
    }
}

// ---- start and stop ----

void TransportNode::startThroughDevice()
{
    // With a device present the start is handed to it, and this node does not start itself here.
    if (preferences::AudioHostApiIoDevice* device = currentDevice()) {
        device->startTransport(*this);
        return;
    }
    readyToStart();
}

void TransportNode::stopThroughDevice()
{
    if (preferences::AudioHostApiIoDevice* device = currentDevice()) {
        device->stopTransport(*this);
        return;
    }
    stopSequence(true);
}

void TransportNode::readyToStart()
{
    // Under Link this runs twice. The first call finds Link idle, requests a start and returns
    // without touching the playhead. processTransport calls again once Link is running, and that
    // call falls through to the actual start.
    if (syncSource == link && linkNode != nullptr && linkNode->syncState == linkIdle) {
        linkNode->syncState = linkStartRequested;
        playState = waitingForLink;
        return;
    }
    resyncPositions();
    if (!isPreview) {
        report(startedReport);
    }
}

int32_t TransportNode::getSyncSourceState() const
{
    return linkNode != nullptr ? linkNode->syncState : linkIdle;
}

void TransportNode::setSyncSourceState(int32_t state)
{
    if (linkNode != nullptr) {
        linkNode->syncState = state;
    }
}

const engine::TimeSignatureValue& TransportNode::currentSignatureRecord() const noexcept
{
    return timeSignatureNode != nullptr ? timeSignatureNode->getCurrentRecord()
                                        : engine::TimeSignatureValue::kDefault;
}

// Computes the length in quarter notes, then scales it by 2^32. In 6/8 a bar is 6 x 4 / 8 = 3
// quarters, so quantization 2 gives 24 quarters, or 103079215104. Cases 6 and default are 2
// quarters and 1 quarter whatever the signature.
int64_t TransportNode::launchQuantum(const engine::TimeSignatureValue& record, int32_t quantization) noexcept
{
    const engine::TimeSignature& signature = record.timeSignature;
    const double bar = double(signature.numerator()) * 4.0 / double(1u << signature.denominatorExponent());
    double quantum;
    switch (quantization) {
    case 0:
    case 5:
        quantum = bar;
        break;
    case 2:
        quantum = 8.0 * bar;
        break;
    case 3:
        quantum = 4.0 * bar;
        break;
    case 4:
        quantum = 2.0 * bar;
        break;
    case 6:
        quantum = 2.0;
        break;
    default:
        quantum = 1.0;
        break;
    }
    const int64_t fixed = int64_t(quantum * TWO_TO_32);
    // A signature without beats has no bar: a beat stands in, so nothing
    // divides by zero.
    return fixed > 0 ? fixed : int64_t(1) << 32;
}

// Steps back from the position to the quantum boundary counted from the signature's start. With a
// 4/4 signature at 0 and a one-bar quantum, quarter 6 has offset 2 and gives 4.
int64_t TransportNode::quantumOrigin0(int64_t position) const noexcept
{
    const engine::TimeSignatureValue& first = timeSignatures[0];
    const int64_t quantum = launchQuantum(first, currentLaunchQuantization.load(std::memory_order_relaxed));
    const __int128 offset = (__int128(position) - first.timeSignature.position) % quantum;
    return saturate(__int128(position) - offset);
}

void TransportNode::resyncPositions()
{
    // No tick counted from the start equals -1, so a start on tick 0 still differs from the last
    // tick and gets its beat event.
    lastTick[0] = lastTick[1] = -1;
    playPosition = previousPosition = startPosition;
    playedLength = 0;
    secondsPosition = startSeconds;
    // Dropping the carried fraction makes two starts from the same position, at the same tempos,
    // produce identical frame positions.
    advanceRemainder = 0;

    const bool linkLeads = syncSource == link;
    const auto startRecording = [this, linkLeads] {
        recording = true;
        // Under Link the recording begins at the frame where Link starts, which need not be the
        // first of the chunk.
        recordStartIndex = linkLeads && linkNode != nullptr ? linkNode->startIndex : 0;
        recordArmed = false;
    };
    // Without a pre-roll an armed recording starts at once. With one it stays armed until
    // advanceFrames reaches preRollEnd. A Link start plays no pre-roll, so there a running Link
    // starts the recording immediately.
    if (recordArmed) {
        if (preRollBars == 0) {
            startRecording();
        } else if (linkLeads && linkNode != nullptr && linkNode->syncState == linkRunning) {
            startRecording();
        }
    }
    // Moves the playhead back by whole bars and remembers the start as the end of the pre-roll.
    // Two bars of 4/4 before quarter 16 start at quarter 8 with preRollEnd at 16. A start at 0
    // gives quarter -8, so positions can be negative.
    if (preRollBars != 0 && !linkLeads) {
        const engine::TimeSignature& signature = timeSignatures[0].timeSignature;
        const int64_t barBeats = (int64_t(signature.numerator()) * 4) >> signature.denominatorExponent();
        const __int128 back = __int128(preRollBars) * barBeats * (__int128(1) << 32);
        playPosition = previousPosition = saturate(__int128(startPosition) - back);
        preRollEnd = startPosition;
    } else {
        preRollEnd = NONE;
    }

    playState = playingState;
    playing = true;
    // A one-shot flag: the next resetPlayState publishes it and then clears it. Until then it also
    // keeps advanceFrames from wrapping the loop.
    started = true;
    if (writeArrangerAutomation) {
        automationWriteStopIndex = 0;
    }
    // Has to follow the pre-roll step, because the origin is taken from the playhead's final
    // place.
    quantumOrigin = quantumOrigin0(playPosition);
    // Readers that look back by a delay would otherwise find positions from before this start. The
    // advance, flag and tempo rings keep their contents.
    std::fill(positionRing.begin(), positionRing.end(), playPosition);
    std::fill(continuousRing.begin(), continuousRing.end(), continuousPosition);
    std::fill(secondsRing.begin(), secondsRing.end(), secondsPosition);
}

void TransportNode::stopSequence()
{
    stopSequence(true);
}

// The playhead stays where it stopped; the next start resets it. The stopped flag makes the next
// chunk fill the idle tables, and the index 0 entries mark recording and automation as ended at
// that chunk's first frame.
void TransportNode::stopSequence(bool reportStop)
{
    playing = false;
    playState = stoppedState;
    stopped = true;
    recordArmed = false;
    if (writeArrangerAutomation) {
        automationWriteStopIndex = 0;
    }
    if (recording) {
        recordStopIndex = 0;
    }
    recording = false;
    preRollEnd = NONE;
    if (reportStop && !isPreview) {
        report(stoppedReport);
    }
}

// Despite the name this also starts playback, in render mode: resyncPositions sets playing and
// applies a pre-roll if one is set and Link does not lead. It bypasses readyToStart, so no started
// report is sent and Link is not waited for.
void TransportNode::setPlayPosition(int64_t position, ReportPosition reportIt)
{
    renderMode = true;
    renderModeChanged = true;
    if (reportIt == ReportPosition::yes) {
        reportPosition(position);
    }
    startPosition = playPosition = previousPosition = position;
    playedLength = 0;
    advanceRemainder = 0;
    jumped = true;
    jumpIndex = 0;
    if (linkNode != nullptr) {
        linkNode->syncState = linkIdle;
    }
    resyncPositions();
}

// Unlike setPlayPosition this neither starts playback nor changes the render mode. Played length
// and the carried remainder are also kept.
void TransportNode::placeForRender(int64_t position)
{
    startPosition = playPosition = previousPosition = position;
    jumped = true;
    jumpIndex = 0;
}

void TransportNode::endRender(int64_t position)
{
    // Stops without a report, then puts the playhead back at the given position. The stopped flag
    // set here also hides renderModeChanged from the context of the next chunk.
    stopSequence(false);
    renderMode = false;
    renderModeChanged = true;
    startPosition = playPosition = previousPosition = position;
    jumped = true;
    jumpIndex = 0;
}

bool TransportNode::getTimeSignature(int64_t& start, uint32_t& packed, int32_t& barOffset) const
{
    // Answers from frame 0 of the signature table, so the result is as recent as the last fill of
    // that table.
    const engine::TimeSignatureValue& record = timeSignatures[0];
    start = record.timeSignature.position;
    packed = record.timeSignature.signature;
    barOffset = barOf(record);
    return true;
}

// ---- step 1: processTransport ----

void TransportNode::readTempos(const engine::Context* context, uint32_t frames, bool following)
{
    const bool linkSession = linkNode != nullptr && linkNode->sessionEnabled;
    // The tempo atom is run by processChildren, a later step of the chunk. Its buffer therefore
    // comes from the previous chunk, and in the first chunk there is none to read yet, so a
    // constant stands in.
    if (firstChunk && !(syncSource == link && renderMode && linkSession)) {
        std::fill_n(tempos.begin(), frames, isPreview ? 120.0 : 110.0);
    } else if (following) {
        std::copy_n(clockSlaveNode->tempos.begin(), frames, tempos.begin());
    } else if (syncSource == link && linkNode != nullptr && !renderMode) {
        std::copy_n(linkNode->tempos.begin(), frames, tempos.begin());
    } else if (syncSource == link && linkNode != nullptr && linkSession) {
        // A render does not synchronize with Link, so the per-frame Link tempos are not refreshed;
        // the last known tempo holds for the whole chunk.
        std::fill_n(tempos.begin(), frames, linkNode->lastTempo);
    } else if (tempoNode != nullptr) {
        // A value below 1 BPM is no tempo: a tempo atom whose value type has
        // not reached the engine clamps its value into 0..1. The value as set
        // stands in then (120 when that is no tempo either), so playback and
        // renders never freeze.
        const double asSet = double(tempoNode->getValue());
        // With a set value of 140 a buffer value of 0.7 becomes 140; with a set value of 0.7 it
        // becomes 120. A NaN in the buffer fails the comparison and also takes the fallback.
        const double fallback = asSet >= 1.0 && asSet < 1.0e6 ? asSet : 120.0;
        const auto usable = [fallback](float value) { return value >= 1.0f ? double(value) : fallback; };
        const engine::AudioBuffer& buffer = tempoNode->getOutputBuffer();
        const float* values = buffer.samples();
        // A compressed buffer holds one value for the whole chunk, so only its first sample may be
        // read.
        if (buffer.isCompressed()) {
            std::fill_n(tempos.begin(), frames, usable(values[0]));
        } else {
            for (uint32_t i = 0; i < frames; ++i) {
                tempos[i] = usable(values[std::size_t(i) * buffer.frameStride()]);
            }
        }
    } else {
        std::fill_n(tempos.begin(), frames, 120.0);
    }
}

// Counts ticks from the queued target, so the jump falls a whole grid step away from it. With a
// target at quarter 16 in 4/4, the frame that reaches quarter 4 gives b = -12 beats, and k = 12
// beats is tested as bar 3, beat 0, tick 0. Equal a and b mean that no tick was crossed. An
// unusable signature leaves the jump queued.
bool TransportNode::jumpIsDue(int64_t from, int64_t to, const engine::TimeSignatureValue& record) const noexcept
{
    if (!TimeSignatureValueAtomNode::isUsable(record.timeSignature.signature)) {
        return false;
    }
    const Measures m = measuresOf(record.timeSignature.signature);
    const int64_t perTick = ((m.wholeTicks >> m.exponent) << m.exponent) / 4;
    const int32_t a = int32_t(uint32_t(floorDivide((__int128(from) - queuedPosition) * perTick, __int128(1) << 32)));
    const int32_t b = int32_t(uint32_t(floorDivide((__int128(to) - queuedPosition) * perTick, __int128(1) << 32)));
    if (a == b) {
        return false;
    }
    const int64_t k = b < 0 ? -int64_t(b) : int64_t(b);
    const int64_t beats = k / m.perBeat;
    return isOnLaunchQuantizationGrid(int32_t(beats / m.numerator), int32_t(beats % m.numerator),
                                      int32_t(k % m.perBeat), currentLaunchQuantization.load(std::memory_order_relaxed));
}

// Finds the offset that turns Link positions into song positions, in whole quanta so that the
// phase of the Link session is kept. Needs a Link node with positions filled for this chunk.
void TransportNode::realignToLink()
{
    const engine::TimeSignatureValue& first = timeSignatures[0];
    const int64_t quantum = launchQuantum(first, currentLaunchQuantization.load(std::memory_order_relaxed));
    const int64_t link0 = linkNode->positions[0];
    // Example with quantum 4, signature at 0, playhead at 10 and link0 at 101: origin starts at 12
    // and 113 is too far ahead, so it drops in steps of 4 to -88. The playhead lands at 13, within
    // one quantum of 10 and with the same phase as 101.
    __int128 origin = __int128(playPosition) - (__int128(playPosition) - first.timeSignature.position) % quantum +
                      quantum;
    while (link0 + origin > __int128(playPosition) + quantum) {
        origin -= quantum;
    }
    while (link0 + origin < __int128(playPosition) - quantum) {
        origin += quantum;
    }
    quantumOrigin = saturate(origin);
    linkRealignPending = false;
    // The jump flag also rules out a loop wrap in this chunk.
    jumped = true;
    jumpIndex = 0;
    jumpFrom = playPosition;
    jumpTo = addSaturated(link0, quantumOrigin);
}

void TransportNode::advanceFrames(uint32_t frames, bool withLink, bool)
{
    // Frames per minute: 2880000 at 48 kHz. The lower bound of 1 keeps the divisor from becoming
    // zero for rates below 1 Hz.
    const int64_t divisor = 60 * std::max<int64_t>(int64_t(std::trunc(std::min(sampleRate, 1.0e9))), 1);
    const ArrangerLoop loop = cueMarkerTimeline != nullptr ? arrangerLoopOf(*cueMarkerTimeline) : ArrangerLoop{};
    for (uint32_t i = 0; i < frames; ++i) {
        // Carrying the remainder stops rounding from adding up to drift. At 120 BPM and 48 kHz the
        // first advance is 515396075520 / 2880000 = 178956 with 2795520 left over; the second
        // frame gets 178957. After 48000 frames exactly two quarters have passed.
        const int64_t a = tempoFixed(tempos[i]) + advanceRemainder;
        int64_t advance = a / divisor;
        advanceRemainder = a % divisor;
        // Link dictates the position, and the advance is the distance to its next entry, so the
        // Link table must hold one entry more than the chunk has frames.
        if (withLink) {
            playPosition = addSaturated(linkNode->positions[i], quantumOrigin);
            advance = saturate(__int128(linkNode->positions[i + 1]) - linkNode->positions[i]);
        }
        int64_t next = addSaturated(playPosition, advance);

        // A queued jump.
        if (queuedPosition >= 0 && !renderMode &&
            (!queuedIsQuantized || jumpIsDue(playPosition, next, timeSignatures[i]))) {
            // The target replaces the position of frame i itself, so the first frame heard after
            // the jump is the target. Clearing queuedPosition below makes the jump fire once.
            const int64_t target = queuedPosition;
            jumped = true;
            jumpIndex = int32_t(i);
            jumpFrom = playPosition;
            // Later frames take their position from Link again, so the offset has to move by the
            // same distance. Playhead 7 with origin 0 and target 16 gives origin 9; otherwise the
            // next frame would fall back to 7.
            if (withLink) {
                quantumOrigin = saturate(__int128(quantumOrigin) + target - playPosition);
            }
            playPosition = jumpTo = target;
            queuedPosition = NONE;
            queuedJumpIndex = int32_t(i);
            report(jumpedToQueuedPositionReport);
            // A jump ends a recording and arranger automation writing at the exact frame.
            // finishPlayingChunk reports both changes.
            if (recording) {
                recording = false;
                recordStopIndex = int32_t(i);
            }
            // The earlier value was computed from the position before the jump.
            next = addSaturated(target, advance);
            if (writeArrangerAutomation) {
                writeArrangerAutomation = false;
                automationWriteStopIndex = int32_t(i);
            }
        }

        // The end of a pre-roll.
        if (preRollEnd != NONE && playPosition >= preRollEnd && !recording) {
            // Reached at the first frame at or after the end of the pre-roll. This comes after the
            // queued jump, so a jump past the end also finishes the pre-roll.
            preRollEnd = NONE;
            preRollEndIndex = int32_t(i);
            if (recordArmed) {
                recording = true;
                recordStartIndex = int32_t(i);
                recordArmed = false;
            }
        }

        // Loop and punch: at most one wrap per chunk, none after a jump.
        if (cueMarkerTimeline != nullptr && !jumped) {
            // A wrap needs the previous frame before the loop end and this one at or past it.
            // Playback that starts behind the loop is therefore not pulled back into it. A jump
            // flag set before the chunk, by a locate for instance, also skips this block.
            const int64_t loopStart = loop.start;
            const int64_t loopEnd = addSaturated(loopStart, loop.length);
            if (loop.enabled && loop.length > 0 && !renderMode && playPosition >= loopEnd &&
                previousPosition < loopEnd && !started && preRollEnd == NONE) {
                jumped = looped = true;
                jumpIndex = int32_t(i);
                // Subtracting the length instead of going to the loop start keeps the overshoot:
                // in a loop from 4 to 8, position 8.001 becomes 4.001. That way the timing does
                // not slip with repeated loops.
                playPosition = addSaturated(playPosition, -loop.length);
                if (withLink) {
                    quantumOrigin = addSaturated(quantumOrigin, -loop.length);
                }
                jumpFrom = loopEnd;
                jumpTo = loopStart;
                next = addSaturated(playPosition, advance);
                // A wrap leads back into the loop region, which is also the punch range, so
                // punch-in applies at this very frame.
                if (punchIn && !recording) {
                    recording = true;
                    recordStartIndex = int32_t(i);
                }
            } else {
                // The loop region serves as punch range even with the loop switched off, as
                // enabled is not tested here. The end is exclusive.
                if (punchIn && !recording && loopStart <= playPosition && playPosition < loopEnd) {
                    recording = true;
                    recordStartIndex = int32_t(i);
                }
                if (punchOut && recording && playPosition >= loopEnd) {
                    recording = false;
                    recordStopIndex = int32_t(i);
                }
            }
            // Recording ends at the frame where the length is reached. The transport itself stops
            // later, at the end of processTransport.
            if (stopAfter > 0 && playedLength >= stopAfter && recording) {
                recording = false;
                recordStopIndex = int32_t(i);
            }
        }

        // positions follows jumps and wraps, while unwrappedPositions just keeps adding advances.
        // generateBeatEvents relies on the difference to tell real movement from a jump.
        positions[i] = playPosition;
        unwrappedPositions[i] = unwrappedPosition;
        advances[i] = advance;
        chunkAdvance = addSaturated(chunkAdvance, advance);
        // Must be the position before the advance, as the wrap test of the next frame, possibly in
        // the next chunk, compares it with the loop end.
        previousPosition = playPosition;
        playPosition = next;
        unwrappedPosition = addSaturated(unwrappedPosition, advance);
        playedLength = addSaturated(playedLength, advance);
    }
}

void TransportNode::fillSignatures(uint32_t frames) noexcept
{
    if (timeSignatureNode == nullptr) {
        std::fill_n(timeSignatures.begin(), frames, engine::TimeSignatureValue::kDefault);
        return;
    }
    using Event = TimeSignatureValueAtomNode::Event;
    // The first event gives the signature at the start of the chunk whatever its time. Later ones
    // apply from the first frame at or after their time, and if several fall on one frame the last
    // wins.
    const engine::EventBufferBase& events = timeSignatureNode->getEvents();
    engine::TimeSignatureValue running =
        events.count > 0 ? events.event<Event>(0).value : timeSignatureNode->getCurrentRecord();
    uint32_t next = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        while (next < events.count && events.event<Event>(next).time <= engine::frameToTime(int32_t(i))) {
            running = events.event<Event>(next).value;
            ++next;
        }
        timeSignatures[i] = running;
    }
}

// Refills the table for the frame count stored by processTransport, which must have run for this
// chunk.
void TransportNode::updateTimeSignatureRecords() noexcept
{
    fillSignatures(chunkFrames);
}

// A cosine over the quarters since the signature's start. With phase 0 and rate 1 the accent is
// +amount on the quarter and -amount halfway between two. Needs positions and signatures to be
// filled already.
void TransportNode::computeAccents(uint32_t frames) noexcept
{
    if (grooveNode == nullptr || !grooveNode->isEnabled()) {
        std::fill_n(accents.begin(), frames, 0.0f);
        return;
    }
    const double rate = grooveNode->accentRate();
    const float amount = grooveNode->accentAmount();
    const double phase = 2.0 * M_PI * double(grooveNode->accentPhase());
    for (uint32_t i = 0; i < frames; ++i) {
        const double beats = double(positions[i] - timeSignatures[i].timeSignature.position) / TWO_TO_32;
        accents[i] = amount * std::cos(float(phase + rate * 2.0 * M_PI * beats));
    }
}

void TransportNode::finishPlayingChunk(uint32_t frames)
{
    // The order here matters: accents read the signatures, and the beat events read both. Until
    // this call the table still holds the signatures filled before this chunk's frames were
    // advanced, and those are what a quantized jump is tested against.
    fillSignatures(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        continuousPositions[i] = continuousPosition;
        // Builds on the advances alone, so jumps and loop wraps do not move this timeline.
        continuousPosition = addSaturated(continuousPosition, advances[i]);
    }
    computeAccents(frames);
    generateBeatEvents(0);
    // One entry past the last frame holds the position at the end of the chunk, so the table must
    // be one longer than the frame count.
    unwrappedPositions[frames] = unwrappedPosition;
    // Compares with the state at the start of the chunk, so a recording that stops and starts
    // again within one chunk sends no report.
    if (recording != recordingAtStart) {
        reportBool(recordReport, recording);
    }
    if (writeArrangerAutomation != writeArrangerAutomationAtStart) {
        reportBool(writeArrangerAutomationReport, writeArrangerAutomation);
    }
}

// Called for the first idle chunk and after a locate. In idle chunks between these the tables keep
// their values. The unwrapped table gets its extra end entry here too.
void TransportNode::fillIdleTables(uint32_t frames)
{
    std::fill_n(positions.begin(), frames, playPosition);
    std::fill_n(unwrappedPositions.begin(), frames + 1, playPosition);
    std::fill_n(continuousPositions.begin(), frames, continuousPosition);
    std::fill_n(advances.begin(), frames, 0);
    std::fill_n(timeSignatures.begin(), frames, currentSignatureRecord());
    std::fill_n(accents.begin(), frames, 0.0f);
    chunkAdvance = 0;
}

// Runs for idle chunks as well, so a step back in the rings is one frame of time whether playing
// or not. Afterwards ringIndex points at the newest entry.
void TransportNode::pushRings(uint32_t frames)
{
    const double inverseRate = 1.0 / sampleRate;
    for (uint32_t i = 0; i < frames; ++i) {
        ringIndex = ringIndex + 1 >= historyCapacity ? 0 : ringIndex + 1;
        uint8_t flag = playing ? 1 : 0;
        // Bit 1 means playing, 2 started and 4 stopped. The last two mark a moment, so they go on
        // the first frame alone: the frame of a start reads 3.
        if (i == 0) {
            flag |= (started ? 2 : 0) | (stopped ? 4 : 0);
        }
        flagsRing[std::size_t(ringIndex)] = flag;
        secondsRing[std::size_t(ringIndex)] = secondsPosition + double(i) * inverseRate;
        positionRing[std::size_t(ringIndex)] = positions[i];
        advanceRing[std::size_t(ringIndex)] = advances[i];
        continuousRing[std::size_t(ringIndex)] = continuousPositions[i];
        tempoRing[std::size_t(ringIndex)] = tempos[i];
    }
}

void TransportNode::processTransport(const engine::Context* context, int32_t processingDelay)
{
    // The per-frame tables have room for MAX_FRAMES, so a longer chunk is cut to that.
    const uint32_t frames = std::min<uint32_t>(context->chunkLength, MAX_FRAMES);
    chunkFrames = frames;
    lastProcessingDelay = processingDelay;
    if (context->sampleRate > 0 && std::isfinite(context->sampleRate)) {
        sampleRate = context->sampleRate;
    }
    // These snapshots come before the clock sources run, so a recording begun by an external clock
    // start counts as a change and is reported.
    recordingAtStart = recording;
    writeArrangerAutomationAtStart = writeArrangerAutomation;
    playedLengthAtStart = playedLength;

    // 1. Clock sources.
    if (grooveNode != nullptr) {
        grooveNode->process(context);
    }
    // A render ignores external clocks. The clock slave is told the outcome in every chunk,
    // including that it is not being followed.
    const bool following = !renderMode && syncSource == midiClock && clockSlaveNode != nullptr &&
                           clockSlaveNode->sourceActive;
    if (clockSlaveNode != nullptr) {
        clockSlaveNode->setFollowed(following);
    }
    if (following) {
        clockSlaveNode->processFunc.call(context);
        if (clockSlaveNode->songPositionPending) {
            // Has to precede the clock state check below, because a start in the same chunk begins
            // from startPosition.
            playPosition = startPosition = beatsToBeatTime(clockSlaveNode->songPosition);
            clockSlaveNode->songPositionPending = false;
            reportPosition(playPosition);
        }
        // State 0 stops and state 2 starts, each only when the transport is not there already, so
        // a state that persists over many chunks acts once.
        if (clockSlaveNode->clockState == 0 && playing) {
            stopSequence(true);
        } else if (clockSlaveNode->clockState == 2 && !playing) {
            resyncPositions();
            if (!isPreview) {
                report(startedReport);
            }
        }
    } else if (!renderMode && syncSource == link && linkNode != nullptr) {
        // Link is synchronized first, since that may bring it to the running state and so complete
        // a start that has been waiting since the first readyToStart.
        linkNode->synchronizeChunk(context, processingDelay, timeSignatures.data());
        if (linkNode->syncState == linkRunning && playState == waitingForLink) {
            readyToStart();
        }
    }

    // 2. Tempo per frame.
    readTempos(context, frames, following);

    // 3. Rounding downward for the rest of the computation.
    const int savedRounding = std::fegetround();
    // The rounding direction belongs to the thread and would affect whatever runs on it next. Do
    // not return early between here and the call that restores it.
    std::fesetround(FE_DOWNWARD);

    // 4. Chunk preparation.
    jumpFrom = jumpTo = 0;
    beatEventCount = 0;
    chunkAdvance = 0;
    // Starts again from the playhead in each chunk, so it equals positions until a jump or wrap
    // and runs straight on from there.
    unwrappedPosition = playPosition;
    // When this holds, synchronizeChunk has run above, so the Link positions belong to this chunk.
    const bool withLink = !renderMode && syncSource == link && linkNode != nullptr && linkNode->sessionEnabled;
    if (withLink && linkRealignPending) {
        realignToLink();
    }

    // 5. The frames.
    if (playing) {
        advanceFrames(frames, withLink, following);
    }

    // 9. The tables, the beat events of pass 0 and the rings.
    if (playing) {
        finishPlayingChunk(frames);
    } else if (stopped || firstChunk || jumped) {
        fillIdleTables(frames);
    }
    pushRings(frames);
    std::fesetround(savedRounding);

    // Tests the length at the start of the chunk, so the chunk that reaches the limit and the one
    // after it are still played in full.
    if (playing && stopAfter > 0 && playedLengthAtStart >= stopAfter) {
        stopThroughDevice();
        if (linkNode != nullptr) {
            linkNode->syncState = linkIdle;
        }
    }
}

// ---- step 2: resetPlayState ----

void TransportNode::resetPlayState(const engine::Context* engineContext, engine::Context* context,
                                   int32_t processingDelay)
{
    // Publishes what processTransport computed and then clears the one-shot flags. Run it once per
    // chunk, after processTransport: a second call would show no start, stop or jump. The context
    // receives pointers into this node's tables, whose contents last until the next chunk.
    const uint32_t frames = chunkFrames;
    copyChunkTiming(*engineContext, *context);
    context->startPosition = startPosition;
    context->startSeconds = startSeconds;
    // By now the playhead is at the end of a played chunk. The position of its first frame is
    // blockBeatTime, set below.
    context->playPosition = playPosition;
    context->continuousPosition = continuousPosition;
    context->secondsPosition = secondsPosition;
    // Converting a negative, NaN or too large double to uint64_t is undefined, so these become 0.
    // The bound 1.8e19 lies just below 2^64.
    const double samplePosition = std::floor(sampleRate * secondsPosition);
    context->transportSamplePosition =
        samplePosition > 0 && samplePosition < 1.8e19 ? uint64_t(samplePosition) : 0;
    context->tempo = tempos.data();
    // Both values describe the first frame only. At 120 BPM and 48 kHz they are 0.5 seconds and
    // 178956 units; code that needs the tempo of a later frame must read the table.
    context->secondsPerBeat = tempos[0] > 0 ? 60.0 / tempos[0] : 0.0;
    context->advancePerSample = beatsToBeatTime(1.0 / sampleRate / 60.0 * tempos[0]);
    context->tempoMap = tempoMap;
    context->tempoMapSize = tempoMapCount;
    const uint8_t tempoFlags = tempoNode != nullptr ? tempoNode->getValueFlags() : 0;
    context->tempoMapActive = syncSource == host && (tempoFlags & ValueAtomNode::hasAutomation) != 0 &&
                              (tempoFlags & ValueAtomNode::manualOverride) == 0;
    context->timeSignatures = timeSignatures.data();
    context->advancing = playing;
    context->recording = recording;
    context->overdubWhenRecording = overdub;
    context->overdubbingLauncherClips = overdubLauncherClips;
    context->jumped = jumped;
    context->looped = looped;
    // A locate: a jump that is no wrap (the first chunk's jump flag is the
    // initial state, not a locate).
    context->transportPositionSet = jumped && !looped && !firstChunk;
    context->started = started;
    context->stopped = stopped;
    context->renderModeChanged = renderModeChanged && !stopped;
    context->preRollPending = preRollEnd != NONE;
    context->preRollEndIndex = preRollEndIndex;
    context->jumpIndex = jumpIndex;
    context->recordingStartedAt = recordStartIndex;
    context->recordingStoppedAt = recordStopIndex;
    context->jumpFrom = jumpFrom;
    context->jumpTo = jumpTo;
    // During a pre-roll the transport is advancing but nothing may be written yet, hence the extra
    // condition.
    context->writingArrangerAutomation = writeArrangerAutomation && playing && preRollEnd == NONE;
    context->writingClipLauncherAutomation = writeClipLauncherAutomation && playing && preRollEnd == NONE;
    context->automationWriteMode = automationWriteMode == 1 ? 1 : automationWriteMode == 2 ? 2 : 0;
    // Without a timeline the loop fields of the context are left as they were.
    if (cueMarkerTimeline != nullptr) {
        const ArrangerLoop loop = arrangerLoopOf(*cueMarkerTimeline);
        context->loopEnabled = loop.enabled;
        context->loopStart = loop.start;
        context->loopEnd = addSaturated(loop.start, loop.length);
        context->loopStartSeconds = loopStartSeconds;
        context->loopEndSeconds = loopEndSeconds;
    }
    context->blockBeatTime = positions[0];
    context->beatTimeTable = positions.data();
    context->unwrappedPositions = unwrappedPositions.data();
    context->advances = advances.data();
    context->blockTimelineTime = continuousPositions[0];
    context->timelineTimeTable = continuousPositions.data();
    context->accents = accents.data();
    context->chunkAdvance = chunkAdvance;
    context->beatEvents = beatEvents.data();
    context->beatEventCount = beatEventCount;
    const bool grooveOn = grooveNode != nullptr && grooveNode->isEnabled();
    context->shuffleFactor = grooveOn ? grooveNode->shuffleFactor() : 0.0f;
    context->shuffleAmount = grooveOn ? grooveNode->shuffleAmount() : 0.0f;
    context->crossfader = crossfadeNode != nullptr ? &crossfadeNode->getOutputBuffer() : nullptr;
    context->fillMode = fillModeNode != nullptr && fillModeNode->getValue();
    context->fillModeEvents = fillModeNode != nullptr ? &fillModeNode->outputEvents() : nullptr;
    context->positionHistory = {ringIndex, historyCapacity, positionRing.data()};
    context->advanceHistory = {ringIndex, historyCapacity, advanceRing.data()};
    context->continuousHistory = {ringIndex, historyCapacity, continuousRing.data()};
    context->tempoHistory = {ringIndex, historyCapacity, tempoRing.data()};
    context->secondsHistory = {ringIndex, historyCapacity, secondsRing.data()};
    context->transportFlagHistory = {ringIndex, historyCapacity, flagsRing.data()};
    context->totalProcessingDelay = processingDelay;
    context->queuedLaunchPending = queuedPosition >= 0;
    context->queuedLaunchReachedAt = queuedJumpIndex;
    // The index is relative to the current chunk and is aged after publishing. A jump at frame 100
    // with 512-frame chunks reads 100, then -412, then -924. Once older than the rings it becomes
    // INT32_MIN, which is tested first so that subtracting from it cannot overflow.
    if (queuedJumpIndex >= 0) {
        lastQueuedJumpIndex = queuedJumpIndex;
    }
    context->lastQueuedLaunchReachedAt = lastQueuedJumpIndex;
    lastQueuedJumpIndex = lastQueuedJumpIndex != INT32_MIN && lastQueuedJumpIndex - int32_t(frames) >= -historyCapacity
                              ? lastQueuedJumpIndex - int32_t(frames)
                              : INT32_MIN;

    // processTransport and the message handlers set these for the next chunk. An index of -1 means
    // that it did not happen in the chunk.
    renderModeChanged = false;
    jumped = looped = started = stopped = false;
    jumpIndex = recordStartIndex = recordStopIndex = automationWriteStopIndex = -1;
    queuedJumpIndex = -1;
    preRollEndIndex = preRollEndIndex > -historyCapacity ? preRollEndIndex - int32_t(frames) : INT32_MIN;
}

// ---- step 5: the beat events ----

void TransportNode::generateBeatEvents(int32_t pass) noexcept
{
    // Each pass remembers its own last tick, while all passes append to the one event list that
    // processTransport empties.
    if (!playing || pass < 0 || pass > 1) {
        return;
    }
    int32_t last = lastTick[pass];
    for (uint32_t i = 0; i < chunkFrames; ++i) {
        const engine::TimeSignatureValue& record = timeSignatures[i];
        // Such a signature has no usable measures to divide by, so its frames yield no events.
        if (!TimeSignatureValueAtomNode::isUsable(record.timeSignature.signature)) {
            continue;
        }
        const Measures m = measuresOf(record.timeSignature.signature);
        const int64_t startTicks = ticksOf(record);
        // Whole ticks since the signature's start plus the tick offset of the record. Most frames
        // stay within the tick of the frame before and are skipped next.
        const int32_t tick = int32_t(uint32_t(
            floorDivide((__int128(positions[i]) - record.timeSignature.position) * m.perQuarter, __int128(1) << 32) +
            startTicks));
        if (tick == last) {
            continue;
        }
        const int64_t d = int64_t(tick) - startTicks;
        // The exact position of the tick boundary, at or shortly before this frame.
        const int64_t at = saturate(__int128(d) * (__int128(1) << 32) / m.perQuarter + record.timeSignature.position);
        // Taken from the unwrapped table so that a jump does not look like a long movement. Frame
        // 0 has no predecessor in the table and uses its own advance.
        const int64_t span = i == 0 ? advances[0] : unwrappedPositions[i] - unwrappedPositions[i - 1];
        // The boundary must lie within the movement into this frame. After a jump into the middle
        // of a tick the number changes, but its boundary was not crossed, so no event is made.
        if (!(__int128(positions[i]) - span <= at && at <= positions[i])) {
            continue;
        }
        // Sample time has the frame in the upper 32 bits and a fraction below. A tick less than
        // about a thousandth of a quarter before the frame gets the frame's own time. One further
        // back is moved by its share of the advance: half an advance before frame 10 gives 9.5.
        uint64_t sampleTime = uint64_t(i) << 32;
        const int64_t before = saturate(__int128(at) - positions[i]);
        if (advances[i] != 0 && before <= -4294968) {
            sampleTime += uint64_t(saturate((__int128(before) << 32) / advances[i]));
        }
        // Floor division: a tick before the signature's start still has a
        // beat in 0..numerator-1 and a tick in 0..ticks per beat-1.
        const int64_t beats = floorDivide(d, m.perBeat);
        // Events beyond the capacity are dropped, but the tick below still counts as seen and is
        // not tried again.
        if (beatEventCount < MAX_BEAT_EVENTS) {
            engine::BeatEvent& event = beatEvents[std::size_t(beatEventCount++)];
            event.position = at;
            // One tick before the start of a 4/4 signature, d is -1 and beats is -1: the event is
            // in the bar before the record's bar, at beat 3 and the last tick of that beat.
            event.bar = int32_t(uint32_t(floorDivide(beats, m.numerator) + barOf(record)));
            event.beatInBar = int16_t(beats - floorDivide(beats, m.numerator) * m.numerator);
            event.tickInBeat = int16_t(d - beats * m.perBeat);
            event.sampleTime = sampleTime;
            event.accent = accents[i];
        }
        last = lastTick[pass] = tick;
    }
}

// ---- step 7: processChildren ----

void TransportNode::processChildren(const engine::Context* context)
{
    // These run after the transport, so the tempo computed here is what readTempos uses in the
    // next chunk. The crossfader buffer was already published by address in resetPlayState and
    // gets its values for this chunk now.
    for (engine::Processable* node : {static_cast<engine::Processable*>(tempoNode),
                                      static_cast<engine::Processable*>(crossfadeNode),
                                      static_cast<engine::Processable*>(fillModeNode)}) {
        if (node != nullptr) {
            node->processFunc.call(context);
        }
    }
    const uint32_t frames = chunkFrames;

    // The readout: the position the listener hears and the phase within the
    // launch quantum.
    if (readoutNode != nullptr && readoutNode->record && readoutNode->record.size >= 2 * sizeof(double) &&
        frames > 0) {
        // Looks back in the history by the processing delay, with a negative delay read as 0, and
        // converts to quarter notes.
        const double heard = double(engine::Context::History<int64_t>{ringIndex, historyCapacity, positionRing.data()}.at(
                                 std::max(lastProcessingDelay, 0))) /
                             TWO_TO_32;
        const double quantum =
            double(launchQuantum(timeSignatures[frames - 1], currentLaunchQuantization.load(std::memory_order_relaxed))) /
            TWO_TO_32;
        double x;
        // Under Link the phase follows the session's own beat, independent of the playhead, and is
        // 0 without a session.
        if (syncSource == link && linkNode != nullptr) {
            x = linkNode->sessionEnabled ? double(linkNode->positions[frames - 1]) / TWO_TO_32 : 0.0;
        } else {
            x = double(playPosition) / TWO_TO_32;
        }
        // The phase is a fraction of the quantum: quarter 6 with a quantum of 4 gives 0.5.
        // launchQuantum returns a positive value, so the division is defined.
        const double values[2] = {heard, std::fmod(x, quantum) / quantum};
        std::memcpy(readoutNode->record.data, values, sizeof values);
    }

    // Seconds.
    if (playing && sampleRate > 0) {
        // Reads the flags from the context, because resetPlayState has already cleared this node's
        // own. A wrap at frame 100 of 512 at 48 kHz puts the time 412 frames, about 8.6 ms, past
        // the loop start.
        if (context->looped) {
            secondsPosition = loopStartSeconds + double(int32_t(frames) - context->jumpIndex) / sampleRate;
        } else if (context->jumped && frames > 0) {
            // After a jump the time is derived from the position at the tempo of the first frame,
            // as if that tempo had held from the beginning: quarter 16 at 120 BPM becomes 8
            // seconds.
            const double tempo = tempos[0] > 0 ? tempos[0] : 120.0;
            secondsPosition = double(context->getBeatTimeAt(int32_t(frames) - 1)) * 60.0 / TWO_TO_32 / tempo;
        } else {
            secondsPosition += double(frames) / sampleRate;
        }
    }
    // Cleared last, because readTempos, processTransport and resetPlayState all depend on it
    // during the first chunk.
    firstChunk = false;
}

} // namespace tmo::core
