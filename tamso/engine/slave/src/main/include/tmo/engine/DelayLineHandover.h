#pragma once

// The lines and rings a delay message brings for its node's delays: made on
// the model thread for the delays that message sets, swapped in on the audio
// thread, and sent back holding what they replaced, to be freed on the model
// thread (EngineObjectNode::releaseOnModelThread). The audio thread neither
// allocates nor frees a delay's memory.
//
// Model side: sendWithDelays gives the message a DelayHandover, which gets
// one part per delay the node sets, in the order the node takes them. Audio
// side: HandedDelays, over the message's arguments, hands each delay its
// part. A delay whose part is missing or was made for another length (a
// caller driving the node by hand) makes its own, as before.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/core/Object.h"
#include "engine/event/Events.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/GenericPdcDelayProcessor.h"
#include "tmo/engine/EngineObject.h"

namespace engine {
class Arguments;
}

namespace tmo::core {

class EngineObjectNode;

namespace reactions {
class Message;
}

// A set of float lines for the note sequencers' gain delays, one per member.
using GainDelayLines = std::array<std::vector<float>, 4>;

class DelayHandover final : public base::core::Object {
public:
    // How many parts of one kind a message brings at most.
    static constexpr std::size_t kParts = 4;

    // Model thread. Each throws engine::BadAllocation or std::bad_alloc.
    // A line for `delay` (only its fixed channel count is read).
    void addLine(const engine::FixedDelayProcessor& delay, int32_t frames);
    // A ring for an event delay of `frames` (none for 0 or less, which still
    // takes the ring the delay drops).
    template <class E>
    void addRing(int32_t frames)
    {
        rings<E>().add(engine::GenericPdcDelayProcessor<E, engine::EventOutport>::makeRing(frames), frames);
    }
    // Gain lines made for a delay of `samples`.
    void addGainLines(int32_t samples, GainDelayLines made);

private:
    friend class HandedDelays;

    template <class T>
    struct Parts {
        std::array<T, kParts> made{};
        std::array<int32_t, kParts> frames{};
        std::size_t added = 0;
        std::size_t taken = 0;

        void add(T part, int32_t length)
        {
            if (added == kParts) {
                throw std::logic_error("DelayHandover: too many parts of one kind");
            }
            made[added] = std::move(part);
            frames[added++] = length;
        }
        // The next part when it was made for `length`; none otherwise. The
        // next call looks at the part after it either way.
        T* take(int32_t length) noexcept
        {
            if (taken == added) {
                return nullptr;
            }
            const std::size_t at = taken++;
            return frames[at] == length ? &made[at] : nullptr;
        }
    };

    template <class E>
    Parts<std::unique_ptr<engine::PdcEventRing<E>>>& rings() noexcept
    {
        if constexpr (std::is_same_v<E, engine::NoteEvent>) {
            return noteRings;
        } else {
            return boolRings;
        }
    }

    Parts<std::unique_ptr<engine::SampleDelay>> lines;
    Parts<std::unique_ptr<engine::PdcEventRing<engine::NoteEvent>>> noteRings;
    Parts<std::unique_ptr<engine::PdcEventRing<engine::BoolEvent>>> boolRings;
    Parts<GainDelayLines> gainLines;
};

// Model thread: sends `message` (its values added) with a handover that
// `fill` adds the node's parts to, made only when the message will be
// delivered; `fill` is not called otherwise. An empty `fill` (a node of
// another kind) sends the message alone.
void sendWithDelays(reactions::Message& message, const std::function<void(DelayHandover&)>& fill);

// sendWithDelays when `object`'s node is a `Node`, whose parts
// `fill(node, handover)` adds.
template <class Node, class Fill>
void sendWithDelaysTo(EngineObject& object, reactions::Message& message, Fill fill)
{
    std::function<void(DelayHandover&)> filler;
    if (auto* node = dynamic_cast<Node*>(object.getNode())) {
        filler = [node, &fill](DelayHandover& handover) { fill(*node, handover); };
    }
    sendWithDelays(message, filler);
}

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

// Audio thread: the handover in slot `slot` of a message's arguments, if it
// holds one; sent back to the model thread with what the delays dropped when
// this goes.
class HandedDelays {
public:
    HandedDelays(EngineObjectNode& node, const engine::Arguments* arguments, uint32_t slot) noexcept;
    ~HandedDelays();
    HandedDelays(const HandedDelays&) = delete;
    HandedDelays& operator=(const HandedDelays&) = delete;

    // `delay` set to `frames` with the handover's next line.
    void line(engine::FixedDelayProcessor& delay, int32_t frames);
    // `delay` set to `frames` with the handover's next ring.
    template <class E, class O>
    void ring(engine::GenericPdcDelayProcessor<E, O>& delay, int32_t frames)
    {
        auto* made = handover != nullptr ? handover->rings<E>().take(frames) : nullptr;
        if (made != nullptr) {
            delay.setDelayRing(frames, *made);
        } else {
            delay.setDelayTime(frames);
        }
    }
    // The handover's next gain lines when they were made for `samples`, for
    // the audio thread's setDelay; none otherwise.
    GainDelayLines* gainLines(int32_t samples) noexcept;

private:
    EngineObjectNode& node;
    DelayHandover* handover;
};

// Audio thread: `delay` set to `frames` with the line in `arguments`' slot
// `slot` when one made for `frames` is there; `node` sends the replaced line
// back. Without one (a caller driving the node by hand) the line is made here.
void applyDelayLine(EngineObjectNode& node, engine::FixedDelayProcessor& delay, int32_t frames,
                    const engine::Arguments* arguments, uint32_t slot);

} // namespace tmo::core
