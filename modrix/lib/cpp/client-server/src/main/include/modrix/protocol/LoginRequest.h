#pragma once

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/protocol/LoginRequestBase.h"

namespace modrix::protocol {

// The first message a client writes on a new connection: who it logs in as
// and the name of the semaphore through which it tells the server how many
// received messages it has processed (empty when it offers none).
//
// The password travels only in this message; nothing in the client prints it.
class LoginRequest : public LoginRequestBase {
public:
    // Any thread. A new request holding the three values; every one may be
    // empty (the engine's configuration client sends all three empty).
    static base::core::SmartPtr<LoginRequest> create(const base::core::String& userName,
                                                     const base::core::String& password,
                                                     const base::core::String& responseQueueCapacitySemaphoreName);
};

} // namespace modrix::protocol
