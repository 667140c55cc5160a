#pragma once

// MIDI input dispatch and note inputs.
//
// Every message from a MIDI input (the device callback) or injected by the
// user interface (the MIDI provider) passes through MidiInputDispatch under
// one process-wide lock, midiInputLock. Dispatch decides whether it drives
// the MIDI clock slave, is taken by a hardware-controller mapping, becomes a
// timed event of note inputs that the audio thread reads, or goes to the user
// interface through midiInputEventQueue.
//
// Note inputs filter, re-key, re-velocity and convert MPE member-channel
// messages, then store {time, word} in their single-producer ring
// (noteInputRings, by note-input id 0-511). The audio thread reads the rings
// (readNoteInputEvents, MidiProvider.h).
//
// Threads: device callback threads and the provider's reader dispatch (all
// under midiInputLock); the audio thread reads rings and clock queues; the
// provider's client thread takes midiInputEventQueue.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/BlockPool.h"
#include "base/core/ConcurrentQueue.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace MidiSystem {

// A byte spin lock (test, then compare-exchange, pause while taken).
class SpinLock {
public:
    void lock() noexcept;
    void unlock() noexcept { flag.store(0, std::memory_order_release); }

private:
    std::atomic<uint8_t> flag{0};
};

// Guards every dispatch's note-input list and clock queues, and the pushes
// onto midiInputEventQueue.
extern SpinLock midiInputLock;
// Set by the user interface: notes, control changes and pitch bends of every
// input go to it unprocessed.
extern std::atomic<bool> forwardAllMidiInput;

// One block of the provider's "MidiSenderMessage allocator" (32 bytes): output
// work in midiOutQueue and reports in midiInputEventQueue.
struct MidiSenderMessage {
    uint32_t kind;
    uint32_t port;
    uint32_t message;
    uint32_t length;
    uint8_t* data; // length + 1 bytes from allocateSmallObject, last 0; null when length is 0
    int64_t time;  // ns; 0 = as soon as possible
};
static_assert(sizeof(MidiSenderMessage) == 32);

// Kinds in midiInputEventQueue.
enum : uint32_t { receivedBytes = 0, receivedShortMessage = 1, expressionResult = 7 };

base::core::BlockPool& midiSenderMessagePool();
// "MidiRecieverQueue", 4096 pointers to MidiSenderMessage.
base::core::ConcurrentQueue& midiInputEventQueue();
// Any thread. A zeroed record from the pool (heap when empty; std::bad_alloc).
MidiSenderMessage* newSenderMessage();
// Any thread. Frees the data block, then the record. Null is ignored.
void freeSenderMessage(MidiSenderMessage* message) noexcept;

// A single-producer, single-consumer ring of 1024 {time, word} entries.
struct NoteInputRing {
    static constexpr uint32_t capacity = 1024;
    struct Entry {
        int64_t time;
        uint32_t message;
    };
    Entry entries[capacity];
    std::atomic<uint64_t> read{0};
    std::atomic<uint64_t> write{0};
    // Set once the ring's overflow line was printed.
    std::atomic<bool> overflowReported{false};

    // Producer. Waits up to `waitLimit` for room (a consumer may not exist:
    // no project reads the ring), then drops the entry with one warning line
    // per ring; false when dropped.
    bool push(int64_t time, uint32_t message, const char* ringName, uint32_t id) noexcept
    {
        const uint64_t w = write.load(std::memory_order_relaxed);
        if (w - read.load(std::memory_order_acquire) >= capacity && !waitForRoom(w, ringName, id)) {
            return false;
        }
        Entry& entry = entries[w & (capacity - 1)];
        entry.time = time;
        entry.message = message;
        write.store(w + 1, std::memory_order_release);
        return true;
    }
    // Consumer.
    bool empty() const noexcept { return read.load(std::memory_order_relaxed) == write.load(std::memory_order_acquire); }
    // Tests: forget every entry. Only while neither side runs.
    void clear() noexcept;

private:
    // The ring is full: waits up to noteRingWaitNanos; false (with the
    // ring's one warning line) when it stays full.
    bool waitForRoom(uint64_t w, const char* ringName, uint32_t id) noexcept;
};

// How long a producer waits for room in a note ring: several audio blocks.
constexpr int64_t noteRingWaitNanos = 100'000'000;

// By note-input id: timed events from inputs, and events with time 0 that the
// audio thread delivers at the start of its next block.
extern NoteInputRing noteInputRings[512];
extern NoteInputRing noteInputImmediateRings[512];

