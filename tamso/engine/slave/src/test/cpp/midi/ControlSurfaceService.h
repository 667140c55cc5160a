#pragma once

// Test support: the connection the engine's MIDI provider talks over, its
// far end a stand-in user interface.

#include <future>
#include <memory>

#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"
#include "base/core/String.h"
#include "modrix/testserver/TestServer.h"
#include "modrix/testserver/TestServerConnection.h"

namespace MidiSystem::test {

// Connects `socket` to `server`, asks for the control-surface service and has
// the stand-in accept it; returns the stand-in's end.
inline std::unique_ptr<modrix::testserver::TestServerConnection> acceptControlSurfaceService(
    modrix::testserver::TestServer& server, base::core::SmartPtr<base::core::Socket>& socket)
{
    socket = base::core::Socket::connect(base::core::String(), server.getPort());
    auto handshake = std::async(std::launch::async, [&] {
        socket->requestService(base::core::String("ControlSurfaceService"),
                               base::core::String("ControlSurfaceService"));
    });
    std::unique_ptr<modrix::testserver::TestServerConnection> ui = server.accept();
    ui->readServiceRequest();
    ui->acceptService();
    handshake.get();
    return ui;
}

} // namespace MidiSystem::test
