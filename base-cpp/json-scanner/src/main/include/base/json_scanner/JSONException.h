#pragma once

#include "base/core/Exception.h"

namespace base::json_scanner {

// The root of the errors of reading JSON text; never thrown by itself.
class JSONException : public base::core::Exception {
public:
    explicit JSONException(const base::core::String& message = base::core::String(),
                           const base::core::Exception* cause = nullptr)
        : base::core::Exception(message, cause)
    {
    }
    JSONException(const JSONException& other) = default;
};

} // namespace base::json_scanner
