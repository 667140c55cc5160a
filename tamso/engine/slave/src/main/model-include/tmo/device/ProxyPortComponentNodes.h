#pragma once

// Proxy port nodes: where audio, notes and integer values cross the boundary
// of a generic module. A proxy has no process function: it only forwards.
// An in proxy offers outport 0, which forwards to whatever is connected to
// its inport 0 from outside the module (the root connects its own input
// proxy outports there); an out proxy takes the inner source on its inport 0
// and offers it on its proxy outport, which the root's outputs forward to.
// A signal so crosses the boundary through forwarding links, never a copy.
//
// Unconnected, a proxy forwards to the shared silent audio outport (audio)
// or the shared empty note outport (notes, integer values). A proxy whose
// port type has no proxy class gets an inert node: no ports, nothing wired,
// so a module from the peer with such a proxy still builds.
//
// Built on the model thread; connected on the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace tmo::core {

class ProxyPortComponentNode : public ComponentNode {
public:
    // `portType` is the engine port type of the proxy's port; an in proxy
    // offers an outport of it, an out proxy takes an inport of it.
    ProxyPortComponentNode(EngineObject* proxy, uint32_t portType, bool inProxy);

    // 0: the proxy outport; others null.
    engine::Outport* getOutport(engine::uint port) override;
    // 0: forward to `outport`, or to the shared empty outport for null;
    // other indexes are ignored.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void disconnectInputs() override;

    uint32_t getInputPortCount() const override { return inProxy ? 0 : 1; }
    uint32_t getOutputPortCount() const override { return inProxy ? 1 : 0; }
    uint32_t getInputPortType(uint32_t index) const override;
    uint32_t getOutputPortType(uint32_t index) const override;

    uint32_t getPortType() const noexcept { return portType; }

protected:
    // The shared outport an unconnected proxy forwards to.
    virtual engine::Outport* emptyOutport() const = 0;
    virtual engine::Outport& proxyOutport() = 0;

private:
    uint32_t portType;
    bool inProxy;
};

class AudioProxyPortComponentNode : public ProxyPortComponentNode {
public:
    AudioProxyPortComponentNode(EngineObject* proxy, uint32_t portType, bool inProxy);

protected:
    engine::Outport* emptyOutport() const override;
    engine::Outport& proxyOutport() override { return outport; }

private:
    engine::ProxyAudioOutport outport;
};

class EventProxyPortComponentNode : public ProxyPortComponentNode {
public:
    EventProxyPortComponentNode(EngineObject* proxy, uint32_t portType, bool inProxy);

protected:
    engine::Outport* emptyOutport() const override;
    engine::Outport& proxyOutport() override { return outport; }

private:
    engine::ProxyEventOutport outport;
};

class AudioProxyInPortComponentNode final : public AudioProxyPortComponentNode {
public:
    AudioProxyInPortComponentNode(EngineObject* proxy, uint32_t portType)
        : AudioProxyPortComponentNode(proxy, portType, true) {}
};
class AudioProxyOutPortComponentNode final : public AudioProxyPortComponentNode {
public:
    AudioProxyOutPortComponentNode(EngineObject* proxy, uint32_t portType)
        : AudioProxyPortComponentNode(proxy, portType, false) {}
};
class NotesProxyInPortComponentNode final : public EventProxyPortComponentNode {
public:
    NotesProxyInPortComponentNode(EngineObject* proxy, uint32_t portType)
        : EventProxyPortComponentNode(proxy, portType, true) {}
};
class NotesProxyOutPortComponentNode final : public EventProxyPortComponentNode {
public:
    NotesProxyOutPortComponentNode(EngineObject* proxy, uint32_t portType)
        : EventProxyPortComponentNode(proxy, portType, false) {}
};
class IntegerProxyInPortComponentNode final : public EventProxyPortComponentNode {
public:
    IntegerProxyInPortComponentNode(EngineObject* proxy, uint32_t portType)
        : EventProxyPortComponentNode(proxy, portType, true) {}
};

// The node of a proxy whose port type carries nothing across a module.
class InertProxyPortComponentNode final : public ComponentNode {
public:
    using ComponentNode::ComponentNode;
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    void connectInport(engine::uint, const engine::Outport*) override {}
};

} // namespace tmo::core
