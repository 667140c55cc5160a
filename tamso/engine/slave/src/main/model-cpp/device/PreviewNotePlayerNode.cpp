/*
 * Turns preview messages into note events in an output buffer that is kept for one block. Messages
 * append to it, while process() makes no events but marks the buffer as consumed. If no message
 * has come by the next process() call, the buffer is cleared and the node goes idle, without a
 * process function. The next message wakes it.
 */
#include "tmo/device/PreviewNotePlayerNode.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"

namespace tmo::core {

bool PreviewNotePlayerNode::isPlayable(uint32_t messageId, int32_t first, int32_t second, int32_t third) noexcept
{
    if (messageId == SEND_MIDI_MESSAGE) {
        return first >= 0x80 && first <= 0xff && second >= 0 && second <= 127 && third >= 0 && third <= 127;
    }
    // The third value plays no part for note messages.
    return first >= 0 && first <= 15 && second >= 0 && second <= 127;
}

void PreviewNotePlayerNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId <= PRESSURE_MESSAGE && arguments != nullptr && arguments->count >= 3) {
        const int32_t first = arguments->getInt(0);
        const int32_t second = arguments->getInt(1);
        const bool midi = messageId == SEND_MIDI_MESSAGE;
        const int32_t third = midi ? arguments->getInt(2) : 0;
        if (isPlayable(messageId, first, second, third)) {
            engine::EventBufferBase& events = *output.getBuffer();
            // The first message after a processed block clears the events already delivered;
            // further ones before the next block add to the buffer.
            if (bufferConsumed) {
                events.clear();
                bufferConsumed = false;
                if (idle) {
                    idle = false;
                    updateProcessFunc();
                }
            }
            engine::NoteEvent event{};
            // For MIDI the third argument is an integer and was read above, so it isn't read as a
            // float.
            const float value = midi ? 0.0f : arguments->getFloat(2);
            switch (messageId) {
            case START_NOTE_MESSAGE:
                event.type = engine::NoteEvent::noteOn;
                event.velocity = value;
                event.stack = 256;
                event.noteId = -1;
                break;
            case STOP_NOTE_MESSAGE:
                event.type = engine::NoteEvent::noteOff;
                event.velocity = value;
                break;
            case SEND_MIDI_MESSAGE:
                event.type = engine::NoteEvent::midiMessage;
                // Statuses from 0xF0 up carry no channel: 0x93 gives channel 3, 0xF8 gives 0.
                event.channel = (first >> 4) != 15 ? (first & 15) : 0;
                // Status 0x90, key 60 and velocity 100 pack to 0x643C90.
                event.noteId = first | (second << 8) | (third << 16);
                break;
            case TRANSPOSE_MESSAGE:
                // Expression events carry their value in velocity, clamped to the range of their
                // kind.
                event.velocity = std::clamp(value, -128.0f, 128.0f);
                break;
            case AMPLITUDE_MESSAGE:
                event.velocity = std::clamp(value, 0.0f, 10.0f);
                break;
            case PAN_MESSAGE:
                event.velocity = std::clamp(value, -1.0f, 1.0f);
                break;
            case TIMBRE_MESSAGE:
                event.velocity = std::clamp(value, -10.0f, 10.0f);
                break;
            default:
                event.velocity = std::clamp(value, 0.0f, 1.0f);
                break;
            }
            if (!midi) {
                event.channel = first;
                event.key = second;
                if (messageId >= TRANSPOSE_MESSAGE) {
                    // Relies on the ids from TRANSPOSE_MESSAGE on running in the same order as the
                    // event types, each one higher; a new id in between would shift the types.
                    event.type = int32_t(messageId) - 1;
                }
            }
            events.append(event);
        }
    }
    // Reached for each message, including those ignored above.
    ComponentNode::processMessage(messageId, arguments);
}

engine::ProcessableAndProcessFunc PreviewNotePlayerNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    if (idle) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &PreviewNotePlayerNode::process);
}

void PreviewNotePlayerNode::process(const engine::Context* context)
{
    if (bufferConsumed) {
        output.getBuffer()->clear();
        idle = true;
        updateProcessFunc();
    }
    // The events stay readable through this block; clearing waits for the next message or call.
    bufferConsumed = true;
}

} // namespace tmo::core
