/*
 * Turns serialized object data into a live object by reading it through the root class of the
 * context's model, using the context's read options.
 */
#include "modrix/protocol/ObjectProtocolValue.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/io/SerializationException.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

base::core::SmartPtr<base::core::Object> ObjectProtocolValue::getValueAsObject(ClientOrServer* context)
{
    const std::vector<unsigned char>& data = getObjectData();
    // The root class "object" reads an object of any class of the model.
    core::ClassDefinition* anyClass = context->getModel()->getCoreModule()->getObjectClass();
    try {
        // Only a SerializationException is turned into the fatal report below; other exceptions
        // pass through to the caller.
        return base::core::SmartPtr<base::core::Object>(anyClass->readObjectFromData(data, context->getReadOptions()));
    } catch (const io::SerializationException& exception) {
        base::core::StringBuilder text;
        text << "Could not read object value sent by server: " << exception.getMessage();
        // This path has no value to return, so the abort must not come back.
        base::core::abortWithPrefixedMessage("Illegal state: ", text.toString(), __FILE__, __LINE__);
    }
}

} // namespace modrix::protocol
