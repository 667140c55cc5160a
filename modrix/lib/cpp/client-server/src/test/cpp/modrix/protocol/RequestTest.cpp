/*
 * Checks request classes and error values without a managed tree. Instances come from the class
 * definitions of the protocol model, or from a generated base class, and are then asked whether
 * they are synchronous, applied, or handed to a recording client.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/FatalStop.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/protocol/ErrorValue.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/Request.h"

namespace modrix::protocol::test {
namespace {

using base::core::SmartPtr;

// A new instance of every concrete request class of the module.
template <class Visit>
void forEachConcreteRequest(Visit visit)
{
    core::Model* model = ProtocolModel::getInstance();
    core::ClassDefinition* requestClass = model->findClass(base::core::String("modrix_protocol.request"));
    for (const auto& c : model->getModule(base::core::String("modrix_protocol"))->getClasses()) {
        if (!c->isAbstract() && c->isSubclassOf(requestClass)) {
            SmartPtr<core::ModelObject> object(c->newInstance());
            auto* request = dynamic_cast<Request*>(object.get());
            // ASSERT_NE returns from this helper only, so the helper must return void and the
            // calling test goes on after a failure.
            ASSERT_NE(request, nullptr) << c->getQualifiedName().toStdString();
            visit(*c, *request);
        }
    }
}

TEST(RequestTest, OnlyTheNineteenSyncTwinsAreSynchronous)
{
    int synchronous = 0;
    forEachConcreteRequest([&](core::ClassDefinition& c, Request& request) {
        std::string name = c.getName().toStdString();
        SCOPED_TRACE(name);
        // rfind with position 0 can match only at the start, so a name with "sync_" further in
        // gives npos and counts as not synchronous.
        EXPECT_EQ(request.isSynchronous(), name.rfind("sync_", 0) == 0);
        synchronous += request.isSynchronous() ? 1 : 0;
    });
    // The total also guards the loop: were no class visited, the checks inside it would pass
    // unnoticed.
    EXPECT_EQ(synchronous, 19);
}

TEST(RequestTest, ARequestWithoutItsFamilysBehaviourStopsWhenApplied)
{
    // In this style the death test's child runs the test binary anew instead of continuing from a
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProtocolModel::getInstance();
    // Every concrete request class has its behaviour; the generated base of
    // one stands for a class without.
    SmartPtr<core::ModelObject> composite(new ErrorValueBase());
    // The client is null, so the stop must come before anything uses it.
    QUONTA_EXPECT_FATAL_STOP(
        static_cast<Request*>(composite.get())->applyToClient(nullptr),
        "Illegal state: modrix_protocol.error_value cannot be applied by a client");
}

// The side that receives an error value decides what it ends.
TEST(RequestTest, AnErrorValueEndsTheSynchronousCallOfItsClient)
{
    struct Recorder final : ClientOrServer {
        core::ModelObject* getObjectById(uint32_t) override { return nullptr; }
        core::Model* getModel() override { return nullptr; }
        core::ReadOptions* getReadOptions() override { return nullptr; }
        void syncCallFailed() override { ++failures; }
        int failures = 0;
    } client;
    SmartPtr<core::ModelObject> error(
        ProtocolModel::getInstance()->findClass(base::core::String("modrix_protocol.error_value"))->newInstance());
    client.processResponse(error.get());
    EXPECT_EQ(client.failures, 1);
}

} // namespace
} // namespace modrix::protocol::test
