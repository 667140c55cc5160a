#pragma once

#include "modrix/protocol/SyncInvokeOperationRequestBase.h"

namespace modrix::protocol {

// An operation call whose sender waits for the answer. Received, it is
// applied exactly like the plain call and answered by nobody here.
class SyncInvokeOperationRequest : public SyncInvokeOperationRequestBase {
public:
    // Object manager's thread. As `InvokeOperationRequest::create`.
    static base::core::SmartPtr<SyncInvokeOperationRequest> create(core::ModelObject* target,
                                                                   core::OperationDefinition* operation,
                                                                   const core::ObjectList& arguments,
                                                                   ClientOrServer* context);
    bool isSynchronous() const override { return true; }
};

} // namespace modrix::protocol
