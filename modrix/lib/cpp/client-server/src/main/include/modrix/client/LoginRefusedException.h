#pragma once

#include "base/core/Exception.h"

namespace modrix::client {

// The server refused the login; the message is the server's reason.
class LoginRefusedException : public base::core::IOException {
public:
    explicit LoginRefusedException(const base::core::String& reason) : IOException(reason) {}
    BASE_CORE_EXCEPTION_CLONE(LoginRefusedException)
};

} // namespace modrix::client
