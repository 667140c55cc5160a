#pragma once

// Shared parts of the stand-in login and user messages (see the library's
// CMakeLists.txt): each class reaches its class object through a static
// pointer that the stand-in module sets.

#include "modrix/protocol/StandInSupport.h"

namespace modrix::core {
class ModuleDefinition;
}

namespace modrix::protocol {

// Start-up, from the stand-in module's constructor: adds the class objects of
// "login_request", "login_response", "login_succeeded_response",
// "login_refused_response", "user_info", "user_added_event" and
// "user_removed_event".
void addLoginMessageClasses(core::ModuleDefinition& module);

} // namespace modrix::protocol
