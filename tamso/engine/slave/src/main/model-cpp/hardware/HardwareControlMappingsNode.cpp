/*
 * Applies the input of hardware controls to parameters and actions. A control node (absolute,
 * relative or button) hands each input to its mapping nodes, which work out a value, step count or
 * action and pass it to the target's node. Settings are copied from the model objects in build()
 * and later replaced by messages, so applying input reads the node's own fields. Targets are
 * looked up rather than made, and a missing one is looked up again when document nodes are
 * created. Touch starts and caught states travel the other way, as messages to engine objects
 * through reportTo().
 */
#include "tmo/hardware/HardwareControlMappingsNode.h"

#include <algorithm>
#include <cmath>

#include "base/core/Assertions.h"
#include "engine/core/Arguments.h"
#include "tmo/hardware/AbsoluteHardwareControlToBoolParameterMapping.h"
#include "tmo/core/ContinuousHardwareControlMappings.h"
#include "tmo/hardware/HardwareActionMapping.h"
#include "tmo/control/HardwareActionMappingTarget.h"
#include "tmo/hardware/HardwareActionMappings.h"
#include "tmo/hardware/HardwareButtonMappings.h"
#include "tmo/core/HardwareControlMappings.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/hardware/RelativeHardwareControlMappings.h"
#include "tmo/hardware/RelativeHardwareControlParameterMapping.h"
#include "tmo/control/ValueAtom.h"
#include "tmo/control/ValueAtomNode.h"
#include "tmo/hardware/MidiPreferences.h"

namespace tmo::core {

namespace {

// The node of `object` (made on first demand), or null without an object.
template <class Node, class Object>
Node* madeNode(Object* object)
{
    // A node of another type gives null as well, so callers have to check the result before they
    // insert or use it.
    return object != nullptr ? dynamic_cast<Node*>(object->template createNode<EngineObjectNode>()) : nullptr;
}

// Callers pass the field's present value as `otherwise`, so a message that comes without an
// argument leaves the setting as it was.
double doubleArgument(const engine::Arguments* arguments, double otherwise)
{
    return arguments != nullptr && arguments->count > 0 ? arguments->getDouble(0) : otherwise;
}

// Within [0, 1] whichever way round the bounds are.
double clampUnit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

// ---- base ----

HardwareMappingNodeBase::HardwareMappingNodeBase(EngineObject* object)
    : EngineObjectNode(object), builtUnder(activeNodeManager())
{
}

// Takes over `arguments`: callers allocate them, or pass null, and don't touch them again.
void HardwareMappingNodeBase::reportTo(EngineObject* object, uint32_t messageId,
                                       engine::ArgumentsToObject* arguments) const
{
    // The manager applying on this thread comes first; the one that was active when the node was
    // constructed is the fallback when none is.
    NodeManager* manager = NodeManager::applyingOnThisThread();
    if (manager == nullptr) {
        manager = builtUnder;
    }
    if (manager != nullptr && object != nullptr) {
        manager->sendMessageToComponent(object, messageId, arguments);
        return;
    }
    // Nobody is there to receive the message, so the arguments end here; deleting null does
    // nothing.
    delete arguments;
}

// ---- parameter mappings ----

void HardwareControlParameterMappingNode::build()
{
    HardwareMappingNodeBase::build();
    if (auto* mapping = dynamic_cast<HardwareControlParameterMapping*>(getEngineObject())) {
        // Without a mapping of this type the bounds keep the values the node already has.
        minimum = mapping->getMinNormalizedValue();
        maximum = mapping->getMaxNormalizedValue();
    }
    // May leave the target null; onDocumentNodeCreated() then tries again.
    resolveTarget();
}

// A second chance for a parameter whose node did not exist during build(). A target already found
// is kept and not looked up again.
void HardwareControlParameterMappingNode::onDocumentNodeCreated(EngineObject*)
{
    if (target == nullptr) {
        resolveTarget();
    }
}

void HardwareControlParameterMappingNode::resolveTarget()
{
    // The parameter's node as it is: a parameter's node may be a part that
    // its device embeds when it is built, so a node made here could be
    // replaced under the mapping. One that comes later is taken once the
    // document's nodes exist.
    auto* mapping = dynamic_cast<HardwareControlParameterMapping*>(getEngineObject());
    ValueAtom* parameter = mapping != nullptr ? mapping->getParameter() : nullptr;
    target = parameter != nullptr ? dynamic_cast<ValueAtomNode*>(parameter->getNode()) : nullptr;
}

// New bounds apply from the next input on; the parameter isn't moved when a bound changes.
void HardwareControlParameterMappingNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case MIN_NORMALIZED_MESSAGE:
        minimum = doubleArgument(arguments, minimum);
        break;
    case MAX_NORMALIZED_MESSAGE:
        maximum = doubleArgument(arguments, maximum);
        break;
    default:
        HardwareMappingNodeBase::processMessage(messageId, arguments);
    }
}

