#pragma once

#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/BoolArrayProtocolValueBase.h"

namespace modrix::protocol {

// An array of bool elements, held as an owned copy.
class BoolArrayProtocolValue : public BoolArrayProtocolValueBase {
public:
    // Any thread. A new value holding one reference, with a copy of `elements`.
    static base::core::SmartPtr<BoolArrayProtocolValue> create(const std::vector<bool>& elements);

    // Any thread. A new Vector with a copy of the elements; empty, never null,
    // for an empty array.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
