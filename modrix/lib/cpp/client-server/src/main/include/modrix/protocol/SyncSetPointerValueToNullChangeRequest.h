#pragma once

#include "modrix/protocol/SyncSetPointerValueToNullChangeRequestBase.h"

namespace modrix::protocol {

// Applied exactly like its plain twin.
class SyncSetPointerValueToNullChangeRequest : public SyncSetPointerValueToNullChangeRequestBase {
public:
    bool isSynchronous() const override { return true; }
};

} // namespace modrix::protocol
