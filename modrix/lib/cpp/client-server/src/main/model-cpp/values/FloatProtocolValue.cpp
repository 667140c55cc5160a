#include "modrix/protocol/FloatProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/core/FloatAttributeDefinition.h"

namespace modrix::protocol {

namespace {
constexpr int32_t VALUE_MEMBER_ID = 38;
}

base::core::SmartPtr<base::core::Object> FloatProtocolValue::getValueAsObject(ClientOrServer* context)
{
    auto value = detail::valueMember<core::FloatAttributeDefinition>(*this, VALUE_MEMBER_ID).getValue(this);
    return base::core::SmartPtr<base::core::Object>(
        new base::core::Float(static_cast<float>(value)));
}

} // namespace modrix::protocol
