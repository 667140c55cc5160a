#include "modrix/protocol/EnumValueProtocolValue.h"

#include "ValueMembers.h"
#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

base::core::SmartPtr<EnumValueProtocolValue> EnumValueProtocolValue::create(const base::core::String& enumName,
                                                                            int32_t enumValueId)
{
    base::core::SmartPtr<EnumValueProtocolValue> made = detail::newValue<EnumValueProtocolValue>();
    made->mEnumName = enumName;
    made->mEnumValueId = enumValueId;
    return made;
}

base::core::SmartPtr<base::core::Object> EnumValueProtocolValue::getValueAsObject(ClientOrServer* context)
{
    const base::core::String& enumName = getEnumName();
    int32_t enumValueId = getEnumValueId();

    // Both come from the peer: a name of a class or of nothing, or a
    // number that the enumeration lacks, is the peer's error and must not
    // become a value of some other kind.
    auto* enumDefinition = dynamic_cast<core::EnumDefinition*>(context->getModel()->findType(enumName));
    if (!enumDefinition) {
        base::core::StringBuilder text;
        text << "Unsupported operation: No enumeration named " << enumName;
        BASE_ASSERT_MSG(enumDefinition != nullptr, text.toString());
        return nullptr;
    }
    core::EnumValueDefinition* valueDefinition = enumDefinition->findValue(enumValueId);
    if (!valueDefinition) {
        base::core::StringBuilder text;
        text << "Unsupported operation: No value with id " << enumValueId << " in enumeration " << enumName;
        BASE_ASSERT_MSG(valueDefinition != nullptr, text.toString());
        return nullptr;
    }
    return base::core::SmartPtr<base::core::Object>(valueDefinition->getValue());
}

} // namespace modrix::protocol
