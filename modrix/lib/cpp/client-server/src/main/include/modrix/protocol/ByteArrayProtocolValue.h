#pragma once

#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/ByteArrayProtocolValueBase.h"

namespace modrix::protocol {

// An array of unsigned char elements, held as an owned copy.
class ByteArrayProtocolValue : public ByteArrayProtocolValueBase {
public:
    // Any thread. A new value holding one reference, with a copy of `elements`.
    static base::core::SmartPtr<ByteArrayProtocolValue> create(const std::vector<unsigned char>& elements);

    // Any thread. A new Vector with a copy of the elements; empty, never null,
    // for an empty array.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
