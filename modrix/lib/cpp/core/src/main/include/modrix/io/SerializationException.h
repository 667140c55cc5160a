#pragma once

#include "base/core/Exception.h"

namespace modrix::io {

// The base of every failure to read or write an object graph.
class SerializationException : public base::core::Exception {
public:
    explicit SerializationException(const base::core::String& message = base::core::String(),
                                    const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    BASE_CORE_EXCEPTION_CLONE(SerializationException)
};

} // namespace modrix::io
