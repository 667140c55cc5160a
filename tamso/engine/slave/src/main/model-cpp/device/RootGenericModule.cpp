/*
 * Keeps the node of a module supplied with the objects it needs for rewiring. It walks the
 * executed components and their connections, counts the constant outports and converters the node
 * may ask for, builds those not yet reserved and sends them over as pointers. The two maps
 * mConstantsReserved and mConvertersReserved remember what was handed out; they only grow until a
 * new node is built, which clears them and gets a full set. Connection changes and wake-ups are
 * passed to the node as plain messages, and any engine object can look up its enclosing module
 * here.
 */
#include "tmo/device/RootGenericModule.h"

#include <algorithm>

#include "engine/core/Arguments.h"
#include "tmo/component/Atom.h"
#include "tmo/component/Component.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/core/InportConnection.h"
#include "tmo/component/Port.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"
#include "engine/core/Oversampling.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/NativeDevice.h"
#include "tmo/engine/NodeReactions.h"

namespace tmo::core {

namespace {

// The port type of a component's inport as its node will answer it: from
// the port objects of atoms and proxies, else as the component says for its
// node (readouts); false for an inport the node does not have.
bool inportTypeOf(Component* component, uint64_t inport, uint32_t* type)
{
    Port* port = nullptr;
    if (auto* atom = dynamic_cast<Atom*>(component)) {
        port = inport < atom->getInPortsCount() ? atom->getInPortsAt(inport) : nullptr;
    } else if (auto* proxy = dynamic_cast<ProxyOutPortComponent*>(component)) {
        port = inport == 0 ? proxy->getPort() : nullptr;
    } else {
        return component->nodeInportType(inport, type);
    }
    if (port == nullptr) {
        return false;
    }
    *type = uint32_t(port->getEnginePortType());
    return true;
}

// The same for an outport.
bool outportTypeOf(Component* component, uint64_t outport, uint32_t* type)
{
    Port* port = nullptr;
    if (auto* atom = dynamic_cast<Atom*>(component)) {
        port = outport < atom->getOutPortsCount() ? atom->getOutPortsAt(outport) : nullptr;
    } else if (auto* proxy = dynamic_cast<ProxyInPortComponent*>(component)) {
        port = outport == 0 ? proxy->getPort() : nullptr;
    }
    if (port == nullptr) {
        return false;
    }
    *type = uint32_t(port->getEnginePortType());
    return true;
}

// The rate a component's node runs its ports at: an atom's oversampling,
// else the one the component says for its node, else the engine's own rate.
const engine::Oversampling* rateOf(Component* component)
{
    auto* atom = dynamic_cast<Atom*>(component);
    return atom != nullptr ? atom->getEngineOversampling()
                           : Atom::engineOversamplingOf(component->nodeInportOversampling());
}

// Whether the component's node has ports per voice.
bool hasVoicePorts(Component* component)
{
    // With a single channel there is nothing to split, even if the node could take inports per
    // voice.
    return component->nodeTakesVoiceInports() && component->computeChannelCount() > 1;
}

// The types that `counts` holds fewer of than `needed` asks for, counted in.
template <class Key>
std::vector<Key> shortfall(const std::vector<Key>& needed, std::map<Key, uint32_t>& counts)
{
    // Returns what has to be built and raises `counts` to match, so the same need is not met
    // twice. With three of a key needed and one held, it returns the key twice and leaves the
    // count at three.
    std::map<Key, uint32_t> wanted;
    for (const Key& key : needed) {
        ++wanted[key];
    }
    std::vector<Key> missing;
    for (const auto& [key, count] : wanted) {
        // A reference into the map: a key seen for the first time starts at zero.
        uint32_t& held = counts[key];
        for (; held < count; ++held) {
            missing.push_back(key);
        }
    }
    return missing;
}

} // namespace

void RootGenericModule::insertIntoComponentsToExecute(Component* item, uint64_t index)
{
    RootGenericModuleBase::insertIntoComponentsToExecute(item, index);
    if (item == nullptr) {
        return;
    }
    item->sendChannelCountToNode();
    // The reserves are sent before the child is added, because adding it makes the node wire its
    // inports again and look for them.
    reserveForRewiring();
    reactions::addChild(*this, COMPONENTS_CHILD_KIND, item, index);
}

bool RootGenericModule::executes(Component* component) const
{
    // A component also counts as executed when the one it runs with is listed; otherwise a
    // connection from it would be taken for an inport without a source.
    Component* with = component != nullptr ? component->runsWith() : nullptr;
    const uint64_t count = getComponentsToExecuteCount();
    for (uint64_t i = 0; i < count; ++i) {
        Component* listed = getComponentsToExecuteAt(i);
        if (listed == component || (with != nullptr && listed == with)) {
            return true;
        }
    }
    return false;
}

std::vector<uint32_t> RootGenericModule::constantInportTypes() const
{
    std::vector<uint32_t> types;
    const uint64_t count = getComponentsToExecuteCount();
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
            // An inport needs a constant when it has no source or one this module does not run. A
            // type is listed once per such inport, since each takes an outport of its own.
            if ((source == nullptr || !executes(source)) && inportTypeOf(component, i, &type) &&
                RootGenericModuleNode::hasConstantOutport(type)) {
                types.push_back(type);
            }
        }
    }
    return types;
}

