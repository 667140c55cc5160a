/*
 * Carries ready-made delay lines to a node inside a message, so the node can take over finished
 * memory when a new delay time arrives. The sending side fills a DelayHandover and adds it to the
 * message as an object. The receiving side wraps the arguments in HandedDelays, which looks lines
 * up by their length in samples and sends the holder back through the node when it goes out of
 * scope.
 */
#include "tmo/engine/DelayLineHandover.h"

#include <memory>

#include "engine/core/Arguments.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/engine/NodeReactions.h"

namespace tmo::core {

void DelayHandover::addLine(const engine::FixedDelayProcessor& delay, int32_t frames)
{
    lines.add(engine::FixedDelayProcessor::makeLine(delay.channels, frames), frames);
}

void DelayHandover::addGainLines(int32_t samples, GainDelayLines made)
{
    gainLines.add(std::move(made), samples);
}

void sendWithDelays(reactions::Message& message, const std::function<void(DelayHandover&)>& fill)
{
    // An undeliverable message skips the fill, so no lines are made for it, but send() still runs.
    if (message.deliverable() && fill) {
        auto handover = std::make_unique<DelayHandover>();
        fill(*handover);
        message.addObject(handover.release());
    }
    message.send();
}

base::core::Object* makeDelayLineHandover(const engine::FixedDelayProcessor& delay, int32_t frames)
{
    auto handover = std::make_unique<DelayHandover>();
    handover->addLine(delay, frames);
    return handover.release();
}

void postDelayMessage(EngineObject& object, uint32_t messageId, int32_t value,
                      const engine::FixedDelayProcessor* delay)
{
    reactions::Message message(object, messageId);
    message.addInt32(value);
    std::function<void(DelayHandover&)> fill;
    if (delay != nullptr) {
        // The message carries the raw value and the line is filed under the clamped one, so the
        // receiver has to ask for the clamped length. The captured locals outlive the call because
        // sendWithDelays runs the fill before it returns.
        fill = [&](DelayHandover& handover) { handover.addLine(*delay, clampEngineDelay(value)); };
    }
    sendWithDelays(message, fill);
}

// A missing slot, another tag or an object of another class leaves handover null, and the methods
// below then work without lines.
HandedDelays::HandedDelays(EngineObjectNode& node, const engine::Arguments* arguments, uint32_t slot) noexcept
    : node(node),
      handover(arguments != nullptr && arguments->count > slot && arguments->getTag(slot) == engine::Arguments::object
                   ? dynamic_cast<DelayHandover*>(arguments->getObject(slot))
                   : nullptr)
{
}

HandedDelays::~HandedDelays()
{
    if (handover != nullptr) {
        node.releaseOnModelThread(handover);
    }
}

void HandedDelays::line(engine::FixedDelayProcessor& delay, int32_t frames)
{
    auto* made = handover != nullptr ? handover->lines.take(frames) : nullptr;
    if (made != nullptr) {
        delay.setDelayLine(frames, *made);
    } else {
        // With no line made for this length, only the delay time changes.
        delay.setDelayTime(frames);
    }
}

GainDelayLines* HandedDelays::gainLines(int32_t samples) noexcept
{
    return handover != nullptr ? handover->gainLines.take(samples) : nullptr;
}

void applyDelayLine(EngineObjectNode& node, engine::FixedDelayProcessor& delay, int32_t frames,
                    const engine::Arguments* arguments, uint32_t slot)
{
    HandedDelays(node, arguments, slot).line(delay, frames);
}

} // namespace tmo::core
