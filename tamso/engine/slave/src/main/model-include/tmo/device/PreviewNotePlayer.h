#pragma once

// PreviewNotePlayer: the user interface auditions notes on a track through
// its operations; each becomes one message to the node
// (PreviewNotePlayerNode). The values come from outside: calls whose channel,
// key or MIDI bytes cannot be a note are dropped here with one log line
// (the node drops them too). Made on first demand on the "Object Manager"
// thread.

#include <cstdint>

#include "tmo/core/PreviewNotePlayerBase.h"

namespace tmo::core {

class PreviewNotePlayer : public PreviewNotePlayerBase {
public:
    PreviewNotePlayer() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;

    void doStartPlayingNote(int32_t channel, int32_t key, float velocity) override;
    void doStopPlayingNote(int32_t channel, int32_t key, float velocity) override;
    void doSendMidi(int32_t status, int32_t data1, int32_t data2) override;
    void doUpdateNoteTranspose(int32_t channel, int32_t key, float transpose) override;
    void doUpdateNoteAmplitude(int32_t channel, int32_t key, float amplitude) override;
    void doUpdateNotePan(int32_t channel, int32_t key, float pan) override;
    void doUpdateNoteTimbre(int32_t channel, int32_t key, float timbre) override;
    void doUpdateNotePressure(int32_t channel, int32_t key, float pressure) override;

private:
    // Logs the first dropped call of the object; false for a call to drop.
    bool accept(uint32_t messageId, int32_t first, int32_t second, int32_t third);

    bool dropReported = false;
};

} // namespace tmo::core
