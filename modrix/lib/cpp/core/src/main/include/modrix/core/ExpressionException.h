#pragma once

#include "base/core/Exception.h"

namespace modrix::core {

// The family of expression errors.
class ExpressionException : public base::core::Exception {
public:
    explicit ExpressionException(const base::core::String& message = base::core::String(),
                                 const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    BASE_CORE_EXCEPTION_CLONE(ExpressionException)
};

// An expression that refers to something that does not exist.
class ExpressionSemanticException : public ExpressionException {
public:
    using ExpressionException::ExpressionException;
    BASE_CORE_EXCEPTION_CLONE(ExpressionSemanticException)
};

// An expression that could not be evaluated; raised by evaluators, turned
// into InvariantCouldNotBeEvaluatedException by the invariant check.
class ExpressionEvaluationException : public ExpressionException {
public:
    using ExpressionException::ExpressionException;
    BASE_CORE_EXCEPTION_CLONE(ExpressionEvaluationException)
};

} // namespace modrix::core
