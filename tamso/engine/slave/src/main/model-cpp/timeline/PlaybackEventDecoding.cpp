/*
 * Finds the resolver that turns the ids of audio notes into handles, by walking up the model tree,
 * and converts between audio file references and the plain 64-bit handles kept in playback
 * records.
 */
#include "tmo/timeline/PlaybackEventDecoding.h"

#include "modrix/core/ModelObject.h"
#include "tmo/resource/EngineAudioFileReference.h"

namespace tmo::core {

namespace {

// What a timeline without a document resolves its audio notes to: nothing.
class NoPlaybackReferences final : public PlaybackReferenceResolver {
public:
    uint64_t audioFileHandle(int32_t) const override { return 0; }
    PlaybackEventList::HandleRelease handleRelease() const override { return releaseEngineAudioFileHandle; }
    uint64_t onsetTimelineNode(int32_t) const override { return 0; }
};

} // namespace

const PlaybackReferenceResolver& findPlaybackReferences(const modrix::core::ModelObject* object)
{
    // The search starts at the object itself, and the nearest owner wins. A null object goes
    // straight to the fallback.
    for (const modrix::core::ModelObject* o = object; o != nullptr; o = o->getParent()) {
        if (auto* owner = dynamic_cast<const PlaybackReferenceOwner*>(o)) {
            return owner->getPlaybackReferences();
        }
    }
    // Static, because the caller receives a reference that must outlive this call.
    static const NoPlaybackReferences none;
    return none;
}

void releaseEngineAudioFileHandle(uint64_t handle)
{
    reinterpret_cast<engine::MedaItem*>(uintptr_t(handle))->releaseReference();
}

uint64_t getEngineAudioFileHandle(const EngineAudioFileReference& reference)
{
    return reinterpret_cast<uintptr_t>(reference.getHandle());
}

} // namespace tmo::core
