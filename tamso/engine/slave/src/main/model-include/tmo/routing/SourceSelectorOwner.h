#pragma once

// What a source selector needs of the track that owns it: the note settings
// its filter applies to the selected notes, the live note gate whose pending
// notes it releases and the rewiring of the track's inputs when the selected
// source changes. The track node implements it; the selector, below the
// tracks, sees no more of them.
//
// Threads: the audio thread (the model thread while the track is built).

#include <cstdint>

namespace engine {
class NoteMuteProcessor;
}

namespace tmo::core {

class SourceSelectorOwner {
public:
    // The track's note settings; the source selector's note filter reads them.
    struct NoteSettings {
        bool convertPitchBendToPitchExpressions = false;
        int32_t pitchBendRangeDown = 2;
        int32_t pitchBendRangeUp = 2;
        int32_t filterNoteChannel = -1;
        int32_t overrideNoteChannel = -1;
        bool noteChannelSettingsChanged = false;
    };

    virtual NoteSettings& getNoteSettings() noexcept = 0;
    virtual engine::NoteMuteProcessor* getLiveNoteGate() const noexcept = 0;
    // Takes the track's live input anew from the source selector.
    virtual void rewireInputs() = 0;

protected:
    ~SourceSelectorOwner() = default;
};

} // namespace tmo::core
