/*
 * Reports a received error value to the client as a failed synchronous call.
 */
#include "modrix/protocol/ErrorValue.h"

#include "modrix/protocol/ClientOrServer.h"

namespace modrix::protocol {

void ErrorValue::applyToClient(ClientOrServer* client)
{
    client->syncCallFailed();
}

} // namespace modrix::protocol
