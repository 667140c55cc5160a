/*
 * Feeds clip and arrangement events to the chains of automation lanes, one block at a time. The
 * base class merges the two event lists by time and keeps what is playing, while its subclasses
 * decide in four hooks which lanes take part. Each block clears the chains' inputs and catches up
 * on missed starts, then writes the starts and stops, and runs the chains last. The started flags
 * on each chain carry over from block to block and record which inputs have an open start.
 */
#include "tmo/sequencer/AutomationLanesProcessor.h"

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "tmo/sequencer/AutomationLaneNode.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/control/ValueAtomNode.h"

namespace tmo::core {

namespace {

constexpr uint32_t THREE_INPUTS = 3;

// Kinds 0 to 2 play through three inputs, 3 to 5 through one; anything
// else has no step here.
uint32_t inputCountOf(const AutomationLaneSequencerChainBase& chain) noexcept
{
    if (chain.kind >= AutomationLaneSequencerChainBase::decimalValue &&
        chain.kind <= AutomationLaneSequencerChainBase::midiParameter) {
        return THREE_INPUTS;
    }
    if (chain.kind >= AutomationLaneSequencerChainBase::booleanValue &&
        chain.kind <= AutomationLaneSequencerChainBase::timeSignature) {
        return 1;
    }
    return 0;
}

engine::ClipEvent blankEvent(engine::time_fx1616 time, engine::BeatTime position, int32_t kind, uint8_t arrangement)
{
    // Fields not set here stay zero, so a stop written from this event carries no node. The time
    // signature keeps this filler unless copyContentSignature replaces it.
    engine::ClipEvent event{};
    event.time = time;
    event.position = position;
    event.timeSignature = {0, uint32_t(-1)};
    event.kind = kind;
    event.flags[1] = arrangement;
    return event;
}

void copyContentSignature(const ClipContentTimelineNode* content, engine::ClipEvent& event) noexcept
{
    if (content == nullptr) {
        return;
    }
    event.timeSignature = {content->timeSignatureDerivedPosition, uint32_t(content->timeSignature)};
    event.timeSignatureExtra = double(content->timeSignatureDerivedCount);
    event.timeSignatureFlag = content->timeSignatureDerivedValid ? 1 : 0;
}

void write(AutomationLaneSequencerChainBase& chain, uint32_t input, const engine::ClipEvent& event)
{
    // A chain without a port for this input drops the event.
    if (engine::EventOutport* port = chain.getLaneInput(input)) {
        port->getBuffer()->append(event);
    }
}

// The clip automation of `content` in list `input` + 1 aimed at `target`.
ClipAutomationTimelineNode* clipAutomationFor(const ClipContentTimelineNode* content, uint32_t input,
                                              const ValueAtomNode* target) noexcept
{
    // List 0 is never searched: inputs 0, 1 and 2 look in lists 1, 2 and 3, and content with fewer
    // lists has no automation for the later inputs.
    if (content == nullptr || target == nullptr || input + 1 >= content->getChildKindCount()) {
        return nullptr;
    }
    const NodeChildContainerBase& list = content->getChildren(input + 1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto* lane = dynamic_cast<ClipAutomationTimelineNode*>(list.at(i));
        // Lanes are matched by the parameter they aim at, and the first match wins.
        if (lane != nullptr && lane->valueAtomNode == target) {
            return lane;
        }
    }
    return nullptr;
}

ClipContentTimelineNode* contentOf(const ClipEventNode* clip) noexcept
{
    return clip != nullptr ? clip->contentNode : nullptr;
}

// Beats from `frame` to the block's end.
engine::BeatTime beatsToBlockEnd(const engine::Context& c, int32_t frame) noexcept
{
    const int32_t n = int32_t(c.chunkLength);
    if (frame <= 0) {
        return c.chunkAdvance;
    }
    // A frame at or past the end leaves nothing, which also keeps the table index below inside the
    // block.
    if (frame >= n) {
        return 0;
    }
    if (c.timelineTimeTable != nullptr) {
        // The table is indexed in frames before oversampling: with a factor of 2, frame 64 reads
        // entry 32. Factors below 1 count as 1.
        const double factor = c.oversamplingFactor > 1.0 ? c.oversamplingFactor : 1.0;
        const auto index = int32_t(double(frame) / factor);
        return c.chunkAdvance - (c.timelineTimeTable[index] - c.timelineTimeTable[0]);
    }
    if (!c.advancing || c.tempo == nullptr || !(c.sampleRate > 0)) {
        return 0;
    }
    // Beat times are fixed point with 32 fractional bits. With 480 frames left at 48000 Hz and a
    // tempo of 120, this is 0.02 beats, or 0.02 x 2^32.
    return engine::BeatTime(double(n - frame) * 4294967296.0 / 60.0 * *c.tempo / c.sampleRate);
}

engine::BeatTime positionAtBlockStart(const engine::Context& c) noexcept
{
    return c.beatTimeTable != nullptr ? c.beatTimeTable[0] : c.getBeatTimeAt(0);
}

} // namespace

engine::ProcessableAndProcessFunc AutomationLanesProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of<AutomationLanesProcessor>(this, &AutomationLanesProcessor::process);
}

