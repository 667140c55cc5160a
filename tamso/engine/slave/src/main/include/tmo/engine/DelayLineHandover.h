#pragma once

// A fixed delay's new line, handed over with the node message that changes
// the delay: made on the model thread for the delay the message carries,
// swapped in on the audio thread, and the line it replaces sent back to be
// freed on the model thread (EngineObjectNode::releaseOnModelThread). The
// audio thread neither allocates nor frees a line.

#include <cstdint>

namespace base::core {
class Object;
}

namespace engine {
class Arguments;
class FixedDelayProcessor;
}

namespace tmo::core {

class EngineObject;
class EngineObjectNode;

// Model thread: message `messageId` of `object`'s node with the delay `value`
// as the model holds it and, when `delay` (that node's) is given, the line
// for the delay the node will use (clampEngineDelay). Nothing when the
// message cannot be delivered.
void postDelayMessage(EngineObject& object, uint32_t messageId, int32_t value,
                      const engine::FixedDelayProcessor* delay);

// Model thread (reads only the delay's fixed channel count): a held object
// (count 0) with a line for `frames` (none below 1), for a message's slot.
// Throws engine::BadAllocation.
base::core::Object* makeDelayLineHandover(const engine::FixedDelayProcessor& delay, int32_t frames);

// Audio thread: `delay` set to `frames` with the line in `arguments`' slot
// `slot` when one made for `frames` is there; `node` sends the replaced line
// back. Without one (a caller driving the node by hand) the line is made here.
void applyDelayLine(EngineObjectNode& node, engine::FixedDelayProcessor& delay, int32_t frames,
                    const engine::Arguments* arguments, uint32_t slot);

} // namespace tmo::core
