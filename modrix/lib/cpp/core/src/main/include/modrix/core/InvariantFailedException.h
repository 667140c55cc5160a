#pragma once

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"

namespace modrix::core {

class ClassInvariant;
class ModelObject;

// An invariant of a class that does not hold for an object:
// "Invariant failed", with the object and the invariant (both held).
class InvariantFailedException : public base::core::Exception {
public:
    InvariantFailedException(ModelObject* object, ClassInvariant* invariant);
    InvariantFailedException(const InvariantFailedException& other);
    ~InvariantFailedException() override;
    BASE_CORE_EXCEPTION_CLONE(InvariantFailedException)

    // The object that broke the invariant (not Object::getObject, which
    // answers the exception itself).
    ModelObject* getFailedObject() const noexcept { return mObject; }
    ClassInvariant* getInvariant() const noexcept { return mInvariant; }

private:
    // Counted by hand: both types are incomplete here.
    ModelObject* mObject;
    ClassInvariant* mInvariant;
};

// An invariant whose evaluation failed; also "Invariant failed".
class InvariantCouldNotBeEvaluatedException : public InvariantFailedException {
public:
    using InvariantFailedException::InvariantFailedException;
    BASE_CORE_EXCEPTION_CLONE(InvariantCouldNotBeEvaluatedException)

    // The evaluation error; stays null.
    base::core::Exception* getEvaluationCause() const noexcept { return mEvaluationCause.get(); }

private:
    base::core::SmartPtr<base::core::Exception> mEvaluationCause;
};

} // namespace modrix::core
