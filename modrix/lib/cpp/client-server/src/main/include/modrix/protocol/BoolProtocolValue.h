#pragma once

#include <cstddef>

#include "base/core/SmartPtr.h"
#include "modrix/protocol/BoolProtocolValueBase.h"

namespace modrix::protocol {

// A truth value. Instances come from the small-object pools.
class BoolProtocolValue : public BoolProtocolValueBase {
public:
    // Any thread. A new value holding one reference.
    static base::core::SmartPtr<BoolProtocolValue> create(bool value);

    // Resolving thread. The shared BoolObject of the value; never allocates.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;

    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size);
};

} // namespace modrix::protocol
