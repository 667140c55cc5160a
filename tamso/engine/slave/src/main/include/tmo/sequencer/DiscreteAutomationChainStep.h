#pragma once

// The one-input step of a discrete parameter's automation chain (switches,
// choices, the time signature; see DiscreteAutomationLaneSequencerChain.h),
// as a template over the chain and the target node, so that areas above the
// sequencer instantiate it for their own nodes. The target provides the
// value-atom node's operations; `normalised()` gives the user value as the
// recorder writes it and `deliver()` hands the chain's output to the target.

#include <algorithm>
#include <cstdint>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "tmo/sequencer/AutomationEventSequencer.h"
#include "tmo/sequencer/DiscreteAutomationLaneSequencerChain.h"
#include "tmo/sequencer/FloatAutomationChainStep.h"

namespace tmo::core::chainstep {

template <class Chain, class Target, class Normalised, class Deliver>
void processDiscreteChain(Chain& chain, Target& target, const engine::Context& c, Normalised normalised,
                          Deliver deliver)
{
    using Event = typename Chain::Event;
    const int32_t frames = int32_t(c.chunkLength);
    const int32_t delay = usableDelay(chain.timeAlignmentDelay);
    if (chain.timeline == nullptr) {
        chain.hold = std::max(0, chain.hold - frames);
        chain.startPending = false;
        return;
    }
    beginWriting(c, target, normalised(), true, chain.interpolators[0].isActive());

    auto* sequencer = chain.laneProcessors[0];
    chain.output->clear();
    uint32_t produced = 0;
    if (sequencer != nullptr) {
        sequencer->process(&c);
        const engine::EventBufferBase* events = sequencer->getOutputEvents();
        produced = events->count;
        for (uint32_t i = 0; i < produced; ++i) {
            pushPending(chain.delayRing, chain.delayReadIndex, chain.delayWriteIndex, events->event<Event>(i));
        }
    }
    drainPending(chain.delayRing, chain.delayReadIndex, chain.delayWriteIndex, frames - delay, frames * 256,
                 [&](const Event& pending) {
                     Event moved = pending;
                     moved.time = std::max(0, (pending.time >> 8) + delay) * 256;
                     chain.output->append(moved);
                     chain.lastApplies = automation::flagOf(pending);
                     chain.lastValue = automation::valueOf(pending);
                 });
    SimpleAutomationInterpolator<typename Chain::Value>& lane = chain.interpolators[0];
    lane.holdsValue = chain.lastApplies;
    lane.latestValue = chain.lastValue;

    const bool busy = (sequencer != nullptr && sequencer->isPlaying()) || produced > 0 || chain.output->count > 0 ||
                      transportActivity(c);
    if (busy) {
        chain.hold = delay + frames - 1;
    }
    if (chain.hold >= 1) {
        target.setIsPlayingClipAutomation(sequencer != nullptr && sequencer->isClipAutomationPlaying());
        deliver();
    }
    chain.hold = std::max(0, chain.hold - frames);
    chain.startPending = false;
}

} // namespace tmo::core::chainstep
