// One received protocol message, as the client takes it: read from the
// connection's compact form against the protocol model, then handed to the
// client's processResponse inside one event of the tree's object manager,
// over a small tree of the generated test schema. Afterwards the tree is
// written, so that a member left pointing at a freed object shows.
//
// The stops the protocol makes on purpose for a peer out of step (an unknown
// object or operation id, a member the peer may not change, object data that
// does not read) end the input; so do the "Unsupported operation" reports.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "TestSchemaTrees.h"
#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "modrix/client/Client.h"
#include "modrix/client/ClientReadOptions.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/DefaultObjectManager.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/ObjectManagerAction.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/protocol/ProtocolModel.h"

namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;

// The engine's client without a connection: its own handling of received
// messages over the fuzz tree's object manager.
class TreeClient final : public modrix::client::Client {
public:
    explicit TreeClient(modrix::core::ObjectManager* manager)
        : mManager(manager), mOptions(new modrix::client::ClientReadOptions(this))
    {
    }
    ModelObject* getObjectById(uint32_t id) override { return mManager->getObjectById(id); }
    modrix::core::Model* getModel() override { return &quonta::fuzz::testSchemaModel(); }
    modrix::core::ReadOptions* getReadOptions() override { return mOptions.get(); }

private:
    modrix::core::ObjectManager* mManager;
    SmartPtr<modrix::client::ClientReadOptions> mOptions;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    modrix::protocol::ProtocolModel::getInstance();
    quonta::fuzz::testSchemaModel();
    quonta::fuzz::allowDeliberateStops({
        "Illegal state: Object with id ",
        "Illegal state: No object with id ",
        "Operation with id ",
        " is not settable",
        " cannot be changed",
        "Could not deserialize object from data sent by server: ",
        "Could not read object value sent by server: ",
    });
    quonta::fuzz::allowAssertionReports({"Unsupported operation: ", "No object found with id "});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SmartPtr<ModelObject> message;
    try {
        message = modrix::protocol::ProtocolModel::getInstance()->getCoreModule()->getObjectClass()->readObjectFromData(
            std::vector<std::uint8_t>(data, data + size), modrix::core::ReadOptions::nonTransientProperties);
    } catch (const base::core::Exception&) {
        return 0; // the reader's exceptions end the connection
    }

    SmartPtr<ModelObject> root = quonta::fuzz::makeGadgetTree();
    modrix::core::EventDrivenThread thread(base::core::String("fuzz events"), true,
                                           base::core::Thread::ThreadPriority::Normal);
    SmartPtr<modrix::core::DefaultObjectManager> manager(new modrix::core::DefaultObjectManager());
    manager->attachToEventThread(root.get(), &thread);
    SmartPtr<TreeClient> client(new TreeClient(manager.get()));
    bool stopped = false;
    modrix::core::FunctionAction action([&] {
        try {
            client->processResponse(message.get());
        } catch (const quonta::fuzz::DeliberateStop&) {
            stopped = true;
        } catch (const base::core::Exception&) {
            // The client reports a message it cannot apply and goes on.
        }
    });
    action.setManager(manager.get());
    manager->execute(&action);
    if (!stopped) {
        quonta::fuzz::toCompact(root.get());
    }
    client = nullptr;
    manager = nullptr;
    return 0;
}
