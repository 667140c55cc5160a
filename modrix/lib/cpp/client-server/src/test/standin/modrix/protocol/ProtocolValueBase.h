#pragma once

#include "modrix/protocol/StandInSupport.h"

namespace modrix::protocol {

// Stand-in of the generated base of "protocol_value".
class ProtocolValueBase : public core::ModelObject {
    MODRIX_PROTOCOL_STANDIN_CLASS()
};

} // namespace modrix::protocol
