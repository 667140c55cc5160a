// The end-of-block step of the automation lane sequencer chains (see
// AutomationLaneSequencerChain.h): the three-input form of continuous
// parameters and the one-input form of switches, choices and the time
// signature. The chain's kind selects the form and the concrete chain; the
// kinds whose targets live in areas above register their own steps.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/sequencer/DiscreteAutomationChainStep.h"
#include "tmo/sequencer/DiscreteAutomationLaneSequencerChain.h"
#include "tmo/sequencer/FloatAutomationChainStep.h"
#include "tmo/sequencer/FloatAutomationLaneSequencerChain.h"
#include "tmo/control/MidiParameterAtomNode.h"
#include "tmo/component/ProcessSettings.h"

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

template <class Target, class Chain>
void stepDiscreteChain(Chain& chain, Target& target, const engine::Context& c)
{
    chainstep::processDiscreteChain(
        chain, target, c, [&] { return normalisedOf(target); }, [&] { deliverDiscrete(chain, target); });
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
        stepDiscreteChain(chain, *chain.target, *context);
        break;
    }
    case integerValue: {
        auto& chain = static_cast<EnumAutomationLaneSequencerChain&>(*this);
        stepDiscreteChain(chain, *chain.target, *context);
        break;
    }
    default:
        // A kind whose target lives in an area above (plug-in parameters, the
        // time signature): its own step, once registered.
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