std::vector<RootGenericModuleNode::ConverterKind> RootGenericModule::converterKinds() const
{
    std::vector<RootGenericModuleNode::ConverterKind> kinds;
    const uint64_t count = getComponentsToExecuteCount();
    const int32_t voices = getVoiceCount();
    for (uint64_t c = 0; c < count; ++c) {
        Component* target = getComponentsToExecuteAt(c);
        ComponentSettings* settings = target != nullptr ? target->getSettings() : nullptr;
        if (settings == nullptr) {
            continue;
        }
        for (uint64_t i = 0; i < settings->getInportConnectionsCount(); ++i) {
            InportConnection* connection = settings->getInportConnectionsAt(i);
            Component* source = connection != nullptr ? connection->getProcessableSourceComponent() : nullptr;
            const int32_t outport = connection != nullptr ? connection->getEngineOutportIndex() : -1;
            RootGenericModuleNode::ConverterKind kind{};
            // A connection the node would not wire through a converter is passed over: no source,
            // no valid outport index, a source that is not run here, or a port without a type.
            if (source == nullptr || outport < 0 || !executes(source) ||
                !outportTypeOf(source, uint64_t(outport), &kind.sourceType) ||
                !inportTypeOf(target, i, &kind.targetType)) {
                continue;
            }
            kind.sourceRate = rateOf(source);
            kind.targetRate = rateOf(target);
            if (!RootGenericModuleNode::needsConverter(kind)) {
                continue;
            }
            // As the node wires them: one per voice where voice outports
            // feed voice inports, none where they would feed a plain inport.
            const bool voicedSource = voices >= 2 && hasVoicePorts(source);
            const bool voicedTarget = voices >= 2 && hasVoicePorts(target);
            // With 4 voices, a voiced source feeding a voiced target needs 4 converters, the same
            // source feeding a plain target needs none, and a plain source needs 1 that all voices
            // share.
            const int32_t copies = voicedSource ? (voicedTarget ? voices : 0) : 1;
            kinds.insert(kinds.end(), std::size_t(copies), kind);
        }
    }
    return kinds;
}

void RootGenericModule::reserveForRewiring()
{
    // Leaves before the counts are raised, as they would otherwise claim objects that were never
    // built. A node created later collects its reserves in build().
    if (getNode() == nullptr) {
        return;
    }
    const std::vector<uint32_t> constants = shortfall(constantInportTypes(), mConstantsReserved);
    if (!constants.empty()) {
        auto* arguments = new engine::ArgumentsToNode();
        // Ownership travels with the raw pointer: the node links the reserve into a list that it
        // deletes in its destructor.
        arguments->addPointer(RootGenericModuleNode::makeConstantReserve(constants));
        sendMessageToNode(CONSTANT_RESERVE_MESSAGE, arguments);
    }
    const std::vector<RootGenericModuleNode::ConverterKind> converters =
        shortfall(converterKinds(), mConvertersReserved);
    if (!converters.empty()) {
        auto* arguments = new engine::ArgumentsToNode();
        // The pointer may be null when none of the kinds can be built, which the node accepts. The
        // counts have been raised all the same, so the attempt is not repeated for this node.
        arguments->addPointer(RootGenericModuleNode::makeConverterReserve(converters));
        sendMessageToNode(CONVERTER_RESERVE_MESSAGE, arguments);
    }
}

RootGenericModuleNode::ConstantReserve* RootGenericModule::constantReserveForNewNode()
{
    // A new node holds nothing yet. Without clearing the counts, shortfall() would leave out
    // whatever only the previous node had received.
    mConstantsReserved.clear();
    return RootGenericModuleNode::makeConstantReserve(shortfall(constantInportTypes(), mConstantsReserved));
}

RootGenericModuleNode::ConverterReserve* RootGenericModule::converterReserveForNewNode()
{
    mConvertersReserved.clear();
    return RootGenericModuleNode::makeConverterReserve(shortfall(converterKinds(), mConvertersReserved));
}

void RootGenericModule::connectionsChanged()
{
    reactions::Message(*this, RootGenericModuleNode::CONNECTIONS_CHANGED_MESSAGE).send();
}

void RootGenericModule::doWakeUp()
{
    reactions::Message(*this, WAKE_UP_MESSAGE).send();
}

ComponentRoot* EngineObject::findRootGenericModule() const
{
    // Climbs to the nearest module. If a device comes first, its contents are the answer and the
    // search ends there, with null when they are no such module.
    for (modrix::core::ModelObject* up = getParent(); up != nullptr; up = up->getParent()) {
        if (auto* module = dynamic_cast<RootGenericModule*>(up)) {
            return module;
        }
        if (auto* device = dynamic_cast<NativeDevice*>(up)) {
            return dynamic_cast<RootGenericModule*>(device->getDeviceContents());
        }
    }
    return nullptr;
}

} // namespace tmo::core
