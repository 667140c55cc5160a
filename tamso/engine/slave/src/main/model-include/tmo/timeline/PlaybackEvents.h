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
// message and owned by that node from then on. A list the decoder built holds
// one count on every audio file handle its records name, so that removing
// the file's reference cannot close a sample the list still plays; the
// counts go with the list (on whichever thread deletes it).

#include <cstdint>
#include <cstring>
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

class PlaybackEventList : public std::vector<PlaybackRecord> {
public:
    // Drops one count of an audio file handle.
    using HandleRelease = void (*)(uint64_t handle);

    using std::vector<PlaybackRecord>::vector;
    PlaybackEventList() = default;
    PlaybackEventList(std::vector<PlaybackRecord>&& records) noexcept : std::vector<PlaybackRecord>(std::move(records)) {}
    PlaybackEventList(PlaybackEventList&& other) noexcept
        : std::vector<PlaybackRecord>(std::move(other)), handleRelease(other.handleRelease)
    {
        other.handleRelease = nullptr;
    }
    // A copy holds no counts of its own: it lives within its original.
    PlaybackEventList(const PlaybackEventList& other) : std::vector<PlaybackRecord>(other) {}
    PlaybackEventList& operator=(const PlaybackEventList& other)
    {
        if (this != &other) {
            releaseHandles();
            std::vector<PlaybackRecord>::operator=(other);
        }
        return *this;
    }
    ~PlaybackEventList() { releaseHandles(); }

    // Drops the counts and the records.
    void clear() noexcept
    {
        releaseHandles();
        std::vector<PlaybackRecord>::clear();
    }
    // From now on the list holds one count on the handle of every audio note
    // it lists, dropped through `release` when the list goes.
    void holdHandles(HandleRelease release) noexcept { handleRelease = release; }
    bool holdsHandles() const noexcept { return handleRelease != nullptr; }

private:
    void releaseHandles() noexcept
    {
        if (handleRelease == nullptr) {
            return;
        }
        for (const PlaybackRecord& record : *this) {
            uint64_t handle = 0;
            if (record.bytes[PlaybackRecord::TYPE_OFFSET] == 3) {
                std::memcpy(&handle, record.bytes + PlaybackRecord::AUDIO_FILE_OFFSET, sizeof handle);
            }
            if (handle != 0) {
                handleRelease(handle);
            }
        }
        handleRelease = nullptr;
    }

    HandleRelease handleRelease = nullptr;
};

} // namespace tmo::core
