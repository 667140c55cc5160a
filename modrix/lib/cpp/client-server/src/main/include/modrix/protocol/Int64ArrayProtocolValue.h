#pragma once

#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/Int64ArrayProtocolValueBase.h"

namespace modrix::protocol {

// An array of long long elements, held as an owned copy.
class Int64ArrayProtocolValue : public Int64ArrayProtocolValueBase {
public:
    // Any thread. A new value holding one reference, with a copy of `elements`.
    static base::core::SmartPtr<Int64ArrayProtocolValue> create(const std::vector<long long>& elements);

    // Any thread. A new Vector with a copy of the elements; empty, never null,
    // for an empty array.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
