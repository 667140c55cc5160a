#pragma once

// TrackRecorder: the model-side half of a track's recorder. It makes the
// recorder's node (TrackRecorderNode), forwards the two settings the node
// needs (the recorded-file name provider's node, message 48; the simulated
// file failure, message 49), and is the object its audio files report to:
// "error_writing_audio_file" and "finished_writing_audio_file" arrive as
// actions on its object manager from the "Sample writer" thread.
//
// Threads: "Object Manager" thread, inside events.

#include "tmo/core/TrackRecorderBase.h"

namespace tmo::core {

class TrackRecorder : public TrackRecorderBase {
public:
    // Node messages.
    static constexpr uint32_t FILE_NAME_PROVIDER_MESSAGE = 48;
    static constexpr uint32_t SIMULATE_ERROR_MESSAGE = 49;

    TrackRecorder() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    // Stores a different provider; tells the node the provider's node on
    // every call (none without a provider or before its node exists).
    void setRecordedFileNameProvider(EngineRecordedFileNameProvider* target) override;
    // The user interface's test hook: 1 fail at the open, 2 at each write,
    // 3 at the close of the next recorded files; 0 none.
    void simulateErrorOnRecordingAudio(int32_t when) override;
};

} // namespace tmo::core
