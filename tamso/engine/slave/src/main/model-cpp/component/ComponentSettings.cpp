/*
 * Mirrors edits of a component's inport connections and polyphony to the settings node by
 * messages. Each edit changes the stored list first, then sends the same change by index, and last
 * refreshes the atom's port configuration and tells the root module. A node made later starts from
 * a snapshot of the list instead.
 */
#include "tmo/component/ComponentSettings.h"

#include <utility>
#include <vector>

#include "engine/core/Arguments.h"
#include "tmo/component/Atom.h"
#include "tmo/component/Component.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/core/InportConnection.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/component/ComponentRoot.h"

namespace tmo::core {

namespace {

EngineObjectNode* nodeOf(Component* component)
{
    return component != nullptr ? component->getNode() : nullptr;
}

} // namespace

// The base setter must come first: the channel count sent below is computed from the stored value,
// and would otherwise be the one from before the change.
void ComponentSettings::setIsEffectivelyPolyphonic(bool value)
{
    ComponentSettingsBase::setIsEffectivelyPolyphonic(value);
    if (Component* component = getComponent()) {
        component->polyphonyChanged(value);
        component->sendChannelCountToNode();
    }
    if (getNode() != nullptr) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addBool(value);
        sendMessageToNode(EFFECTIVELY_POLYPHONIC_MESSAGE, arguments);
    }
}

// The order index, source, outport, unconnected value is what the settings node reads at positions
// 0 to 3; both sides must change together. A null connection is sent as no source, outport 0 and
// value 0.0.
void ComponentSettings::sendConnection(uint32_t messageId, InportConnection* connection, uint64_t index)
{
    reactions::Message message(*this, messageId);
    message.addInt32(int32_t(index));
    message.addNode(connection != nullptr ? connection->getProcessableSourceComponent() : nullptr, false);
    message.addInt32(connection != nullptr ? connection->getEngineOutportIndex() : 0);
    message.addDouble(connection != nullptr ? connection->getUnconnectedValue() : 0.0);
    message.send();
}

void ComponentSettings::finishConnectionEdit()
{
    // Without a node the atom has nothing to refresh (its node, made later,
    // takes the configuration as it is then).
    if (auto* atom = dynamic_cast<Atom*>(getComponent()); atom != nullptr && atom->getNode() != nullptr) {
        atom->sendPortConfigurationToNode();
    }
    // Room is reserved before the change is announced. Settings outside a root module skip both
    // steps.
    if (ComponentRoot* root = findRootGenericModule()) {
        root->reserveForRewiring();
        root->connectionsChanged();
    }
}

void ComponentSettings::insertIntoInportConnections(InportConnection* item, uint64_t index)
{
    ComponentSettingsBase::insertIntoInportConnections(item, index);
    sendConnection(INSERT_CONNECTION_MESSAGE, item, index);
    finishConnectionEdit();
}

// Only the index is sent, as the node needs nothing else to erase its entry.
void ComponentSettings::removeFromInportConnections(InportConnection* item, uint64_t index, bool releasing)
{
    ComponentSettingsBase::removeFromInportConnections(item, index, releasing);
    reactions::Message message(*this, REMOVE_CONNECTION_MESSAGE);
    message.addInt32(int32_t(index));
    message.send();
    finishConnectionEdit();
}

void ComponentSettings::clearInportConnections()
{
    ComponentSettingsBase::clearInportConnections();
    reactions::Message(*this, CLEAR_CONNECTIONS_MESSAGE).send();
    finishConnectionEdit();
}

// Null, or a connection whose index lies outside the list, is ignored, so no message names an
// entry that isn't there.
void ComponentSettings::inportConnectionChanged(InportConnection* inportConnection)
{
    const uint64_t index = indexInInportConnections(inportConnection);
    if (inportConnection == nullptr || index >= getInportConnectionsCount()) {
        return;
    }
    sendConnection(CHANGE_CONNECTION_MESSAGE, inportConnection, index);
    finishConnectionEdit();
}

EngineObjectNode* ComponentSettings::instantiateNode()
{
    std::vector<ComponentSettingsNode::Connection> connections;
    connections.reserve(getInportConnectionsCount());
    for (uint64_t i = 0; i < getInportConnectionsCount(); ++i) {
        InportConnection* connection = getInportConnectionsAt(i);
        ComponentSettingsNode::Connection entry;
        if (connection != nullptr) {
            // Takes the source's node as it is now and makes none; a source that has no node yet
            // is recorded as null.
            entry.source = nodeOf(connection->getProcessableSourceComponent());
            entry.outport = connection->getEngineOutportIndex();
            entry.unconnectedValue = connection->getUnconnectedValue();
        }
        // A null connection still adds a default entry. Skipping it would shift the later ones,
        // and messages that address entries by index would hit the wrong connection.
        connections.push_back(entry);
    }
    return new ComponentSettingsNode(this, getIsEffectivelyPolyphonic(), std::move(connections));
}

// Null when the parent is not a component or there is no parent; callers check for it.
Component* ComponentSettings::getComponent() const
{
    return dynamic_cast<Component*>(getParent());
}

} // namespace tmo::core
