/*
 * Describes an operation call on an object: a numeric operation id, zero by default, and an
 * ordered list of argument values with its relationship member.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/Relationship.h"
#include "modrix/protocol/ObjectChangeRequest.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/StandInSupport.h"

namespace modrix::protocol {

// Stand-in of a generated base.
class InvokeOperationRequestBase : public ObjectChangeRequest {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    void initRelationships() override;
    uint64_t getArgumentsCount() const { return arguments.size(); }
    // Index must be below getArgumentsCount(), as nothing checks it. The caller gets a borrowed
    // pointer.
    ProtocolValue* getArgumentsAt(uint64_t index) const { return arguments[index].get(); }
    void insertIntoArguments(ProtocolValue* item, uint64_t index);
    void removeFromArguments(uint64_t index);
    void clearArguments();

    int32_t operationId = 0;
    std::vector<base::core::SmartPtr<ProtocolValue>> arguments;
    core::OneToManyRelationship argumentsMember;
};

} // namespace modrix::protocol
