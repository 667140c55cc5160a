#pragma once

// Component: an engine object with ports and a settings object; the base of
// every device part, atom and analysis component.
//
// What reaches the node: the settings object's node whenever "settings" is
// applied (message 0x10000001), and the component's channel count (message
// 0x10000000), worked out from its settings and its polyphonic context.
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/ComponentBase.h"

namespace tmo::core {

class ComponentSettings;
class Oversampling;
class RootGenericModule;

class Component : public ComponentBase {
public:
    // Message ids the component layer reserves, model to node.
    static constexpr uint32_t CHANNEL_COUNT_MESSAGE = 0x10000000;
    static constexpr uint32_t SETTINGS_NODE_MESSAGE = 0x10000001;

    Component() { setClassTraits(0); }

    // The generated setter, then the settings object's node (made on first
    // use) to the component's node, every time, even when nothing changed.
    // With no settings object the message carries no node.
    void setSettings(ComponentSettings* target) override;
    // A settings node made before this component's node (something else
    // asked for it first) belongs to the new component node at once.
    void onNodeCreated(EngineObjectNode* node) override;

    // The settings object's "is_effectively_polyphonic" arrived (before
    // `sendChannelCountToNode`). Nothing here.
    virtual void polyphonyChanged(bool effectivelyPolyphonic);
    // The channel count may have changed: sends it to the node.
    virtual void sendChannelCountToNode();
    // The component whose node runs this one's and answers its outports
    // (`ComponentNode::answersForPart`), so that a module listing that one
    // executes this one too; null for components that run on their own.
    virtual Component* runsWith() const { return nullptr; }
    // For a component that holds no port objects for the inports its node
    // answers (the readouts): whether inport `index` exists and the port
    // type the node answers for it, so that the module it runs in can make
    // that inport's constant or converter before the node wires it.
    virtual bool nodeInportType(uint64_t index, uint32_t* type) const;
    // The rate such a node runs its inports at; null for the engine's own.
    virtual Oversampling* nodeInportOversampling() const { return nullptr; }
    // Whether the node takes its inports once per voice when the component
    // is polyphonic (atoms do, and the value LED), so that the module
    // reserves converters per voice.
    virtual bool nodeTakesVoiceInports() const { return false; }

    // The voice count of the polyphonic context when the settings are
    // effectively polyphonic (1 without an enclosing root generic module),
    // else 1.
    int32_t computeChannelCount() const;
    // Whether the settings object says so; false without one.
    bool isEffectivelyPolyphonic() const;

protected:
    // `nodeInportType` of a node with the one inport 0 of `portType`.
    static bool singleInport(uint64_t index, uint32_t portType, uint32_t* type);
};

} // namespace tmo::core
