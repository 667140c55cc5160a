#include "tmo/device/DeviceContents.h"

#include <algorithm>

#include "base/core/SmartPtr.h"
#include "modrix/core/ObjectManager.h"
#include "tmo/component/Component.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/component/VoiceStates.h"

namespace tmo::core {

namespace {

// Every component to execute resends its channel count, in list order.
void resendChannelCounts(DeviceContents& contents)
{
    for (uint64_t i = 0; i < contents.getComponentsToExecuteCount(); ++i) {
        if (Component* component = contents.getComponentsToExecuteAt(i)) {
            component->sendChannelCountToNode();
        }
    }
}

} // namespace

int32_t DeviceContents::getVoiceCount() const
{
    return std::clamp<int32_t>(getAllocatedVoices(), 0, int32_t(VoiceStates::MAX_VOICES));
}

void DeviceContents::setAllocatedVoices(int32_t value)
{
    DeviceContentsBase::setAllocatedVoices(value);
    reactions::Message message(*this, VOICE_COUNT_MESSAGE);
    message.addInt32(value);
    message.send();
    // The node takes its new voice count with this event's messages; the
    // components follow it in the next batch.
    if (modrix::core::ObjectManager* manager = modrix::core::ObjectManager::findObjectManager(this)) {
        base::core::SmartPtr<DeviceContents> self(this);
        manager->runAtEndOfEvent([self] { resendChannelCounts(*self); });
        return;
    }
    resendChannelCounts(*this);
}

EngineObjectNode* DeviceContents::instantiateNode()
{
    return new DeviceContentsNode(this, getTrueMono());
}

} // namespace tmo::core
