#pragma once

// The audio side of what a project maps a hardware controller's controls to.
//
// A control's mappings node (one per control of a controller's mappings)
// takes the events of its control from HardwareControllerMappingsNode:
//  - continuous controls hold parameter mappings (kind-0 children, in the
//    order of "parameter_mappings") and start and end touch gestures on their
//    targets; absolute controls hand values to their mappings, relative
//    controls scaled amounts;
//  - buttons run the actions of their pressed or released action list.
// A parameter mapping sets its target value atom's node: absolute mappings
// under the user's take-over mode (catching the parameter, or scaling
// towards the end the control moves to), switch mappings by range, relative
// mappings in steps (discrete targets, with a remainder) or by amount.
// Events that do not suit the control's kind do nothing.
//
// Everything the mapping nodes know comes from their model objects when they
// are built (their targets' nodes as they are, else once the document's nodes
// exist) and from node messages afterwards; "has_been_caught" goes back to
// the model as message 2. Targets and action targets are not owned: they are
// the nodes of the mapped parameters.
//
// Threads: built on the "Object Manager" thread; messages, child edits and
// events on the audio thread (no allocation there but the node-to-model
// records).

#include <cstdint>

#include "tmo/engine/EngineObjectNode.h"
#include "tmo/engine/NodeChildContainer.h"

namespace engine {
class ArgumentsToObject;
}

namespace tmo::core {

class HardwareActionMappingTarget;
class NodeManager;
class ValueAtomNode;

// Reports to the model object of `node` (or of `about`, when given) through the
// node manager applying on this thread, else the one the node was built under.
class HardwareMappingNodeBase : public EngineObjectNode {
public:
    explicit HardwareMappingNodeBase(EngineObject* object);

protected:
    void reportTo(EngineObject* object, uint32_t messageId, engine::ArgumentsToObject* arguments) const;

    NodeManager* builtUnder;
};

// ---- parameter mappings ----

class HardwareControlParameterMappingNode : public HardwareMappingNodeBase {
public:
    static constexpr uint32_t MIN_NORMALIZED_MESSAGE = 0;
    static constexpr uint32_t MAX_NORMALIZED_MESSAGE = 1;

    using HardwareMappingNodeBase::HardwareMappingNodeBase;
    // Model thread: the range and the target's node, when it has one; else
    // the target is taken once the document's nodes exist.
    void build() override;
    void onDocumentNodeCreated(EngineObject* object) override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Node-to-model message 30 on the target's atom: it tells the user interface.
    void beginTouchOnTarget() const;
    void endTouchOnTarget(EngineObjectNode* control) const;

    ValueAtomNode* target = nullptr;
    double minimum = 0;
    double maximum = 1;

private:
    void resolveTarget();
};

class AbsoluteHardwareControlParameterMappingNode : public HardwareControlParameterMappingNode {
public:
    static constexpr uint32_t CAUGHT_REPORT = 2;
    // The user's take-over modes.
    static constexpr int32_t IMMEDIATE = 0;
    static constexpr int32_t CATCH = 1;
    static constexpr int32_t VALUE_SCALING = 3;

    using HardwareControlParameterMappingNode::HardwareControlParameterMappingNode;
    // `value` in 0..1 (a value outside is clamped, NaN ignored); `time` 24.8
    // in the chunk.
    virtual void applyAbsoluteValue(int32_t inputSourceId, EngineObjectNode* control, double value, bool immediate,
                                    int32_t time);

    bool caught = false;
    double lastControllerValue = -1;
    double valueSetLast = -1;

protected:
    void reportCaught(bool value) const;

private:
    void setValue(int32_t inputSourceId, EngineObjectNode* control, double value, int32_t time);
};

class AbsoluteHardwareControlToBoolParameterMappingNode final : public AbsoluteHardwareControlParameterMappingNode {
public:
    static constexpr uint32_t RANGE_DEFINES_ON_STATE_MESSAGE = 3;
    static constexpr uint32_t MIN_VALUE_MESSAGE = 4;
    static constexpr uint32_t MAX_VALUE_MESSAGE = 5;

    using AbsoluteHardwareControlParameterMappingNode::AbsoluteHardwareControlParameterMappingNode;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void applyAbsoluteValue(int32_t inputSourceId, EngineObjectNode* control, double value, bool immediate,
                            int32_t time) override;

