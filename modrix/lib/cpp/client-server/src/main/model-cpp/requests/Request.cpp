#include "modrix/protocol/Request.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

bool Request::isSynchronous() const
{
    // The twins differ from their plain classes in nothing but the class, so
    // the schema name is the one place that tells them apart.
    static const char32_t prefix[] = U"sync_";
    const base::core::String& name = getClassDefinition()->getName();
    if (name.length() < 5) {
        return false;
    }
    for (int i = 0; i < 5; ++i) {
        if (name.charAt(i) != prefix[i]) {
            return false;
        }
    }
    return true;
}

void Request::applyToClient(ClientOrServer*)
{
    base::core::StringBuilder text;
    text << getClassDefinition()->getQualifiedName() << " cannot be applied by a client";
    base::core::abortWithPrefixedMessage("Illegal state: ", text.toString(), __FILE__, __LINE__);
}

void ClientOrServer::processResponse(core::ModelObject* message)
{
    if (auto* request = dynamic_cast<Request*>(message)) {
        request->applyToClient(this);
    }
}

} // namespace modrix::protocol
