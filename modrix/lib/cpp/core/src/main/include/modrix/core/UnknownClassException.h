#pragma once

#include <cstdint>

#include "modrix/core/ExpressionException.h"
#include "modrix/io/SerializationException.h"

namespace modrix::core {

// A class that a stream or a caller names is not registered.
class UnknownClassException : public modrix::io::SerializationException {
public:
    using SerializationException::SerializationException;
    BASE_CORE_EXCEPTION_CLONE(UnknownClassException)
};

// "Unknown class id: " and the id in signed decimal.
class UnknownClassIDException : public UnknownClassException {
public:
    explicit UnknownClassIDException(int32_t classId);
    int32_t getClassId() const noexcept { return mClassId; }
    BASE_CORE_EXCEPTION_CLONE(UnknownClassIDException)

private:
    int32_t mClassId;
};

// "Unknown class name: " and the qualified name as given.
class UnknownClassNameException : public ExpressionSemanticException {
public:
    explicit UnknownClassNameException(const base::core::String& className);
    const base::core::String& getClassName() const noexcept { return mClassName; }
    BASE_CORE_EXCEPTION_CLONE(UnknownClassNameException)

private:
    base::core::String mClassName;
};

} // namespace modrix::core
