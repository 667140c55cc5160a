/*
 * Carries a signal across a proxy by forwarding its single outport to whatever is connected at
 * port 0. Connecting null or disconnecting falls back to the subclass's outport for no signal. The
 * inProxy flag decides which side reports the port's own type, the outport of an in proxy or the
 * inport of an out proxy; the other side gives ComponentNode's answer.
 */
#include "tmo/device/ProxyPortComponentNodes.h"

#include "engine/port/PortType.h"

namespace tmo::core {

ProxyPortComponentNode::ProxyPortComponentNode(EngineObject* proxy, uint32_t portType, bool inProxy)
    : ComponentNode(proxy), portType(portType), inProxy(inProxy)
{
}

engine::Outport* ProxyPortComponentNode::getOutport(engine::uint port)
{
    return port == 0 ? &proxyOutport() : nullptr;
}

void ProxyPortComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port != 0) {
        return;
    }
    proxyOutport().setForward(outport != nullptr ? const_cast<engine::Outport*>(outport) : emptyOutport());
}

void ProxyPortComponentNode::disconnectInputs()
{
    proxyOutport().setForward(emptyOutport());
}

uint32_t ProxyPortComponentNode::getInputPortType(uint32_t index) const
{
    return inProxy ? ComponentNode::getInputPortType(index) : portType;
}

uint32_t ProxyPortComponentNode::getOutputPortType(uint32_t index) const
{
    return inProxy ? portType : ComponentNode::getOutputPortType(index);
}

AudioProxyPortComponentNode::AudioProxyPortComponentNode(EngineObject* proxy, uint32_t portType, bool inProxy)
    : ProxyPortComponentNode(proxy, portType, inProxy)
{
    // emptyOutport() is virtual and reads the port type, so the first forward has to wait until
    // the base is built.
    outport.setForward(emptyOutport());
}

engine::Outport* AudioProxyPortComponentNode::emptyOutport() const
{
    const uint32_t channels = engine::port_type::audioChannels(engine::PortType(getPortType()));
    // A type without audio channels gets the stereo outport, so zero channels are never asked for.
    return engine::AudioOutport::getZeroOutport(channels != 0 ? channels : 2);
}

EventProxyPortComponentNode::EventProxyPortComponentNode(EngineObject* proxy, uint32_t portType, bool inProxy)
    : ProxyPortComponentNode(proxy, portType, inProxy)
{
    outport.setForward(emptyOutport());
}

engine::Outport* EventProxyPortComponentNode::emptyOutport() const
{
    return engine::EventOutport::getEmptyNoteOutport();
}

} // namespace tmo::core
