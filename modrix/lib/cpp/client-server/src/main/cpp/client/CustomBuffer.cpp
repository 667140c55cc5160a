/*
 * Keeps a buffer entered with the client serving its object's tree until destruction; without such
 * a client it stays unregistered.
 */
#include "modrix/client/CustomBuffer.h"

#include "modrix/client/Client.h"

namespace modrix::client {

CustomBuffer::CustomBuffer(core::ModelObject* object) : mClient(Client::findClient(object))
{
    if (mClient) {
        mClient->addCustomBuffer(this);
    }
}

CustomBuffer::~CustomBuffer()
{
    if (mClient) {
        mClient->removeCustomBuffer(this);
        mClient = nullptr;
    }
}

} // namespace modrix::client
