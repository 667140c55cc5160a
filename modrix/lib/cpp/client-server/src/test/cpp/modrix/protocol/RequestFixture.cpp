/*
 * Builds a small managed tree of parts for each test, runs requests against it through the object
 * manager and renders the tree as text for comparison. The constructor attaches the tree and
 * pushes a recording assertion handler, which the destructor pops. The message list is static and
 * outlives a single test, so the constructor empties it.
 */
#include "RequestFixture.h"

#include "base/core/StringBuilder.h"

namespace modrix::protocol::fixture {

std::vector<std::string>& failedAssertions()
{
    static std::vector<std::string> messages;
    return messages;
}

namespace {

// A plain function carries no fixture pointer, which is why messages go to the static list.
int recordAndGoOn(const base::core::String&, const base::core::String& message, const char*, const char*, int,
                  bool*)
{
    failedAssertions().push_back(message.toStdString());
    return 0;
}

void describe(const Part& part, std::string& out)
{
    out += "[" + std::to_string(part.getObjectId()) + " level=" + std::to_string(part.level) +
           " count=" + std::to_string(part.count) + " label=" + part.label.toStdString() +
           " mode=" + part.mode->getName().toStdString() + " children=";
    for (const base::core::SmartPtr<Part>& child : part.children) {
        describe(*child, out);
    }
    out += " slot=";
    if (part.slot) {
        describe(*part.slot, out);
    }
    // Only the id of the link is written, 0 for none: following it could lead back to a part
    // already being described and never end.
    out += " link=" + std::to_string(part.link ? part.link->getObjectId() : 0) + "]";
}

base::core::SmartPtr<Part> makeTree()
{
    ProtocolModel::getInstance();
    fixtureModel();
    base::core::SmartPtr<Part> root = makePart(1);
    base::core::SmartPtr<Part> first = makePart(2);
    first->setSlot(makePart(4).get(), true);
    root->insertIntoChildren(first.get(), 0);
    root->insertIntoChildren(makePart(3).get(), 1);
    return root;
}

} // namespace

RequestFixture::RequestFixture()
    : root(makeTree()), thread(base::core::String("test events"), true, base::core::Thread::ThreadPriority::Normal),
      manager(new core::DefaultObjectManager()), client(manager.get())
{
    manager->attachToEventThread(root.get(), &thread);
    appliedLog().clear();
    failedAssertions().clear();
    // Pushed last, so an assertion that fails while the tree is built still reaches the previous
    // handler.
    base::core::pushAssertionHandler(recordAndGoOn);
}

RequestFixture::~RequestFixture()
{
    base::core::popAssertionHandler();
    manager = nullptr;
}

void RequestFixture::apply(Request* request)
{
    core::FunctionAction action([&] { request->applyToClient(&client); });
    action.setManager(manager.get());
    manager->execute(&action);
}

std::string RequestFixture::snapshot() const
{
    std::string out;
    describe(*root, out);
    return out;
}

} // namespace modrix::protocol::fixture
