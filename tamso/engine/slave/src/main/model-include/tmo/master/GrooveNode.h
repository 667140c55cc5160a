#pragma once

// GrooveNode: the node of the project's groove. It owns the nodes of the
// groove's six value atoms and runs them at the start of every chunk (the
// transport calls its process function), so that the accent and shuffle the
// transport publishes follow the current values.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/component/ComponentNode.h"

namespace tmo::core {

class BooleanValueAtom;
class BooleanValueAtomNode;
class DecimalValueAtom;
class DecimalValueAtomNode;
class IndexedValueAtom;
class IndexedValueAtomNode;

// Model thread. The node of a value atom (made on first use) for a node that
// holds it as a part; null for no atom.
DecimalValueAtomNode* decimalNodeOf(DecimalValueAtom* atom);
BooleanValueAtomNode* switchNodeOf(BooleanValueAtom* atom);
IndexedValueAtomNode* choiceNodeOf(IndexedValueAtom* atom);

class GrooveNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;
    // Deletes the six atom nodes, in reverse order.
    ~GrooveNode() override;

    // Model thread. Takes the nodes of the atoms (see decimalNodeOf and its
    // kin); a missing atom leaves its slot empty.
    void takeAtomNodes(DecimalValueAtom* accentAmount, DecimalValueAtom* accentPhase, IndexedValueAtom* accentRate,
                       DecimalValueAtom* shuffleAmount, IndexedValueAtom* shuffleRate, BooleanValueAtom* enabled);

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
