#include "modrix/protocol/LoginRequest.h"

namespace modrix::protocol {

base::core::SmartPtr<LoginRequest> LoginRequest::create(const base::core::String& userName,
                                                        const base::core::String& password,
                                                        const base::core::String& responseQueueCapacitySemaphoreName)
{
    base::core::SmartPtr<LoginRequest> request(static_cast<LoginRequest*>(classObject->newInstance()));
    request->setUserName(userName);
    request->setPassword(password);
    request->setResponseQueueCapacitySemaphoreName(responseQueueCapacitySemaphoreName);
    return request;
}

} // namespace modrix::protocol
