/*
 * Decodes the messages that arrive on the connection and carries each out on the reading thread. A
 * message is a type byte followed by fields whose layout depends on the type; no length is sent,
 * so the fields have to be read in full even when the message turns out to have no effect. Port
 * work is passed on as records for the sender thread, keyboard notes go into rings, and note input
 * settings are changed under midiInputLock. A count, length or id that breaks a checked limit
 * throws, and an unknown type aborts the process.
 */
#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/SmallObjectPools.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "midiserver/MidiEventMatcher.h"
#include "midiserver/MidiProvider.h"

using base::core::InputStream;
using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using base::core::System;
using MidiSystem::NoteInput;

namespace {

constexpr uint32_t stagingBufferSize = 8192;

// Throws instead of skipping the message: after a bad count or length there is no telling where
// the next message starts.
[[noreturn]] void outOfBounds(const char* what, int32_t value)
{
    StringBuilder text;
    text << what << " " << int32_t(value);
    throw IOException(text.toString());
}

engine::NoteEvent keyboardEvent(int32_t kind, int32_t key, float value)
{
    engine::NoteEvent event{};
    event.time = 0;
    event.type = kind;
    event.channel = 0;
    event.key = key;
    event.velocity = value;
    // A note-on alone gets these two values; the other kinds keep the zeros of the empty
    // initializer.
    if (kind == engine::NoteEvent::noteOn) {
        event.stack = 256;
        event.noteId = -1;
    }
    return event;
}

// min first, then max: a NaN becomes the upper bound.
float clampValue(float value, float lower, float upper)
{
    // With bounds -10 and 10, 25 gives 10 and -30 gives -10.
    const float limited = value < upper ? value : upper;
    return limited > lower ? limited : lower;
}

// The layout grows with the kind: 0 and 1 end after the argument, 2 and up add a double, and 4
// adds a flag after it. The fields are read even without a handler, which keeps the stream in
// step.
void queueHardwareEvent(uint32_t kind, InputStream& in)
{
    tmo::core::HardwareControllerEvent event;
    event.kind = kind;
    event.controller = in.readInt32();
    event.control = in.readInt64();
    event.argument = in.readInt32();
    if (kind >= 2) {
        event.value = in.readDouble();
    }
    if (kind == 4) {
        event.flag = in.readBool() ? 1 : 0;
    }
    // Stamped on arrival, as the message brings no time. The handler then runs directly on the
    // reading thread, so a slow one delays the messages behind it.
    event.time = System::currentTimeNanos(false);
    if (HardwareControllerEventHandler handler = getHardwareControllerEventHandler()) {
        handler(event);
    }
}

// Returns an owned block of length + 1 bytes ending in a zero, or null for length 0. The caller
// must have ruled out a negative length.
uint8_t* readBlock(InputStream& in, int32_t length)
{
    if (length == 0) {
        return nullptr;
    }
    auto* data = static_cast<uint8_t*>(base::core::allocateSmallObject(size_t(length) + 1));
    try {
        uint8_t staging[stagingBufferSize];
        for (int32_t done = 0; done < length;) {
            // A block of 20000 bytes arrives as 8192, 8192 and 3616.
            const uint32_t chunk = std::min<uint32_t>(stagingBufferSize, uint32_t(length - done));
            in.readFully(staging, chunk);
            std::memcpy(data + done, staging, chunk);
            done += int32_t(chunk);
        }
    } catch (...) {
        // The stream ended or failed midway: the partly filled block is freed, since the caller
        // never receives it.
        MidiSystem::freeSysexBlock(data, uint32_t(length));
        throw;
    }
    data[length] = 0;
    return data;
}

bool isPort(int32_t port) noexcept { return port >= 0 && port < int32_t(maxMidiDevices); }

} // namespace

void MidiProviderMessageReader::readMessage(InputStream& in)
{
    const uint32_t type = in.readByte();
    carryOut(type, in);
    // Updated after the message is done, so that abortUnknown can name the type before the unknown
    // one, often the better clue to where reading went wrong.
    lastType = int32_t(type);
}