// The start of a touch is reported to the parameter's engine object, while its end is told to the
// parameter's node directly, together with the control that let go.
void HardwareControlParameterMappingNode::beginTouchOnTarget() const
{
    if (target != nullptr) {
        reportTo(target->getEngineObject(), ValueAtomNode::BEGIN_TOUCH_REPORT, nullptr);
    }
}

void HardwareControlParameterMappingNode::endTouchOnTarget(EngineObjectNode* control) const
{
    if (target != nullptr) {
        target->endTouchByController(control);
    }
}

// The arguments are released by reportTo() or handed on by it, so there is no delete here.
void AbsoluteHardwareControlParameterMappingNode::reportCaught(bool value) const
{
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addBool(value);
    reportTo(getEngineObject(), CAUGHT_REPORT, arguments);
}

void AbsoluteHardwareControlParameterMappingNode::setValue(int32_t inputSourceId, EngineObjectNode* control,
                                                           double value, int32_t time)
{
    // A maximum below the minimum inverts the control.
    const double scaled = minimum == 0 && maximum == 1 ? value : clampUnit(minimum + value * (maximum - minimum));
    target->setValueFromController(inputSourceId, scaled, control, time);
    caught = true;
    // Read back from the target instead of taken from `scaled`: applyAbsoluteValue() compares it
    // for exact equality, so a target that holds a slightly different value would otherwise look
    // as if something else had moved it.
    valueSetLast = target->getNormalizedValue();
}

// Moves the parameter at once if the control has caught it, if the event is immediate or if the
// take-over mode says so. Otherwise the mode decides whether this position catches the parameter,
// moves it without catching it or leaves it alone.
void AbsoluteHardwareControlParameterMappingNode::applyAbsoluteValue(int32_t inputSourceId,
                                                                     EngineObjectNode* control, double value,
                                                                     bool immediate, int32_t time)
{
    // NaN would fail the comparisons below and could end up in lastControllerValue, so it is
    // dropped before any state changes.
    if (target == nullptr || std::isnan(value)) {
        return;
    }
    const double x = clampUnit(value);
    const double p = target->getNormalizedValue();
    // Kept for the end of the method, where a change of `caught` is reported once.
    const bool wasCaught = caught;
    // Something else (automation, the user interface) moved the parameter:
    // the control has to catch it again.
    if (caught && valueSetLast != -1 && p != valueSetLast) {
        // For example, the control last set 0.5 and automation has since moved the parameter to
        // 0.7: the control loses its hold, and in a mode other than IMMEDIATE this event has to
        // qualify again. A valueSetLast of -1 turns the comparison off.
        caught = false;
    }
    // Read for each event, so a changed preference takes effect with the next movement.
    const int32_t mode = preferences::currentControllerTakeOverMode();
    if (caught || immediate || mode == IMMEDIATE) {
        setValue(inputSourceId, control, x, time);
    } else if (mode == CATCH) {
        const double v = lastControllerValue;
        // Catches when the control is within 0.05 of the parameter or has passed over it since its
        // last position. With the parameter at 0.5, a jump from 0.3 to 0.6 is 0.1 away but crosses
        // 0.5, so it catches; a move from 0.2 to 0.3 does neither and changes nothing. A last
        // value of -1 means there is no earlier position to cross from.
        if (std::abs(x - p) <= 0.05 || (v != -1 && std::min(v, x) <= p && p <= std::max(v, x))) {
            setValue(inputSourceId, control, x, time);
        }
    } else if (mode == VALUE_SCALING) {
        const double v = lastControllerValue;
        // Once the two are this close, the control takes over fully through setValue() and counts
        // as caught.
        if (std::abs(x - p) <= 0.05) {
            setValue(inputSourceId, control, x, time);
        } else if (v != -1) {
            // Parameter and control reach the end the control moves to together.
            const double end = x > v ? 1.0 : 0.0;
            // `x - end` is the divisor in the next statement, so within 0.01 of the end the
            // parameter is not moved.
            if (std::abs(x - end) > 0.01) {
                // Goes to the target directly, not through setValue(), so a scaled move leaves
                // `caught` false and the next event is scaled again or catches. The clamp is
                // needed because the quotient grows large near the end.
                target->setValueFromController(inputSourceId, clampUnit(p + (p - end) * (x - v) / (x - end)), control,
                                               time);
            }
        }
    } else {
        BASE_ILLEGAL_STATE("Unknown take over mode");
    }
    // Stored even if the parameter did not move, because the next event needs it to see a crossing
    // or a direction.
    lastControllerValue = x;
    // Compares with the state on entry: a hold lost and regained within this one call sends no
    // report.
    if (caught != wasCaught) {
        reportCaught(caught);
    }
}

