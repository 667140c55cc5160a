#pragma once

// The three-input step of a continuous parameter's automation chain (see
// AutomationLaneSequencerChain.h), as a template over the target node, so
// that areas above the sequencer instantiate it for their own nodes. A
// target provides the continuous value fields (userValue, automationValue,
// publishedValue, reportedAutomationValue, relativeLanesFlag,
// blockAutomationEvents, automationChain), the value-atom node's operations,
// and `floatRangeOf(target)` in its own namespace.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/control/ValueAtomNode.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/sequencer/FloatAutomationLaneSequencerChain.h"

namespace tmo::core::chainstep {

using FloatEvent = engine::InterpolatedAutomationEvent<float>;
constexpr uint32_t RING = AutomationLaneSequencerChainBase::DELAY_RING_SIZE;
// Longest delay the rings' block times (frames x 256 in 32 bits) can hold.
constexpr int32_t MAX_DELAY = 1 << 22;
constexpr uint8_t KEEPS_VALUE = ValueAtomNode::manualOverride | ValueAtomNode::automationBeingWritten;

inline int32_t usableDelay(int32_t delay) noexcept
{
    return std::clamp(delay, 0, MAX_DELAY);
}

// Appends to a ring of RING entries without ever passing its read index:
// when full, the entry replaces the newest pending one.
template <class Entry>
void pushPending(Entry* ring, uint32_t read, uint32_t& write, const Entry& entry) noexcept
{
    const uint32_t next = (write + 1) % RING;
    if (next == read) {
        ring[(write + RING - 1) % RING] = entry;
        return;
    }
    ring[write] = entry;
    write = next;
}

// Pending entries whose frame lies before `limit` leave in order through
// `take`; the rest move one block back.
template <class Entry, class Take>
void drainPending(Entry* ring, uint32_t& read, uint32_t write, int32_t limit, int32_t blockTime, Take take)
{
    while (read != write && (ring[read].time >> 8) < limit) {
        take(ring[read]);
        read = (read + 1) % RING;
    }
    for (uint32_t i = read; i != write; i = (i + 1) % RING) {
        ring[i].time -= blockTime;
    }
}

inline bool transportActivity(const engine::Context& c) noexcept
{
    return c.advancing || c.stopped || c.transportPositionSet || c.jumped;
}

// Steps 2 and 3 of both forms: a user's write ends once no automation is
// written; in write mode the user value goes to the recorder every block,
// marked with whether the absolute input applies when the document asks so.
inline void beginWriting(const engine::Context& c, ValueAtomNode& target, double normalisedUserValue, bool automatable,
                  bool inputZeroApplies)
{
    const uint8_t kind =
        inputZeroApplies && inputZeroAppliesAsChangeKind.load(std::memory_order_relaxed) ? 1 : 0;
    if ((target.valueFlags & ValueAtomNode::automationBeingWritten) != 0 && !c.writingArrangerAutomation &&
        !c.writingClipLauncherAutomation) {
        target.valueFlags &= uint8_t(~ValueAtomNode::automationBeingWritten);
        target.releaseAutomationWrite();
    }
    if (c.automationWriteMode == 2 && c.writingArrangerAutomation &&
        (target.valueFlags & ValueAtomNode::automationBeingWritten) == 0 && target.getTrackRecorder() != nullptr &&
        automatable) {
        target.recordValueChange(normalisedUserValue, normalisedUserValue, 0, kind);
    }
}

// What the three-input step needs of each continuous target.
struct FloatRange {
    float minimum;
    float maximum;
    float origin;
    double inverseRange;
};




inline double normalised(const FloatRange& range, double value) noexcept
{
    const double position = (value - double(range.minimum)) * range.inverseRange;
    return std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
}

template <class Target, class Chain>
void processFloatChain(Chain& chain, Target& target, const engine::Context& c)
{
    const int32_t frames = int32_t(c.chunkLength);
    const int32_t delay = usableDelay(chain.timeAlignmentDelay);
    // An idle chain leaves its output as it was: the target must not replay it.
    auto idle = [&] {
        if (target.blockAutomationEvents == chain.output) {
            target.blockAutomationEvents = nullptr;
        }
        chain.hold = std::max(0, chain.hold - frames);
        chain.startPending = false;
    };
    if (chain.timeline == nullptr) {
        idle();
        return;
    }
    const FloatRange range = floatRangeOf(target);
    FloatAutomationInterpolator* lanes = chain.interpolators;
    beginWriting(c, target, normalised(range, target.userValue), true, lanes[0].applies != 0);

    bool busy = false;
    for (uint32_t k = 0; k < 3; ++k) {
        auto* sequencer = chain.laneProcessors[k];
        if (sequencer != nullptr) {
            sequencer->process(&c);
        }
        const engine::EventBufferBase* events = chain.getLaneOutput(k);
        busy = busy || (sequencer != nullptr && sequencer->isPlaying()) || (events != nullptr && events->count > 0) ||
               lanes[k].isRamping();
    }
    if (busy || transportActivity(c)) {
        chain.hold = delay + frames - 1;
    }
    if (chain.hold < 1) {
        idle();
        return;
    }
    target.setIsPlayingClipAutomation(chain.laneProcessors[0] != nullptr &&
                                       chain.laneProcessors[0]->isClipAutomationPlaying());

    chain.output->clear();
    for (uint32_t k = 0; k < 3; ++k) {
        lanes[k].readIndex = 0;
    }
    if (c.started) {
        chain.delayReadIndex = chain.delayWriteIndex;
        chain.valueRingReadIndex = chain.valueRingWriteIndex;
        chain.latestValid = true;
    }

    const float ownValue = target.automationValue;
    const auto valueAt = [&](bool baseFromLane, int32_t n) {
        const FloatAutomationInterpolator& absolute = lanes[0];
        const float base = baseFromLane ? absolute.value + absolute.slope * float(n) : ownValue;
        float x = base;
        if (lanes[1].applies != 0) {
            x = base + (lanes[1].value + lanes[1].slope * float(n)) * (range.maximum - range.minimum);
        }
        if (lanes[2].applies != 0) {
            x = (lanes[2].value + lanes[2].slope * float(n)) * (x - range.origin) + range.origin;
        }
        if (lanes[1].applies != 0 || lanes[2].applies != 0) {
            x = x < range.minimum ? range.minimum : std::min(range.maximum, x);
        }
        return std::pair<float, float>(base, x);
    };

    bool absoluteJumped = false;
    int32_t i = 0;
    while (i < frames) {
        bool jumped = false;
        for (uint32_t k = 0; k < 3; ++k) {
            const engine::EventBufferBase* events = chain.getLaneOutput(k);
            FloatAutomationInterpolator& lane = lanes[k];
            while (events != nullptr && uint32_t(lane.readIndex) < events->count) {
                const auto& event = events->event<FloatEvent>(uint32_t(lane.readIndex));
                const int32_t sample = event.time >> 8;
                if (sample > i) {
                    break;
                }
                ++lane.readIndex;
                lane.applies = automation::flagOf(event);
                const int32_t ramp = automation::rampOf(event);
                lane.hasValue = ramp != automation::NO_VALUE_RAMP;
                if (lane.hasValue == 0) {
                    lane.slope = 0;
                    lane.remaining = 0;
                } else if (ramp == 0) {
                    lane.value = event.value;
                    lane.slope = 0;
                    lane.remaining = 0;
                    jumped = true;
                    absoluteJumped = absoluteJumped || k == 0;
                    if (sample == i) {
                        break;
                    }
                } else if (ramp > 0) {
                    lane.remaining = ramp;
                    lane.slope = (event.value - lane.value) / float(ramp);
                }
            }
        }
        int32_t end = i;
        if (!jumped) {
            int64_t e = frames;
            for (uint32_t k = 0; k < 3; ++k) {
                const engine::EventBufferBase* events = chain.getLaneOutput(k);
                const FloatAutomationInterpolator& lane = lanes[k];
                if (events != nullptr && uint32_t(lane.readIndex) < events->count) {
                    const int32_t sample = events->event<FloatEvent>(uint32_t(lane.readIndex)).time >> 8;
                    if (sample > i) {
                        e = std::min<int64_t>(e, sample);
                    }
                }
                if (lane.remaining > 0) {
                    e = std::min<int64_t>(e, int64_t(i) + lane.remaining);
                }
            }
            end = int32_t(e);
        }
        const int32_t n = end - i;
        const float x = valueAt(lanes[0].applies != 0 || absoluteJumped, n).second;
        for (uint32_t k = 0; k < 3; ++k) {
            FloatAutomationInterpolator& lane = lanes[k];
            const int32_t step = std::min(n, lane.remaining);
            if (step > 0) {
                lane.value += lane.slope * float(step);
                lane.remaining -= step;
            }
            if (lane.remaining <= 0) {
                lane.remaining = 0;
                lane.slope = 0;
            }
        }
        const FloatEvent event = makeAutomationEvent(i * 256, x, 1, n);
        if (delay == 0) {
            chain.output->append(event);
        } else {
            pushPending(chain.delayRing, chain.delayReadIndex, chain.delayWriteIndex, event);
        }
        i = end;
    }

    const bool baseFromLane = lanes[0].applies != 0 || absoluteJumped;
    const auto [base, final] = valueAt(baseFromLane, 0);
    if (delay == 0) {
        chain.latestBase = base;
        chain.latestFinal = final;
        chain.latestValid = true;
    } else {
        if (!chain.latestValid) {
            chain.latestBase = base;
            chain.latestFinal = final;
            chain.latestValid = true;
        }
        const uint32_t read = chain.valueRingReadIndex;
        uint32_t write = chain.valueRingWriteIndex;
        pushPending(chain.baseRing, read, write, {0, base});
        uint32_t finalWrite = chain.valueRingWriteIndex;
        pushPending(chain.finalRing, read, finalWrite, {0, final});
        chain.valueRingWriteIndex = write;
        const int32_t limit = frames - delay;
        const int32_t blockTime = frames * 256;
        drainPending(chain.delayRing, chain.delayReadIndex, chain.delayWriteIndex, limit, blockTime,
                     [&](const FloatEvent& pending) {
                         FloatEvent moved = pending;
                         moved.time = std::max(0, (pending.time >> 8) + delay) * 256;
                         chain.output->append(moved);
                     });
        uint32_t finalRead = chain.valueRingReadIndex;
        drainPending(chain.finalRing, finalRead, chain.valueRingWriteIndex, limit, blockTime,
                     [&](const auto& value) { chain.latestFinal = value.value; });
        drainPending(chain.baseRing, chain.valueRingReadIndex, chain.valueRingWriteIndex, limit, blockTime,
                     [&](const auto& value) { chain.latestBase = value.value; });
    }

    if ((target.valueFlags & KEEPS_VALUE) == 0) {
        // With the document's option the target keeps its base value while
        // the lane plays, so a released lane returns to it.
        if (baseFromLane && !inputZeroAppliesAsChangeKind.load(std::memory_order_relaxed)) {
            target.automationValue = chain.latestBase;
        }
        target.publishedValue = chain.latestFinal;
        target.relativeLanesFlag = uint8_t(lanes[1].applies != 0 || lanes[2].applies != 0);
        if (target.automationValue != target.reportedAutomationValue && target.automationChain == &chain) {
            auto* arguments = new engine::ArgumentsToObject();
            arguments->addDouble(double(target.automationValue));
            target.reportAutomationPlayback(arguments);
            target.reportedAutomationValue = target.automationValue;
        }
    }
    if constexpr (requires { target.writeReadout(0.0f); }) {
        if ((!target.active || target.suspended) && (target.valueFlags & KEEPS_VALUE) == 0) {
            target.writeReadout(chain.latestFinal);
        }
    }
    // Offered to an inactive target too: its owner may activate it later in
    // this block (a mixer wakes its parameters when signal arrives), and it
    // then plays the block's values rather than holding the block's last one.
    target.blockAutomationEvents = chain.output;
    if (target.active) {
        target.wake();
    }
    chain.hold = std::max(0, chain.hold - frames);
    chain.startPending = false;
}

} // namespace tmo::core::chainstep
