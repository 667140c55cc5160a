/*
 * Checks that the block of VST 2 events handed to a plug-in stays intact, both when its storage
 * must grow and when the prepared room is enough. Each event carries its own index as deltaFrames,
 * so one number shows both that a listed pointer still leads to the right record and that MIDI and
 * sysex events keep the order in which they were added.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/PluginAudioContextBuffer.h"

using namespace plugin;
using namespace plugin::vst2;

namespace {

VstMidiEvent midiEvent(int frame)
{
    VstMidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = kVstMidiType;
    e.byteSize = sizeof e;
    e.deltaFrames = frame;
    // 0x90 is a MIDI note-on status byte; the cast is needed because midiData holds plain chars.
    e.midiData[0] = static_cast<char>(0x90);
    return e;
}

VstMidiSysexEvent sysexEvent(int frame)
{
    VstMidiSysexEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = kVstSysExType;
    e.byteSize = sizeof e;
    e.deltaFrames = frame;
    return e;
}

} // namespace

// Past the prepared room both storages and the block grow while pointers to
// earlier records are already listed: every listed event must stay valid
// (ASan builds catch a stale one).
TEST(PluginAudioContextBuffer, EveryListedEventStaysValidWhileStorageGrows)
{
    PluginAudioContextBuffer buffer;
    for (int block = 0; block < 2; ++block) {
        buffer.clear();
        for (int i = 0; i < 600; ++i) {
            // Every 30th event is sysex, which gives 20 sysex and 580 MIDI events in one mixed
            // list.
            if (i % 30 == 0) {
                buffer.addSysexEvent(sysexEvent(i));
            } else {
                buffer.addMidiEvent(midiEvent(i));
            }
        }
        const VstEvents* events = buffer.getEvents();
        ASSERT_EQ(events->numEvents, 600);
        for (int i = 0; i < 600; ++i) {
            const VstEvent* e = events->events[i];
            EXPECT_EQ(e->deltaFrames, i);
            EXPECT_EQ(e->type, i % 30 == 0 ? kVstSysExType : kVstMidiType);
        }
        // 600 events outgrow the first 512 places, and one doubling gives 1024. The second round
        // must end at the same capacity.
        EXPECT_EQ(buffer.getCapacity(), 1024u);
    }
}

TEST(PluginAudioContextBuffer, PreparedRoomTakesABlockWithoutMovingAnything)
{
    PluginAudioContextBuffer buffer;
    buffer.clear();
    EXPECT_EQ(buffer.getCapacity(), 512u);
    // Taken while the block is still empty; the checks below read through this same pointer, so a
    // block that moved would be noticed.
    const VstEvents* block = buffer.getEvents();
    buffer.addSysexEvent(sysexEvent(0));
    buffer.addMidiEvent(midiEvent(1));
    const VstEvent* firstSysex = block->events[0];
    const VstEvent* firstMidi = block->events[1];
    // Ends with 511 events, 8 of them sysex and 503 MIDI, which still fit the 512 places.
    for (int i = 2; i < 511; ++i) {
        if (i < 9) {
            buffer.addSysexEvent(sysexEvent(i));
        } else {
            buffer.addMidiEvent(midiEvent(i));
        }
    }
    EXPECT_EQ(buffer.getEvents(), block);
    EXPECT_EQ(block->events[0], firstSysex);
    EXPECT_EQ(block->events[1], firstMidi);
    EXPECT_EQ(buffer.getEventCount(), 511);
    buffer.clear();
    EXPECT_EQ(buffer.getEventCount(), 0);
    EXPECT_EQ(block->reserved, 0);
}
