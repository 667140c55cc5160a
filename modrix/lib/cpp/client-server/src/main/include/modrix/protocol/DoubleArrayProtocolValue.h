#pragma once

#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/DoubleArrayProtocolValueBase.h"

namespace modrix::protocol {

// An array of double elements, held as an owned copy.
class DoubleArrayProtocolValue : public DoubleArrayProtocolValueBase {
public:
    // Any thread. A new value holding one reference, with a copy of `elements`.
    static base::core::SmartPtr<DoubleArrayProtocolValue> create(const std::vector<double>& elements);

    // Any thread. A new Vector with a copy of the elements; empty, never null,
    // for an empty array.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
