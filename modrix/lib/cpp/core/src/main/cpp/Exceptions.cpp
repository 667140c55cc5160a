/*
 * Lets exceptions hold counted references to the model objects they mention, so these stay alive
 * while the exception travels up the stack. Constructors take the references through hold and
 * destructors give them back through release.
 */
#include "modrix/core/ClassInvariant.h"
#include "modrix/core/InvariantFailedException.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/PropertyException.h"
#include "modrix/core/UnknownEnumValueException.h"

namespace modrix::core {

using base::core::String;

namespace {

// Returns its argument so that the reference can be taken inside a member initialiser. Null passes
// through uncounted, and release skips it likewise.
template <class T>
T* hold(T* object)
{
    if (object) {
        object->incrementRefCount();
    }
    return object;
}

template <class T>
void release(T* object)
{
    if (object) {
        object->decrementRefCount();
    }
}

} // namespace

PropertyException::PropertyException(const String& message, PropertyDefinition* definition,
                                     const base::core::Exception* cause)
    : SerializationException(message, cause), mDefinition(hold(definition))
{
}

// Throwing may copy the exception, and each copy runs the destructor. Without a hold of its own, a
// copy would give back a reference it never took.
PropertyException::PropertyException(const PropertyException& other)
    : SerializationException(other), mDefinition(hold(other.mDefinition))
{
}

PropertyException::~PropertyException()
{
    release(mDefinition);
}

UnknownEnumValueException::UnknownEnumValueException(PropertyDefinition* definition, int32_t value)
    : PropertyException(String("Unknown enum value"), definition), mValue(value)
{
}

InvariantFailedException::InvariantFailedException(ModelObject* object, ClassInvariant* invariant)
    : Exception(String("Invariant failed")), mObject(hold(object)), mInvariant(hold(invariant))
{
}

InvariantFailedException::InvariantFailedException(const InvariantFailedException& other)
    : Exception(other), mObject(hold(other.mObject)), mInvariant(hold(other.mInvariant))
{
}

InvariantFailedException::~InvariantFailedException()
{
    release(mInvariant);
    release(mObject);
}

} // namespace modrix::core
