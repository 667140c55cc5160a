#pragma once

// Decoding a note clip's packed playback events (outside data: the bytes come
// from the user interface as they stand) into the list its node plays.
//
// Only whole 56-byte records are taken; a trailing part is ignored. Records
// the note sequencer cannot play are left out here, each with one line on
// standard error naming the record and the field: type 0, 7 or above 8; for
// notes, note offs and expressions a channel above 15 or a key above 127; an
// expression index above 7. The other records are copied in order. In every
// audio note (type 3) the int32 ids at bytes 34 and 42 are replaced by 64-bit
// references: the handle of the audio file with that lookup id, and the node
// of the onset timeline with that lookup id (0 when none matches); a
// document's list holds a count on each handle until it goes. Ids are
// only compared, never used as indexes. All fields are read little-endian
// from any alignment.
//
// Object-manager thread (the resolver reads the model).

#include <cstddef>
#include <cstdint>

#include "tmo/timeline/PlaybackEvents.h"

namespace modrix::core {
class ModelObject;
}

namespace tmo::core {

class EngineAudioFileReference;
class NoteClipContentTimeline;

// Where the ids of audio notes lead.
class PlaybackReferenceResolver {
public:
    virtual ~PlaybackReferenceResolver() = default;
    // 0 when no file has the id. With a handle release, every handle answered
    // carries one count for the list, which the list drops through it.
    virtual uint64_t audioFileHandle(int32_t lookupId) const = 0;
    virtual PlaybackEventList::HandleRelease handleRelease() const { return nullptr; }
    // 0 when no onset timeline with a node has the id.
    virtual uint64_t onsetTimelineNode(int32_t lookupId) const = 0;
};

// An owner the audio notes of the timelines below it lead to (the document):
// its references resolve their ids. An interface of its own, so that the
// timelines reach the document without knowing it.
class PlaybackReferenceOwner {
public:
    virtual const PlaybackReferenceResolver& getPlaybackReferences() const = 0;

protected:
    ~PlaybackReferenceOwner() = default;
};

// The references of the first owner from `object` up (walking the owners)
// that has them; without one, references that resolve everything to 0.
const PlaybackReferenceResolver& findPlaybackReferences(const modrix::core::ModelObject* object);

// Drops the count that a resolver's answer carries on an audio file handle.
void releaseEngineAudioFileHandle(uint64_t handle);

// Told of every record left out: its index, the field and the value found.
using PlaybackRecordRejected = void (*)(std::size_t record, const char* field, unsigned value);

// Prints "Playback event <record> left out: <field> <value>" on standard error.
void reportRejectedPlaybackRecord(std::size_t record, const char* field, unsigned value);

// Decodes `size` bytes into `out` (emptied first).
void decodePlaybackEvents(const unsigned char* bytes, std::size_t size, const PlaybackReferenceResolver& resolver,
                          PlaybackEventList& out, PlaybackRecordRejected rejected = reportRejectedPlaybackRecord);

// The engine-side handle of an audio file reference (its sample handle), 0
// while it has none.
uint64_t getEngineAudioFileHandle(const EngineAudioFileReference& reference);

} // namespace tmo::core
