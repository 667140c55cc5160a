// The decoding of packed playback events, apart from the model: it depends
// on nothing but the records (the fuzz target builds it alone).

#include <cstring>

#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "tmo/timeline/PlaybackEventDecoding.h"

namespace tmo::core {

namespace {

// Record types, by the note sequencer's numbering.
enum : unsigned {
    // Types 4, 6 and 8 have no name here, yet they count as playable, since `rejectedField`
    // refuses just 0, 7 and numbers above LAST_TYPE.
    NOTE_ON = 1,
    NOTE_OFF = 2,
    AUDIO_NOTE_ON = 3,
    NOTE_EXPRESSION = 5,
    CLIP_GAIN_RAMP = 7,
    LAST_TYPE = 8,
};
// Byte positions inside one packed record. `rejectedField` range-checks these bytes for some types
// only.
constexpr std::size_t CHANNEL_OFFSET = 9;
constexpr std::size_t KEY_OFFSET = 10;
constexpr std::size_t EXPRESSION_INDEX_OFFSET = 11;

// Builds the number from single bytes, low byte first, so neither the host's byte order nor the
// alignment of `p` matters: 01 02 00 00 gives 513.
int32_t readInt32(const unsigned char* p)
{
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // Copying the bit pattern keeps negative ids intact: four FF bytes come out as -1.
    int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

// The counterpart for handles, also low byte first: 0x0102 is stored as 02 01 and six zero bytes.
void writeUint64(unsigned char* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// The field that makes a record unplayable, or null.
const char* rejectedField(const unsigned char* r, unsigned& value)
{
    const unsigned type = r[PlaybackRecord::TYPE_OFFSET];
    if (type == 0 || type == CLIP_GAIN_RAMP || type > LAST_TYPE) {
        value = type;
        return "type";
    }
    // Other types, audio notes among them, pass with any value in these two bytes.
    if (type == NOTE_ON || type == NOTE_OFF || type == NOTE_EXPRESSION) {
        if (r[CHANNEL_OFFSET] > 15) {
            value = r[CHANNEL_OFFSET];
            return "channel";
        }
        if (r[KEY_OFFSET] > 127) {
            value = r[KEY_OFFSET];
            return "key";
        }
    }
    if (type == NOTE_EXPRESSION && r[EXPRESSION_INDEX_OFFSET] > 7) {
        value = r[EXPRESSION_INDEX_OFFSET];
        return "expression index";
    }
    return nullptr;
}

} // namespace

void reportRejectedPlaybackRecord(std::size_t record, const char* field, unsigned value)
{
    base::core::StringBuilder line;
    line << "Playback event " << uint64_t(record) << " left out: " << field << " " << uint64_t(value);
    base::core::System::err()->println(line.toString());
}

// Refills `out` from the packed bytes. A rejected record is left out and the rest keep their
// order, so one bad record does not cost the whole list.
void decodePlaybackEvents(const unsigned char* bytes, std::size_t size, const PlaybackReferenceResolver& resolver,
                          PlaybackEventList& out, PlaybackRecordRejected rejected)
{
    out.clear();
    // The release function is handed over before the loop writes any handle into a record.
    out.holdHandles(resolver.handleRelease());
    // The division drops an incomplete record at the end, and null bytes count as no records.
    const std::size_t count = bytes != nullptr ? size / PlaybackRecord::SIZE : 0;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* r = bytes + i * PlaybackRecord::SIZE;
        unsigned value = 0;
        if (const char* field = rejectedField(r, value)) {
            if (rejected != nullptr) {
                // `i` is the position in the input. After a rejection it no longer matches the
                // position in `out`.
                rejected(i, field, value);
            }
            continue;
        }
        PlaybackRecord& record = out.emplace_back();
        std::memcpy(record.bytes, r, PlaybackRecord::SIZE);
        if (r[PlaybackRecord::TYPE_OFFSET] == AUDIO_NOTE_ON) {
            // Both ids are read from the input, not from the copy, so the eight-byte handles
            // written over the four-byte ids cannot disturb them.
            const int32_t fileId = readInt32(r + PlaybackRecord::AUDIO_FILE_OFFSET);
            const int32_t onsetId = readInt32(r + PlaybackRecord::ONSET_TIMELINE_OFFSET);
            writeUint64(record.bytes + PlaybackRecord::AUDIO_FILE_OFFSET, resolver.audioFileHandle(fileId));
            writeUint64(record.bytes + PlaybackRecord::ONSET_TIMELINE_OFFSET, resolver.onsetTimelineNode(onsetId));
        }
    }
}

} // namespace tmo::core
