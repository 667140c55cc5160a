/*
 * Passes clip events from the first inport to the first outport, rebuilding each one so that just
 * the fields its kind uses are carried over. The outport is cleared before the input is looked at,
 * so a block without input leaves no old events behind.
 */
#include "base/core/Thread.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/sequencer/TrackLaneSequencerProcessor.h"

namespace tmo::core {

engine::ProcessableAndProcessFunc TrackLaneSequencerProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &TrackLaneSequencerProcessor::process);
}

void TrackLaneSequencerProcessor::process(const engine::Context*)
{
    auto* out = static_cast<engine::EventOutport*>(outports[0])->getBuffer();
    out->clear();
    const engine::EventBufferBase* in = static_cast<engine::EventInport*>(inports[0])->getEvents();
    if (in == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < in->count; ++i) {
        const auto& event = in->event<engine::ClipEvent>(i);
        engine::ClipEvent passed{};
        passed.time = event.time;
        passed.position = event.position;
        passed.contentPosition = event.contentPosition;
        passed.timeSignature = {0, 0xFFFFFFFFu};
        passed.kind = event.kind;
        switch (event.kind) {
        case engine::ClipEvent::startClip:
            passed.offset = event.offset;
            passed.fade = event.fade;
            passed.node = event.node;
            // A seed of 0 counts as unset and is replaced here, while a set seed passes through
            // unchanged.
            passed.seed = event.seed != 0 ? event.seed : int32_t(base::core::nextThreadRandom());
            break;
        case engine::ClipEvent::stopClip:
            passed.offset = event.offset;
            passed.fade = event.fade;
            break;
        case engine::ClipEvent::startArrangement:
            // The lane's own node goes out in place of whatever node the incoming event names.
            passed.node = lane;
            passed.flags[1] = 1;
            break;
        case engine::ClipEvent::stopArrangement:
        case engine::ClipEvent::relocateWhileStopped:
            passed.flags[1] = 1;
            break;
        default:
            // Kinds not listed above are dropped, since this skips the append.
            continue;
        }
        out->append(passed);
    }
}

} // namespace tmo::core