void MidiProviderMessageReader::abortUnknown(uint32_t type) const
{
    StringBuilder text;
    text << "Illegal state: " << "Unknown message type " << int32_t(type) << " last message type: " << lastType;
    base::core::abortWithMessage(text.toString(), __FILE__, __LINE__);
}

void MidiProviderMessageReader::readNames(InputStream& in, std::vector<String>& names)
{
    const int32_t count = in.readInt32();
    // Checked before the loop, so a bad count cannot make it read and store names without limit.
    if (count < 0 || count > maxNameCount) {
        outOfBounds("MIDI port name count out of range:", count);
    }
    for (int32_t i = 0; i < count; ++i) {
        names.push_back(in.readString());
    }
}

void MidiProviderMessageReader::carryOut(uint32_t type, InputStream& in)
{
    switch (type) {
    case 2: {
        const int32_t port = in.readInt32();
        const String name = in.readString();
        // A negative port becomes a huge unsigned number, which openMidiInputPort ignores. The
        // output side below aborts the process for a port out of range.
        openMidiInputPort(name, uint32_t(port));
        return;
    }
    case 3: {
        const int32_t port = in.readInt32();
        const String name = in.readString();
        openMidiOutputPort(name, port);
        return;
    }
    case 4:
        closeMidiInputPort(uint32_t(in.readInt32()));
        return;
    case 5:
        closeMidiOutputPort(in.readInt32());
        return;
    case 6: {
        const int32_t port = in.readInt32();
        const uint32_t message = uint32_t(in.readInt32());
        // Tested after both fields have been read, so a bad port costs this one message and not
        // the position in the stream.
        if (isPort(port)) {
            sendMidiShortMessage(port, message, 0);
        }
        return;
    }
    case 7: {
        const int32_t port = in.readInt32();
        const int32_t length = in.readInt32();
        if (length < 0 || length > maxBytesLength) {
            outOfBounds("MIDI byte block length out of range:", length);
        }
        // Read before the port is checked, again to keep the stream in step. The block then goes
        // to sendMidiBlock, which takes it over, or is freed here.
        uint8_t* data = readBlock(in, length);
        if (isPort(port)) {
            sendMidiBlock(port, data, uint32_t(length), 0);
        } else {
            MidiSystem::freeSysexBlock(data, uint32_t(length));
        }
        return;
    }
    case 9: {
        const int32_t id = in.readInt32();
        const bool gather = in.readBool();
        if (id < 0 || id > 511) {
            outOfBounds("Note input id out of range:", id);
        }
        // An id that already exists keeps its note input, its settings and its gather bit.
        if (state.findNoteInput(id) != nullptr) {
            return;
        }
        // Id 130 gives bit 2, and 130 / 64 picks word 2.
        const uint64_t bit = uint64_t(1) << (id % 64);
        if (gather) {
            tmo::core::noteInputGatherBits[id / 64].fetch_or(bit);
        } else {
            tmo::core::noteInputGatherBits[id / 64].fetch_and(~bit);
        }
        SmartPtr<NoteInput> noteInput(new NoteInput(uint32_t(id)));
        // Room is made first because push_back may otherwise throw after the count was raised, and
        // the list's reference would never be given back. The smart pointer's own reference ends
        // with this block.
        state.noteInputs.reserve(state.noteInputs.size() + 1);
        noteInput->incrementRefCount();
        state.noteInputs.push_back(noteInput.get());
        return;
    }
    case 10: {
        const int32_t id = in.readInt32();
        const int32_t count = in.readInt32();
        if (count < 0 || count > maxFilterCount) {
            outOfBounds("Note input filter count out of range:", count);
        }
        // All the pairs are read before the id is looked up; for an unknown id the array is simply
        // freed on return. A count of 0 leaves null, which removes the filters.
        std::unique_ptr<NoteInput::Filter[]> filters(count > 0 ? new NoteInput::Filter[size_t(count)] : nullptr);
        for (int32_t i = 0; i < count; ++i) {
            filters[size_t(i)].mask = uint32_t(in.readInt32());
            filters[size_t(i)].value = uint32_t(in.readInt32());
        }
        if (NoteInput* noteInput = state.findNoteInput(id)) {
            NoteInput::Filter* old;
            {
                // Pointer and count change under one lock, so a thread holding it never sees the
                // new count with the old array. The old array is deleted outside to keep the spin
                // lock short.
                std::lock_guard<MidiSystem::SpinLock> lock(MidiSystem::midiInputLock);
                old = noteInput->filters;
                noteInput->filters = filters.release();
                noteInput->filterCount = count;
            }
            delete[] old;
        }
        return;
    }
    case 11:
    case 12: {
        const int32_t id = in.readInt32();
        std::unique_ptr<int8_t[]> table(new int8_t[128]);
        // One signed byte for each of the 128 MIDI keys or velocities, read before the lookup so
        // that an unknown id does not upset the stream.
        in.readFully(table.get(), 128);
        NoteInput* noteInput = state.findNoteInput(id);
        if (noteInput == nullptr) {
            return;
        }
        if (type == 11) {
            // Hands the table over to the note input; the velocity table is swapped right here
            // instead.
            noteInput->setNoteTranslationTable(table.release());
            return;
        }
        int8_t* old;
        {
            std::lock_guard<MidiSystem::SpinLock> lock(MidiSystem::midiInputLock);
            old = noteInput->velocityTable;
            noteInput->velocityTable = table.release();
        }
        delete[] old;
        return;
    }
    case 13: {
        const int32_t id = in.readInt32();
        const bool consumes = in.readBool();
        if (NoteInput* noteInput = state.findNoteInput(id)) {
            std::lock_guard<MidiSystem::SpinLock> lock(MidiSystem::midiInputLock);
            noteInput->consumes = consumes;
        }
        return;
    }
    case 14: {
        const int32_t id = in.readInt32();
        for (auto it = state.noteInputs.begin(); it != state.noteInputs.end(); ++it) {
            if (int32_t((*it)->id) == id) {
                NoteInput* removed = *it;
                state.noteInputs.erase(it);
                // Gives back the list's reference. Leaving the loop at once matters, as erase has
                // invalidated the iterator.
                removed->decrementRefCount();
                break;
            }
        }
        return;
    }
    case 15: {
        const int32_t id = in.readInt32();
        // Masked to 0 to 15 because it indexes the per-channel arrays below.
        const uint32_t channel = in.readByte() & 15u;
        const int32_t mode = in.readByte();
        const uint8_t kind = in.readByte();
        if (NoteInput* noteInput = state.findNoteInput(id)) {
            std::lock_guard<MidiSystem::SpinLock> lock(MidiSystem::midiInputLock);
            noteInput->aftertouchMode[channel] = mode;
            // The kind sent counts for modes 1 and 2; any other mode stores 1, so mode 0 with kind
            // 3 gives 1.
            noteInput->aftertouchKind[channel] = (mode == 1 || mode == 2) ? kind : 1;
        }
        return;
    }
    case 16: {
        const int32_t id = in.readInt32();
        const uint32_t status = in.readByte();
        const uint32_t data1 = in.readByte();
        const uint32_t data2 = in.readByte();
        // Status bytes from 0xF0 up are system messages, not channel messages, and are left out.
        if (state.findNoteInput(id) != nullptr && status < 0xF0 && id >= 0 && id <= 511) {
            // Packs the status into the lowest byte: 0x90, 0x3C, 0x64 becomes 0x643C90. The time
            // is 0 because readNoteInputEvents plays this ring at the start of the chunk.
            MidiSystem::noteInputImmediateRings[id].push(0, status | data1 << 8 | data2 << 16,
                                                         "Note input immediate ring", uint32_t(id));
        }
        return;
    }
    case 19:
        MidiSystem::forwardAllMidiInput.store(in.readBool());
        return;
    case 21: {
        const int32_t id = in.readInt32();
        const bool mpe = in.readBool();
        const uint8_t master = in.readByte();
        const uint8_t range = in.readByte();
        if (NoteInput* noteInput = state.findNoteInput(id)) {
            std::lock_guard<MidiSystem::SpinLock> lock(MidiSystem::midiInputLock);
            // A master channel of -1 stands for MPE being off; the byte sent is then ignored.
            noteInput->mpeMasterChannel = mpe ? int32_t(master) : -1;
            noteInput->pitchBendRange = range;
        }
        return;
    }
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28: {
        const int32_t key = in.readInt32();
        const float value = in.readFloat();
        // Indexed by type - 22. Type 26 gives kind 2 held to -128..128, 27 gives kind 5 held to
        // -10..10, and 28 gives kind 6 held to 0..1. For types 22 to 25 the value passes unchanged
        // and the bounds go unused.
        static constexpr int32_t kinds[] = {0, 1, 0, 1, 2, 5, 6};
        static constexpr float lower[] = {0, 0, 0, 0, -128, -10, 0};
        static constexpr float upper[] = {0, 0, 0, 0, 128, 10, 1};
        const uint32_t i = type - 22;
        const float stored = i >= 4 ? clampValue(value, lower[i], upper[i]) : value;
        const engine::NoteEvent event = keyboardEvent(kinds[i], key, stored);
        // Types 22 and 23 go to the computer keyboard ring, 24 to 28 to the on-screen one. The key
        // is not checked here; push drops one outside 0 to 127.
        if (type <= 23) {
            computerKeyboardNoteRing.push(event, "Computer keyboard note ring");
        } else {
            onscreenKeyboardNoteRing.push(event, "On-screen keyboard note ring");
        }
        return;
    }
    case 29:
    case 30: {
        std::vector<String> inputs;
        std::vector<String> outputs;
        // Both lists are read in full before a port changes, so a bad count in the second leaves
        // the dummy ports as they were.
        readNames(in, inputs);
        readNames(in, outputs);
        MidiSystem::DummyMidiApi& api = MidiSystem::dummyMidiApi();
        for (const String& name : inputs) {
            type == 29 ? api.addInput(name) : api.removeInput(name);
        }
        for (const String& name : outputs) {
            type == 29 ? api.addOutput(name) : api.removeOutput(name);
        }
        return;
    }
    case 31: {
        const int32_t port = in.readInt32();
        const uint32_t status = uint32_t(in.readInt32()) & 255;
        const uint32_t data1 = uint32_t(in.readInt32()) & 255;
        const uint32_t data2 = uint32_t(in.readInt32()) & 255;
        MidiSystem::MidiInput* input = isPort(port) ? midiInput(uint32_t(port)) : nullptr;
        if (input != nullptr) {
            // Treats the message as one received on that port now. The port has to have been
            // created by an earlier open, but whether it is open is not checked.
            input->dispatch.dispatchMessage(status | data1 << 8 | data2 << 16, System::currentTimeNanos(true));
        }
        return;
    }
    case 32: {
        const uint32_t status = uint32_t(in.readInt32()) & 255;
        const uint32_t data1 = uint32_t(in.readInt32()) & 255;
        const uint32_t data2 = uint32_t(in.readInt32()) & 255;
        (void)in.readInt32();
        SmartPtr<MidiEventExpression> expression(readMidiEventExpression(in));
        // The answer goes through the input event queue and not straight to the socket, because
        // the client thread does the writing there.
        const int32_t result = expression->evaluate({0, status | data1 << 8 | data2 << 16});
        expression = nullptr;
        MidiSystem::MidiSenderMessage* record = MidiSystem::newSenderMessage();
        record->kind = MidiSystem::expressionResult;
        record->message = uint32_t(result);
        MidiSystem::midiInputEventQueue().push(record);
        return;
    }
    case 33:
    case 34: {
        const int32_t port = in.readInt32();
        const int32_t id = in.readInt32();
        MidiSystem::MidiInput* input = isPort(port) ? midiInput(uint32_t(port)) : nullptr;
        if (input == nullptr) {
            return;
        }
        if (type == 34) {
            // Removal needs the id alone, so it still works when the note input has already left
            // the list. Adding needs the object and does nothing for an unknown id.
            input->dispatch.removeNoteInput(uint32_t(id));
        } else if (NoteInput* noteInput = state.findNoteInput(id)) {
            input->dispatch.addNoteInput(noteInput);
        }
        return;
    }
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
        // Types 35 to 40 become kinds 0 to 5.
        queueHardwareEvent(type - 35, in);
        return;
    default:
        // The length of an unknown message cannot be known, so reading on would take its fields
        // for new messages.
        abortUnknown(type);
    }
}
