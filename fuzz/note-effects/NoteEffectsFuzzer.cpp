// A note input's chain under outside MIDI: controller bytes become notes
// (MIDI-to-note converter), pass a note latch and the note-source
// arpeggiator with settings from the input (mode, octaves, rate, gate,
// humanize, flags, enabled switched on and off), and leave as MIDI again
// (note-to-MIDI converter, plain or MPE), over blocks with the transport
// starting and stopping. Keys stay within 0-127 and, after a final release,
// every note-on has its note-off.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "FuzzSupport.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/event/MidiToNoteConverter.h"
#include "engine/event/NoteToMidiConverter.h"
#include "engine/port/Outport.h"
#include "tmo/routing/NoteLatchComponentNode.h"
#include "tmo/routing/NoteSourceArpeggiatorComponentNode.h"

namespace {

// Every block has this length: chunkLength takes it once and the beat time moves by it, so the two
// stay in step when it changes.
constexpr uint32_t kFrames = 64;

// Counts what is sounding per channel and key at the MIDI end.
class Sink final : public engine::NoteToMidiConverter {
public:
    explicit Sink(const engine::EventOutport& notes, bool mpe) : notes(notes), mpe(mpe) {}
    void sendMidi(int32_t, uint8_t status, uint8_t key, uint8_t velocity) override
    {
        // The check stands before the kind is looked at, so it holds for every message that comes
        // through here, not only for notes.
        if (key > 127) {
            std::abort();
        }
        const uint8_t kind = status & 0xF0;
        // A note-on with velocity 0 counts as a note-off, as MIDI has it: 0x93, 60, 100 marks
        // channel 3, key 60 as sounding, and 0x93, 60, 0 clears it.
        if (kind == 0x90 || kind == 0x80) {
            // A note-off ends the key's note however often it was started.
            sounding[{status & 0x0F, key}] = kind == 0x90 && velocity > 0;
        }
    }
    void sendNoteExpression(int32_t, uint8_t, int32_t, uint16_t, uint16_t, float) override {}
    void sendData(int32_t, const void*, int32_t) override {}
    bool usesNoteExpressions() override { return false; }
    bool isMpe() override { return mpe; }
    bool isChannelEnabled(int32_t) override { return true; }
    const engine::EventBufferBase* getInputEvents(int32_t, bool* filterByChannel) override
    {
        *filterByChannel = true;
        return notes.resolveEvents();
    }
    // Released keys stay in the map as false, so the values have to be looked at; a map that is
    // not empty proves nothing.
    bool anySounding() const
    {
        for (const auto& [note, on] : sounding) {
            if (on) {
                return true;
            }
        }
        return false;
    }

private:
    const engine::EventOutport& notes;
    bool mpe;
    std::map<std::pair<int, int>, bool> sounding;
};

// The arguments live only for this call and add() runs inside it, so bytes that add() takes from
// the input are consumed in the order of the send() calls. Moving one call changes what existing
// inputs mean.
template <class F>
void send(tmo::core::ComponentNode& node, uint32_t id, F add)
{
    engine::Arguments arguments;
    add(arguments);
    node.processMessage(id, &arguments);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quonta::fuzz::ByteReader in{data, size};
    double tempo = 120.0;
    engine::Context context;
    context.sampleRate = 48000.0;
    context.inverseSampleRate = 1.0 / 48000.0;
    context.chunkLength = kFrames;
    context.tempo = &tempo;

    engine::EventOutport controller(12, 64);
    engine::MidiToNoteConverter converter;
    tmo::core::NoteLatchComponentNode latch(nullptr);
    tmo::core::NoteSourceArpeggiatorComponentNode arpeggiator(nullptr);
    latch.connectInport(0, &controller);
    arpeggiator.connectInport(0, latch.getOutport(0));
    const bool mpe = (in.take<uint8_t>() & 1) != 0;
    // The sink keeps a reference to the arpeggiator's outport, so the arpeggiator has to be
    // declared first and outlive it.
    Sink sink(*static_cast<engine::EventOutport*>(arpeggiator.getOutport(0)), mpe);
    sink.pitchBendRange = in.take<uint8_t>() % 97;

    using N = tmo::core::NoteSourceArpeggiatorComponentNode;
    send(latch, 0, [&](engine::Arguments& a) { a.addBool((in.take<uint8_t>() & 1) != 0); });
    send(latch, 1, [&](engine::Arguments& a) { a.addInt(int32_t(in.take<uint8_t>() % 4)); });
    send(arpeggiator, N::ENABLED_MESSAGE, [&](engine::Arguments& a) { a.addBool(true); });
    // One byte gives -20 to 235, so negative modes are sent too; the octaves below likewise run
    // from -128 to 127.
    send(arpeggiator, N::MODE_MESSAGE, [&](engine::Arguments& a) { a.addInt(int32_t(in.take<uint8_t>()) - 20); });
    send(arpeggiator, N::OCTAVES_MESSAGE, [&](engine::Arguments& a) { a.addInt(in.take<int8_t>()); });
    // The bytes are taken as they are, so rate and gate length can be negative, infinite or not a
    // number.
    send(arpeggiator, N::RATE_MESSAGE, [&](engine::Arguments& a) { a.addDouble(in.take<double>()); });
    send(arpeggiator, N::GATE_LENGTH_MESSAGE, [&](engine::Arguments& a) { a.addDouble(in.take<double>()); });
    send(arpeggiator, N::HUMANIZE_MESSAGE, [&](engine::Arguments& a) { a.addDouble(in.take<uint8_t>() / 255.0); });
    // Bits 0 to 3 switch four options and bits 6 and 7 give a shuffle factor of 0 to 3: 0xC5 sets
    // shuffle and overlapping notes, leaves the other two off and gives factor 3.
    const uint8_t flags = in.take<uint8_t>();
    send(arpeggiator, N::SHUFFLE_MESSAGE, [&](engine::Arguments& a) { a.addBool(flags & 1); });
    send(arpeggiator, N::FREE_RUNNING_MESSAGE, [&](engine::Arguments& a) { a.addBool(flags & 2); });
    send(arpeggiator, N::OVERLAPPING_NOTES_MESSAGE, [&](engine::Arguments& a) { a.addBool(flags & 4); });
    send(arpeggiator, N::TERMINATE_IMMEDIATELY_MESSAGE, [&](engine::Arguments& a) { a.addBool(flags & 8); });
    context.shuffleFactor = float(flags >> 6);
    context.shuffleAmount = 1.0f;

    // Runs one block: input bytes become events in the controller's buffer, then the latch, the
    // arpeggiator and the sink run in that order, each working on what the one before has just
    // left.
    const auto block = [&](uint8_t control, uint32_t messages) {
        engine::EventBufferBase* events = controller.getBuffer();
        events->clear();
        converter.output = events;
        converter.rampFrames = 64;
        int32_t time = 0;
        for (uint32_t m = 0; m < messages; ++m) {
            // The steps add up, so times never go backwards within a block; 15 messages with steps
            // of 255 x 7 reach 26775 at most.
            time += in.take<uint8_t>() * 7;
            // The mask leaves the low byte raw, clears the top bit of the next two, which keeps
            // MIDI data bytes within 0-127, and drops the fourth: 0xFFFFC890 becomes 0x007F4890.
            const uint32_t word = in.take<uint32_t>() & 0x007F7FFF;
            converter.processMidiMessage(&controller, engine::MidiEvent{time, word});
        }
        converter.endBlock(&context);
        const bool wasAdvancing = context.advancing;
        context.advancing = (control & 1) != 0;
        // The position moves only when the block before was advancing too, so a starting transport
        // plays from where it stood. After a stop, blocks with bit 0 as 1, 1, 0, 1 move it once,
        // in the second.
        if (context.advancing && wasAdvancing) {
            context.blockBeatTime += int64_t(kFrames) * 178956;
        }
        // The control bits are shared between the switches: 0x70 enables, 0x30 disables, and 0x3E
        // disables and then sets mode 3 as well.
        if ((control & 0x30) == 0x30) {
            send(arpeggiator, N::ENABLED_MESSAGE, [&](engine::Arguments& a) { a.addBool((control & 0x40) != 0); });
        }
        if ((control & 0x0E) == 0x0E) {
            send(arpeggiator, N::MODE_MESSAGE, [&](engine::Arguments& a) { a.addInt(control >> 4); });
        }
        latch.processFunc.call(&context);
        arpeggiator.processFunc.call(&context);
        const engine::EventBufferBase* out = static_cast<engine::EventOutport*>(arpeggiator.getOutport(0))->resolveEvents();
        // resolveEvents() may give no buffer, hence the null test in the loop condition.
        for (uint32_t i = 0; out != nullptr && i < out->count; ++i) {
            const auto& e = out->event<engine::NoteEvent>(i);
            if (e.type <= engine::NoteEvent::pressureExpression && (e.key < 0 || e.key > 127)) {
                std::abort();
            }
        }
        sink.convert(context);
    };

    // block() calls processFunc directly, so it is brought up to date here, after the connections
    // and settings and before the first block.
    latch.updateProcessFunc();
    arpeggiator.updateProcessFunc();
    const uint32_t blocks = in.take<uint8_t>() % 64 + 1;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t control = in.take<uint8_t>();
        block(control, in.take<uint8_t>() % 16);
    }
    // The final release: the latch and the arpeggiator let go, the input
    // goes quiet and every note has its note-off within a few blocks.
    send(latch, 0, [](engine::Arguments& a) { a.addBool(false); });
    send(arpeggiator, 0, [](engine::Arguments&) {});
    // The transport state and the beat time stay as the last input block left them.
    for (int b = 0; b < 4; ++b) {
        engine::EventBufferBase* events = controller.getBuffer();
        events->clear();
        // A note-off for every key the controller may still hold.
        for (int channel = 0; channel < 16 && b == 0; ++channel) {
            for (int key = 0; key < 128; ++key) {
                // Each word holds 64 keys: key 70 is bit 6 of word 1.
                if ((converter.activeNotes[channel][key / 64] >> (key % 64) & 1) != 0) {
                    engine::NoteEvent off{};
                    off.type = engine::NoteEvent::noteOff;
                    off.channel = channel;
                    off.key = key;
                    events->append(off);
                }
            }
        }
        latch.processFunc.call(&context);
        arpeggiator.processFunc.call(&context);
        sink.convert(context);
    }
    if (sink.anySounding()) {
        std::abort();
    }
    return 0;
}
