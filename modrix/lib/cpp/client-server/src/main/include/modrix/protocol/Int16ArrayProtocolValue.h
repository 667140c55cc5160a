#pragma once

#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/Int16ArrayProtocolValueBase.h"

namespace modrix::protocol {

// An array of short elements, held as an owned copy.
class Int16ArrayProtocolValue : public Int16ArrayProtocolValueBase {
public:
    // Any thread. A new value holding one reference, with a copy of `elements`.
    static base::core::SmartPtr<Int16ArrayProtocolValue> create(const std::vector<short>& elements);

    // Any thread. A new Vector with a copy of the elements; empty, never null,
    // for an empty array.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
