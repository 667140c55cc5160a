// The observer, LED and scope observer atoms' nodes.

#include "tmo/analysis/BooleanObserverAtom.h"
#include "tmo/analysis/BooleanObserverAtomNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/analysis/IntObserverAtom.h"
#include "tmo/analysis/IntObserverAtomNode.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/analysis/NoteObserverAtom.h"
#include "tmo/analysis/NoteObserverAtomNode.h"
#include "tmo/analysis/PolyphonicObserverAtom.h"
#include "tmo/analysis/PolyphonicObserverAtomNode.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/analysis/ScopeObserverComponent.h"
#include "tmo/analysis/ScopeObserverComponentNode.h"
#include "tmo/analysis/TriggerLedAtom.h"
#include "tmo/analysis/TriggerLedAtomNode.h"
#include "tmo/analysis/ValueLedAtom.h"
#include "tmo/analysis/ValueLedAtomNode.h"

namespace tmo::core {

EngineObjectNode* BooleanObserverAtom::instantiateNode()
{
    return new BooleanObserverAtomNode(this);
}

bool BooleanObserverAtom::nodeInportType(uint64_t index, uint32_t* type) const
{
    // The type is a constant of the node class, so it can be told before a node exists. The node
    // reads its input as BoolEvent without a check and relies on the connection respecting this
    // type.
    return singleInport(index, BooleanObserverAtomNode::INPUT_PORT_TYPE, type);
}

EngineObjectNode* IntObserverAtom::instantiateNode()
{
    return new IntObserverAtomNode(this);
}

bool IntObserverAtom::nodeInportType(uint64_t index, uint32_t* type) const
{
    // One type is given here, yet the node treats discrete and plain event outports differently
    // once connected.
    return singleInport(index, IntObserverAtomNode::INPUT_PORT_TYPE, type);
}

EngineObjectNode* NoteObserverAtom::instantiateNode()
{
    return new NoteObserverAtomNode(this);
}

bool NoteObserverAtom::nodeInportType(uint64_t index, uint32_t* type) const
{
    // The node reads whatever arrives as NoteEvent, unchecked, so a wrong type here would make it
    // misread keys and velocities.
    return singleInport(index, NoteObserverAtomNode::INPUT_PORT_TYPE, type);
}

EngineObjectNode* NoteLedAtom::instantiateNode()
{
    return new NoteLedAtomNode(this);
}

bool NoteLedAtom::nodeInportType(uint64_t index, uint32_t* type) const
{
    return singleInport(index, NoteLedAtomNode::INPUT_PORT_TYPE, type);
}

EngineObjectNode* TriggerLedAtom::instantiateNode()
{
    return new TriggerLedAtomNode(this);
}

bool TriggerLedAtom::nodeInportType(uint64_t index, uint32_t* type) const
{
    return singleInport(index, TriggerLedAtomNode::INPUT_PORT_TYPE, type);
}

EngineObjectNode* ValueLedAtom::instantiateNode()
{
    // The node looks at the actual class of the atom it is given: a GainChangeMeterAtom rests at
    // 1, others at 0.
    return new ValueLedAtomNode(this);
}

bool ValueLedAtom::nodeInportType(uint64_t index, uint32_t* type) const
{
    return singleInport(index, ValueLedAtomNode::INPUT_PORT_TYPE, type);
}

EngineObjectNode* PolyphonicObserverAtom::instantiateNode()
{
    // The helper is passed as an object, not as a node, because the observer contains its own
    // helper node and binds it to that object. It limits the dimensions to 1 to 3.
    return new PolyphonicObserverAtomNode(this, getEngineAnalysisHelper(), getDimensions());
}

EngineObjectNode* ScopeObserverComponent::instantiateNode()
{
    // The sample rate is read once, when the node is made; this argument does not follow later
    // changes.
    return new ScopeObserverComponentNode(this, getEngineAnalysisHelper(), engineSampleRate());
}

bool ScopeObserverComponent::nodeInportType(uint64_t index, uint32_t* type) const
{
    return singleInport(index, ScopeObserverComponentNode::INPUT_PORT_TYPE, type);
}

} // namespace tmo::core
