#include "modrix/protocol/Int16ProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/core/Int32AttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 79;
}

base::core::SmartPtr<base::core::Object> Int16ProtocolValue::getValueAsObject(ClientOrServer* context)
{
    auto value = detail::valueMember<core::Int32AttributeDefinition>(*this, VALUE_MEMBER_ID).getValue(this);
    return base::core::SmartPtr<base::core::Object>(
        new base::core::Int16(static_cast<int16_t>(value)));
}

} // namespace modrix::protocol
