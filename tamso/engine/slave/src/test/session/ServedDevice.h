#pragma once

// Test support: a device's contents served by the stand-in server to the
// real protocol client, whose mirror gets its root node from a real node
// manager; the test's thread runs the blocks as the audio thread, each after
// applying what the model committed, so a change the server sends is placed
// between two chosen blocks. Header-only: the tests that include it link the
// stand-in server's client fixture.

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/testserver/ClientFixture.h"
#include "modrix/testserver/TestServerConnection.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::test {

class ServedDevice {
public:
    // `chain` is the session's root; `contents` lie in it; `outer` feeds the
    // root's audio input.
    ServedDevice(core::DeviceChain* chain, core::DeviceContents* contents, const engine::Outport* outer)
        : session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4, &engineModel())
        , active(manager)
    {
        session.acceptLogin(modrix::testserver::LoginAnswer(), chain);
        modrix::testserver::test::onManagerThread(*session.client, [&] {
            auto* mirror = static_cast<core::DeviceContents*>(
                session.client->getObjectManager()->getObjectById(contents->getObjectId()));
            root = mirror->createNode<core::RootGenericModuleNode>();
            root->refreshSettingsNode();
            manager.commitPendingMessages();
        });
        EXPECT_NE(root, nullptr);
        manager.applyPendingMessageBatches();
        if (root != nullptr) {
            root->connectInport(0, outer);
            root->setInputActive(0, true);
        }
    }
    ~ServedDevice()
    {
        if (root != nullptr) {
            // The mirror outlives the node manager: what its objects still
            // name goes with the device.
            modrix::testserver::test::onManagerThread(*session.client, [&] {
                delete root->getEngineObject()->takeNode();
                deleteNodesLeftIn(session.client->getObjectManager()->getRoot());
            });
        }
    }
    ServedDevice(const ServedDevice&) = delete;
    ServedDevice& operator=(const ServedDevice&) = delete;

    // What the model committed, then one block of the root; its audio output.
    const engine::AudioBuffer* block(const engine::Context* context)
    {
        manager.applyPendingMessageBatches();
        root->processFunc.call(context);
        return static_cast<engine::AudioOutport*>(root->getOutport(0))->resolveAudio();
    }
    // The server sends `request`; once the client has handled it, what it
    // queued is committed for the next block.
    void serve(modrix::core::ModelObject* request)
    {
        session.connection->send(request);
        ++served;
        ASSERT_TRUE(modrix::testserver::test::eventually([&] { return session.client->processed.load() == served; }));
        modrix::testserver::test::onManagerThread(*session.client, [&] { manager.commitPendingMessages(); });
    }

    modrix::testserver::test::Session session;
    core::NodeManager manager;
    ActiveNodeManager active;
    core::RootGenericModuleNode* root = nullptr;

private:
    int served = 0;
};

} // namespace tmo::test
