/*
 * Routes incoming MIDI messages to clock queues, listeners, note inputs and the user interface
 * queue. A short message first passes the forwarding and clock checks, then the listeners, then
 * each matching note input, which translates it and pushes it into the ring chosen by its id. What
 * nobody consumes ends up as a pooled record in the shared event queue. One global spin lock
 * serialises dispatch, translation state and held keys; a second lock guards the listener lists
 * and is taken inside the first, so the reverse order could deadlock.
 */
#include "midiserver/MidiInputDispatch.h"

#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "base/core/OutputStream.h"
#include "base/core/SmallObjectPools.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace MidiSystem {

using base::core::System;

namespace {

inline void cpuPause() noexcept { __builtin_ia32_pause(); }

// Channel and top byte are ignored. A note-on status with velocity 0 is a release by MIDI
// convention, so it counts as note-off below.
bool isNoteOn(uint32_t m) noexcept { return (m & 0xF0) == 0x90 && ((m >> 16) & 0xFF) != 0; }
bool isNoteOff(uint32_t m) noexcept
{
    return (m & 0xF0) == 0x80 || ((m & 0xF0) == 0x90 && ((m >> 16) & 0xFF) == 0);
}

// Sentinel returned by translateMessage for a message that the tables suppress; compare with it
// before decoding the result.
constexpr uint32_t dropped = 0xFFFFFFFFu;

} // namespace

// Spins on a plain load and tries the exchange only when the lock looks free, which spares the
// cache line under contention. The weak exchange may fail for no reason; the loop covers that. Not
// reentrant: a thread locking twice spins forever.
void SpinLock::lock() noexcept
{
    for (;;) {
        if (flag.load(std::memory_order_relaxed) == 0) {
            uint8_t expected = 0;
            if (flag.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
                return;
            }
        }
        cpuPause();
    }
}

SpinLock midiInputLock;
std::atomic<bool> forwardAllMidiInput{false};
NoteInputRing noteInputRings[512];
NoteInputRing noteInputImmediateRings[512];

// The block size is the literal 32, so MidiSenderMessage must not outgrow it.
base::core::BlockPool& midiSenderMessagePool()
{
    static base::core::BlockPool pool(base::core::String("MidiSenderMessage allocator"), 32, 1024);
    return pool;
}

base::core::ConcurrentQueue& midiInputEventQueue()
{
    static base::core::ConcurrentQueue queue(base::core::String("MidiRecieverQueue"), 4096);
    return queue;
}

namespace {
// Built before any thread starts.
[[maybe_unused]] const bool poolsBuilt = (midiSenderMessagePool(), midiInputEventQueue(), true);
} // namespace

// Value-initialised, so a record without bytes keeps a null data pointer, which freeSenderMessage
// relies on.
MidiSenderMessage* newSenderMessage()
{
    void* block = midiSenderMessagePool().allocate();
    return new (block) MidiSenderMessage{};
}

void freeSenderMessage(MidiSenderMessage* message) noexcept
{
    if (message == nullptr) {
        return;
    }
    if (message->data != nullptr) {
        // The size must equal the one allocated in queueSysex, length plus one for the trailing
        // zero. Changing length on a live record would therefore break this.
        base::core::freeSmallObject(size_t(message->length) + 1, message->data);
    }
    midiSenderMessagePool().free(message);
}

// ---- rings

