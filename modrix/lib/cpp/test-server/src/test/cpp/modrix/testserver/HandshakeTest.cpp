#include <gtest/gtest.h>

#include <future>

#include "base/core/Exception.h"
#include "base/core/Socket.h"
#include "modrix/testserver/TestServer.h"

namespace modrix::testserver::test {
namespace {

using base::core::SmartPtr;
using base::core::String;

TEST(StandInServerHandshake, AnswersAcceptRefuseAndNonsense)
{
    struct Case {
        const char* name;
        int answer; // 0 accept, 1 refuse, 2 garbage
        const char* error;
    };
    const Case cases[] = {
        {"accepted", 0, nullptr},
        {"refused", 1, "Engine busy"},
        {"nonsense", 2, "Unexpected response from server"},
    };
    TestServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<base::core::Socket> socket = base::core::Socket::connect(String("127.0.0.1"), server.getPort());
        auto connection = server.accept();
        auto handshake = std::async(std::launch::async, [&socket] { socket->requestServiceById(17); });
        ServiceRequest request = connection->readServiceRequest();
        EXPECT_EQ(request.kind, 3);
        EXPECT_EQ(request.serviceId, 17);
        if (c.answer == 0) {
            connection->acceptService();
            EXPECT_NO_THROW(handshake.get());
        } else {
            if (c.answer == 1) {
                connection->refuseService(String(c.error));
            } else {
                connection->answerServiceWithGarbage();
            }
            try {
                handshake.get();
                ADD_FAILURE() << "no exception";
            } catch (const base::core::IOException& exception) {
                EXPECT_EQ(exception.getMessage().toStdString(), c.error);
            }
        }
    }
}

TEST(StandInServerHandshake, RefusesAWrongProtocolNumber)
{
    TestServer server;
    SmartPtr<base::core::Socket> socket = base::core::Socket::connect(String("127.0.0.1"), server.getPort());
    auto connection = server.accept();
    socket->getOutputStream()->writeInt32(0x12345678);
    socket->getOutputStream()->writeByte(3);
    socket->getOutputStream()->writeInt32(1);
    socket->getOutputStream()->flush();
    EXPECT_THROW(connection->readServiceRequest(), base::core::IOException);
}

} // namespace
} // namespace modrix::testserver::test
