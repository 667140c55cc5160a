/*
 * Keeps three values in step for continuous parameters: what the user set, what automation plays
 * and what is published to displays. Automation determines the published value unless it is
 * overridden, being written or idle.
 */
#include "tmo/control/ContinuousValueAtomNode.h"

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "tmo/control/AutomationLaneSequencerChainBase.h"

namespace tmo::core {

float ContinuousValueAtomNode::shownValue() const noexcept
{
    // Queued controller input is newer than the user value, so its last event is shown before the
    // flush applies it.
    if (controllerBuffer != nullptr && controllerBuffer->count > 0) {
        return controllerBuffer->event<engine::InterpolatedAutomationEvent<float>>(controllerBuffer->count - 1u).value;
    }
    if (absoluteAutomationPlays(currentContext()) && (valueFlags & (manualOverride | automationBeingWritten)) == 0) {
        return automationValue;
    }
    return userValue;
}

bool ContinuousValueAtomNode::takeUserValue(float value, bool building, bool playing, bool absolutePlays) noexcept
{
    userValue = value;
    wake();
    if (!(absolutePlays && !building)) {
        automationValue = userValue;
    }
    if (building || automationChain == nullptr || !playing || !automationChain->anyInterpolatorActive() ||
        (valueFlags & (manualOverride | automationBeingWritten)) != 0) {
        publishedValue = userValue;
        return true;
    }
    // False tells the caller not to refresh the readout, because a moving lane still determines
    // the published value.
    return false;
}

bool ContinuousValueAtomNode::forgetReportedAutomationValue() noexcept
{
    reportedAutomationValue = UNSET;
    if ((valueFlags & manualOverride) == 0) {
        return false;
    }
    publishedValue = userValue;
    return true;
}

} // namespace tmo::core
