#pragma once

#include "modrix/core/PropertyException.h"

namespace modrix::core {

class ClassDefinition;

// The errors of reading an object tree that concern classes and missing
// members.

// "Expected an object of type <expected> but found an object of type
// <found>.": the stream's class is not the expected class or a subclass.
class UnexpectedObjectTypeException : public modrix::io::SerializationException {
public:
    UnexpectedObjectTypeException(ClassDefinition* expectedClass, ClassDefinition* foundClass);
    BASE_CORE_EXCEPTION_CLONE(UnexpectedObjectTypeException)

    ClassDefinition* getExpectedClass() const noexcept { return mExpected; }
    ClassDefinition* getFoundClass() const noexcept { return mFound; }

private:
    ClassDefinition* mExpected;
    ClassDefinition* mFound;
};

// "Cannot read an object of abstract type <name>.".
class CannotReadAbstractObjectException : public modrix::io::SerializationException {
public:
    explicit CannotReadAbstractObjectException(ClassDefinition* classDefinition);
    BASE_CORE_EXCEPTION_CLONE(CannotReadAbstractObjectException)

    ClassDefinition* getClassDefinition() const noexcept { return mClass; }

private:
    ClassDefinition* mClass;
};

// "Required property <name> in class <owner class> not found.".
class MissingPropertyException : public PropertyException {
public:
    explicit MissingPropertyException(PropertyDefinition* property);
    BASE_CORE_EXCEPTION_CLONE(MissingPropertyException)
};

} // namespace modrix::core
