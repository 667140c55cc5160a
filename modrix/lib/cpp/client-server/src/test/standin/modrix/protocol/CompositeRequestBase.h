/*
 * Keeps an ordered list of child model objects behind smart pointers, beside the one-to-many
 * relationship member that goes with it.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/Relationship.h"
#include "modrix/protocol/Request.h"
#include "modrix/protocol/StandInSupport.h"

namespace modrix::protocol {

// Stand-in of a generated base.
class CompositeRequestBase : public Request {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    void initRelationships() override;
    uint64_t getRequestsCount() const { return requests.size(); }
    // No bounds check: index must be below getRequestsCount(). The pointer is borrowed from the
    // smart pointer in the list.
    core::ModelObject* getRequestsAt(uint64_t index) const { return requests[index].get(); }
    void insertIntoRequests(core::ModelObject* item, uint64_t index);
    void removeFromRequests(uint64_t index);
    void clearRequests();

    std::vector<base::core::SmartPtr<core::ModelObject>> requests;
    core::OneToManyRelationship requestsMember;
};

} // namespace modrix::protocol
