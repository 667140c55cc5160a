#pragma once

// PluginNoteToMidiConverter: the engine's note-to-MIDI converter writing a
// plug-in's input events for one block: format-neutral records (notes with
// their ids, MIDI messages, SysEx up to 15 bytes, note expressions) in the
// input-event area of the plug-in's audio context, each with its musical
// position. Its modes follow the device: per-note expressions when the
// plug-in takes them, else MPE when the device forces it, else MIDI with
// polyphonic pressure.
//
// Input: per channel, the first source of the device's MIDI note destination
// that is tagged with that channel, else the device's note input filtered by
// channel. A channel whose bit is set in the destination's mask has its held
// notes released first; the mask is cleared after each block.
//
// A full area (4,096 records) drops what does not fit; records out of time
// order stay where they are and mark the area for sorting.
//
// Threads: made with the contents node on the model thread; run on the
// audio thread inside the node's block, allocating nothing.

#include <cstdint>

#include "engine/event/NoteToMidiConverter.h"
#include "plugin/PluginEventRecords.h"

namespace engine {
class Outport;
struct Context;
}

namespace plugin {
class PluginAudioContext;
}

namespace tmo::core {

class EngineDeviceMidiNoteDestinationNode;

class PluginNoteToMidiConverter : public engine::NoteToMidiConverter {
public:
    void sendNoteOn(std::int32_t time, std::int32_t noteId, std::int32_t channel, std::int32_t key,
                    std::int32_t velocity) override;
    void sendNoteOff(std::int32_t time, std::int32_t noteId, std::int32_t channel, std::int32_t key,
                     std::int32_t velocity) override;
    void sendReleaseAll(std::int32_t time, std::int32_t noteId, std::int32_t channel, std::int32_t key) override;
    void sendMidi(std::int32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void sendNoteExpression(std::int32_t time, std::uint8_t kind, std::int32_t noteId, std::uint16_t channel,
                            std::uint16_t key, float value) override;
    void sendData(std::int32_t time, const void* data, std::int32_t size) override;
    bool usesNoteExpressions() override { return noteExpressionMode; }
    bool isMpe() override { return mpeMode; }
    bool isChannelEnabled(std::int32_t) override { return true; }
    const engine::EventBufferBase* getInputEvents(std::int32_t channel, bool* filterByChannel) override;
    bool shouldReleaseNotes(std::int32_t channel) override;
    void endConvert() override;

    // The input-event area of `context` (none for null).
    void setInputEvents(plugin::PluginAudioContext* context) noexcept;
    // The modes from the device's flags; the next block sets MPE up again.
    void setModes(bool noteExpressions, bool forceMpe) noexcept;
    // One block: the area emptied, then the default source converted.
    void convertBlock(const engine::Context& context);

    const engine::Outport* defaultSource = nullptr;
    EngineDeviceMidiNoteDestinationNode* destination = nullptr;
    bool noteExpressionMode = false;
    bool mpeMode = false;

private:
    plugin::PluginEventRecord* append(std::int32_t time, plugin::PluginEventType type) noexcept;

    plugin::PluginEventRecord* records = nullptr;
    std::int32_t* count = nullptr;
    std::int32_t capacity = 0;
    plugin::PluginAudioContext* audio = nullptr;
    const engine::Context* converting = nullptr;
};

} // namespace tmo::core
