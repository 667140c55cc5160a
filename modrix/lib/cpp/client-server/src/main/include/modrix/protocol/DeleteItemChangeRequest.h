#pragma once

#include "modrix/protocol/DeleteItemChangeRequestBase.h"

namespace modrix::protocol {

// Removes the item at the index and releases it: from a strong list the item
// and its descendants leave the object map at once and the item is released
// at the end of the event.
class DeleteItemChangeRequest : public DeleteItemChangeRequestBase {
public:
    bool isDelete() const override { return true; }
};

} // namespace modrix::protocol
