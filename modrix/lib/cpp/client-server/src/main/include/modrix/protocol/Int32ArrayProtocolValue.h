#pragma once

#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/Int32ArrayProtocolValueBase.h"

namespace modrix::protocol {

// An array of int elements, held as an owned copy.
class Int32ArrayProtocolValue : public Int32ArrayProtocolValueBase {
public:
    // Any thread. A new value holding one reference, with a copy of `elements`.
    static base::core::SmartPtr<Int32ArrayProtocolValue> create(const std::vector<int>& elements);

    // Any thread. A new Vector with a copy of the elements; empty, never null,
    // for an empty array.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
