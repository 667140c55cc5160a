#pragma once

// GrooveNode: the node of the project's groove. It owns the nodes of the
// groove's six value atoms and runs them at the start of every chunk (the
// transport calls its process function), so that the accent and shuffle the
// transport publishes follow the current values.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class BooleanValueAtomNode;
class DecimalValueAtomNode;
class IndexedValueAtomNode;

class GrooveNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;
    // Deletes the six atom nodes, in reverse order.
    ~GrooveNode() override;

    // Model thread. Takes (making on first use) the nodes of the atoms;
    // an atom that is missing or of another kind leaves its slot empty.
    void takeAtomNodes(EngineObject* accentAmount, EngineObject* accentPhase, EngineObject* accentRate,
                       EngineObject* shuffleAmount, EngineObject* shuffleRate, EngineObject* enabled);

    void build() override;
    void activate() override;
    void deactivate() override;
    void forgetPart(EngineObjectNode* part) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void refreshSettingsNode() override;

    // Audio thread. Runs the six atom nodes, in field order.
    void process(const engine::Context* context);

    // The values after `process` (0 for a missing atom); audio thread.
    bool isEnabled() const noexcept;
    // Pairs per beat: 1.0 for eighths, 2.0 for sixteenths, else 0.
    float shuffleFactor() const noexcept;
    float shuffleAmount() const noexcept;
    // Accent cycles per beat: 0.5, 1 or 2, else 0.
    double accentRate() const noexcept;
    float accentAmount() const noexcept;
    float accentPhase() const noexcept;

    DecimalValueAtomNode* accentAmountNode = nullptr;
    DecimalValueAtomNode* accentPhaseNode = nullptr;
    IndexedValueAtomNode* accentRateNode = nullptr;
    DecimalValueAtomNode* shuffleAmountNode = nullptr;
    IndexedValueAtomNode* shuffleRateNode = nullptr;
    BooleanValueAtomNode* enabledNode = nullptr;

private:
    template <class F>
    void forEachNode(F&& function);
};

} // namespace tmo::core
