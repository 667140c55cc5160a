// The end-of-block step of the automation lane sequencer chains (see
// AutomationLaneSequencerChain.h): the three-input form of continuous
// parameters and the one-input form of switches, choices and the time
// signature. The chain's kind selects the form and the concrete chain.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/sequencer/DiscreteAutomationLaneSequencerChain.h"
#include "tmo/sequencer/FloatAutomationChainStep.h"
#include "tmo/sequencer/FloatAutomationLaneSequencerChain.h"
#include "tmo/control/MidiParameterAtomNode.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/recording/TrackRecorderNode.h"

namespace tmo::core {

inline chainstep::FloatRange floatRangeOf(const DecimalValueAtomNode& target) noexcept
{
    const auto minimum = float(target.min);
    const auto maximum = float(target.max);
    float origin = minimum;
    if (target.valueOrigin == 1) {
        origin = maximum;
    } else if (target.valueOrigin == 2) {
        origin = float((target.min + target.max) * 0.5);
    }
    return {minimum, maximum, origin, target.inverseRange};
}

inline chainstep::FloatRange floatRangeOf(const MidiParameterAtomNode& target) noexcept
{
    if (target.valueType == MidiParameterAtomNode::pitchBend) {
        return {-1.0f, 1.0f, 0.0f, 0.5};
    }
    return {0.0f, 1.0f, 0.0f, 1.0};
}

namespace {

using namespace chainstep;

// The steps areas above the sequencer registered, by kind.
std::atomic<AutomationLaneSequencerChainBase::Step> registeredSteps[8] = {};

// What the one-input step needs of each discrete target.
template <class Target>
double normalisedOf(const Target& target) noexcept
{
    return target.normalize(target.userValue);
}
template <>
double normalisedOf(const TimeSignatureValueAtomNode& target) noexcept
{
    return double(target.documentRecord.timeSignature.signature) / 2147483647.0;
}

void reportValue(BooleanValueAtomNode& target, bool value)
{
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addBool(value);
    target.reportAutomationPlayback(arguments);
}
void reportValue(AbstractIntegerValueAtomNode& target, int32_t value)
{
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addInt(value);
    target.reportAutomationPlayback(arguments);
}

template <class Target, class Chain>
void deliverDiscrete(Chain& chain, Target& target)
{
    auto value = target.userValue;
    if (chain.lastApplies != 0 && (target.valueFlags & KEEPS_VALUE) == 0) {
        value = chain.lastValue;
    }
    if (value != target.automationValue) {
        target.automationValue = value;
        target.reportedAutomationValue = value;
        reportValue(target, value);
    }
    if (target.active) {
        target.blockAutomationEvents = chain.output;
        target.wake();
    } else {
        target.writeReadout(int32_t(value));
    }
}

void deliverSignature(TimeSignatureAutomationLaneSequencerChain& chain, TimeSignatureValueAtomNode& target)
{
    const uint8_t blocked = KEEPS_VALUE | ValueAtomNode::playingClipAutomation;
    if (!((target.valueFlags & ValueAtomNode::hasTrackAutomation) != 0 || chain.lastApplies != 0) ||
        (target.valueFlags & blocked) != 0) {
        return;
    }
    const engine::TimeSignatureValue& delivered = chain.lastValue;
    if (!TimeSignatureValueAtomNode::isUsable(delivered.timeSignature.signature)) {
        return;
    }
    const bool same = TimeSignatureValueAtomNode::sameStart(delivered, target.valueRecord);
    target.valueRecord = delivered;
    target.blockAutomationEvents = chain.output;
    if (!same) {
        target.reportAutomationPlayback(engine::ArgumentsToObject::createValueReport(delivered));
    }
}

template <class Target, class Chain>
void processDiscreteChain(Chain& chain, Target& target, const engine::Context& c)
{
    using Event = typename Chain::Event;
    const int32_t frames = int32_t(c.chunkLength);
    const int32_t delay = usableDelay(chain.timeAlignmentDelay);
    if (chain.timeline == nullptr) {
        chain.hold = std::max(0, chain.hold - frames);
        chain.startPending = false;
        return;
    }
    beginWriting(c, target, normalisedOf(target), true, chain.interpolators[0].isActive());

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
        if constexpr (std::is_same_v<Target, TimeSignatureValueAtomNode>) {
            deliverSignature(chain, target);
        } else {
            deliverDiscrete(chain, target);
        }
    }
    chain.hold = std::max(0, chain.hold - frames);
    chain.startPending = false;
}

} // namespace

void AutomationLaneSequencerChainBase::registerStep(int32_t kind, Step step) noexcept
{
    registeredSteps[std::size_t(kind) & 7].store(step, std::memory_order_release);
}

void AutomationLaneSequencerChainBase::processChain(const engine::Context* context)
{
    if (context == nullptr) {
        return;
    }
    switch (kind) {
    case decimalValue: {
        auto& chain = static_cast<FloatAutomationLaneSequencerChain<DecimalValueAtomNode>&>(*this);
        processFloatChain(chain, *chain.target, *context);
        break;
    }
    case midiParameter: {
        auto& chain = static_cast<FloatAutomationLaneSequencerChain<MidiParameterAtomNode>&>(*this);
        processFloatChain(chain, *chain.target, *context);
        break;
    }
    case booleanValue: {
        auto& chain = static_cast<BoolAutomationLaneSequencerChain&>(*this);
        processDiscreteChain(chain, *chain.target, *context);
        break;
    }
    case integerValue: {
        auto& chain = static_cast<EnumAutomationLaneSequencerChain&>(*this);
        processDiscreteChain(chain, *chain.target, *context);
        break;
    }
    case timeSignature: {
        auto& chain = static_cast<TimeSignatureAutomationLaneSequencerChain&>(*this);
        processDiscreteChain(chain, *chain.target, *context);
        break;
    }
    default:
        // A kind whose target lives in an area above: its own step, once registered.
        if (Step step = registeredSteps[std::size_t(kind) & 7].load(std::memory_order_acquire)) {
            step(*this, *context);
            break;
        }
        hold = std::max(0, hold - int32_t(context->chunkLength));
        startPending = false;
        break;
    }
}

} // namespace tmo::core
