/*
 * Checks preview notes and MIDI messages before they go on to the base class, and drops those out
 * of range. Each play or update method passes its message id to accept(), which asks the node's
 * own isPlayable(), so sender and receiver follow the same rule.
 */
#include "tmo/device/PreviewNotePlayer.h"

#include <string>

#include "base/core/System.h"
#include "tmo/device/PreviewNotePlayerNode.h"

namespace tmo::core {

EngineObjectNode* PreviewNotePlayer::instantiateNode()
{
    return new PreviewNotePlayerNode(this);
}

// The values are channel and key for note messages, or status and two data bytes for MIDI. Channel
// 15 with key 60 is accepted; channel 16 is not.
bool PreviewNotePlayer::accept(uint32_t messageId, int32_t first, int32_t second, int32_t third)
{
    if (PreviewNotePlayerNode::isPlayable(messageId, first, second, third)) {
        return true;
    }
    // Just the first drop is logged, since nothing here resets the flag; a run of bad notes
    // doesn't fill the log.
    if (!dropReported) {
        dropReported = true;
        base::core::System::logTimestamped(base::core::String(
            "Preview note dropped: " + std::to_string(first) + ", " + std::to_string(second) + ", " +
            std::to_string(third) + " is no MIDI note or message"));
    }
    return false;
}

void PreviewNotePlayer::doStartPlayingNote(int32_t channel, int32_t key, float velocity)
{
    // The third value is ignored for note messages, so 0 will do. The velocity goes on unchecked.
    if (accept(PreviewNotePlayerNode::START_NOTE_MESSAGE, channel, key, 0)) {
        PreviewNotePlayerBase::doStartPlayingNote(channel, key, velocity);
    }
}

void PreviewNotePlayer::doStopPlayingNote(int32_t channel, int32_t key, float velocity)
{
    if (accept(PreviewNotePlayerNode::STOP_NOTE_MESSAGE, channel, key, 0)) {
        PreviewNotePlayerBase::doStopPlayingNote(channel, key, velocity);
    }
}

void PreviewNotePlayer::doSendMidi(int32_t status, int32_t data1, int32_t data2)
{
    // All three values are checked here: 0x90, 60, 127 passes, while a status of 0x7F is too low.
    if (accept(PreviewNotePlayerNode::SEND_MIDI_MESSAGE, status, data1, data2)) {
        PreviewNotePlayerBase::doSendMidi(status, data1, data2);
    }
}

void PreviewNotePlayer::doUpdateNoteTranspose(int32_t channel, int32_t key, float transpose)
{
    // Only channel and key decide; the node clamps the transpose value itself.
    if (accept(PreviewNotePlayerNode::TRANSPOSE_MESSAGE, channel, key, 0)) {
        PreviewNotePlayerBase::doUpdateNoteTranspose(channel, key, transpose);
    }
}

void PreviewNotePlayer::doUpdateNoteAmplitude(int32_t channel, int32_t key, float amplitude)
{
    if (accept(PreviewNotePlayerNode::AMPLITUDE_MESSAGE, channel, key, 0)) {
        PreviewNotePlayerBase::doUpdateNoteAmplitude(channel, key, amplitude);
    }
}

void PreviewNotePlayer::doUpdateNotePan(int32_t channel, int32_t key, float pan)
{
    if (accept(PreviewNotePlayerNode::PAN_MESSAGE, channel, key, 0)) {
        PreviewNotePlayerBase::doUpdateNotePan(channel, key, pan);
    }
}

void PreviewNotePlayer::doUpdateNoteTimbre(int32_t channel, int32_t key, float timbre)
{
    if (accept(PreviewNotePlayerNode::TIMBRE_MESSAGE, channel, key, 0)) {
        PreviewNotePlayerBase::doUpdateNoteTimbre(channel, key, timbre);
    }
}

void PreviewNotePlayer::doUpdateNotePressure(int32_t channel, int32_t key, float pressure)
{
    if (accept(PreviewNotePlayerNode::PRESSURE_MESSAGE, channel, key, 0)) {
        PreviewNotePlayerBase::doUpdateNotePressure(channel, key, pressure);
    }
}

} // namespace tmo::core
