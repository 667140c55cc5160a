// A note clip's packed playback events and fade records, as the user
// interface sends them: decoded into the list a node plays. The decoder
// promises whole records only, in order, none the sequencer cannot play, and
// references only where an audio note names them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tmo/timeline/PlaybackEventDecoding.h"

namespace {

struct Ids final : tmo::core::PlaybackReferenceResolver {
    uint64_t audioFileHandle(int32_t id) const override { return id == 1 ? 0x0102030405060708u : 0; }
    uint64_t onsetTimelineNode(int32_t id) const override { return id == 2 ? 0x1111u : 0; }
};

void quiet(std::size_t, const char*, unsigned) {}

bool playable(const unsigned char* r)
{
    const unsigned type = r[8];
    if (type == 0 || type == 7 || type > 8) {
        return false;
    }
    if ((type == 1 || type == 2 || type == 5) && (r[9] > 15 || r[10] > 127)) {
        return false;
    }
    return !(type == 5 && r[11] > 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tmo::core::PlaybackRecord;
    tmo::core::PlaybackEventList list;
    tmo::core::decodePlaybackEvents(data, size, Ids(), list, quiet);
    if (list.size() > size / PlaybackRecord::SIZE) {
        std::abort();
    }
    // Every kept record is the next playable input record, unchanged but for
    // an audio note's two references.
    std::size_t next = 0;
    for (const PlaybackRecord& kept : list) {
        while (next < size / PlaybackRecord::SIZE && !playable(data + next * PlaybackRecord::SIZE)) {
            ++next;
        }
        if (next == size / PlaybackRecord::SIZE) {
            std::abort();
        }
        const unsigned char* in = data + next * PlaybackRecord::SIZE;
        const std::size_t same = kept.bytes[8] == 3 ? 34 : PlaybackRecord::SIZE;
        if (std::memcmp(kept.bytes, in, same) != 0 || (same == 34 && std::memcmp(kept.bytes + 50, in + 50, 6) != 0)) {
            std::abort();
        }
        ++next;
    }
    return 0;
}
