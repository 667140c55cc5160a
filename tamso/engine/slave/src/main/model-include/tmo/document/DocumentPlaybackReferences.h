#pragma once

// The references the audio notes of a document's timelines lead to.
//
// Object-manager thread (the resolver reads the model).

#include <cstdint>

#include "tmo/timeline/PlaybackEventDecoding.h"

namespace tmo::core {

class TamsoDocument;

// The references of a document: its audio file references, then the onset
// timelines of its document state and of its preview document state. A null
// document resolves everything to 0.
class DocumentPlaybackReferences final : public PlaybackReferenceResolver {
public:
    explicit DocumentPlaybackReferences(const TamsoDocument* document) : mDocument(document) {}
    // The handle with one count added.
    uint64_t audioFileHandle(int32_t lookupId) const override;
    PlaybackEventList::HandleRelease handleRelease() const override;
    uint64_t onsetTimelineNode(int32_t lookupId) const override;

private:
    const TamsoDocument* mDocument;
};

} // namespace tmo::core
