#pragma once

#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/FloatArrayProtocolValueBase.h"

namespace modrix::protocol {

// An array of float elements, held as an owned copy.
class FloatArrayProtocolValue : public FloatArrayProtocolValueBase {
public:
    // Any thread. A new value holding one reference, with a copy of `elements`.
    static base::core::SmartPtr<FloatArrayProtocolValue> create(const std::vector<float>& elements);

    // Any thread. A new Vector with a copy of the elements; empty, never null,
    // for an empty array.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
