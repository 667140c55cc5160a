#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/ListProtocolValueBase.h"

namespace modrix::protocol {

// An ordered list of protocol values ("values"), each held by the list.
class ListProtocolValue : public ListProtocolValueBase {
public:
    // Any thread. A new value holding one reference.
    static base::core::SmartPtr<ListProtocolValue> create();

    // Resolving thread. A new Vector of general objects, one entry per element resolved with
    // the same context, nulls kept.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
