// Writes the seed corpus of plugin-device-output: output-event areas as a
// plug-in leaves them, and notification batches with the library's writer.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/PluginEventRecords.h"
#include "plugin/PluginHostNotifications.h"

using namespace base::core;
using namespace plugin;

namespace {

// Builds three seeds in two layouts that differ from the first byte on. area() puts down 2 or 0,
// an int32 count and the raw records, so note() and main must finish a record before passing it
// in. The batch starts with 1, a value area() does not give, and continues with what
// PluginNotifications::write puts into a little-endian stream.
std::vector<std::uint8_t> area(bool noteOutput, const std::vector<PluginEventRecord>& events)
{
    std::vector<std::uint8_t> bytes{std::uint8_t(noteOutput ? 2 : 0)};
    const std::int32_t count = std::int32_t(events.size());
    const auto* c = reinterpret_cast<const std::uint8_t*>(&count);
    bytes.insert(bytes.end(), c, c + 4);
    const auto* e = reinterpret_cast<const std::uint8_t*>(events.data());
    // The records are copied as they lie in memory, padding included, so six events give 5 + 6 *
    // sizeof(PluginEventRecord) bytes. An empty list leaves just the flag byte and a zero count.
    bytes.insert(bytes.end(), e, e + events.size() * sizeof(PluginEventRecord));
    return bytes;
}

PluginEventRecord note(PluginEventType type, std::uint16_t offset, std::int16_t channel, std::int16_t key)
{
    PluginEventRecord r{};
    // The type and the payload member have to be set as a pair: each note type here goes with
    // r.note.
    r.type = std::uint16_t(type);
    r.sampleOffset = offset;
    r.note = {7, channel, key, 0.5f, 2};
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "seeds";
    PluginEventRecord midi{};
    midi.type = std::uint16_t(PluginEventType::MidiMessage);
    // In MIDI terms this is a note-on for key 60 with velocity 100, the same key most of the
    // note() events use.
    midi.midi = {0x90, 60, 100};
    PluginEventRecord value{};
    value.type = std::uint16_t(PluginEventType::ParameterValue);
    value.parameterValue = {3, 1, 0.75, 1};
    PluginEventRecord gesture{};
    gesture.type = std::uint16_t(PluginEventType::ParameterGesture);
    gesture.parameterGesture = {3, 1, 1};
    quonta::fuzz::writeSeed(folder, "notes",
                            area(true, {note(PluginEventType::NoteOn, 0, 0, 60), midi,
                                        note(PluginEventType::NoteExpression, 10, 0, 60),
                                        note(PluginEventType::NoteOff, 40, 0, 60),
                                        note(PluginEventType::NoteChoke, 50, 1, 61),
                                        note(PluginEventType::NoteEnd, 63, 0, 60)}));
    quonta::fuzz::writeSeed(folder, "parameters", area(false, {value, gesture}));

    std::vector<std::uint8_t> batch{1};
    SmartPtr<VectorOutputStream> out(new VectorOutputStream(&batch, nullptr, LittleEndian));
    // The two updates for 4 differ only in their value, so one batch names the same target twice.
    PluginHostNotificationList list = {
        new UpdateParameterNotification(1, 0.25),
        new BeginOrEndEditParameterNotification(2, true),
        new UpdateNotAutomatableParameterValueNotification(4, 0.5f),
        new UpdateNotAutomatableParameterValueNotification(4, 0.75f),
        new CreateParameterContextMenuNotification(0),
        new ClearParameterReferencesNotification(2, true, false),
        new PluginWindowMovedNotification(10, 20),
    };
    // Plain write() leaves out the int32 0 that announces a batch on the host's main pipe.
    SmartPtr<PluginNotifications>(new PluginNotifications(1, list))->write(*out);
    quonta::fuzz::writeSeed(folder, "batch", batch);
    return 0;
}
