/*
 * Gives nodes their shared behaviour: a list of watchers told when the node goes, the tie to the
 * model object that names it, and defaults for connecting, messages and children. Destruction and
 * destroyHeldPart both cut the links that point at the node before its memory is freed. While a
 * batch is being applied, a node can also send an object back to the model side for release.
 */
#include "tmo/engine/EngineObjectNode.h"

#include <cxxabi.h>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "base/core/Assertions.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/engine/NodeManager.h"

namespace tmo::core {

// A node freed without its own delete record (its owner's container deletes
// it) still tells its watchers and the object that names it, so none keeps
// its address.
EngineObjectNode::~EngineObjectNode()
{
    detachWatchers();
    if (mNamedBy != nullptr) {
        mNamedBy->detachEmbeddedNode(this);
    }
}

// The list is linked through the watchers themselves, so adding allocates nothing. A second add of
// the same watcher is ignored, as relinking it would turn the list into a loop.
void EngineObjectNode::addWatcher(NodeWatcher* watcher) noexcept
{
    for (NodeWatcher* w = mFirstWatcher; w != nullptr; w = w->nextWatcher) {
        if (w == watcher) {
            return;
        }
    }
    watcher->nextWatcher = mFirstWatcher;
    mFirstWatcher = watcher;
}

void EngineObjectNode::removeWatcher(NodeWatcher* watcher) noexcept
{
    // Walking the links rather than the watchers lets the first entry be removed like any other.
    // An unknown watcher changes nothing.
    for (NodeWatcher** link = &mFirstWatcher; *link != nullptr; link = &(*link)->nextWatcher) {
        if (*link == watcher) {
            *link = watcher->nextWatcher;
            watcher->nextWatcher = nullptr;
            return;
        }
    }
}

void EngineObjectNode::detachWatchers() noexcept
{
    // Each watcher is unlinked before it is told and not touched afterwards, so its callback may
    // free it or remove others from the list.
    while (NodeWatcher* watcher = mFirstWatcher) {
        mFirstWatcher = watcher->nextWatcher;
        watcher->nextWatcher = nullptr;
        watcher->watchedNodeDetached(this);
    }
}

// Works only while this thread applies a batch and the node still has its object, because the
// reply is addressed to that object. False means nothing was sent and the caller's own reference
// decides when the held object goes.
bool EngineObjectNode::releaseOnModelThread(base::core::Object* held) noexcept
{
    NodeManager* manager = NodeManager::applyingOnThisThread();
    if (held == nullptr || manager == nullptr || mEngineObject == nullptr) {
        return false;
    }
    try {
        auto* arguments = new engine::ArgumentsToObject();
        arguments->addObject(held);
        manager->sendMessageToComponent(mEngineObject, engine::kMessageReleaseObject, arguments);
    } catch (const engine::BadAllocation&) {
        // The return pool and the heap are both exhausted: the caller's
        // reference frees it here, late but not leaked.
        return false;
    }
    return true;
}

void destroyHeldPart(EngineObjectNode* part) noexcept
{
    if (part == nullptr) {
        return;
    }
    // Cleared first, so the part no longer names its holder while it is taken apart.
    part->partHolder = nullptr;
    if (EngineObject* object = part->getEngineObject()) {
        object->detachEmbeddedNode(part);
    }
    delete part;
}

engine::Outport* EngineObjectNode::getOutport(engine::uint port)
{
    BASE_ASSERT_MSG(false, "Not implemented: This object is not connectable!");
    return nullptr;
}

void EngineObjectNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    BASE_ASSERT_MSG(false, "Not implemented: This object is not connectable!");
}

void EngineObjectNode::build() {}

void EngineObjectNode::processMessage(engine::uint messageId, const engine::Arguments* arguments) {}

void EngineObjectNode::refreshSettingsNode() {}

void EngineObjectNode::dumpTree(uint32_t indent)
{
    base::core::StringBuilder line;
    for (uint32_t i = 0; i < indent; ++i) {
        line << "   ";
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
    line << (status == 0 && demangled != nullptr ? demangled : typeid(*this).name()) << "\n";
    // Demangling returns malloc memory, or null on failure, which free accepts.
    std::free(demangled);
    base::core::System::out()->print(line.toString());
}

void EngineObjectNode::onDetach() {}

void EngineObjectNode::onOwnerNodeCreated() {}

void EngineObjectNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    BASE_ASSERT_MSG(false, "Not implemented");
}

void EngineObjectNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    BASE_ASSERT_MSG(false, "Not implemented");
}

void EngineObjectNode::clearChildNodes(uint32_t kind)
{
    BASE_ASSERT_MSG(false, "Not implemented");
}

// Null when there is no parent or the parent is not an EngineObjectNode.
EngineObjectNode* EngineObjectNode::getParentNode() const
{
    return dynamic_cast<EngineObjectNode*>(parent);
}

// Climbs from parent to parent; if no class on the way overrides it, the call ends at the topmost
// node without effect.
void EngineObjectNode::forwardToParent()
{
    if (EngineObjectNode* parentNode = getParentNode()) {
        parentNode->forwardToParent();
    }
}

} // namespace tmo::core
