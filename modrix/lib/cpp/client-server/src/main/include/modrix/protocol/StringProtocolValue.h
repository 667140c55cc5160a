#pragma once

#include "base/core/String.h"
#include "base/core/SmartPtr.h"
#include "modrix/protocol/StringProtocolValueBase.h"

namespace modrix::protocol {

// A text, shared with the value it was made from.
class StringProtocolValue : public StringProtocolValueBase {
public:
    // Any thread. A new value holding one reference.
    static base::core::SmartPtr<StringProtocolValue> create(const base::core::String& value);

    // Resolving thread. A new Value<String> sharing the text.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
