#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/Object.h"
#include "modrix/core/MemberDefinition.h"
#include "modrix/core/ParameterDefinition.h"

namespace modrix::core {

using ObjectList = std::vector<base::core::SmartPtr<base::core::Object>>;

// Thrown by `invoke` before anything is called when an argument is not of its
// parameter's kind (a call received from the peer can carry any value).
class WrongArgumentException : public base::core::Exception {
public:
    explicit WrongArgumentException(const base::core::String& message = base::core::String(),
                                    const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    BASE_CORE_EXCEPTION_CLONE(WrongArgumentException)
};

// A schema operation: a class member with parameters and a result type.
// Generated subclasses (suffix OperationDefinition) give name and member id,
// add their parameters, and answer `getReturnType`, `invoke` and the traits
// (bit 0: reducible, only the last pending call per object needs sending).
class OperationDefinition : public MemberDefinition {
public:
    using MemberDefinition::MemberDefinition;
    ~OperationDefinition() override;

    // Any thread. A new function type of the parameter types and the result.
    base::core::SmartPtr<Type> getType() override;
    // Owner's thread. A new Operation bound to `object`.
    base::core::SmartPtr<Member> createMember(ModelObject* object) override;

    // Any thread.
    virtual const std::vector<base::core::SmartPtr<ParameterDefinition>>& getParameters() const;
    virtual std::size_t getParameterCount() const;
    virtual ParameterDefinition* getParameterAt(std::size_t index) const;
    // Any thread. The result's type; the void type for no result.
    virtual base::core::SmartPtr<Type> getReturnType() = 0;
    // Target's thread. `arguments` holds one boxed value per parameter, in
    // order (Int32, Int64, Double and the other boxes, BoolObject, Value of
    // String or UUID, model objects and enum values as themselves). Answers
    // the result, null for void operations. Throws WrongArgumentException,
    // having called nothing, for an argument of another kind.
    virtual base::core::SmartPtr<base::core::Object> invoke(ModelObject* target, const ObjectList& arguments) = 0;
    // Any thread. Traits bit 0.
    virtual bool isReducible() const;
    // Any thread. The reducible operation whose pending call this operation's
    // call supersedes (it is sent just before this one), or null.
    OperationDefinition* getSupersededOperation() const noexcept { return mSupersededOperation; }
    // Start-up only (the class's `defineProperties`).
    void setSupersededOperation(OperationDefinition* operation) noexcept { mSupersededOperation = operation; }
    // Start-up only. Appends `parameter` (held) and makes this its operation.
    virtual void addParameter(ParameterDefinition* parameter);

private:
    std::vector<base::core::SmartPtr<ParameterDefinition>> mParameters;
    // Not held: both live as long as their class.
    OperationDefinition* mSupersededOperation = nullptr;
};

} // namespace modrix::core
