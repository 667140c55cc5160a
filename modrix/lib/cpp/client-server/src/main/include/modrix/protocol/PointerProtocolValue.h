#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/PointerProtocolValueBase.h"

namespace modrix::protocol {

// A model object by its object id ("pointer_id"), looked up when the value is
// resolved, not when it is read.
class PointerProtocolValue : public PointerProtocolValueBase {
public:
    // Resolving thread. The context's object of that id; null, after a failed-assertion
    // report, when there is none.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;

private:
    // Built by the conversion of a model object.
    friend class ProtocolValue;
};

} // namespace modrix::protocol
