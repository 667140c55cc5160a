#pragma once

#include <vector>

#include "base/core/String.h"
#include "base/core/SmartPtr.h"
#include "modrix/protocol/StringArrayProtocolValueBase.h"

namespace modrix::protocol {

// An array of base::core::String elements, held as an owned copy.
class StringArrayProtocolValue : public StringArrayProtocolValueBase {
public:
    // Any thread. A new value holding one reference, with a copy of `elements`.
    static base::core::SmartPtr<StringArrayProtocolValue> create(const std::vector<base::core::String>& elements);

    // Any thread. A new Vector with a copy of the elements; empty, never null,
    // for an empty array.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
