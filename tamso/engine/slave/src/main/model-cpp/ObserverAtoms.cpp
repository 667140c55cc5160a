// The observer, LED and scope observer atoms' nodes.

#include "tmo/core/BooleanObserverAtom.h"
#include "tmo/core/BooleanObserverAtomNode.h"
#include "tmo/core/EngineSharedMemoryHelper.h"
#include "tmo/core/IntObserverAtom.h"
#include "tmo/core/IntObserverAtomNode.h"
#include "tmo/core/NoteLedAtom.h"
#include "tmo/core/NoteLedAtomNode.h"
#include "tmo/core/NoteObserverAtom.h"
#include "tmo/core/NoteObserverAtomNode.h"
#include "tmo/core/PolyphonicObserverAtom.h"
#include "tmo/core/PolyphonicObserverAtomNode.h"
#include "tmo/core/ProcessSettings.h"
#include "tmo/core/ScopeObserverComponent.h"
#include "tmo/core/ScopeObserverComponentNode.h"
#include "tmo/core/TriggerLedAtom.h"
#include "tmo/core/TriggerLedAtomNode.h"
#include "tmo/core/ValueLedAtom.h"
#include "tmo/core/ValueLedAtomNode.h"

namespace tmo::core {

// Like the int, note and LED atoms below, it gives its node nothing but the model object, so any
// further setting has to be read through that object.
EngineObjectNode* BooleanObserverAtom::instantiateNode()
{
    return new BooleanObserverAtomNode(this);
}

EngineObjectNode* IntObserverAtom::instantiateNode()
{
    return new IntObserverAtomNode(this);
}

EngineObjectNode* NoteObserverAtom::instantiateNode()
{
    return new NoteObserverAtomNode(this);
}

EngineObjectNode* NoteLedAtom::instantiateNode()
{
    return new NoteLedAtomNode(this);
}

EngineObjectNode* TriggerLedAtom::instantiateNode()
{
    return new TriggerLedAtomNode(this);
}

EngineObjectNode* ValueLedAtom::instantiateNode()
{
    return new ValueLedAtomNode(this);
}

// The helper is handed on just as the getter returns it; no node is made from it here, unlike in
// CyclicBufferAnalysisComponent. The dimensions are those held when the node is made.
EngineObjectNode* PolyphonicObserverAtom::instantiateNode()
{
    return new PolyphonicObserverAtomNode(this, getEngineAnalysisHelper(), getDimensions());
}

// The engine's sample rate is read once, at creation. A later change of rate does not pass through
// here unless a new node is made.
EngineObjectNode* ScopeObserverComponent::instantiateNode()
{
    return new ScopeObserverComponentNode(this, getEngineAnalysisHelper(), engineSampleRate());
}

} // namespace tmo::core
