#pragma once

#include "modrix/protocol/SyncSetPointerValueToObjectChangeRequestBase.h"

namespace modrix::protocol {

// Applied exactly like its plain twin.
class SyncSetPointerValueToObjectChangeRequest : public SyncSetPointerValueToObjectChangeRequestBase {
public:
    bool isSynchronous() const override { return true; }
};

} // namespace modrix::protocol