// The base build runs first and sets the bounds and the target; this adds what decides between on
// and off.
void AbsoluteHardwareControlToBoolParameterMappingNode::build()
{
    AbsoluteHardwareControlParameterMappingNode::build();
    if (auto* mapping = dynamic_cast<AbsoluteHardwareControlToBoolParameterMapping*>(getEngineObject())) {
        rangeDefinesOnState = mapping->getRangeDefinesOnState();
        minValue = mapping->getMinValue();
        maxValue = mapping->getMaxValue();
    }
}

void AbsoluteHardwareControlToBoolParameterMappingNode::processMessage(engine::uint messageId,
                                                                       const engine::Arguments* arguments)
{
    switch (messageId) {
    case RANGE_DEFINES_ON_STATE_MESSAGE:
        // A message without an argument leaves the setting unchanged.
        if (arguments != nullptr && arguments->count > 0) {
            rangeDefinesOnState = arguments->getBool(0);
        }
        break;
    case MIN_VALUE_MESSAGE:
        minValue = doubleArgument(arguments, minValue);
        break;
    case MAX_VALUE_MESSAGE:
        maxValue = doubleArgument(arguments, maxValue);
        break;
    default:
        AbsoluteHardwareControlParameterMappingNode::processMessage(messageId, arguments);
    }
}

void AbsoluteHardwareControlToBoolParameterMappingNode::applyAbsoluteValue(int32_t inputSourceId,
                                                                           EngineObjectNode* control, double value,
                                                                           bool immediate, int32_t time)
{
    if (target == nullptr || std::isnan(value)) {
        return;
    }
    // The switch's state: its pending controller value in this chunk, else its value.
    const bool state = target->getNormalizedValue() >= 0.5;
    const bool wasCaught = caught;
    bool keepsControl = false;
    if (caught) {
        // The switch no longer has the state this mapping gave it, so something else changed it
        // and the control loses its hold.
        if (lastState != state) {
            caught = false;
        } else {
            keepsControl = true;
        }
    }
    // Both bounds count as inside. The value is compared as it came, without clamping, and a
    // minimum above the maximum leaves no value in range.
    const bool inRange = minValue <= value && value <= maxValue;
    const bool next = rangeDefinesOnState ? inRange : !inRange;
    // Not caught, not forced, and the wanted state differs from the switch: the input is ignored
    // until the two agree.
    if (!keepsControl && !immediate && preferences::currentControllerTakeOverMode() != IMMEDIATE && next != state) {
        // The hold was lost in this very call, so the model has to hear of it before the early
        // return.
        if (wasCaught) {
            reportCaught(false);
        }
        return;
    }
    target->setValueFromController(inputSourceId, next ? 1.0 : 0.0, control, time);
    caught = true;
    // Compared with the switch's state on the next event to notice a change from elsewhere.
    lastState = next;
    if (!wasCaught) {
        reportCaught(true);
    }
}