    bool rangeDefinesOnState = false;
    double minValue = 0;
    double maxValue = 0;
    bool lastState = false;
};

class RelativeHardwareControlParameterMappingNode final : public HardwareControlParameterMappingNode {
public:
    static constexpr uint32_t SENSITIVITY_MESSAGE = 2;

    using HardwareControlParameterMappingNode::HardwareControlParameterMappingNode;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // `amount` already scaled by the control's sensitivity; `stepSize` the
    // control's (discrete targets move in steps of it).
    void applyRelativeAmount(int32_t inputSourceId, EngineObjectNode* control, double amount, double stepSize,
                             int32_t time);

    double sensitivity = 1;
    double remainder = 0;
};

// ---- actions ----

class HardwareActionMappingNode final : public HardwareMappingNodeBase {
public:
    static constexpr uint32_t ACTION_ID_MESSAGE = 0;

    using HardwareMappingNodeBase::HardwareMappingNodeBase;
    // Model thread: the action id and the target's node when it takes
    // actions (taken later, like a parameter mapping's target).
    void build() override;
    void onDocumentNodeCreated(EngineObject* object) override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void run(int32_t inputSourceId, EngineObjectNode* control, double value, int32_t time) const;

    int32_t actionId = 0;
    HardwareActionMappingTarget* target = nullptr;

private:
    void resolveTarget();
};

class HardwareActionMappingsNode final : public HardwareMappingNodeBase {
public:
    using HardwareMappingNodeBase::HardwareMappingNodeBase;
    void build() override;
    // Kind 0: "action_mappings".
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;
    void run(int32_t inputSourceId, EngineObjectNode* control, double value, int32_t time) const;

    SharedNodeChildContainer<HardwareActionMappingNode> actions;
};

// ---- controls ----

class HardwareControlMappingsNode : public HardwareMappingNodeBase {
public:
    using HardwareMappingNodeBase::HardwareMappingNodeBase;
    // Model thread: the control id.
    void build() override;

    virtual void beginTouch(int32_t time) {}
    virtual void endTouch(int32_t time) {}
    // Kinds 2 and 3.
    virtual void press(int32_t inputSourceId, bool pressed, double value, int32_t time) {}
    // Kind 4.
    virtual void applyAbsolute(int32_t inputSourceId, double value, bool immediate, int32_t time) {}
    // Kind 5.
    virtual void applyRelative(int32_t inputSourceId, double amount, int32_t time) {}

    int64_t controlId = 0;
    bool touched = false;
};

class ContinuousHardwareControlNode : public HardwareControlMappingsNode {
public:
    using HardwareControlMappingsNode::HardwareControlMappingsNode;
    // Model thread: the nodes of "parameter_mappings".
    void build() override;
    // Kind 0: "parameter_mappings". A mapping that joins a touched control
    // starts its touch, one that leaves it ends it.
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;
    void beginTouch(int32_t time) override;
    void endTouch(int32_t time) override;

    SharedNodeChildContainer<HardwareControlParameterMappingNode> parameterMappings;
};

class AbsoluteHardwareControlMappingsNode final : public ContinuousHardwareControlNode {
public:
    using ContinuousHardwareControlNode::ContinuousHardwareControlNode;
    void applyAbsolute(int32_t inputSourceId, double value, bool immediate, int32_t time) override;
};

class RelativeHardwareControlMappingsNode final : public ContinuousHardwareControlNode {
public:
    static constexpr uint32_t SENSITIVITY_MESSAGE = 0;
    static constexpr uint32_t STEP_SIZE_MESSAGE = 1;

    using ContinuousHardwareControlNode::ContinuousHardwareControlNode;
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void applyRelative(int32_t inputSourceId, double amount, int32_t time) override;

    double sensitivity = 1;
    double stepSize = 0;
};

class HardwareButtonMappingsNode final : public HardwareControlMappingsNode {
public:
    using HardwareControlMappingsNode::HardwareControlMappingsNode;
    // Model thread: the nodes of the pressed and released action lists.
    void build() override;
    void press(int32_t inputSourceId, bool pressed, double value, int32_t time) override;

    HardwareActionMappingsNode* pressedActions = nullptr;
    HardwareActionMappingsNode* releasedActions = nullptr;
};

} // namespace tmo::core
