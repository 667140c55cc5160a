// Proxy port components: their node class follows the engine port type of
// their port.

#include "tmo/component/Port.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"
#include "tmo/device/ProxyPortComponentNodes.h"

namespace tmo::core {

namespace {

engine::PortType portTypeOf(const ProxyPortComponent& proxy)
{
    Port* port = proxy.getPort();
    // A proxy without a port object takes the default type, so the switches below still have a
    // value to choose by.
    return port != nullptr ? port->getEnginePortType() : engine::PortType(ComponentNode::DEFAULT_PORT_TYPE);
}

} // namespace

EngineObjectNode* ProxyInPortComponent::instantiateNode()
{
    const engine::PortType type = portTypeOf(*this);
    // Types that share a node class still reach the node as a number: 12 and 14 both give a notes
    // node, which is told which of the two it has.
    switch (type) {
    case 0: case 1:
        return new AudioProxyInPortComponentNode(this, uint32_t(type));
    case 12: case 14:
        return new NotesProxyInPortComponentNode(this, uint32_t(type));
    case 13: case 25:
        return new IntegerProxyInPortComponentNode(this, uint32_t(type));
    default:
        return new InertProxyPortComponentNode(this);
    }
}

EngineObjectNode* ProxyOutPortComponent::instantiateNode()
{
    const engine::PortType type = portTypeOf(*this);
    // Fewer types are served here than for an in proxy: 13, 14 and 25 get a typed node there but
    // an inert one here.
    switch (type) {
    case 0: case 1:
        return new AudioProxyOutPortComponentNode(this, uint32_t(type));
    case 12:
        return new NotesProxyOutPortComponentNode(this, uint32_t(type));
    default:
        return new InertProxyPortComponentNode(this);
    }
}

} // namespace tmo::core
