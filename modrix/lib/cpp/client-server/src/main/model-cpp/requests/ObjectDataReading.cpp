#include "ObjectDataReading.h"

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/StringInputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/SerializationException.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol::detail {

namespace {

core::ClassDefinition* anyClassOf(ClientOrServer* client)
{
    return client->getModel()->getCoreModule()->getObjectClass();
}

[[noreturn]] void cannotDeserialize(const base::core::Exception& exception, const char* file, int line)
{
    base::core::StringBuilder text("Illegal state: ");
    text << "Could not deserialize object from data sent by server: " << exception.getMessage();
    base::core::abortWithMessage(text.toString(), file, line);
}

} // namespace

// Data that ends early raises the stream's exception rather than a
// serialisation exception; both mean the same broken data, and neither may
// leave the event half applied.
base::core::SmartPtr<core::ModelObject> readObjectFromData(ClientOrServer* client,
                                                           const std::vector<unsigned char>& data, const char* file,
                                                           int line)
{
    try {
        return anyClassOf(client)->readObjectFromData(data, client->getReadOptions());
    } catch (const modrix::io::SerializationException& exception) {
        cannotDeserialize(exception, file, line);
    } catch (const base::core::IOException& exception) {
        cannotDeserialize(exception, file, line);
    }
}

base::core::SmartPtr<core::ModelObject> readObjectFromJSONData(ClientOrServer* client, const base::core::String& text,
                                                               const char* file, int line)
{
    try {
        base::core::SmartPtr<base::core::StringInputStream> stream(new base::core::StringInputStream(text));
        base::core::SmartPtr<modrix::io::ObjectInput> input =
            json_io::JSONSerializationFormat::getInstance()->createObjectInput(stream.get());
        return anyClassOf(client)->readObject(*input, client->getReadOptions());
    } catch (const modrix::io::SerializationException& exception) {
        cannotDeserialize(exception, file, line);
    } catch (const base::core::IOException& exception) {
        cannotDeserialize(exception, file, line);
    }
}

} // namespace modrix::protocol::detail