void AutomationLanesProcessor::process(const engine::Context* context)
{
    // Must come before the merge, because it empties the input buffers the events are written to.
    // It also still sees the playing state the previous block left, so it only catches up on what
    // was already running.
    beginLanes(context);
    const engine::EventBufferBase* clips = clipEvents.getEvents();
    const engine::EventBufferBase* arrangement = arrangementEvents.getEvents();
    const uint32_t clipCount = clips != nullptr ? clips->count : 0;
    const uint32_t arrangementCount = arrangement != nullptr ? arrangement->count : 0;
    uint32_t c = 0;
    uint32_t a = 0;
    while (c < clipCount || a < arrangementCount) {
        // Both lists are expected in time order, since only their heads are compared. Once one is
        // used up, the rest of the other follows.
        bool takeClip = a >= arrangementCount;
        if (!takeClip && c < clipCount) {
            // The order at equal times matters because both sources share input 0. If a clip stops
            // at the time the arrangement starts, the stop has to come first, or it would close
            // the start the arrangement has just written. If the arrangement stops as a clip
            // starts, its stop goes first for the same reason.
            const auto& clip = clips->event<engine::ClipEvent>(c);
            const auto& other = arrangement->event<engine::ClipEvent>(a);
            // At equal times the arrangement goes first, except a clip's stop.
            takeClip = clip.time < other.time || (clip.time == other.time && clip.kind == engine::ClipEvent::stopClip);
        }
        if (takeClip) {
            handleClipEvent(clips->event<engine::ClipEvent>(c++), context);
        } else {
            handleArrangementEvent(arrangement->event<engine::ClipEvent>(a++));
        }
    }
    // Runs the chains only now, when their inputs hold all events of the block in order.
    endLanes(context);
    if (playingClip != nullptr) {
        clipPosition += context->chunkAdvance;
    }
}

void AutomationLanesProcessor::handleClipEvent(const engine::ClipEvent& event, const engine::Context* context)
{
    // A node of another class gives null here, and the lanes then get no content.
    auto* clip = dynamic_cast<ClipEventNode*>(static_cast<EngineObjectNode*>(event.node));
    const int32_t slot = event.slot & 1;
    if (event.kind == engine::ClipEvent::stopClip) {
        // Starts and stops are counted per slot so that clips may overlap. If a clip starts in
        // slot 1 before the one in slot 0 stops, the counts go from 1, 0 to 1, 1 to 0, 1, and the
        // new clip stays the playing one.
        --clipCounts[slot];
        if (clipCounts[0] <= 0 && clipCounts[1] <= 0) {
            playingClip = nullptr;
        }
        clipPosition = 0;
    } else if (event.kind == engine::ClipEvent::startClip) {
        ++clipCounts[slot];
        playingClip = clip;
        clipPosition = -beatsToBlockEnd(*context, event.time >> 8);
    }
    // Passes the content of the event's own clip, which at a stop need not be the playing one.
    laneClipEvent(event, contentOf(clip));
}

void AutomationLanesProcessor::handleArrangementEvent(const engine::ClipEvent& event)
{
    if (event.kind == engine::ClipEvent::startArrangement) {
        arrangementPlaying = true;
    } else if (event.kind == engine::ClipEvent::stopArrangement) {
        arrangementPlaying = false;
    }
    // Other kinds, such as a relocation while stopped, leave the flag alone but still reach the
    // lanes.
    laneArrangementEvent(event);
}

