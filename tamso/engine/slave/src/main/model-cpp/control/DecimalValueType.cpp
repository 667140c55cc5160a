/*
 * Keeps the engine node of a value type's owner in step with the model. Each setter stores through
 * the base class first and then posts the new value to the node as a message with one argument. If
 * the parent is no engine object or has no node yet, the change stays in the model alone.
 */
#include "tmo/control/DecimalValueType.h"

#include "engine/core/Arguments.h"
#include "tmo/core/NumericDomain.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/core/ValueOriginMode.h"

namespace tmo::core {

namespace {

// The engine object whose node hears of this value type (a value atom, as a
// rule), or null: the owner is no engine object (a port's value type), there
// is none, or it has no node yet.
EngineObject* ownerWithNode(const DecimalValueType& type)
{
    auto* owner = dynamic_cast<EngineObject*>(type.getParent());
    return owner != nullptr && owner->getNode() != nullptr ? owner : nullptr;
}

} // namespace

// Sends what the getter returns after the base setter has run, so the node gets the stored value
// and not the raw argument.
void DecimalValueType::setMin(double value)
{
    DecimalValueTypeBase::setMin(value);
    sendDouble(MIN_MESSAGE, getMin());
}

void DecimalValueType::setMax(double value)
{
    DecimalValueTypeBase::setMax(value);
    sendDouble(MAX_MESSAGE, getMax());
}

void DecimalValueType::setDefaultValue(double value)
{
    DecimalValueTypeBase::setDefaultValue(value);
    sendDouble(DEFAULT_VALUE_MESSAGE, getDefaultValue());
}

// A null domain is stored but not sent, as it has no number to send; the node then keeps the
// domain it had. The engine domain and the value origin below behave the same.
void DecimalValueType::setDomain(NumericDomain* value)
{
    DecimalValueTypeBase::setDomain(value);
    if (value != nullptr) {
        sendInt(DOMAIN_MESSAGE, value->getNumber());
    }
}

void DecimalValueType::setEngineDomain(NumericDomain* value)
{
    DecimalValueTypeBase::setEngineDomain(value);
    if (value != nullptr) {
        sendInt(ENGINE_DOMAIN_MESSAGE, value->getNumber());
    }
}

void DecimalValueType::setValueOrigin(ValueOriginMode* value)
{
    DecimalValueTypeBase::setValueOrigin(value);
    if (value != nullptr) {
        sendInt(VALUE_ORIGIN_MESSAGE, value->getNumber());
    }
}

void DecimalValueType::setParameterSmoothing(bool value)
{
    DecimalValueTypeBase::setParameterSmoothing(value);
    sendBool(PARAMETER_SMOOTHING_MESSAGE, value);
}

// The arguments are allocated after an owner with a node has been found, so nothing is created
// that no one would receive.
void DecimalValueType::sendDouble(uint32_t messageId, double value)
{
    if (EngineObject* owner = ownerWithNode(*this)) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addDouble(value);
        owner->sendMessageToNode(messageId, arguments);
    }
}

void DecimalValueType::sendInt(uint32_t messageId, int32_t value)
{
    if (EngineObject* owner = ownerWithNode(*this)) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addInt(value);
        owner->sendMessageToNode(messageId, arguments);
    }
}

void DecimalValueType::sendBool(uint32_t messageId, bool value)
{
    if (EngineObject* owner = ownerWithNode(*this)) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addBool(value);
        owner->sendMessageToNode(messageId, arguments);
    }
}

} // namespace tmo::core
