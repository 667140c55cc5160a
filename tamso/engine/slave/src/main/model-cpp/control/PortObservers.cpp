/*
 * Pairs three kinds of port observer with the node that does their readout; each call allocates a
 * new node, which takes its target and port index from the observer.
 */
#include "tmo/control/AudioPortObserver.h"
#include "tmo/control/DiscreteParameterPortObserver.h"
#include "tmo/control/EventPortObserver.h"
#include "tmo/control/PortObserverNode.h"

namespace tmo::core {

EngineObjectNode* AudioPortObserver::instantiateNode()
{
    return new AudioPortObserverNode(this);
}

EngineObjectNode* DiscreteParameterPortObserver::instantiateNode()
{
    return new DiscreteParameterPortObserverNode(this);
}

EngineObjectNode* EventPortObserver::instantiateNode()
{
    return new EventPortObserverNode(this);
}

} // namespace tmo::core