void AutomationLanesProcessor::beginLane(AutomationLaneNode& lane, const engine::Context* context)
{
    // The lane must have a chain; the hooks of both subclasses check this before they call any of
    // the per-lane methods.
    AutomationLaneSequencerChainBase& chain = *lane.getChain();
    const uint32_t inputs = inputCountOf(chain);
    if (inputs == 0) {
        return;
    }
    // Events left from the last block would otherwise be played again.
    for (uint32_t i = 0; i < inputs; ++i) {
        if (engine::EventOutport* port = chain.getLaneInput(i)) {
            port->getBuffer()->clear();
        }
    }
    const engine::BeatTime here = positionAtBlockStart(*context);
    // A chain that still waits for its start while the arrangement is running has missed the start
    // event, so it gets one at the first frame. The arrangement's timeline is read at the song
    // position, hence the same value for both positions.
    if (chain.startPending && arrangementPlaying && chain.timeline != nullptr) {
        engine::ClipEvent start = blankEvent(0, here, engine::ClipEvent::startClip, 1);
        start.contentPosition = here;
        start.node = static_cast<EngineObjectNode*>(chain.timeline);
        write(chain, 0, start);
        chain.started[0] = true;
    }
    ClipContentTimelineNode* content = contentOf(playingClip);
    if (content == nullptr) {
        return;
    }
    // Starts clip automation that has no open start although its clip is already playing, for
    // instance because the lane joined late. Input 0 is left out while the arrangement plays,
    // since the arrangement's own timeline uses it; inputs 1 and 2 run beside it.
    for (uint32_t i = 0; i < inputs; ++i) {
        ClipAutomationTimelineNode* automation = clipAutomationFor(content, i, lane.getTargetNode());
        if (automation == nullptr || chain.started[i] || (i == 0 && arrangementPlaying)) {
            continue;
        }
        engine::ClipEvent start = blankEvent(0, here, engine::ClipEvent::startClip, arrangementPlaying ? 1 : 0);
        start.contentPosition = clipPosition;
        start.node = static_cast<EngineObjectNode*>(automation);
        write(chain, i, start);
        chain.started[i] = true;
    }
}

void AutomationLanesProcessor::clipEventForLane(AutomationLaneNode& lane, const engine::ClipEvent& event,
                                                ClipContentTimelineNode* content)
{
    AutomationLaneSequencerChainBase& chain = *lane.getChain();
    const uint32_t inputs = inputCountOf(chain);
    // This flag is 1 for clips played from the arrangement and 0 for others. It decides which
    // event counts as the start: startClip for the former, contentStarts for the latter. A
    // startClip with flag 0 therefore writes nothing to the lanes.
    const uint8_t b = event.flags[1];
    const bool start = (event.kind == engine::ClipEvent::startClip && b == 1) ||
                       (event.kind == engine::ClipEvent::contentStarts && b == 0);
    if (start && content != nullptr) {
        for (uint32_t i = 0; i < inputs; ++i) {
            ClipAutomationTimelineNode* automation = clipAutomationFor(content, i, lane.getTargetNode());
            // An arrangement clip leaves input 0 to the arrangement's timeline.
            if (automation == nullptr || (i == 0 && b != 0)) {
                continue;
            }
            engine::ClipEvent out = blankEvent(event.time, event.position, engine::ClipEvent::startClip, b);
            out.contentPosition = event.contentPosition;
            out.node = static_cast<EngineObjectNode*>(automation);
            // Only clips outside the arrangement bring the time signature of their content along.
            if (b == 0) {
                copyContentSignature(content, out);
            }
            write(chain, i, out);
            chain.started[i] = true;
        }
        return;
    }
    if (event.kind == engine::ClipEvent::stopClip) {
        for (uint32_t i = 0; i < inputs; ++i) {
            // Stops only what has an open start. For an arrangement clip input 0 is skipped as it
            // was at the start, so the clip's end does not cut off the arrangement's automation.
            if (!chain.started[i] || (i == 0 && b != 0)) {
                continue;
            }
            engine::ClipEvent out = blankEvent(event.time, event.position, engine::ClipEvent::stopClip, b);
            out.contentPosition = event.contentPosition;
            if (b == 0) {
                copyContentSignature(content, out);
            }
            write(chain, i, out);
            chain.started[i] = false;
        }
    }
}

void AutomationLanesProcessor::arrangementEventForLane(AutomationLaneNode& lane, const engine::ClipEvent& event)
{
    AutomationLaneSequencerChainBase& chain = *lane.getChain();
    if (inputCountOf(chain) == 0) {
        return;
    }
    switch (event.kind) {
    case engine::ClipEvent::startArrangement:
        if (chain.timeline != nullptr) {
            // Written even if clip automation holds input 0: the arrangement takes the input over,
            // and started[0] then stands for it.
            engine::ClipEvent out = blankEvent(event.time, event.position, engine::ClipEvent::startClip, 1);
            out.contentPosition = event.contentPosition;
            out.node = static_cast<EngineObjectNode*>(chain.timeline);
            write(chain, 0, out);
            chain.started[0] = true;
        }
        break;
    case engine::ClipEvent::stopArrangement:
        if (chain.started[0]) {
            write(chain, 0, blankEvent(event.time, event.position, engine::ClipEvent::stopClip, 1));
            // With the flag cleared, beginLane can give input 0 back to a clip that is still
            // playing in the next block.
            chain.started[0] = false;
        }
        break;
    case engine::ClipEvent::relocateWhileStopped:
        if (chain.timeline != nullptr) {
            // Tells the chain of the new position and the timeline to read there. started[0] keeps
            // its value, because nothing begins to play.
            engine::ClipEvent out =
                blankEvent(event.time, event.position, engine::ClipEvent::relocateWhileStopped, 1);
            out.contentPosition = event.contentPosition;
            out.node = static_cast<EngineObjectNode*>(chain.timeline);
            write(chain, 0, out);
        }
        break;
    default:
        break;
    }
}

