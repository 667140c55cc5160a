#pragma once

// Test support: a project served by the stand-in user interface and run in
// this process on a device of the test's choosing, as the engine runs one in
// normal mode: a project connection over the device of a configuration, its
// own "Object Manager" thread (engine objects belong to it while it runs),
// the engine made at login and driven by the device's own thread. The test
// plays the user interface through `call` and reads what the engine sent,
// one line per request ("call <object> <operation> <args>", "set <object>
// <member> <value>"). The device is the test's: it must be open and running
// before the login; the test stops it after this object has gone.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RenderSession.h"
#include "base/core/Exception.h"
#include "base/core/Thread.h"
#include "base/core/SmartPtr.h"
#include "engine/core/IoDevice.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/testserver/TestServer.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "configuration/ConfigurationSession.h"
#include "tmo/test/EngineModel.h"

namespace tmo::test {

class LiveProject {
public:
    // The project `document` (the server's tree) over `configuration`'s
    // current device. connected() tells whether the login completed.
    LiveProject(engine_configuration::EngineConfiguration* configuration, modrix::core::ModelObject* document)
        : objectManager(base::core::String("Object Manager"), false, base::core::Thread::ThreadPriority::Normal)
    {
        objectManager.setTickPeriod(0.015);
        objectManager.start();
        onManagerThread([] { core::objectManagerThreadId.store(uint32_t(::syscall(SYS_gettid))); });
        auto connecting = std::async(std::launch::async, [&] {
            return core::EngineDocumentClient::connectToProject(nullptr, base::core::String(), server.getPort(),
                                                          &engineModel(), PROJECT_ID, &objectManager,
                                                          configuration);
        });
        ui = server.accept();
        if (!ui) {
            return;
        }
        ui->readServiceRequest();
        ui->acceptService();
        client = connecting.get();
        client->start();
        ui->readProjectPreamble();
        if (!ui->readLogin()) {
            return;
        }
        ui->acceptLogin(document);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!connected() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~LiveProject()
    {
        if (client) {
            // The engine stops running the graph and goes on the manager
            // thread, then the document; the device is the test's.
            client->close();
        }
        objectManager.quit();
        core::objectManagerThreadId.store(0);
        client = nullptr;
        core::setSharedMemoryClient(nullptr);
    }
    LiveProject(const LiveProject&) = delete;
    LiveProject& operator=(const LiveProject&) = delete;

    bool connected()
    {
        bool done = false;
        onManagerThread([&] { done = client && client->isProjectConnected() && client->getEngine() != nullptr; });
        return done;
    }

    // Runs `body` as one event of the "Object Manager" thread and waits for it.
    void onManagerThread(std::function<void()> body)
    {
        std::promise<void> ran;
        objectManager.post(new base::core::LambdaRunnable([&] {
            body();
            ran.set_value();
        }));
        ran.get_future().wait();
    }
    // The project's "Object Manager" thread.
    modrix::core::EventDrivenThread& managerThread() { return objectManager; }
    // The user interface goes: the engine finds its connection broken.
    void dropUserInterface() { ui->close(); }
    // The project's connection; its engine only on the manager thread.
    core::EngineDocumentClient* documentClient() { return client.get(); }
    // The engine's copy of the document; only on the manager thread.
    core::TamsoDocument* document() { return static_cast<core::TamsoDocument*>(client->getObjectManager()->getRoot()); }

    // The user interface invokes `operation` without arguments on `target`.
    void call(int32_t target, int32_t operation) { send(operationCall(target, operation).get()); }
    // The user interface sends `request`.
    void send(modrix::core::ModelObject* request) { ui->send(request); }

    // Reads what the engine sends until `done` holds for everything read so
    // far (or `seconds` passed); true when it held.
    bool awaitSent(const std::function<bool(const std::vector<std::string>&)>& done, int seconds = 30)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done(sent)) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            readFor(50);
        }
        return true;
    }
    // Reads what arrives within `millis`.
    void readFor(int32_t millis)
    {
        base::core::SmartPtr<modrix::core::ModelObject> message;
        try {
            message = ui->receive(millis);
        } catch (const base::core::Exception&) {
            return;
        }
        if (!message) {
            return;
        }
        if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message.get())) {
            for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                sent.push_back(describeRequest(composite->getRequestsAt(i)));
            }
        } else {
            sent.push_back(describeRequest(message.get()));
        }
    }
    // How many lines read so far are exactly `line`.
    std::size_t count(const std::string& line) const { return std::size_t(std::count(sent.begin(), sent.end(), line)); }
    // An awaitSent condition: `line` was read.
    static std::function<bool(const std::vector<std::string>&)> has(const std::string& line)
    {
        return [line](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
    }

    std::vector<std::string> sent;

private:
    static constexpr int32_t PROJECT_ID = 42;
    modrix::testserver::TestServer server;
    modrix::core::EventDrivenThread objectManager;
    std::unique_ptr<modrix::testserver::TestServerConnection> ui;
    base::core::SmartPtr<core::EngineDocumentClient> client;
};

// A configuration whose current device the test chooses.
class ConfigurationWithDevice final : public engine_configuration::EngineConfiguration {
public:
    void useDevice(engine::IoDevice* device) { mCurrentDevice = device; }
};

} // namespace tmo::test
