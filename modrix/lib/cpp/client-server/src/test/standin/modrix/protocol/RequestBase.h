#pragma once

#include "modrix/protocol/StandInSupport.h"

namespace modrix::protocol {

// Stand-in of the generated base of "request".
class RequestBase : public core::ModelObject {
};

} // namespace modrix::protocol
