#include "tmo/core/RootGenericModule.h"

#include "tmo/core/NodeReactions.h"

namespace tmo::core {

void RootGenericModule::doWakeUp()
{
    reactions::Message(*this, 1).send();
}

} // namespace tmo::core
