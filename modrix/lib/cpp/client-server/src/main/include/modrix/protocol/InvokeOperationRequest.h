#pragma once

#include <cstddef>

#include "base/core/SmartPtr.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/protocol/InvokeOperationRequestBase.h"

namespace modrix::protocol {

// A call of one schema operation ("operation_id") on the target, with its
// arguments as protocol values in parameter order. A received call is invoked
// and its result dropped: the engine never answers, not even the "sync_" twin,
// which is applied alike.
class InvokeOperationRequest : public InvokeOperationRequestBase {
public:
    // Object manager's thread. A new request (held by the caller) calling
    // `operation` on `target`, each argument converted with `context` (a null
    // entry becomes the null value). An argument without a protocol form
    // stops the process. The caller keeps its references to the arguments.
    static base::core::SmartPtr<InvokeOperationRequest> create(core::ModelObject* target,
                                                               core::OperationDefinition* operation,
                                                               const core::ObjectList& arguments,
                                                               ClientOrServer* context);

    // Object manager's thread. Looks the operation up by id in the target's
    // class (inherited ones included) and invokes it with the resolved
    // arguments. An id that names no operation of the class (none at all, or
    // an attribute or relationship) stops the process ("Operation with id <id>
    // not found for an object of type <class>") before anything is invoked.
    void applyToClientObject(ClientOrServer* client, core::ModelObject* object) override;

    // Object manager's thread. Replaces the arguments by the conversions of
    // `arguments` (the merge of a reducible call keeps the request, and its
    // place, and takes the latest arguments).
    void replaceArguments(const core::ObjectList& arguments, ClientOrServer* context);

    // Object manager's thread. The same call as a "sync_invoke_operation_request",
    // whose sender waits for the answer.
    static base::core::SmartPtr<InvokeOperationRequest> createSync(core::ModelObject* target,
                                                                   core::OperationDefinition* operation,
                                                                   const core::ObjectList& arguments,
                                                                   ClientOrServer* context);

    // Any thread.
    void setOperationId(int32_t id) noexcept { mOperationId = id; }

    // Invoke requests live in the small-object pools.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size);

protected:
    void appendArguments(const core::ObjectList& arguments, ClientOrServer* context);
};

} // namespace modrix::protocol
