#pragma once

// TrackMixerModuleNode: a track's mixer module. Besides the mixer module's
// parts it reads the track's crossfade assignment (an indexed value, int32
// events: 0 side A, 1 both, 2 side B) into the gain stage, and its mute rule
// knows the document's solo-as-cue setting: "(!b|d)&(a|c)" over the mute
// button (a), the channel's solo (b), its muted-by-solo state (c) and
// solo-as-cue (d). With solo working as cue, a soloed track is no longer
// exempt from its own mute button or from solo muting. The rule exists only
// once the track node has the document node: before that nothing mutes.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/device/MixerModuleNode.h"

namespace engine {
class Processable;
}

namespace tmo::core {

class IndexedValueAtomNode;

class TrackMixerModuleNode : public MixerModuleNode {
public:
    // `crossfadeMode` is the atom of the track's "crossfade_mode", or none
    // (then the node makes its own at `crossfadePosition`).
    TrackMixerModuleNode(EngineObject* mixer, const Setup& setup, EngineObject* crossfadeMode = nullptr,
                         int32_t crossfadePosition = 1);
    ~TrackMixerModuleNode() override;

    void build() override;
    void refreshSettingsNode() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void activate() override;
    void deactivate() override;
    // Empty: the rule waits for the document's solo-as-cue source.
    void createMuteExpression() override {}
    void forgetPart(EngineObjectNode* part) override;

    // Audio thread. `soloAsCue` is the processable whose outport 0 carries
    // the document's solo-as-cue value, or none (nothing changes).
    void createTrackMuteExpression(engine::Processable* soloAsCue);

    void processTrack(const engine::Context* context);

    IndexedValueAtomNode* getCrossfadeModeNode() const noexcept { return crossfadeModeNode; }

private:
    IndexedValueAtomNode* crossfadeModeNode = nullptr;
    bool ownsCrossfadeMode = false;
};

} // namespace tmo::core