// This sensitivity belongs to the single mapping; the control node has one of its own that is
// multiplied in earlier.
void RelativeHardwareControlParameterMappingNode::build()
{
    HardwareControlParameterMappingNode::build();
    if (auto* mapping = dynamic_cast<RelativeHardwareControlParameterMapping*>(getEngineObject())) {
        sensitivity = mapping->getSensitivity();
    }
}

void RelativeHardwareControlParameterMappingNode::processMessage(engine::uint messageId,
                                                                 const engine::Arguments* arguments)
{
    if (messageId == SENSITIVITY_MESSAGE) {
        sensitivity = doubleArgument(arguments, sensitivity);
        return;
    }
    HardwareControlParameterMappingNode::processMessage(messageId, arguments);
}

// Adds a relative movement to the parameter. What the target could not take yet stays in
// `remainder` and is added to the next amount, so small movements add up instead of getting lost.
void RelativeHardwareControlParameterMappingNode::applyRelativeAmount(int32_t inputSourceId,
                                                                      EngineObjectNode* control, double amount,
                                                                      double stepSize, int32_t time)
{
    if (target == nullptr) {
        return;
    }
    // Bounds the wrong way round invert the control, as they do for absolute mappings.
    double a = maximum < minimum ? -amount : amount;
    // A turn in the other direction starts afresh; otherwise it would first have to work off what
    // was left from the old direction.
    if ((a > 0 && remainder < 0) || (a < 0 && remainder > 0)) {
        remainder = 0;
    }
    const double total = remainder + a * sensitivity;
    // Peer values: a non-finite amount or sensitivity moves nothing and
    // keeps the remainder as it was.
    if (!std::isfinite(total)) {
        return;
    }
    // The bounds may be inverted, but std::clamp needs the lower one first.
    const double low = std::min(minimum, maximum);
    const double high = std::max(minimum, maximum);
    if (target->isStepped()) {
        // The step size is a divisor below. Returning here adds nothing to the remainder.
        if (stepSize == 0 || !std::isfinite(stepSize)) {
            return;
        }
        // Counts whole steps towards zero. With a step size of 0.1 and sensitivity 1, three
        // amounts of 0.04 give totals of 0.04, 0.08 and 0.12, hence no step, no step and one step,
        // with 0.02 left over. The 0.0001 lets a total that rounding has left just short of a step
        // count as a full one.
        const double quotient = total > 0 ? std::floor((total + 0.0001) / stepSize) : std::ceil((total - 0.0001) / stepSize);
        // Saturated: a huge total over a tiny step is as many steps as an int32 holds.
        const auto steps = int32_t(std::clamp(quotient, -2147483648.0, 2147483647.0));
        if (steps != 0) {
            target->stepValueFromController(inputSourceId, steps, low, high, control, time);
        }
        const double left = total - double(steps) * stepSize;
        // That tolerance can grant a step slightly larger than the total: 0.09995 with a step size
        // of 0.1 makes one step and leaves -0.00005. Clamping to zero keeps the remainder from
        // pointing against the movement.
        remainder = total > 0 ? std::max(left, 0.0) : std::min(left, 0.0);
        return;
    }
    // Movement beyond a bound is cut off here and not kept: from 0.75 with an upper bound of 0.8,
    // a total of 0.1 ends at 0.8 and the excess 0.05 is gone.
    const double value = std::clamp(target->getNormalizedValue() + total, low, high);
    target->setValueFromController(inputSourceId, value, control, time);
    // What the target did not take over: if 0.52 was asked for and it now reads 0.5, then 0.02
    // goes into the next movement.
    remainder = value - target->getNormalizedValue();
}

// ---- actions ----

void HardwareActionMappingNode::build()
{
    HardwareMappingNodeBase::build();
    auto* mapping = dynamic_cast<HardwareActionMapping*>(getEngineObject());
    if (mapping == nullptr) {
        return;
    }
    actionId = mapping->getEngineActionId();
    resolveTarget();
}

