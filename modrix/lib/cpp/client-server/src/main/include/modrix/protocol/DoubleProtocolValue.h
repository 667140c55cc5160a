#pragma once

#include <cstddef>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/DoubleProtocolValueBase.h"

namespace modrix::protocol {

// A 64-bit floating-point number. Instances come from the small-object pools.
class DoubleProtocolValue : public DoubleProtocolValueBase {
public:
    // Any thread. A new value holding one reference.
    static base::core::SmartPtr<DoubleProtocolValue> create(double value);

    // Resolving thread. A new Double.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;

    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size);
};

} // namespace modrix::protocol