bool NoteInputRing::waitForRoom(uint64_t w, const char* ringName, uint32_t id) noexcept
{
    const int64_t deadline = System::currentTimeNanos(false) + noteRingWaitNanos;
    // Indices run on without wrapping to the capacity, so their difference is the fill level. The
    // acquire load makes sure the reader is done with a slot before it is reused.
    while (w - read.load(std::memory_order_acquire) >= capacity) {
        if (System::currentTimeNanos(false) >= deadline) {
            // The exchange lets one line through until clear() resets the flag, so a stuck reader
            // does not flood the log.
            if (!overflowReported.exchange(true)) {
                base::core::StringBuilder line;
                line << ringName << " " << int32_t(id) << " full: nobody reads it, events dropped";
                System::err()->println(line);
            }
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Three separate stores, not one atomic step: neither a writer nor a reader may be using the ring
// meanwhile.
void NoteInputRing::clear() noexcept
{
    read.store(0);
    write.store(0);
    overflowReported.store(false);
}

// ---- note inputs

NoteInput::~NoteInput()
{
    delete[] keyTable;
    delete[] velocityTable;
    delete[] filters;
}

// One bit per key in 64-bit words: key 100 is bit 36 of word 1. Callers keep key below 128.
void NoteInput::setHeld(uint32_t key, bool held) noexcept
{
    const uint64_t bit = uint64_t(1) << (key & 63);
    if (held) {
        heldNotes[key >> 6] |= bit;
    } else {
        heldNotes[key >> 6] &= ~bit;
    }
}

// A filter matches when all bits under its mask agree: value 0x90 with mask 0xF0 accepts 0x93,
// whatever the data bytes. With no filters nothing matches.
bool NoteInput::matches(uint32_t message) const noexcept
{
    for (int32_t i = 0; i < filterCount; ++i) {
        if (((message ^ filters[i].value) & filters[i].mask) == 0) {
            return true;
        }
    }
    return false;
}

// Gives the message in the form the ring receives, or the dropped sentinel. A nonzero top byte
// marks a converted expression message rather than plain MIDI. Callers hold midiInputLock, because
// timbreLsb is updated here; dispatch translates a message more than once, which is harmless as
// the same value is stored again.
uint32_t NoteInput::translateMessage(uint32_t m)
{
    const uint32_t s = m & 0xF0;
    if (s == 0xF0) {
        return m;
    }
    const bool noteOn = isNoteOn(m);
    const bool noteOff = isNoteOff(m);
    const bool polyAftertouch = s == 0xA0;
    const bool keyed = noteOn || noteOff || polyAftertouch;
    // Without a master channel, only keyed messages can change, and plain notes only if a table is
    // set.
    if (mpeMasterChannel == -1) {
        if (keyTable == nullptr && velocityTable == nullptr && !polyAftertouch) {
            return m;
        }
        if (!keyed) {
            return m;
        }
    }
    const uint32_t ch = m & 0x0F;
    const uint32_t key = (m >> 8) & 0xFF;
    const uint32_t vel = (m >> 16) & 0xFF;

    uint32_t translatedKey = key;
    if (keyed && keyTable != nullptr) {
        // A data byte of 128 or more has no table entry: unmapped.
        if (key > 127 || keyTable[key] < 0) {
            return dropped;
        }
        translatedKey = uint32_t(keyTable[key]);
    }
    uint32_t translatedVelocity = vel;
    // Releases skip the velocity table, so it can't swallow a note-off and leave a note hanging.
    if (noteOn && velocityTable != nullptr) {
        if (vel > 127 || velocityTable[vel] < 0) {
            return dropped;
        }
        translatedVelocity = uint32_t(velocityTable[vel]);
    }

    // With master channel 0 or 15, every other channel is a member; any other setting has none.
    const bool memberChannel = (mpeMasterChannel == 15 && ch != 15) || (mpeMasterChannel == 0 && ch != 0);
    if (memberChannel) {
        if (s == 0xE0) {
            // Centres the 14-bit bend and scales it by the range; the result has 13 fraction bits.
            // Whole units go to the third byte and 1/128 steps to the second. A full bend of 16383
            // with range 48 gives 393168, so 47 and 127. Negative values stay two's complement,
            // cut to 7 bits.
            const int32_t v = (int32_t(((m >> 16) & 0xFF) * 128 + ((m >> 8) & 0xFF)) - 8192) * pitchBendRange;
            return ch + ((uint32_t(v >> 6) & 0x7F) << 8) + ((uint32_t(v >> 13) & 0x7F) << 16) + (1u << 24);
        }
        if (s == 0xB0 && key == 106) {
            // Remembers the low part per channel for the next controller 74, and the message
            // itself still goes on unchanged.
            timbreLsb[ch] = uint8_t(vel);
        } else if (s == 0xB0 && key == 74) {
            return ch + (uint32_t(timbreLsb[ch]) << 8) + (vel << 16) + (4u << 24);
        } else if (s == 0xD0) {
            // Channel pressure has its value in the first data byte; it moves to the third, where
            // the other converted messages carry their main value.
            return ch + (key << 16) + (5u << 24);
        }
    }
    if (polyAftertouch && aftertouchMode[ch] != 0) {
        return 0xA0 + (uint32_t(aftertouchMode[ch]) & 0x0F) + (translatedKey << 8) + (vel << 16) +
               (uint32_t(aftertouchKind[ch]) << 24);
    }
    return s + ch + ((translatedKey & 0xFF) << 8) + ((translatedVelocity & 0xFF) << 16);
}

// Takes ownership of table, which must be a fresh new[] array of 128 entries; null means every key
// maps to itself. Held notes whose mapping changes are released first, since their later key
// release would translate to a different note. If 60 mapped to 62 and now maps to 65, a held 62
// gets the note-off 0x3E80.
void NoteInput::setNoteTranslationTable(int8_t* table)
{
    int8_t* old;
    {
        std::lock_guard<SpinLock> lock(midiInputLock);
        for (int32_t k = 0; k < 128; ++k) {
            // Every negative entry means "drop": only -1 is meant, the rest
            // would index past the held keys.
            int32_t before = keyTable != nullptr ? keyTable[k] : k;
            int32_t after = table != nullptr ? table[k] : k;
            if (before < 0) {
                before = -1;
            }
            if (after < 0) {
                after = -1;
            }
            if (before != -1 && before != after && isHeld(uint32_t(before))) {
                // There are 512 rings; a note input with a higher id has none, but its held state
                // is still cleared.
                if (id <= 511) {
                    noteInputImmediateRings[id].push(0, 0x80u + (uint32_t(before) << 8), "Note input immediate ring",
                                                     id);
                }
                setHeld(uint32_t(before), false);
            }
        }
        old = keyTable;
        keyTable = table;
    }
    // Freed after unlocking, so other threads don't spin during the deallocation.
    delete[] old;
}

// Returns whether the message survived translation, not whether the ring had room. Call with
// midiInputLock held.
bool queueMidiInputEvent(NoteInput& noteInput, uint32_t message, int64_t time)
{
    const uint32_t t = noteInput.translateMessage(message);
    if (t == dropped) {
        return false;
    }
    // Converted messages are skipped: their low byte is only a channel and says nothing about
    // notes.
    if ((t & 0xFF000000u) == 0) {
        const uint32_t key = (t >> 8) & 0xFF;
        // Keys of 128 or more pass untracked.
        if (key < 128) {
            if (isNoteOn(t)) {
                noteInput.setHeld(key, true);
            } else if (isNoteOff(t)) {
                noteInput.setHeld(key, false);
            }
        }
    }
    if (noteInput.id <= 511) {
        noteInputRings[noteInput.id].push(time, t, "Note input ring", noteInput.id);
    }
    return true;
}

// ---- dispatch

MidiInputDispatch::~MidiInputDispatch()
{
    for (NoteInput* noteInput : noteInputs) {
        noteInput->decrementRefCount();
    }
}

// Ticks and transport events have separate rings of 256 and 32 entries, so ticks can't crowd out a
// start or stop. Callers hold midiInputLock, which makes them the single writer; a full ring
// refuses the new entry.
bool MidiInputDispatch::storeClock(uint32_t kind, uint16_t value, int64_t time)
{
    if (kind == 0) {
        const uint64_t w = tickQueue.write.load(std::memory_order_relaxed);
        if (w - tickQueue.read.load(std::memory_order_acquire) > 255) {
            System::err()->println("Midi clock slave tick queue full");
            return false;
        }
        tickQueue.entries[w & 255] = ClockEntry{kind, value, time};
        // The release store comes after the entry is written, so a reader that sees the new index
        // also sees the entry.
        tickQueue.write.store(w + 1, std::memory_order_release);
        return true;
    }
    const uint64_t w = transportQueue.write.load(std::memory_order_relaxed);
    if (w - transportQueue.read.load(std::memory_order_acquire) > 31) {
        System::err()->println("Midi clock slave transport queue full");
        return false;
    }
    transportQueue.entries[w & 31] = ClockEntry{kind, value, time};
    transportQueue.write.store(w + 1, std::memory_order_release);
    return true;
}

namespace {

// The clock-slave kind of a real-time status, or -1 for the ignored ones.
int32_t clockKind(uint32_t status) noexcept
{
    switch (status) {
    case 0xF8:
        return 0;
    case 0xFA:
        return 1;
    case 0xFB:
        return 2;
    case 0xFC:
        return 3;
    default:
        return -1;
    }
}

} // namespace

void MidiInputDispatch::handleRealtimeMessage(uint8_t status, int64_t time)
{
    std::lock_guard<SpinLock> lock(midiInputLock);
    const int32_t kind = clockKind(status);
    if (kind < 0 || !clockSlaveEnabled.load(std::memory_order_acquire)) {
        return;
    }
    lastClockTime = time;
    storeClock(uint32_t(kind), 0, time);
}

void MidiInputDispatch::pushToUserInterface(uint32_t message, int64_t time)
{
    MidiSenderMessage* record = newSenderMessage();
    record->kind = receivedShortMessage;
    record->port = portIndex;
    record->message = message;
    record->time = time;
    midiInputEventQueue().push(record);
}

// Holds midiInputLock throughout, so a listener must not call back into a method here that takes
// it.
void MidiInputDispatch::dispatchMessage(uint32_t message, int64_t time)
{
    std::lock_guard<SpinLock> lock(midiInputLock);
    const uint32_t nibble = message & 0xF0;
    // In this mode notes, controllers and pitch bends go straight to the user interface, past
    // listeners and note inputs.
    if (forwardAllMidiInput.load(std::memory_order_acquire) &&
        (nibble == 0x90 || nibble == 0x80 || nibble == 0xB0 || nibble == 0xE0)) {
        pushToUserInterface(message, time);
        return;
    }
    const int32_t kind = clockKind(message);
    if (kind >= 0) {
        if (clockSlaveEnabled.load(std::memory_order_acquire)) {
            lastClockTime = time;
            storeClock(uint32_t(kind), 0, time);
        }
        return;
    }
    // Song position: data bytes 4 and 1 give 1 * 128 + 4 = 132. Unlike the clock statuses it does
    // not return, so listeners see it too.
    if ((message & 0xFF) == 0xF2 && clockSlaveEnabled.load(std::memory_order_acquire)) {
        lastClockTime = time;
        storeClock(4, uint16_t(((message >> 16) & 0xFF) * 128 + ((message >> 8) & 0xFF)), time);
    }

    bool claimed = false;
    for (NoteInput* noteInput : noteInputs) {
        // A message that the tables drop does not count as claimed, so it stays available to
        // ordinary listeners.
        if (noteInput->matches(message) && noteInput->translateMessage(message) != dropped) {
            claimed = true;
            break;
        }
    }

    {
        // Held during the callbacks, so a handler that adds or removes a listener would spin
        // forever.
        std::lock_guard<SpinLock> listeners(listenersLock);
        const uint32_t event[2] = {0, message};
        bool consumed = false;
        // All eligible listeners in this list are called, even after one has consumed the message;
        // the second list runs only if none did.
        for (MidiInputListener* listener : listenersA) {
            const bool always = listener->shouldApplyEvenIfUsedAsNoteInput();
            if (claimed && !always) {
                continue;
            }
            if (listener->handleMidiEvent(event, claimed, time)) {
                consumed = true;
            }
        }
        if (!consumed) {
            for (MidiInputListener* listener : listenersB) {
                const bool always = listener->shouldApplyEvenIfUsedAsNoteInput();
                if (claimed && !always) {
                    continue;
                }
                // A listener that merely looks in on a claimed message can't take it away from the
                // note inputs.
                if (listener->handleMidiEvent(event, claimed, time) && !(always && claimed)) {
                    consumed = true;
                }
            }
        }
        if (consumed) {
            return;
        }
    }

    if (claimed) {
        bool queuedAny = false;
        bool allConsume = true;
        for (NoteInput* noteInput : noteInputs) {
            if (noteInput->matches(message) && queueMidiInputEvent(*noteInput, message, time)) {
                queuedAny = true;
                // One matching note input that does not consume is enough for the user interface
                // to get the message as well.
                allConsume = allConsume && noteInput->consumes;
            }
        }
        if (queuedAny && allConsume) {
            return;
        }
    }
    pushToUserInterface(message, time);
}

// Copies the bytes, so the caller keeps its buffer. Allocation and copying happen before the lock
// is taken, to keep other threads from spinning. An empty message is queued with null data.
void MidiInputDispatch::queueSysex(const uint8_t* data, uint32_t length, int64_t time)
{
    MidiSenderMessage* record = newSenderMessage();
    record->kind = receivedBytes;
    record->port = portIndex;
    record->length = length;
    record->time = time;
    if (length > 0) {
        try {
            record->data = static_cast<uint8_t*>(base::core::allocateSmallObject(size_t(length) + 1));
        } catch (const std::bad_alloc&) {
            // The record is not queued yet, so nobody else would return it to the pool.
            midiSenderMessagePool().free(record);
            throw;
        }
        std::memcpy(record->data, data, length);
        record->data[length] = 0;
    }
    std::lock_guard<SpinLock> lock(midiInputLock);
    midiInputEventQueue().push(record);
}

void MidiInputDispatch::addNoteInput(NoteInput* noteInput)
{
    // The reference is taken before the entry becomes visible to dispatch.
    noteInput->incrementRefCount();
    std::lock_guard<SpinLock> lock(midiInputLock);
    noteInputs.push_back(noteInput);
}

void MidiInputDispatch::removeNoteInput(uint32_t id)
{
    NoteInput* removed = nullptr;
    {
        std::lock_guard<SpinLock> lock(midiInputLock);
        for (auto it = noteInputs.begin(); it != noteInputs.end(); ++it) {
            if ((*it)->id == id) {
                removed = *it;
                noteInputs.erase(it);
                break;
            }
        }
    }
    if (removed != nullptr) {
        // Dropped outside the lock, as the last reference may run the destructor and free the
        // tables.
        removed->decrementRefCount();
    }
}

void MidiInputDispatch::addListener(MidiInputListener* listener, bool first)
{
    std::lock_guard<SpinLock> lock(listenersLock);
    (first ? listenersA : listenersB).push_back(listener);
}

// Removes one entry, looking in the first list before the second; a listener added twice stays
// registered once. Waiting for the lock also means no dispatch is still calling listeners when the
// entry goes.
void MidiInputDispatch::removeListener(MidiInputListener* listener)
{
    std::lock_guard<SpinLock> lock(listenersLock);
    for (auto* list : {&listenersA, &listenersB}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (*it == listener) {
                list->erase(it);
                return;
            }
        }
    }
}

} // namespace MidiSystem
