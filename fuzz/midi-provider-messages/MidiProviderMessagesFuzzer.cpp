// The MIDI provider's reader: the user interface's messages, read from the
// connection's little-endian stream and carried out one after another, as
// the "MIDI Server Reader" thread does. The system MIDI API is a dummy, so
// no device is touched; between messages the test drains what the other
// threads would consume (output work, reports, note and keyboard rings).
//
// The stops the reader makes on purpose (an unknown message type, an
// unknown expression code, an output index beyond the table) end the input;
// so does any exception the reader throws, as it ends the real reader.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzSupport.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmallObjectPools.h"
#include "midiserver/MidiProvider.h"

namespace {

MidiSystem::DummyMidiApi& systemStandIn()
{
    static MidiSystem::DummyMidiApi api;
    return api;
}

void drainConsumers()
{
    MidiSystem::MidiSenderMessage* message;
    while (midiOutQueue().tryPop(message)) {
        MidiSystem::freeSenderMessage(message);
    }
    while (MidiSystem::midiInputEventQueue().tryPop(message)) {
        MidiSystem::freeSenderMessage(message);
    }
    for (NoteEventRing* ring : {&computerKeyboardNoteRing, &onscreenKeyboardNoteRing}) {
        ring->read.store(ring->write.load());
    }
    for (uint32_t id = 0; id < 512; ++id) {
        MidiSystem::noteInputRings[id].read.store(MidiSystem::noteInputRings[id].write.load());
        MidiSystem::noteInputImmediateRings[id].read.store(MidiSystem::noteInputImmediateRings[id].write.load());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    base::core::initSmallObjectPools(1024, 1024, 1024, 1024, 1024, 256);
    MidiSystem::setSystemMidiApiForTest(&systemStandIn());
    quonta::fuzz::allowDeliberateStops(
        {"Unknown message type ", "Invalid MIDI event Expression type", "MAX_MIDI_DEVICES exceeded for outputs"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        MidiProviderState state;
        MidiProviderMessageReader reader(state);
        base::core::MemoryInputStream in(data, size, nullptr, base::core::LittleEndian);
        try {
            while (in.getPosition() < size) {
                reader.readMessage(in);
                drainConsumers();
            }
        } catch (const quonta::fuzz::DeliberateStop&) {
        } catch (const base::core::Exception&) {
        } catch (const std::exception&) {
        }
        state.running.store(false);
    }
    drainConsumers();
    resetMidiStateForTest();
    return 0;
}
