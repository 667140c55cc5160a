#pragma once

// RootGenericModule: the top of a modular device's component tree, the
// polyphonic context of the components below it. Its node runs the
// components it lists in "components_to_execute" (child kind 3).
//
// Object-manager thread throughout.

#include <cstdint>
#include <map>
#include <vector>

#include "tmo/component/ComponentRoot.h"
#include "tmo/core/RootGenericModuleBase.h"
#include "tmo/device/RootGenericModuleNode.h"

namespace tmo::core {

class RootGenericModule : public RootGenericModuleBase, public ComponentRoot {
public:
    static constexpr uint32_t COMPONENTS_CHILD_KIND = 3;
    static constexpr uint32_t WAKE_UP_MESSAGE = 1;
    static constexpr uint32_t CONSTANT_RESERVE_MESSAGE = 7;
    static constexpr uint32_t CONVERTER_RESERVE_MESSAGE = 8;

    RootGenericModule() { setClassTraits(0); }

    // How many voices the components below it run when they are effectively
    // polyphonic: one for a plain root.
    int32_t getVoiceCount() const override { return 1; }

    // The list insert; the component resends its channel count; then its
    // node joins the root's node as a component to execute (kind 3).
    void insertIntoComponentsToExecute(Component* item, uint64_t index) override;

    // The wake-up ends here: message 1, without arguments, to the node.
    void doWakeUp() override;

    // The port type of each inport of the components to execute that reads
    // a constant (no source among those components), one entry per inport.
    std::vector<uint32_t> constantInportTypes() const;
    // What each connection between the components to execute needs a
    // converter for, once per voice that needs its own.
    std::vector<RootGenericModuleNode::ConverterKind> converterKinds() const;
    // Called before an edit that rewires the node is published: sends the
    // node the constant outports (message 7) and converters (message 8)
    // that its connections now need beyond those it holds, so that rewiring
    // on the audio thread allocates nothing. Nothing without a node.
    void reserveForRewiring() override;
    // Message 0 to the node: the components are rewired.
    void connectionsChanged() override;
    // For a node being built here: every constant and converter it needs,
    // counted anew.
    RootGenericModuleNode::ConstantReserve* constantReserveForNewNode();
    RootGenericModuleNode::ConverterReserve* converterReserveForNewNode();

private:
    // Whether `component` is among the components to execute, or runs with
    // one that is: a connection from any other source reads a constant.
    bool executes(Component* component) const;

    // Reserved constant outports given to the node, per port type, and
    // converters, per kind.
    std::map<uint32_t, uint32_t> mConstantsReserved;
    std::map<RootGenericModuleNode::ConverterKind, uint32_t> mConvertersReserved;
};

} // namespace tmo::core
