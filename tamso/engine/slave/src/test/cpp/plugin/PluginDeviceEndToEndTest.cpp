// A VST 2 device on the master's chain of the render queue's small project,
// run by the real engine program in render mode against the stand-in
// session: the device is read, a ping without a loaded plug-in is answered
// at once, and a load that no host can serve in render mode is refused with
// the provider's text; the program still exits cleanly.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/testserver/TestServerConnection.h"
#include "startup/EngineProgramPath.h"
#include "support/TempDir.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/Vst2PluginDevice.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/track/Track.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;

// Operation ids as they appear in the protocol. PING and LOAD are sent to the engine through
// call(); PINGED, LOADING and FAILED_TO_LOAD are looked for among the calls that come back.
constexpr int32_t PING = 11271;
constexpr int32_t PINGED = 11272;
constexpr int32_t LOAD = 3138;
constexpr int32_t LOADING = 12321;
constexpr int32_t FAILED_TO_LOAD = 6948;

// Appends one argument. The insert position is the count before insertion, so the first argument
// goes to index 0 and the next to index 1; the order of addArgument calls is therefore the
// argument order of the operation.
void addArgument(modrix::protocol::InvokeOperationRequest& call, base::core::Object* boxed)
{
    // Holds a reference while the protocol value is built and drops it on return, so callers can
    // pass a fresh object without keeping a pointer to it.
    SmartPtr<base::core::Object> held(boxed);
    call.insertIntoArguments(modrix::protocol::ProtocolValue::createFromObject(held.get(), nullptr).get(),
                             call.getArgumentsCount());
}

// Builds a request with no arguments yet; the caller adds them with addArgument before sending.
// The target is the object id of the model object that the operation is invoked on.
SmartPtr<modrix::protocol::InvokeOperationRequest> call(int32_t target, int32_t operation)
{
    SmartPtr<modrix::protocol::InvokeOperationRequest> request(new modrix::protocol::InvokeOperationRequest());
    request->initRelationships();
    request->setTargetObjectId(target);
    request->setOperationId(operation);
    return request;
}

TEST(PluginDeviceEndToEnd, AVst2DeviceIsReadPingedAndRefusedALoadWithoutAHost)
{
    base::core::test::TempDir directory;
    const std::string path = directory.file("master.wav");
    // Written by prepare and read by run and by the checks at the end. Both lambdas capture by
    // reference, so prepare has to finish before run builds its first request.
    int32_t contentsId = 0;
    // Keeps a reference to the device and its contents after prepare returns.
    std::vector<SmartPtr<ModelObject>> held;
    test::EngineCalls calls;
    bool pinged = false;
    bool refused = false;
    test::RenderSessionScript script;
    script.prepare = [&](ModelObject& document, uint8_t* chunk) {
        test::prepareMilestoneProject(document, chunk, path, true);
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        auto* group = static_cast<TrackGroup*>(static_cast<TamsoDocument&>(document).getTrackGroup());
        DeviceChain* chain = group->getMasterTrack()->getDeviceChain();
        uint32_t nextId = 90000;
        held.push_back(test::makeWithRequiredTargets(m.vst2PluginDeviceClass.get(), nextId));
        // Points at the object and not at the vector slot, so it stays valid when the next
        // push_back reallocates held.
        ModelObject* device = held.back().get();
        held.push_back(test::makeWithRequiredTargets(m.vst2PluginDeviceContentsClass.get(), nextId));
        ModelObject* contents = held.back().get();
        test::member<modrix::core::Int32AttributeDefinition>(contents, "vst_device_id")->storeValue(contents, 1234);
        test::storeRelationship(device, "device_contents", contents);
        // The device is linked into the chain under both relationships, after its contents have
        // been attached to it.
        test::storeRelationship(chain, "devices", device);
        test::storeRelationship(chain, "playback_devices", device);
        // The requests address the contents object, not the device that owns it.
        contentsId = static_cast<int32_t>(contents->getObjectId());
    };
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t*) {
        SmartPtr<modrix::protocol::InvokeOperationRequest> ping = call(contentsId, PING);
        // The number comes back in the answer: 41 here and 42 for the load, so each reply can be
        // matched to its own request.
        addArgument(*ping, new base::core::Int32(41));
        connection.send(ping.get());
        pinged = test::awaitCall(connection, contentsId, PINGED, calls);

        SmartPtr<modrix::protocol::InvokeOperationRequest> load = call(contentsId, LOAD);
        // Seven arguments follow in fixed order: integer, string, two booleans, two strings,
        // boolean.
        addArgument(*load, new base::core::Int32(42));
        addArgument(*load, new base::core::Value<base::core::String>(base::core::String("/usr/lib/vst/none.so")));
        addArgument(*load, base::core::BoolObject::valueOf(true));
        addArgument(*load, base::core::BoolObject::valueOf(false));
        addArgument(*load, new base::core::Value<base::core::String>(base::core::String("")));
        addArgument(*load, new base::core::Value<base::core::String>(base::core::String("e2e")));
        addArgument(*load, base::core::BoolObject::valueOf(false));
        connection.send(load.get());
        refused = test::awaitCall(connection, contentsId, FAILED_TO_LOAD, calls);
    };
    auto [result, log] = test::runLoggedRenderSession(test::engineProgram(), script);
    ASSERT_TRUE(result.connected) << log;
    EXPECT_TRUE(pinged) << log;
    const test::EngineCall* answer = calls.find(contentsId, PINGED);
    ASSERT_NE(answer, nullptr) << log;
    EXPECT_EQ(answer->integers, (std::vector<int64_t>{41}));
    // Has to stop the test on failure, because the refusal found below is dereferenced without a
    // null check of its own.
    ASSERT_TRUE(refused) << log;
    const test::EngineCall* refusal = calls.find(contentsId, FAILED_TO_LOAD);
    ASSERT_EQ(refusal->integers, (std::vector<int64_t>{42}));
    ASSERT_EQ(refusal->texts.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so the result is 0 for text
    // with this prefix and npos otherwise. The rest of the message is left open.
    EXPECT_EQ(refusal->texts[0].rfind("Error obtaining plugin host proxy: ", 0), 0u) << refusal->texts[0];
    // The load must be refused outright, with no loading notice among the calls recorded while
    // waiting.
    EXPECT_FALSE(calls.has(contentsId, LOADING));
    EXPECT_EQ(result.exitStatus, 0) << log;
}

} // namespace
} // namespace tmo::core
