#pragma once

// Test support for the sequencer tests: clip event nodes with their content
// and cue markers built directly (no model), and a recorder of the clip
// events a processor sends, with absolute frames.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/timeline/PlaybackEvents.h"

namespace tmo::test {

struct ClipShape {
    bool audio = true;
    bool looping = true;
    double loopStart = 0.0;
    double loopLength = 4.0;
    double clipStart = 0.0;
    double clipEnd = 4.0;
    double time = 0.0;      // on the arrangement
    double duration = 4.0;
    double fadeInTime = 0.0;
    core::ClipEventNode::Settings settings{};
};

// A clip node that owns its content, cue markers and markers.
inline std::unique_ptr<core::ClipEventNode> makeClip(const ClipShape& shape)
{
    using namespace core;
    auto* region = new LoopRegionEventNode(nullptr, shape.loopStart, shape.loopLength);
    auto* cues = new ClipCueMarkerTimelineNode(nullptr, nullptr, region, shape.looping,
                                               new CueMarkerNode(nullptr, shape.clipStart, 0.0),
                                               new CueMarkerNode(nullptr, shape.clipEnd, 0.0));
    const int32_t signature = int32_t(engine::TimeSignature::kDefaultSignature);
    if (shape.audio) {
        auto* content =
            new AudioNoteClipContentTimelineNode(nullptr, cues, false, 0.0, signature, nullptr, nullptr, 0);
        return std::make_unique<AudioNoteClipEventNode>(nullptr, shape.time, shape.duration, content, shape.settings,
                                                        nullptr, shape.fadeInTime);
    }
    auto* content = new InstrumentNoteClipContentTimelineNode(nullptr, cues, false, 0.0, signature, nullptr, nullptr);
    return std::make_unique<InstrumentNoteClipEventNode>(nullptr, shape.time, shape.duration, content,
                                                         shape.settings, nullptr);
}

// Playback-event records of note clips: `value` beats as a position, a
// field written at its byte offset, and a record of `type` at `position`.
inline engine::BeatTime beats(double value)
{
    return engine::BeatTime(value * 4294967296.0);
}

template <class T>
void put(core::PlaybackRecord& record, std::size_t offset, T value)
{
    std::memcpy(record.bytes + offset, &value, sizeof value);
}

inline core::PlaybackRecord playbackRecord(double position, uint8_t type)
{
    core::PlaybackRecord r{};
    put(r, 0, beats(position));
    r.bytes[8] = type;
    return r;
}

// One clip event as sent, at its absolute frame.
struct SentClipEvent {
    int64_t frame;
    engine::ClipEvent event;
};

inline void collectClipEvents(const engine::EventBufferBase* buffer, int64_t blockStart,
                              std::vector<SentClipEvent>& into)
{
    for (uint32_t i = 0; buffer != nullptr && i < buffer->count; ++i) {
        const auto& event = buffer->event<engine::ClipEvent>(i);
        into.push_back({blockStart + (event.time >> 8), event});
    }
}

// The sent events of `kind`.
inline std::vector<SentClipEvent> ofKind(const std::vector<SentClipEvent>& events, int32_t kind)
{
    std::vector<SentClipEvent> found;
    for (const SentClipEvent& sent : events) {
        if (sent.event.kind == kind) {
            found.push_back(sent);
        }
    }
    return found;
}

} // namespace tmo::test
