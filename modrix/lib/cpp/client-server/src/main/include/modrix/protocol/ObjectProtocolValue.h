#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/ObjectProtocolValueBase.h"

namespace modrix::protocol {

// One model object serialised in the compact binary form ("object_data").
class ObjectProtocolValue : public ObjectProtocolValueBase {
public:
    // Resolving thread. A new object read with the context's model and read options; data
    // that does not read stops the process, a stream error passes to the caller.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
