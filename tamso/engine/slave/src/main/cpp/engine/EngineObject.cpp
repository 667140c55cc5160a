#include "tmo/engine/EngineObject.h"

#include "engine/core/Arguments.h"
#include "tmo/engine/NodeManager.h"

#include <mutex>
#include <set>
#include <utility>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "modrix/core/ClassDefinition.h"

namespace tmo::core {

void EngineObject::sendMessageToNode(uint32_t messageId, engine::ArgumentsToNode* arguments)
{
    if (NodeManager* manager = activeNodeManager()) {
        if (mNode != nullptr) {
            manager->queueMessageToNode(mNode, messageId, arguments);
        } else if (arguments != nullptr) {
            manager->queueArgumentsToFree(arguments);
        }
        return;
    }
    releaseArgumentsToNode(arguments);
}

EngineObjectNode* EngineObject::instantiateNode()
{
    return nullptr;
}

void EngineObject::reportMissingNode() const
{
    // Model side only (never the audio thread); the set only grows, by class.
    static std::mutex guard;
    static std::set<const modrix::core::ClassDefinition*> reported;
    const modrix::core::ClassDefinition* definition = getClassDefinition();
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!reported.insert(definition).second) {
            return;
        }
    }
    base::core::StringBuilder line;
    line << "No node for objects of \"";
    if (definition != nullptr) {
        line << definition->getQualifiedName();
    }
    line << "\": they stay out of the graph";
    base::core::System::err()->println(line.toString());
    base::core::System::err()->flush();
}

void EngineObject::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) {}

void EngineObject::onNodeCreated(EngineObjectNode* node) {}

std::atomic<uint32_t> objectManagerThreadId{0};

namespace {

// The thread's and the process's ids, asked of the system once: the check runs
// on every reference drop of a model object, and two system calls there were a
// large part of loading a project. A forked child's only thread clears both.
thread_local uint32_t cachedThreadId = 0;
std::atomic<uint32_t> cachedProcessId{0};

void forgetIdsInChild()
{
    cachedThreadId = 0;
    cachedProcessId.store(0, std::memory_order_relaxed);
}

const bool forgetsIdsInChild = [] {
    ::pthread_atfork(nullptr, nullptr, forgetIdsInChild);
    return true;
}();

uint32_t currentThreadId()
{
    if (cachedThreadId == 0) {
        cachedThreadId = uint32_t(::syscall(SYS_gettid));
    }
    return cachedThreadId;
}

uint32_t processId()
{
    uint32_t id = cachedProcessId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = uint32_t(::getpid());
        cachedProcessId.store(id, std::memory_order_relaxed);
    }
    return id;
}

} // namespace

bool isOnObjectManagerThread()
{
    (void)forgetsIdsInChild;
    // Until start-up names the "Object Manager" thread, the process's main
    // thread plays it (tools and tests own their objects there).
    uint32_t owner = objectManagerThreadId.load(std::memory_order_acquire);
    if (owner == 0) {
        owner = processId();
    }
    return owner == currentThreadId();
}

bool EngineObject::askOwnerChain()
{
    auto* owner = dynamic_cast<EngineObject*>(getParent());
    return owner == nullptr ? true : owner->askOwnerChain();
}

bool EngineObject::onLastReference()
{
    if (!isOnObjectManagerThread()) {
        base::core::StringBuilder line;
        line << "EngineObject ref count went to 0 on the wrong thread for an object of type ";
        if (const modrix::core::ClassDefinition* definition = getClassDefinition()) {
            line << definition->getName();
        }
        base::core::System::err()->println(line.toString());
        base::core::System::err()->flush();
        return false;
    }
    if (mNode == nullptr) {
        return true;
    }
    if (engineObjectDeletionDepth.load(std::memory_order_relaxed) > 0) {
        // Destroyed with its owner by the tick: the node goes later with the
        // node that holds it, and must not look back at this object.
        takeNode()->forgetEngineObject();
        return true;
    }
    if (mNodeOwnedElsewhere) {
        // The node lives on with the node that owns it and must not name
        // this object once it is freed.
        takeNode()->forgetEngineObject();
        return true;
    }
    if (NodeManager* manager = activeNodeManager()) {
        manager->queueDeleteNode(this, mNode);
        return false;
    }
    // No node manager takes the deletion; the node still exists (a node tells
    // the object naming it when it goes). At teardown, once the engine's
    // graph is gone while its objects live, a node that no other node holds
    // was only named by the graph's lists and is this object's alone. Else
    // it goes with the node that holds it (outside an engine the caller owns
    // it; while a graph may run it, a release outside an event leaks rather
    // than races).
    EngineObjectNode* node = takeNode();
    node->forgetEngineObject();
    if (node->partHolder == nullptr && engineIsPresent.load(std::memory_order_acquire) &&
        !engineGraphIsRunning.load(std::memory_order_acquire)) {
        delete node;
    }
    return true;
}

EngineObject::~EngineObject()
{
    if (EngineObjectNode* node = takeNode(); node != nullptr && node->getEngineObject() == this) {
        node->forgetEngineObject();
    }
}

void EngineObject::lendNode(EngineObjectNode* node)
{
    if (mNode != nullptr && mNode != node && !mNodeOwnedElsewhere) {
        delete takeNode();
    }
    nameNode(node);
    mNodeOwnedElsewhere = node != nullptr;
}

void EngineObject::attachEmbeddedNode(EngineObjectNode* node)
{
    lendNode(node);
    onNodeCreated(node);
}

void EngineObject::detachEmbeddedNode(EngineObjectNode* node) noexcept
{
    if (mNode == node && node != nullptr) {
        nameNode(nullptr);
        mNodeOwnedElsewhere = false;
    }
}

void releaseArgumentsToNode(engine::ArgumentsToNode* arguments)
{
    delete arguments;
}

} // namespace tmo::core
