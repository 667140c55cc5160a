#include "tmo/core/RootGenericModule.h"

#include "tmo/core/Component.h"
#include "tmo/core/DeviceContents.h"
#include "tmo/core/NativeDevice.h"
#include "tmo/core/NodeReactions.h"

namespace tmo::core {

void RootGenericModule::insertIntoComponentsToExecute(Component* item, uint64_t index)
{
    RootGenericModuleBase::insertIntoComponentsToExecute(item, index);
    if (item == nullptr) {
        return;
    }
    item->sendChannelCountToNode();
    reactions::addChild(*this, COMPONENTS_CHILD_KIND, item, index);
}

void RootGenericModule::doWakeUp()
{
    reactions::Message(*this, WAKE_UP_MESSAGE).send();
}

RootGenericModule* EngineObject::findRootGenericModule() const
{
    for (modrix::core::ModelObject* up = getParent(); up != nullptr; up = up->getParent()) {
        if (auto* module = dynamic_cast<RootGenericModule*>(up)) {
            return module;
        }
        if (auto* device = dynamic_cast<NativeDevice*>(up)) {
            return dynamic_cast<RootGenericModule*>(device->getDeviceContents());
        }
    }
    return nullptr;
}

} // namespace tmo::core
