#include "tmo/engine/DelayLineHandover.h"

#include <memory>

#include "base/core/Object.h"
#include "engine/core/Arguments.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/engine/NodeReactions.h"

namespace tmo::core {

namespace {

class DelayLineHandover final : public base::core::Object {
public:
    int32_t frames = 0;
    std::unique_ptr<engine::SampleDelay> line;
};

} // namespace

base::core::Object* makeDelayLineHandover(const engine::FixedDelayProcessor& delay, int32_t frames)
{
    auto handover = std::make_unique<DelayLineHandover>();
    handover->frames = frames;
    handover->line = engine::FixedDelayProcessor::makeLine(delay.channels, frames);
    return handover.release();
}

void postDelayMessage(EngineObject& object, uint32_t messageId, int32_t value,
                      const engine::FixedDelayProcessor* delay)
{
    reactions::Message message(object, messageId);
    message.addInt32(value);
    if (message.deliverable() && delay != nullptr) {
        message.addObject(makeDelayLineHandover(*delay, clampEngineDelay(value)));
    }
    message.send();
}

void applyDelayLine(EngineObjectNode& node, engine::FixedDelayProcessor& delay, int32_t frames,
                    const engine::Arguments* arguments, uint32_t slot)
{
    auto* handover = arguments != nullptr && arguments->count > slot &&
                             arguments->getTag(slot) == engine::Arguments::object
                         ? dynamic_cast<DelayLineHandover*>(arguments->getObject(slot))
                         : nullptr;
    if (handover != nullptr && handover->frames == frames) {
        delay.setDelayLine(frames, handover->line);
    } else {
        delay.setDelayTime(frames);
    }
    if (handover != nullptr) {
        node.releaseOnModelThread(handover);
    }
}

} // namespace tmo::core