// Tries again for a target object whose node did not exist during build().
void HardwareActionMappingNode::onDocumentNodeCreated(EngineObject*)
{
    if (target == nullptr) {
        resolveTarget();
    }
}

void HardwareActionMappingNode::resolveTarget()
{
    // The target's node as it is (see the parameter mappings); it is a
    // target only when it takes actions.
    auto* mapping = dynamic_cast<HardwareActionMapping*>(getEngineObject());
    EngineObject* object = mapping != nullptr ? mapping->getTargetObject() : nullptr;
    target = object != nullptr ? dynamic_cast<HardwareActionMappingTarget*>(object->getNode()) : nullptr;
}

void HardwareActionMappingNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == ACTION_ID_MESSAGE) {
        // Without an argument the present action stays, and the message still counts as handled.
        if (arguments != nullptr && arguments->count > 0) {
            actionId = arguments->getInt(0);
        }
        return;
    }
    HardwareMappingNodeBase::processMessage(messageId, arguments);
}

// Without a target the action is silently skipped. The control goes along as the origin of the
// action.
void HardwareActionMappingNode::run(int32_t inputSourceId, EngineObjectNode* control, double value,
                                   int32_t time) const
{
    if (target != nullptr) {
        target->performAction(inputSourceId, actionId, value, 0, time, control);
    }
}

// Makes the nodes of the listed actions and appends them in the model's order; an entry that
// yields no action node is left out.
void HardwareActionMappingsNode::build()
{
    HardwareMappingNodeBase::build();
    if (auto* mappings = dynamic_cast<HardwareActionMappings*>(getEngineObject())) {
        for (uint64_t i = 0; i < mappings->getActionMappingsCount(); ++i) {
            if (auto* node = madeNode<HardwareActionMappingNode>(mappings->getActionMappingsAt(i))) {
                actions.insert(node, actions.size());
            }
        }
    }
}

// Kind 0 is the list of actions; other kinds are ignored here and in the two methods below.
void HardwareActionMappingsNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind == 0 && child != nullptr) {
        actions.insert(child, index);
    }
}

void HardwareActionMappingsNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind == 0) {
        actions.remove(child, index);
    }
}

void HardwareActionMappingsNode::clearChildNodes(uint32_t kind)
{
    if (kind == 0) {
        actions.clear();
    }
}

// Runs the actions one after another in list order, all with the same value and time.
void HardwareActionMappingsNode::run(int32_t inputSourceId, EngineObjectNode* control, double value,
                                    int32_t time) const
{
    for (std::size_t i = 0; i < actions.size(); ++i) {
        actions.get(i)->run(inputSourceId, control, value, time);
    }
}

// ---- controls ----

void HardwareControlMappingsNode::build()
{
    HardwareMappingNodeBase::build();
    if (auto* mappings = dynamic_cast<HardwareControlMappings*>(getEngineObject())) {
        // HardwareControllerMappingsNode::findControl() compares this id when it searches the
        // manually mapped controls.
        controlId = mappings->getControlId();
    }
}

// Fills the list that absolute and relative controls share; the derived nodes pick the mappings of
// their own type when they apply input.
void ContinuousHardwareControlNode::build()
{
    HardwareControlMappingsNode::build();
    if (auto* mappings = dynamic_cast<ContinuousHardwareControlMappings*>(getEngineObject())) {
        for (uint64_t i = 0; i < mappings->getParameterMappingsCount(); ++i) {
            if (auto* node = madeNode<HardwareControlParameterMappingNode>(mappings->getParameterMappingsAt(i))) {
                parameterMappings.insert(node, parameterMappings.size());
            }
        }
    }
}

// Accepts parameter mapping nodes of kind 0 and ignores anything else.
void ContinuousHardwareControlNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* mapping = dynamic_cast<HardwareControlParameterMappingNode*>(child);
    if (kind != 0 || mapping == nullptr) {
        return;
    }
    parameterMappings.insert(mapping, index);
    // A mapping added while the control is held gets the touch start it missed, so that the later
    // end has its counterpart.
    if (touched) {
        mapping->beginTouchOnTarget();
    }
}

void ContinuousHardwareControlNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != 0) {
        return;
    }
    // The touch is ended only for a child that really was in the list. That also justifies the
    // static_cast, because insertions take HardwareControlParameterMappingNode objects only.
    if (parameterMappings.remove(child, index) && touched) {
        static_cast<HardwareControlParameterMappingNode*>(child)->endTouchOnTarget(this);
    }
}

void ContinuousHardwareControlNode::clearChildNodes(uint32_t kind)
{
    if (kind != 0) {
        return;
    }
    // Has to come before the list is cleared: afterwards the mappings can't be reached and their
    // parameters would stay touched.
    if (touched) {
        for (std::size_t i = 0; i < parameterMappings.size(); ++i) {
            parameterMappings.get(i)->endTouchOnTarget(this);
        }
    }
    parameterMappings.clear();
}

// Doesn't look at `touched` or set it; HardwareControllerMappingsNode::applyEvent() maintains the
// flag around these calls.
void ContinuousHardwareControlNode::beginTouch(int32_t)
{
    for (std::size_t i = 0; i < parameterMappings.size(); ++i) {
        parameterMappings.get(i)->beginTouchOnTarget();
    }
}

void ContinuousHardwareControlNode::endTouch(int32_t)
{
    for (std::size_t i = 0; i < parameterMappings.size(); ++i) {
        parameterMappings.get(i)->endTouchOnTarget(this);
    }
}

// Each mapping has its own range and caught state, so one movement may set one parameter and leave
// another waiting to be caught.
void AbsoluteHardwareControlMappingsNode::applyAbsolute(int32_t inputSourceId, double value, bool immediate,
                                                        int32_t time)
{
    for (std::size_t i = 0; i < parameterMappings.size(); ++i) {
        if (auto* mapping = dynamic_cast<AbsoluteHardwareControlParameterMappingNode*>(parameterMappings.get(i))) {
            mapping->applyAbsoluteValue(inputSourceId, this, value, immediate, time);
        }
    }
}

// The step size is kept here and passed along with each movement; the mappings have no copy.
void RelativeHardwareControlMappingsNode::build()
{
    ContinuousHardwareControlNode::build();
    if (auto* mappings = dynamic_cast<RelativeHardwareControlMappings*>(getEngineObject())) {
        sensitivity = mappings->getSensitivity();
        stepSize = mappings->getStepSize();
    }
}

void RelativeHardwareControlMappingsNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case SENSITIVITY_MESSAGE:
        sensitivity = doubleArgument(arguments, sensitivity);
        break;
    case STEP_SIZE_MESSAGE:
        stepSize = doubleArgument(arguments, stepSize);
        break;
    default:
        ContinuousHardwareControlNode::processMessage(messageId, arguments);
    }
}

void RelativeHardwareControlMappingsNode::applyRelative(int32_t inputSourceId, double amount, int32_t time)
{
    const double scaled = amount * sensitivity;
    // Stops non-finite products before they reach a mapping, and zero movements, which would
    // otherwise still write to the parameters.
    if (amount == 0 || !std::isfinite(scaled)) {
        return;
    }
    for (std::size_t i = 0; i < parameterMappings.size(); ++i) {
        if (auto* mapping = dynamic_cast<RelativeHardwareControlParameterMappingNode*>(parameterMappings.get(i))) {
            mapping->applyRelativeAmount(inputSourceId, this, scaled, stepSize, time);
        }
    }
}

void HardwareButtonMappingsNode::build()
{
    HardwareControlMappingsNode::build();
    if (auto* mappings = dynamic_cast<HardwareButtonMappings*>(getEngineObject())) {
        // Either list may be null, in which case press() does nothing for that direction.
        pressedActions = madeNode<HardwareActionMappingsNode>(mappings->getPressedActionMappings());
        releasedActions = madeNode<HardwareActionMappingsNode>(mappings->getReleasedActionMappings());
    }
}

// Pressing and releasing run separate lists; the value is passed on unchanged.
void HardwareButtonMappingsNode::press(int32_t inputSourceId, bool pressed, double value, int32_t time)
{
    if (HardwareActionMappingsNode* actions = pressed ? pressedActions : releasedActions) {
        actions->run(inputSourceId, this, value, time);
    }
}

} // namespace tmo::core
