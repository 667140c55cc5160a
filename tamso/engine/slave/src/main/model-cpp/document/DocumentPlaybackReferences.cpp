/*
 * Turns engine lookup ids into the raw values that playback events carry: an audio file handle or
 * an onset timeline's node, both as integers. Lookups are linear scans through the document's
 * current objects, the first match wins, and 0 stands for nothing found.
 */
#include "tmo/document/DocumentPlaybackReferences.h"

#include "tmo/collaboration/DocumentState.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/resource/EngineAudioFileManager.h"
#include "tmo/resource/EngineAudioFileReference.h"
#include "tmo/sampling/SharedOnsetTimelines.h"
#include "tmo/timeline/OnsetEventTimeline.h"

namespace tmo::core {

namespace {

OnsetEventTimeline* findOnsetTimeline(const DocumentState* state, int32_t lookupId)
{
    const SharedOnsetTimelines* shared = state != nullptr ? state->getSharedOnsetTimelines() : nullptr;
    if (shared == nullptr) {
        return nullptr;
    }
    for (uint64_t i = 0; i < shared->getTimelinesCount(); ++i) {
        auto* timeline = dynamic_cast<OnsetEventTimeline*>(shared->getTimelinesAt(i));
        if (timeline != nullptr && timeline->getEngineLookupId() == lookupId) {
            return timeline;
        }
    }
    return nullptr;
}

} // namespace

uint64_t DocumentPlaybackReferences::audioFileHandle(int32_t lookupId) const
{
    const EngineAudioFileManager* files = mDocument != nullptr ? mDocument->getEngineAudioFileManager() : nullptr;
    if (files == nullptr) {
        return 0;
    }
    for (uint64_t i = 0; i < files->getEngineAudioFileReferencesCount(); ++i) {
        const EngineAudioFileReference* reference = files->getEngineAudioFileReferencesAt(i);
        if (reference != nullptr && reference->getEngineLookupId() == lookupId) {
            engine::MedaItem* handle = reference->getHandle();
            // The caller receives a reference of its own, to be given back through the function
            // that handleRelease returns. A matching entry whose handle is null ends the search
            // with 0.
            if (handle != nullptr) {
                handle->addReference();
            }
            return reinterpret_cast<uintptr_t>(handle);
        }
    }
    return 0;
}

PlaybackEventList::HandleRelease DocumentPlaybackReferences::handleRelease() const
{
    return releaseEngineAudioFileHandle;
}

uint64_t DocumentPlaybackReferences::onsetTimelineNode(int32_t lookupId) const
{
    if (mDocument == nullptr) {
        return 0;
    }
    // The document's own state is asked first, so its timeline wins when the preview state holds
    // the same id. Unlike the file handle, the node is returned with no reference added.
    OnsetEventTimeline* timeline = findOnsetTimeline(mDocument->getDocumentState(), lookupId);
    if (timeline == nullptr) {
        timeline = findOnsetTimeline(mDocument->getPreviewDocumentState(), lookupId);
    }
    return timeline != nullptr ? reinterpret_cast<uintptr_t>(timeline->getNode()) : 0;
}

} // namespace tmo::core
