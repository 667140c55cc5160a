#include "modrix/protocol/LoginRequest.h"

#include "modrix/protocol/ModrixProtocolModule.h"

namespace modrix::protocol {

base::core::SmartPtr<LoginRequest> LoginRequest::create(const base::core::String& userName,
                                                        const base::core::String& password,
                                                        const base::core::String& responseQueueCapacitySemaphoreName)
{
    base::core::SmartPtr<LoginRequest> request(
        static_cast<LoginRequest*>(ModrixProtocolModule::instance->loginRequestClass->newInstance()));
    request->mUserName = userName;
    request->mPassword = password;
    request->mResponseQueueCapacitySemaphoreName = responseQueueCapacitySemaphoreName;
    return request;
}

} // namespace modrix::protocol