void AutomationLanesProcessor::endLane(AutomationLaneNode& lane, const engine::Context* context)
{
    // Also called for chains that have no inputs here, as processChain still has per-block state
    // to update for them.
    lane.getChain()->processChain(context);
}

// ---- the track's lanes ----

TrackAutomationLanesProcessor::TrackAutomationLanesProcessor(const engine::PortLayout*,
                                                             const engine::ProcessorCreationArgument*)
{
}

void TrackAutomationLanesProcessor::insertLane(AutomationLaneNode* lane, std::size_t index)
{
    lanes.insert(lane, index);
    lane->updateProcessFunc();
    // Attaches the chain to its parameter and hands it the timeline's events; a lane without a
    // target yet is left as it is.
    lane->connectToTarget();
    // Brings the lane in line with the processor, and skips the call if both already agree.
    if (active && !lane->active) {
        lane->activate();
    } else if (!active && lane->active) {
        lane->deactivate();
    }
}

bool TrackAutomationLanesProcessor::removeLane(AutomationLaneNode* lane, std::size_t index)
{
    // Forgets the handover as well, so that no pointer to a removed lane stays behind.
    if (lane == handedOver) {
        handedOver = nullptr;
    }
    return lanes.remove(lane, index);
}

void TrackAutomationLanesProcessor::activate()
{
    // Kept for lanes inserted later, which insertLane adjusts to this state.
    active = true;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        lanes.get(i)->activate();
    }
}

void TrackAutomationLanesProcessor::deactivate()
{
    active = false;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        lanes.get(i)->deactivate();
    }
}

AutomationLaneNode* TrackAutomationLanesProcessor::handOverLaneOf(const ValueAtomNode* target) noexcept
{
    // Each call first takes back the previous handover, so at most one lane is out at a time. A
    // null target, or one without a lane here, leaves every lane with a chain running in this
    // processor.
    handedOver = nullptr;
    for (std::size_t i = 0; target != nullptr && i < lanes.size(); ++i) {
        if (AutomationLaneNode* lane = lanes.get(i); lane->getTargetNode() == target) {
            handedOver = lane;
            return lane;
        }
    }
    return nullptr;
}

bool TrackAutomationLanesProcessor::runsHere(const AutomationLaneNode* lane) const noexcept
{
    // The same test guards all four passes. handedOver should therefore change only between
    // blocks: a lane taken back halfway would run on inputs that were not cleared, and one handed
    // over halfway would not be run here after its events were written.
    return lane->getChain() != nullptr && lane != handedOver;
}

void TrackAutomationLanesProcessor::beginLanes(const engine::Context* context)
{
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (AutomationLaneNode* lane = lanes.get(i); runsHere(lane)) {
            beginLane(*lane, context);
        }
    }
}

void TrackAutomationLanesProcessor::laneClipEvent(const engine::ClipEvent& event, ClipContentTimelineNode* content)
{
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (AutomationLaneNode* lane = lanes.get(i); runsHere(lane)) {
            clipEventForLane(*lane, event, content);
        }
    }
}

void TrackAutomationLanesProcessor::laneArrangementEvent(const engine::ClipEvent& event)
{
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (AutomationLaneNode* lane = lanes.get(i); runsHere(lane)) {
            arrangementEventForLane(*lane, event);
        }
    }
}

void TrackAutomationLanesProcessor::endLanes(const engine::Context* context)
{
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (AutomationLaneNode* lane = lanes.get(i); runsHere(lane)) {
            endLane(*lane, context);
        }
    }
}

// ---- the transport's lane ----

void TransportAutomationLanesProcessor::beginLanes(const engine::Context* context)
{
    // The transport has a single lane and no handover, so it is enough that the lane and its chain
    // exist.
    if (lane != nullptr && lane->getChain() != nullptr) {
        beginLane(*lane, context);
    }
}

void TransportAutomationLanesProcessor::laneClipEvent(const engine::ClipEvent& event,
                                                      ClipContentTimelineNode* content)
{
    if (lane != nullptr && lane->getChain() != nullptr) {
        clipEventForLane(*lane, event, content);
    }
}

void TransportAutomationLanesProcessor::laneArrangementEvent(const engine::ClipEvent& event)
{
    if (lane != nullptr && lane->getChain() != nullptr) {
        arrangementEventForLane(*lane, event);
    }
}

void TransportAutomationLanesProcessor::endLanes(const engine::Context* context)
{
    if (lane != nullptr && lane->getChain() != nullptr) {
        endLane(*lane, context);
    }
}

} // namespace tmo::core