// A hardware-controller mapping registered on an input (the direct MIDI
// mappings implement it).
class MidiInputListener {
public:
    // Whether the mapping also acts on messages a note input claimed.
    virtual bool shouldApplyEvenIfUsedAsNoteInput() const = 0;
    // Under midiInputLock and the input's listener lock. `event` is
    // {0, message}. True: the message is consumed.
    virtual bool handleMidiEvent(const uint32_t event[2], bool claimed, int64_t time) = 0;

protected:
    ~MidiInputListener() = default;
};

// A note input: filters, tables and MPE settings, written by the provider's
// reader under midiInputLock, read by dispatch under the same lock.
class NoteInput : public base::core::Object {
public:
    struct Filter {
        uint32_t mask;
        uint32_t value;
    };

    explicit NoteInput(uint32_t id) : id(id) {}
    ~NoteInput() override;

    // Under midiInputLock. The translated word, or -1 (as uint32) to drop.
    uint32_t translateMessage(uint32_t message);
    // Under midiInputLock. Whether any filter matches.
    bool matches(uint32_t message) const noexcept;

    // Reader thread: takes midiInputLock. Installs `table` (owned from now
    // on; null = identity; 128 entries), first queueing a note-off in the
    // immediate ring for every held key whose translation changes.
    void setNoteTranslationTable(int8_t* table);

    const uint32_t id;
    int8_t* keyTable = nullptr;
    int8_t* velocityTable = nullptr;
    Filter* filters = nullptr;
    int32_t filterCount = 0;
    bool consumes = true;
    uint64_t heldNotes[2] = {0, 0};
    int32_t aftertouchMode[16] = {};
    int32_t mpeMasterChannel = -1;
    int32_t pitchBendRange = 48;
    uint8_t aftertouchKind[16] = {};
    uint8_t timbreLsb[16] = {};

    bool isHeld(uint32_t key) const noexcept { return (heldNotes[key >> 6] >> (key & 63) & 1) != 0; }
    void setHeld(uint32_t key, bool held) noexcept;
};

// Under midiInputLock. Translates and stores `message` in the note input's
// ring; false when the translation drops it.
bool queueMidiInputEvent(NoteInput& noteInput, uint32_t message, int64_t time);

// One clock-slave queue entry.
struct ClockEntry {
    uint32_t kind; // 0 tick, 1 start, 2 continue, 3 stop, 4 song position
    uint16_t value;
    int64_t time;
};

// The dispatch state of one input port.
class MidiInputDispatch {
public:
    explicit MidiInputDispatch(uint32_t portIndex) : portIndex(portIndex) {}
    MidiInputDispatch(const MidiInputDispatch&) = delete;
    MidiInputDispatch& operator=(const MidiInputDispatch&) = delete;
    ~MidiInputDispatch();

    // Device callback. `status` 0xF8-0xFF; only while the clock slave is on.
    void handleRealtimeMessage(uint8_t status, int64_t time);
    // Device callback, or the provider for injected messages.
    void dispatchMessage(uint32_t message, int64_t time);
    // Device callback. Copies the bytes into a record for the user interface.
    void queueSysex(const uint8_t* data, uint32_t length, int64_t time);
    // Provider. Appends (with a reference) under midiInputLock.
    void addNoteInput(NoteInput* noteInput);
    // Provider. Removes the first note input with this id under midiInputLock.
    void removeNoteInput(uint32_t id);

    // Mapping side: under the listener lock. `first`: the list called first.
    void addListener(MidiInputListener* listener, bool first);
    void removeListener(MidiInputListener* listener);

    const uint32_t portIndex;
    // Guarded by midiInputLock.
    std::vector<NoteInput*> noteInputs;
    int64_t lastClockTime = 0;

    template <uint32_t N>
    struct ClockQueue {
        ClockEntry entries[N];
        std::atomic<uint64_t> read{0};
        std::atomic<uint64_t> write{0};
    };
    // Read by the clock slave on the audio thread.
    ClockQueue<32> transportQueue;
    ClockQueue<256> tickQueue;
    std::atomic<bool> clockSlaveEnabled{false};

private:
    bool storeClock(uint32_t kind, uint16_t value, int64_t time);
    void pushToUserInterface(uint32_t message, int64_t time);

    std::vector<MidiInputListener*> listenersA; // called first
    std::vector<MidiInputListener*> listenersB;
    SpinLock listenersLock;
};

} // namespace MidiSystem
