#pragma once

// The packed events a note clip plays: records of 56 bytes as the user
// interface writes them ("engine_playback_events" of a note clip content
// timeline, "engine_clip_fade_events" of a note clip). Byte 8 holds the
// record's type; an audio note (type 3) carries at bytes 34 and 42 the 64-bit
// references the model side writes over the ids the peer sent (the audio
// file's handle and the onset timeline's node). The rest is the note
// sequencer's.
//
// A list is built on the "Object Manager" thread, handed to a node inside a
// message and owned by that node from then on.

#include <cstdint>
#include <vector>

namespace tmo::core {

struct PlaybackRecord {
    static constexpr std::size_t SIZE = 56;
    static constexpr std::size_t TYPE_OFFSET = 8;
    static constexpr std::size_t AUDIO_FILE_OFFSET = 34;
    static constexpr std::size_t ONSET_TIMELINE_OFFSET = 42;

    unsigned char bytes[SIZE];
};
static_assert(sizeof(PlaybackRecord) == PlaybackRecord::SIZE);

using PlaybackEventList = std::vector<PlaybackRecord>;

} // namespace tmo::core
