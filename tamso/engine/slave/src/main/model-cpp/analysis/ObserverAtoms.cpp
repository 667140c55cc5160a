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

EngineObjectNode* PolyphonicObserverAtom::instantiateNode()
{
    return new PolyphonicObserverAtomNode(this, getEngineAnalysisHelper(), getDimensions());
}

EngineObjectNode* ScopeObserverComponent::instantiateNode()
{
    return new ScopeObserverComponentNode(this, getEngineAnalysisHelper(), engineSampleRate());
}

} // namespace tmo::core
