/*
 * Holds the nodes of six groove settings and runs them as one unit, so that shuffle and accent
 * values can be read as plain numbers. takeAtomNodes fills the slots, build ties the nodes to this
 * parent and picks their process functions, and process then runs them, after which the getters
 * read the results. A slot may be null, and its getter then falls back to zero or false. The node
 * owns its parts: forgetPart empties a slot, and the destructor releases what the slots still
 * hold.
 */
#include "tmo/master/GrooveNode.h"

#include "engine/vector/AudioBuffer.h"
#include "tmo/control/BooleanValueAtom.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/control/IndexedValueAtom.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/control/IndexedValueAtomNode.h"

namespace tmo::core {

namespace {

// Puts a node in a slot and releases the former one. Handing in the node that is already there
// must not release it, hence the comparison.
template <class T>
void take(T*& slot, T* node, EngineObjectNode* holder)
{
    if (slot != node) {
        deleteHeldPart(slot);
    }
    slot = node;
    if (node != nullptr) {
        node->partHolder = holder;
    }
}

// Reads just the first sample of the node's output, so a value that changes within the buffer
// counts with its start. No node gives 0.
float valueOf(const DecimalValueAtomNode* node)
{
    return node != nullptr ? node->getOutputBuffer().samples()[0] : 0.0f;
}

} // namespace

GrooveNode::~GrooveNode()
{
    deleteHeldPart(enabledNode);
    deleteHeldPart(shuffleRateNode);
    deleteHeldPart(shuffleAmountNode);
    deleteHeldPart(accentRateNode);
    deleteHeldPart(accentPhaseNode);
    deleteHeldPart(accentAmountNode);
}

// Visits the nodes in a fixed order and skips empty slots, so callers can pass a function that
// takes a reference.
template <class F>
void GrooveNode::forEachNode(F&& function)
{
    ValueAtomNode* nodes[] = {accentAmountNode, accentPhaseNode, accentRateNode,
                              shuffleAmountNode, shuffleRateNode, enabledNode};
    for (ValueAtomNode* node : nodes) {
        if (node != nullptr) {
            function(*node);
        }
    }
}

template <class Node>
Node* ownNodeOf(EngineObject* atom)
{
    return atom != nullptr ? dynamic_cast<Node*>(atom->createNode<EngineObjectNode>()) : nullptr;
}

DecimalValueAtomNode* decimalNodeOf(DecimalValueAtom* atom)
{
    return ownNodeOf<DecimalValueAtomNode>(atom);
}

BooleanValueAtomNode* switchNodeOf(BooleanValueAtom* atom)
{
    return ownNodeOf<BooleanValueAtomNode>(atom);
}

IndexedValueAtomNode* choiceNodeOf(IndexedValueAtom* atom)
{
    return ownNodeOf<IndexedValueAtomNode>(atom);
}

void GrooveNode::takeAtomNodes(DecimalValueAtom* accentAmount, DecimalValueAtom* accentPhase,
                               IndexedValueAtom* accentRate, DecimalValueAtom* shuffleAmount,
                               IndexedValueAtom* shuffleRate, BooleanValueAtom* enabled)
{
    take(accentAmountNode, decimalNodeOf(accentAmount), this);
    take(accentPhaseNode, decimalNodeOf(accentPhase), this);
    take(accentRateNode, choiceNodeOf(accentRate), this);
    take(shuffleAmountNode, decimalNodeOf(shuffleAmount), this);
    take(shuffleRateNode, choiceNodeOf(shuffleRate), this);
    take(enabledNode, switchNodeOf(enabled), this);
}

void GrooveNode::build()
{
    ComponentNode::build();
    forEachNode([this](ValueAtomNode& node) {
        // The parent is in place before the process function is chosen. Since process calls that
        // function, build has to come before the first process.
        node.setParent(this);
        node.updateProcessFunc();
    });
}

void GrooveNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    forEachNode([](ValueAtomNode& node) { node.refreshSettingsNode(); });
}

void GrooveNode::activate()
{
    ComponentNode::activate();
    forEachNode([](ValueAtomNode& node) { node.activate(); });
}

void GrooveNode::deactivate()
{
    ComponentNode::deactivate();
    forEachNode([](ValueAtomNode& node) { node.deactivate(); });
}

// Empties the slot that points to a part going away, so that neither the destructor nor the loops
// over the nodes touch it again.
void GrooveNode::forgetPart(EngineObjectNode* part)
{
    for (ValueAtomNode** slot : {reinterpret_cast<ValueAtomNode**>(&accentAmountNode),
                                 reinterpret_cast<ValueAtomNode**>(&accentPhaseNode),
                                 reinterpret_cast<ValueAtomNode**>(&accentRateNode),
                                 reinterpret_cast<ValueAtomNode**>(&shuffleAmountNode),
                                 reinterpret_cast<ValueAtomNode**>(&shuffleRateNode),
                                 reinterpret_cast<ValueAtomNode**>(&enabledNode)}) {
        if (*slot == part) {
            *slot = nullptr;
        }
    }
}

engine::ProcessableAndProcessFunc GrooveNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &GrooveNode::process);
}

void GrooveNode::process(const engine::Context* context)
{
    forEachNode([context](ValueAtomNode& node) { node.processFunc.call(context); });
}

bool GrooveNode::isEnabled() const noexcept
{
    return enabledNode != nullptr && enabledNode->getValue();
}

// Position 0 gives 1 and position 1 gives 2. A missing node counts as position -1 and falls
// through to 0.
float GrooveNode::shuffleFactor() const noexcept
{
    const int32_t rate = shuffleRateNode != nullptr ? shuffleRateNode->getPosition() : -1;
    return rate == 0 ? 1.0f : rate == 1 ? 2.0f : 0.0f;
}

float GrooveNode::shuffleAmount() const noexcept
{
    return valueOf(shuffleAmountNode);
}

// Positions 0, 1 and 2 double from 0.5 through 1 to 2; anything else, a missing node included,
// gives 0.
double GrooveNode::accentRate() const noexcept
{
    const int32_t rate = accentRateNode != nullptr ? accentRateNode->getPosition() : -1;
    return rate == 0 ? 0.5 : rate == 1 ? 1.0 : rate == 2 ? 2.0 : 0.0;
}

float GrooveNode::accentAmount() const noexcept
{
    return valueOf(accentAmountNode);
}

float GrooveNode::accentPhase() const noexcept
{
    return valueOf(accentPhaseNode);
}

} // namespace tmo::core
