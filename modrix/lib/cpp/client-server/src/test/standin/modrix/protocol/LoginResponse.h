#pragma once

#include "modrix/protocol/LoginMessageSupport.h"

namespace modrix::protocol {

// Stand-in of the generated, abstract "login_response".
class LoginResponse : public core::ModelObject {
    MODRIX_PROTOCOL_STANDIN_CLASS()
};

} // namespace modrix::protocol
