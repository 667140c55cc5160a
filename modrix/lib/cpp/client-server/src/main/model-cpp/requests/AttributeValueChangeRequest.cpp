#include "modrix/protocol/AttributeValueChangeRequest.h"

#include "base/core/StringBuilder.h"

namespace modrix::protocol {

base::core::String AttributeValueChangeRequest::toString() const
{
    base::core::StringBuilder text;
    text << core::ModelObject::toString() << "objectId = " << static_cast<int>(getTargetObjectId())
         << " attributeId = " << static_cast<int>(getPropertyId());
    return text.toString();
}

} // namespace modrix::protocol
