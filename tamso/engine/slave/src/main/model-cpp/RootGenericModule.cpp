/*
 * Keeps a module's node in step with its list of components to execute, and supplies it with
 * constants for inports that no executed component feeds. An insertion updates the model, tops up
 * the constants, then announces the child. mConstantsReserved counts per port type what the node
 * was already given, so reserveConstants sends only the shortfall, while constantReserveForNewNode
 * starts the counts afresh.
 */
#include "tmo/core/RootGenericModule.h"

#include <algorithm>

#include "engine/core/Arguments.h"
#include "tmo/core/Atom.h"
#include "tmo/core/Component.h"
#include "tmo/core/ComponentSettings.h"
#include "tmo/core/InportConnection.h"
#include "tmo/core/Port.h"
#include "tmo/core/ProxyOutPortComponent.h"
#include "tmo/core/RootGenericModuleNode.h"
#include "tmo/core/DeviceContents.h"
#include "tmo/core/NativeDevice.h"
#include "tmo/core/NodeReactions.h"

namespace tmo::core {

namespace {

// The port type of a component's inport as its node will answer it; false
// for components whose inports the model does not describe.
bool inportTypeOf(Component* component, uint64_t inport, uint32_t* type)
{
    Port* port = nullptr;
    if (auto* atom = dynamic_cast<Atom*>(component)) {
        port = inport < atom->getInPortsCount() ? atom->getInPortsAt(inport) : nullptr;
    } else if (auto* proxy = dynamic_cast<ProxyOutPortComponent*>(component)) {
        // A proxy has a single port, so only inport 0 can match.
        port = inport == 0 ? proxy->getPort() : nullptr;
    }
    if (port == nullptr) {
        return false;
    }
    *type = uint32_t(port->getEnginePortType());
    return true;
}

} // namespace

void RootGenericModule::insertIntoComponentsToExecute(Component* item, uint64_t index)
{
    // The list must change first, because reserveConstants counts over it. A null item stays in
    // the list but sends nothing.
    RootGenericModuleBase::insertIntoComponentsToExecute(item, index);
    if (item == nullptr) {
        return;
    }
    item->sendChannelCountToNode();
    // Comes before addChild so that the constants are sent ahead of the child that may need them.
    reserveConstants();
    reactions::addChild(*this, COMPONENTS_CHILD_KIND, item, index);
}

// Gives one entry per inport, duplicates included, because the callers count them by type.
std::vector<uint32_t> RootGenericModule::constantInportTypes() const
{
    std::vector<uint32_t> types;
    const uint64_t count = getComponentsToExecuteCount();
    auto isExecuted = [this, count](Component* source) {
        for (uint64_t i = 0; i < count; ++i) {
            if (getComponentsToExecuteAt(i) == source) {
                return true;
            }
        }
        return false;
    };
    for (uint64_t c = 0; c < count; ++c) {
        Component* component = getComponentsToExecuteAt(c);
        ComponentSettings* settings = component != nullptr ? component->getSettings() : nullptr;
        if (settings == nullptr) {
            continue;
        }
        for (uint64_t i = 0; i < settings->getInportConnectionsCount(); ++i) {
            InportConnection* connection = settings->getInportConnectionsAt(i);
            Component* source = connection != nullptr ? connection->getProcessableSourceComponent() : nullptr;
            uint32_t type = 0;
            // A source outside this module's list counts as no source at all. The type is filled
            // in before hasConstantOutport reads it, so the order of the tests matters.
            if ((source == nullptr || !isExecuted(source)) && inportTypeOf(component, i, &type) &&
                RootGenericModuleNode::hasConstantOutport(type)) {
                types.push_back(type);
            }
        }
    }
    return types;
}

void RootGenericModule::reserveConstants()
{
    // Nothing is counted without a node; constantReserveForNewNode does a full count when one is
    // made.
    if (getNode() == nullptr) {
        return;
    }
    std::map<uint32_t, uint32_t> needed;
    for (uint32_t type : constantInportTypes()) {
        ++needed[type];
    }
    std::vector<uint32_t> missing;
    for (const auto& [type, count] : needed) {
        // A new type starts at 0 here. With 3 needed and 1 held, two entries are added and held
        // ends at 3. It is never lowered here, so a later need for 2 sends nothing.
        uint32_t& held = mConstantsReserved[type];
        for (; held < count; ++held) {
            missing.push_back(type);
        }
    }
    if (missing.empty()) {
        return;
    }
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addPointer(RootGenericModuleNode::makeConstantReserve(missing));
    sendMessageToNode(CONSTANT_RESERVE_MESSAGE, arguments);
}

std::vector<uint32_t> RootGenericModule::constantReserveForNewNode()
{
    std::vector<uint32_t> types = constantInportTypes();
    // Counts for an earlier node say nothing about what a new one holds.
    mConstantsReserved.clear();
    for (uint32_t type : types) {
        ++mConstantsReserved[type];
    }
    return types;
}

void RootGenericModule::doWakeUp()
{
    reactions::Message(*this, WAKE_UP_MESSAGE).send();
}

RootGenericModule* EngineObject::findRootGenericModule() const
{
    // Starts at the parent, so a module never finds itself.
    for (modrix::core::ModelObject* up = getParent(); up != nullptr; up = up->getParent()) {
        if (auto* module = dynamic_cast<RootGenericModule*>(up)) {
            return module;
        }
        if (auto* device = dynamic_cast<NativeDevice*>(up)) {
            // The search ends at the first device, even if its contents are not a
            // RootGenericModule and the result is null.
            return dynamic_cast<RootGenericModule*>(device->getDeviceContents());
        }
    }
    return nullptr;
}

} // namespace tmo::core
