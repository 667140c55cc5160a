/*
 * Runs the MIDI side of one connection on several threads. The client thread writes port listings,
 * errors and received events to the socket, while the reader thread turns incoming messages into
 * calls such as openMidiOutputPort and sendMidiBlock. Those calls count opens per port and post
 * records to the output queue, which the sender thread carries out, leaving device opens and
 * closes to a separate opener thread. Ports live in atomic tables that all these threads look up
 * by index. Note input rings are drained on the audio thread with plain atomic counters, and
 * shutdown has to stop the threads in a fixed order.
 */
#include "midiserver/MidiProvider.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/DelegatingInputStream.h"
#include "base/core/DelegatingOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/SmallObjectPools.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "midiserver/MidiOutputQueue.h"

namespace tmo::core {
// One bit per note input id, 8 words of 64 bits for ids 0 to 511: id 130 is bit 2 of word 2.
std::atomic<uint64_t> noteInputGatherBits[8] = {};
} // namespace tmo::core

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using base::core::System;
using MidiSystem::MidiInput;
using MidiSystem::MidiOutput;
using MidiSystem::MidiSenderMessage;

std::atomic<MidiProvider*> midiProvider{nullptr};
NoteEventRing computerKeyboardNoteRing;
NoteEventRing onscreenKeyboardNoteRing;

namespace {

// A slot is filled by the first open and keeps its object after a close, so reopening the port
// reuses it and ignores the name given then. resetMidiStateForTest is what empties the slots.
std::atomic<MidiInput*> midiInputs[maxMidiDevices];
std::atomic<MidiOutput*> midiOutputs[maxMidiDevices];
// Opens minus closes for each port. The device is asked to open when a count leaves 0 and to close
// when it returns to 0.
std::atomic<int32_t> midiInputOpenCounts[maxMidiDevices];
std::atomic<int32_t> midiOutputOpenCounts[maxMidiDevices];
std::atomic<HardwareControllerEventHandler> hardwareControllerEventHandler{nullptr};
// Set by the client thread when its listing added ports, for the sender.
std::atomic<bool> portsAdded{false};

// The provider's wakes are the engine's per-chunk semaphores.
base::core::Semaphore& midiClientWake() { return engine::midiInputSemaphore(); }
base::core::Semaphore& midiSenderWake() { return engine::midiOutputSemaphore(); }

// Takes over `data`, even on failure: if no record can be had, the block is freed before the
// exception goes on. Nothing here releases the sender's semaphore, so the record is carried out at
// the sender's next wake.
void post(uint32_t kind, uint32_t port, uint32_t message = 0, uint32_t length = 0, uint8_t* data = nullptr,
          int64_t time = 0)
{
    MidiSenderMessage* record;
    try {
        record = MidiSystem::newSenderMessage();
    } catch (...) {
        MidiSystem::freeSysexBlock(data, length);
        throw;
    }
    record->kind = kind;
    record->port = port;
    record->message = message;
    record->length = length;
    record->data = data;
    record->time = time;
    midiOutQueue().push(record);
}

// The API that serves `name`: the dummy API when it lists such a port.
MidiSystem::MidiApi& apiFor(const String& name, bool isInput)
{
    // A name the dummy API does not list goes to the system API without a check there; such a port
    // may have to wait for a later listing.
    if (MidiSystem::dummyMidiApi().findPort(name, isInput)) {
        return MidiSystem::dummyMidiApi();
    }
    return MidiSystem::systemMidiApi();
}

// Built before any thread starts.
[[maybe_unused]] const bool queuesBuilt = (midiOutQueue(), MidiSystem::midiInputEventQueue(), true);

} // namespace

base::core::ConcurrentQueue& midiOutQueue()
{
    // Built on first use, which the initializer of queuesBuilt forces during static
    // initialization.
    static base::core::ConcurrentQueue queue(String("MidiOutQueue"), 4096);
    return queue;
}

MidiInput* midiInput(uint32_t index) noexcept
{
    // A negative index converted to unsigned lands far above the limit and gives null as well. The
    // acquire pairs with the release store of the slot, so the caller sees a fully built object.
    return index < maxMidiDevices ? midiInputs[index].load(std::memory_order_acquire) : nullptr;
}

MidiOutput* midiOutput(uint32_t index) noexcept
{
    return index < maxMidiDevices ? midiOutputs[index].load(std::memory_order_acquire) : nullptr;
}

void setHardwareControllerEventHandler(HardwareControllerEventHandler handler) noexcept
{
    hardwareControllerEventHandler.store(handler, std::memory_order_release);
}

HardwareControllerEventHandler getHardwareControllerEventHandler() noexcept
{
    return hardwareControllerEventHandler.load(std::memory_order_acquire);
}

// ---- open, close, send

void openMidiInputPort(const String& name, uint32_t index)
{
    if (index >= maxMidiDevices) {
        return;
    }
    // fetch_add returns the count before the addition: the first open sees 0 and goes on, a second
    // sees 1 and has nothing left to do.
    if (midiInputOpenCounts[index].fetch_add(1) != 0) {
        return;
    }
    // The object must be in its slot before the record is posted, because the opener thread looks
    // it up by index and skips the job when it finds null.
    if (midiInputs[index].load(std::memory_order_acquire) == nullptr) {
        midiInputs[index].store(apiFor(name, true).createInput(name, index), std::memory_order_release);
    }
    post(openInputKind, index);
}

namespace {

[[noreturn]] void tooManyOutputs()
{
    System::err()->println("MAX_MIDI_DEVICES exceeded for outputs");
    base::core::abortWithMessage(String("Illegal state: MAX_MIDI_DEVICES exceeded for outputs"), __FILE__, __LINE__);
}

} // namespace

// Aborts the process for an index outside the table, where the input side just returns. The slot
// is overwritten whatever it held, so openMidiOutputPort calls this only for an empty one.
MidiOutput* createMidiOutput(const String& name, int32_t index, void* owner)
{
    if (index < 0 || uint32_t(index) >= maxMidiDevices) {
        tooManyOutputs();
    }
    MidiOutput* output = apiFor(name, false).createOutput(name, uint32_t(index), owner);
    // An output that does not queue for itself is wrapped in a MidiOutputQueue, so the sender can
    // treat both sorts alike.
    if (!output->isQueued()) {
        output = new MidiSystem::MidiOutputQueue(output);
    }
    midiOutputs[index].store(output, std::memory_order_release);
    return output;
}

void openMidiOutputPort(const String& name, int32_t index)
{
    if (index < 0 || uint32_t(index) >= maxMidiDevices) {
        tooManyOutputs();
    }
    if (midiOutputOpenCounts[index].fetch_add(1) != 0) {
        return;
    }
    if (midiOutputs[index].load(std::memory_order_acquire) == nullptr) {
        // The provider current at this moment becomes the owner handed to the API; it is null when
        // no provider exists.
        createMidiOutput(name, index, midiProvider.load());
    }
    post(openOutputKind, uint32_t(index));
}

void closeMidiInputPort(uint32_t index)
{
    if (index >= maxMidiDevices) {
        return;
    }
    // fetch_sub returns the old count, hence the extra - 1: going from 2 to 1 posts nothing, from
    // 1 to 0 posts the close. Each close must match an earlier open, as the count is not held at
    // zero.
    if (midiInputOpenCounts[index].fetch_sub(1) - 1 == 0) {
        post(closeInputKind, index);
    }
}

void closeMidiOutputPort(int32_t index)
{
    if (index < 0 || uint32_t(index) >= maxMidiDevices) {
        return;
    }
    if (midiOutputOpenCounts[index].fetch_sub(1) - 1 == 0) {
        post(closeOutputKind, uint32_t(index));
    }
}

void sendMidiShortMessage(int32_t index, uint32_t message, int64_t time)
{
    // The index is not checked here. The sender finds no lane and no output for one outside the
    // table and drops the record; -1 becomes 4294967295 and ends the same way.
    post(sendShortMessageKind, uint32_t(index), message, 0, nullptr, time);
}

// Copies the bytes, so the caller keeps its buffer and may reuse it at once. Use sendMidiBlock to
// hand over a block without a copy.
void sendMidiBytes(int32_t index, const uint8_t* data, uint32_t length, int64_t time)
{
    uint8_t* copy = nullptr;
    if (length > 0) {
        // One byte more than the message, set to zero below. Blocks freed through freeSysexBlock
        // are given their length without this extra byte, so allocations must follow the same
        // pattern.
        copy = static_cast<uint8_t*>(base::core::allocateSmallObject(size_t(length) + 1));
        std::memcpy(copy, data, length);
        copy[length] = 0;
    }
    post(sendBytesKind, uint32_t(index), 0, length, copy, time);
}

// Takes over `data`, which must be allocated as in sendMidiBytes, with length + 1 bytes. With a
// length of 0 no block travels with the record.
void sendMidiBlock(int32_t index, uint8_t* data, uint32_t length, int64_t time)
{
    post(sendBytesKind, uint32_t(index), 0, length, length > 0 ? data : nullptr, time);
}

// ---- note inputs on the audio thread

int32_t readNoteInputEvents(uint32_t id, uint64_t* out, int32_t max, const engine::Context* context)
{
    // Ids 0 to 511 are the ones with a ring.
    if (id > 511) {
        return 0;
    }
    // Each ring's counters are read once and its read counter written once:
    // the producer sees the room at the end of the call.
    constexpr uint64_t mask = MidiSystem::NoteInputRing::capacity - 1;
    int32_t n = 0;
    // Immediate messages carry no usable time, so they come first and keep frame offset 0.
    MidiSystem::NoteInputRing& immediate = MidiSystem::noteInputImmediateRings[id];
    uint64_t r = immediate.read.load(std::memory_order_relaxed);
    uint64_t w = immediate.write.load(std::memory_order_acquire);
    if (r != w) {
        for (; n < max && r != w; ++r) {
            // The message fills the upper 32 bits and the frame offset starts at bit 8; the low 8
            // bits stay zero.
            out[n++] = uint64_t(immediate.entries[r & mask].message) << 32;
        }
        immediate.read.store(r, std::memory_order_release);
    }
    MidiSystem::NoteInputRing& ring = MidiSystem::noteInputRings[id];
    r = ring.read.load(std::memory_order_relaxed);
    w = ring.write.load(std::memory_order_acquire);
    // With `out` already full, the timed ring keeps its entries for the next call.
    if (n >= max || r == w) {
        return n;
    }
    // Turns nanoseconds into frames. At 48000 Hz an entry 10,010,000 ns after blockTime lies
    // 480.48 frames in; a latency of 256 leaves 224.48, cut to 224, and a chunkOffset of 128 gives
    // offset 96.
    const double framesPerNano = 1e-9 * context->sampleRate;
    const double latency = double(uint32_t(context->latencyFrames));
    const int32_t frameOffset = -int32_t(context->chunkOffset);
    const int64_t blockLength = int32_t(context->chunkLength);
    const int64_t blockTime = context->blockTime;
    for (; n < max && r != w; ++r) {
        const MidiSystem::NoteInputRing::Entry& entry = ring.entries[r & mask];
        const double frames = std::fma(double(entry.time - blockTime), framesPerNano, -latency);
        const int64_t offset = int64_t(frames) + frameOffset;
        // The entry belongs to a later chunk, so it stays in the ring and so do those behind it.
        // Offset 96 in a chunk of 64 frames stops here; in one of 128 it is delivered.
        if (offset >= blockLength) {
            break;
        }
        // An entry that is already late has a negative offset and is played at the start of the
        // chunk instead of being lost.
        out[n++] = uint64_t(entry.message) << 32 | uint64_t(offset > 0 ? offset : 0) << 8;
    }
    // The release hands the slots back to the producer, so it must come after the last entry has
    // been read.
    ring.read.store(r, std::memory_order_release);
    return n;
}

// ---- keyboard rings

bool NoteEventRing::push(const engine::NoteEvent& event, const char* ringName) noexcept
{
    if (event.channel < 0 || event.channel > 15 || event.key < 0 || event.key > 127) {
        // The exchange lets the first dropped note print and keeps the later ones silent until
        // clear() resets the flag.
        if (!rangeReported.exchange(true)) {
            StringBuilder line;
            line << ringName << ": a note outside the MIDI channels or keys was dropped";
            System::err()->println(line);
        }
        return false;
    }
    // The producer alone advances this counter, so a relaxed load is enough. Both counters keep
    // growing and are masked only when indexing, so their difference is the number of unread
    // events.
    const uint64_t w = write.load(std::memory_order_relaxed);
    if (w - read.load(std::memory_order_acquire) >= capacity) {
        // A full ring makes the caller wait, yielding, for at most noteRingWaitNanos. If the
        // reader frees a slot in that time the event still goes in; otherwise it is dropped and
        // false returned.
        const int64_t deadline = System::currentTimeNanos(false) + MidiSystem::noteRingWaitNanos;
        while (w - read.load(std::memory_order_acquire) >= capacity) {
            if (System::currentTimeNanos(false) >= deadline) {
                if (!overflowReported.exchange(true)) {
                    StringBuilder line;
                    line << ringName << " full: nobody reads it, events dropped";
                    System::err()->println(line);
                }
                return false;
            }
            std::this_thread::yield();
        }
    }
    // The entry is written before the counter moves: the release store below is what makes it
    // visible to the reader.
    entries[w & (capacity - 1)] = event;
    write.store(w + 1, std::memory_order_release);
    return true;
}

// Resets both counters in separate steps, so neither a producer nor a reader may be using the ring
// meanwhile.
void NoteEventRing::clear() noexcept
{
    read.store(0);
    write.store(0);
    overflowReported.store(false);
    rangeReported.store(false);
}

// ---- state

MidiProviderState::~MidiProviderState()
{
    // MidiProvider::shutdown clears `running` itself and joins the threads, so this branch is for
    // a state whose `running` is still set. The flag falls before the wakes, or a woken thread
    // would go back to waiting.
    if (running.exchange(false)) {
        midiSenderWake().release();
        midiClientWake().release();
        if (reader) {
            reader->join();
        }
        if (sender) {
            sender->join();
        }
    }
    // Gives back the reference the list took when the reader added each note input. The threads
    // must have ended, since the reader thread changes this list.
    for (MidiSystem::NoteInput* noteInput : noteInputs) {
        noteInput->decrementRefCount();
    }
    noteInputs.clear();
    sender = nullptr;
    reader = nullptr;
}

// A linear search in which the first match is the sole one, because the message reader refuses to
// add an id twice. The pointer is borrowed: the list keeps its reference.
MidiSystem::NoteInput* MidiProviderState::findNoteInput(int32_t id) const noexcept
{
    for (MidiSystem::NoteInput* noteInput : noteInputs) {
        if (int32_t(noteInput->id) == id) {
            return noteInput;
        }
    }
    return nullptr;
}

// ---- the three threads

namespace {

// An open the sender asks for again once a listing added ports.
constexpr uint32_t openAgainMark = 1;

// A port asked for again is opened only while it is still wanted and still
// waits for its listing: the open that marked it may have been still running
// (and found the port after all), or a close may have come in between.
template <class Port>
bool wanted(const Port& port, uint32_t index)
{
    const auto& counts = std::is_same_v<Port, MidiInput> ? midiInputOpenCounts : midiOutputOpenCounts;
    return port.awaitingListing.load() && counts[index].load() > 0;
}

// Opens and closes ports for the sender, one at a time in the order asked:
// a device open can wait on its server for tens of milliseconds (JACK: until
// the new connection carries data), and the sender must not stall the other
// ports meanwhile. Each job is a sender record, handed back when done.
class MidiPortOpener {
public:
    MidiPortOpener()
    {
        // Started in the constructor body, when the queues, the semaphore and the stop flag that
        // run() uses have been built.
        thread = new base::core::LambdaThread(String("MIDI Port Opener"), base::core::Thread::ThreadPriority::Highest,
                                              [this] { run(); });
        thread->start();
    }
    ~MidiPortOpener()
    {
        // Set before the wake, so the thread sees it as soon as acquire returns. A job in progress
        // is completed, and the join waits for it.
        stopping.store(true);
        wake.release();
        thread->join();
        // With the thread joined nobody else touches the queues, so jobs not begun and jobs not
        // collected can both be freed here.
        for (base::core::ConcurrentQueue* queue : {&jobs, &finished}) {
            void* pointer;
            while (queue->tryPop(pointer)) {
                MidiSystem::freeSenderMessage(static_cast<MidiSenderMessage*>(pointer));
            }
        }
    }
    MidiPortOpener(const MidiPortOpener&) = delete;
    MidiPortOpener& operator=(const MidiPortOpener&) = delete;

    void start(MidiSenderMessage* job)
    {
        // Pushed before the wake, so the woken thread finds the job. Ownership passes to the
        // opener until takeFinished returns the record.
        jobs.push(job);
        wake.release();
    }
    // Sender thread: the next job carried out, or null.
    MidiSenderMessage* takeFinished()
    {
        MidiSenderMessage* job = nullptr;
        return finished.tryPop(job) ? job : nullptr;
    }

private:
    void run()
    {
        while (!stopping.load()) {
            wake.acquire();
            MidiSenderMessage* job;
            // One wake may serve several jobs; the wakes left over find an empty queue and lead
            // back to waiting. Checking `stopping` between jobs keeps a long queue from delaying
            // the shutdown.
            while (!stopping.load() && jobs.tryPop(job)) {
                carryOut(*job);
                // The record goes back before the sender is woken, so the sender finds it when it
                // looks. Neither it nor the port's lane may be used here afterwards.
                finished.push(job);
                midiSenderWake().release();
            }
        }
    }

    static void carryOut(const MidiSenderMessage& job)
    {
        switch (job.kind) {
        case openOutputKind:
            // An ordinary open always goes through, while a marked one is checked again here, on
            // the thread that runs it, because time has passed since the sender queued it.
            if (MidiOutput* output = midiOutput(job.port);
                output != nullptr && (job.message != openAgainMark || wanted(*output, job.port))) {
                output->open();
            }
            break;
        case closeOutputKind:
            if (MidiOutput* output = midiOutput(job.port)) {
                output->close();
            }
            break;
        case openInputKind:
            if (MidiInput* input = midiInput(job.port);
                input != nullptr && (job.message != openAgainMark || wanted(*input, job.port))) {
                input->open();
            }
            break;
        case closeInputKind:
            if (MidiInput* input = midiInput(job.port)) {
                input->close();
            }
            break;
        default:
            break;
        }
    }

    // One job per port and direction at most: the sender holds the rest.
    base::core::ConcurrentQueue jobs{String("MidiPortOpenerQueue"), 2 * maxMidiDevices};
    // Has the same bound as `jobs`: a lane sends no second job before its first has come back, so
    // two directions for each port are enough.
    base::core::ConcurrentQueue finished{String("MidiPortOpenedQueue"), 2 * maxMidiDevices};
    base::core::Semaphore wake{0};
    std::atomic<bool> stopping{false};
    SmartPtr<base::core::Thread> thread;
};

// Carries out the output work in order per port. Opens and closes go to the
// opener; while one runs, everything later for that port and direction is
// held here and carried out, in order, once it has finished, so a message
// sent right after an open waits for the port instead of being dropped.
class MidiSenderThread : public base::core::Thread {
public:
    explicit MidiSenderThread(MidiProviderState& state)
        : Thread(String("Midi Sender Thread"), ThreadPriority::Highest), state(state)
    {
    }

protected:
    void run() override
    {
        {
            // Lives in an inner block so that its destructor joins the opener thread before the
            // code after the block frees held records and closes outputs. No open can then be
            // running beside those closes.
            MidiPortOpener opener;
            this->opener = &opener;
            while (state.running.load()) {
                midiSenderWake().acquire();
                // Finished jobs are handled first, so that records popped below find their lane
                // free and need not be held for another round.
                while (MidiSenderMessage* job = opener.takeFinished()) {
                    finish(job);
                }
                void* pointer;
                while (midiOutQueue().tryPop(pointer)) {
                    take(static_cast<MidiSenderMessage*>(pointer));
                }
                // The flag is cleared before the ports are scanned, so a listing that arrives
                // during the scan sets it again and gets a scan of its own.
                if (portsAdded.exchange(false)) {
                    openListedAtLast();
                }
            }
            // The opener finishes the job it runs; held work is dropped.
            this->opener = nullptr;
        }
        for (Lane& lane : lanes) {
            for (MidiSenderMessage* held : lane.held) {
                MidiSystem::freeSenderMessage(held);
            }
            lane.held.clear();
        }
        // Outputs still open are closed here; inputs are closed by the reader thread when its loop
        // ends.
        for (uint32_t i = 0; i < maxMidiDevices; ++i) {
            if (MidiOutput* output = midiOutputs[i].load(std::memory_order_acquire); output && output->isOpen()) {
                output->close();
            }
        }
    }

private:
    // The work of one port in one direction.
    struct Lane {
        bool busy = false; // an open or close of it is with the opener
        // Owned by the lane, in order of arrival. Outside finish() it holds records only while
        // `busy` is set, since finish() empties it unless another open or close starts.
        std::vector<MidiSenderMessage*> held;
    };

    static bool isOpenOrClose(uint32_t kind)
    {
        return kind == openOutputKind || kind == closeOutputKind || kind == openInputKind || kind == closeInputKind;
    }

    Lane* laneOf(const MidiSenderMessage& m)
    {
        // A port outside the table has no lane. Its record then falls through carryOut without
        // effect and is freed.
        if (m.port >= maxMidiDevices) {
            return nullptr;
        }
        const bool input = m.kind == openInputKind || m.kind == closeInputKind;
        // Outputs use the first half and inputs the second: an open of input 3 goes to lane
        // maxMidiDevices + 3, while sends to output 3 share lane 3 with that output's opens and
        // closes.
        return &lanes[(input ? maxMidiDevices : 0) + m.port];
    }

    void take(MidiSenderMessage* m)
    {
        // Takes ownership of the record, which is either held in the lane or passed on to
        // carryOut.
        Lane* lane = laneOf(*m);
        if (lane != nullptr && lane->busy) {
            lane->held.push_back(m);
            return;
        }
        carryOut(m, lane);
    }

    void carryOut(MidiSenderMessage* m, Lane* lane)
    {
        // The record now belongs to the opener and comes back through finish(), so this path must
        // not free it.
        if (lane != nullptr && isOpenOrClose(m->kind)) {
            lane->busy = true;
            opener->start(m);
            return;
        }
        MidiOutput* output = midiOutput(m->port);
        switch (m->kind) {
        case sendBytesKind:
            if (output != nullptr && output->isOpen()) {
                uint8_t* data = m->data;
                // The output takes the block over. Clearing the pointer first keeps
                // freeSenderMessage below from freeing the same bytes.
                m->data = nullptr;
                output->sendSysex(data, m->length, m->time);
            }
            break;
        case sendShortMessageKind:
            if (output != nullptr && output->isOpen()) {
                output->sendShortMessage(m->message, m->time);
            }
            break;
        default:
            break;
        }
        // Reached by sends that found no open output too, so a message to a closed port is dropped
        // together with its bytes.
        MidiSystem::freeSenderMessage(m);
    }

    // The port's open or close is done: what was held for it follows, up to
    // the next open or close among it.
    void finish(MidiSenderMessage* job)
    {
        // The lane is worked out before the record is freed, because laneOf reads its kind and
        // port.
        Lane* lane = laneOf(*job);
        MidiSystem::freeSenderMessage(job);
        lane->busy = false;
        std::size_t next = 0;
        // With send, close, send held, the first send goes out and the close makes the lane busy
        // again; `next` is 2, so those two are erased and the last send waits. This calls carryOut
        // and not take, which could append to the vector being walked.
        while (next < lane->held.size() && !lane->busy) {
            carryOut(lane->held[next++], lane);
        }
        lane->held.erase(lane->held.begin(), lane->held.begin() + std::ptrdiff_t(next));
    }

    // Ports still wanted whose open found them not yet listed.
    void openListedAtLast()
    {
        for (uint32_t i = 0; i < maxMidiDevices; ++i) {
            MidiInput* input = midiInput(i);
            if (input != nullptr && input->awaitingListing.load() && midiInputOpenCounts[i].load() > 0) {
                openAgain(openInputKind, i);
            }
            MidiOutput* output = midiOutput(i);
            if (output != nullptr && output->awaitingListing.load() && midiOutputOpenCounts[i].load() > 0) {
                openAgain(openOutputKind, i);
            }
        }
    }

    void openAgain(uint32_t kind, uint32_t port)
    {
        // The sender is already running, so the record skips the output queue and goes straight to
        // take(). If the lane is busy it waits its turn there like other work.
        MidiSenderMessage* record = MidiSystem::newSenderMessage();
        record->kind = kind;
        record->port = port;
        record->message = openAgainMark;
        take(record);
    }

    MidiProviderState& state;
    MidiPortOpener* opener = nullptr;
    Lane lanes[2 * maxMidiDevices];
};

class MidiProviderConnectionReaderThread : public base::core::Thread {
public:
    MidiProviderConnectionReaderThread(MidiProviderState& state, base::core::InputStream* in)
        : Thread(String("MIDI Server Reader"), ThreadPriority::Highest), in(in), state(state)
    {
    }

protected:
    void run() override
    {
        // Kept for the whole connection, because it remembers the previous message's type for its
        // error report.
        MidiProviderMessageReader reader(state);
        try {
            // Has no exit of its own: an exception from the stream or from a message ends it. A
            // closed connection is the normal end and is not reported.
            for (;;) {
                reader.readMessage(*in);
            }
        } catch (const base::core::ConnectionClosedException&) {
        } catch (const base::core::Exception& exception) {
            endUnlessShuttingDown(exception.getMessage());
        } catch (const std::exception& exception) {
            endUnlessShuttingDown(String(exception.what()));
        }
        // Inputs left open are closed here, after the last message, so no later message on this
        // connection can ask for them.
        for (uint32_t i = 0; i < maxMidiDevices; ++i) {
            if (MidiInput* input = midiInputs[i].load(std::memory_order_acquire); input && input->isOpen()) {
                input->close();
            }
        }
    }

private:
    // A failure while the provider runs ends the process at once; its
    // message goes first, so the log says why.
    void endUnlessShuttingDown(const String& message)
    {
        // Once shutdown has cleared `running` it also shuts the connection down, so a failing read
        // is expected then.
        if (!state.running.load()) {
            return;
        }
        StringBuilder line;
        line << "MIDI Server Reader: " << message;
        System::err()->println(line);
        std::abort();
    }

    SmartPtr<base::core::InputStream> in;
    MidiProviderState& state;
};

} // namespace

MidiProvider::MidiProvider(base::core::Socket* connection)
    : Thread(String("MIDI Client"), ThreadPriority::Highest), connection(connection)
{
    // Clears the global tables, rings and queues before the new provider is published. It deletes
    // ports outright, so threads of an earlier provider must have ended by now.
    resetMidiStateForTest();
    state.provider = this;
    midiProvider.store(this);
}

MidiProvider::~MidiProvider()
{
    shutdown();
    MidiProvider* self = this;
    // Clears the global pointer only if it still names this object; a provider created since then
    // keeps its place.
    midiProvider.compare_exchange_strong(self, nullptr);
}

bool MidiProvider::onLastReference()
{
    // Stops the threads before the base class deals with the last reference, since they use
    // members of this object. The destructor's own call then returns at once.
    shutdown();
    return Thread::onLastReference();
}

// Stops the client first, then the connection, then the reader and sender. The `shutDown` flag
// lets a second call return without waiting again on a semaphore that run() releases once.
void MidiProvider::shutdown()
{
    if (shutDown) {
        return;
    }
    shutDown = true;
    // A client that never ran will never release clientFinished, so waiting for it would hang.
    const bool clientStarted = getThreadId() != 0 || isStarted();
    state.running.store(false);
    midiClientWake().release();
    midiSenderWake().release();
    if (clientStarted) {
        // Waits until the client has done its last write, so the connection is not shut down under
        // it.
        clientFinished.acquire();
    }
    if (connection) {
        // Ends the read the reader thread is blocked in; its join below depends on this.
        connection->shutdown();
    }
    join();
    connection = nullptr;
    if (state.reader) {
        state.reader->join();
    }
    if (state.sender) {
        state.sender->join();
    }
    // Safe to walk only after the reader has been joined, as it adds and removes entries. Emptying
    // the list leaves the state's destructor nothing to release twice.
    for (MidiSystem::NoteInput* noteInput : state.noteInputs) {
        noteInput->decrementRefCount();
    }
    state.noteInputs.clear();
    state.sender = nullptr;
    state.reader = nullptr;
    state.connection = nullptr;
}

// Writes the type, the number of ports and then, for each one, a direction byte (1 for an input)
// and its name.
void MidiProvider::writePorts(base::core::OutputStream& out, int32_t type, const MidiSystem::PortList& ports)
{
    out.writeInt32(type);
    out.writeInt32(int32_t(ports.size()));
    for (const auto& port : ports) {
        out.writeByte(port->isInput ? 1 : 0);
        out.writeString(port->name);
    }
}

void MidiProvider::run()
{
    // The state and both threads must exist before the loop, since shutdown joins them through the
    // state.
    state.connection = connection;
    state.reader = new MidiProviderConnectionReaderThread(
        state, new base::core::DelegatingInputStream(connection->getInputStream(), nullptr,
                                                     base::core::LittleEndian));
    state.reader->start();
    state.sender = new MidiSenderThread(state);
    state.sender->start();
    SmartPtr<base::core::OutputStream> out(
        new base::core::DelegatingOutputStream(connection->getOutputStream(), nullptr, base::core::LittleEndian));
    try {
        MidiSystem::MidiApi& system = MidiSystem::systemMidiApi();
        MidiSystem::MidiApi& dummy = MidiSystem::dummyMidiApi();
        while (state.running.load()) {
            // Each wake handles whatever has gathered: errors, changed ports, then received
            // events, with one flush at the end.
            midiClientWake().acquire();
            std::vector<SmartPtr<MidiSystem::MidiError>> errors;
            system.takeErrors(errors);
            for (const auto& error : errors) {
                out->writeInt32(5);
                out->writeString(error->portName);
                out->writeByte(uint8_t(error->isInput));
                out->writeString(error->message);
            }
            MidiSystem::PortList removed;
            MidiSystem::PortList added;
            system.updatePorts(removed, added);
            dummy.updatePorts(removed, added);
            // Removals are written before additions, so a peer that applies them in order ends
            // with a replugged port present.
            if (!removed.empty()) {
                writePorts(*out, 4, removed);
            }
            if (!added.empty()) {
                writePorts(*out, 3, added);
                // Set before the sender is woken, so that wake already sees it and asks again for
                // ports that were waiting to be listed.
                portsAdded.store(true);
                midiSenderWake().release();
            }
            void* pointer;
            while (MidiSystem::midiInputEventQueue().tryPop(pointer)) {
                MidiSenderMessage* record = static_cast<MidiSenderMessage*>(pointer);
                // A popped record belongs to this loop, so a failed write must free it before the
                // exception ends the thread's work.
                try {
                    switch (record->kind) {
                    case MidiSystem::receivedShortMessage:
                        out->writeInt32(1);
                        out->writeInt32(int32_t(record->port));
                        out->writeInt32(1);
                        out->writeInt32(int32_t(record->message));
                        break;
                    case MidiSystem::receivedBytes:
                        out->writeInt32(2);
                        out->writeInt32(int32_t(record->port));
                        out->writeInt32(int32_t(record->length));
                        // A block of length 0 is sent as its length alone.
                        if (record->length > 0) {
                            out->write(record->data, record->length);
                        }
                        break;
                    case MidiSystem::expressionResult:
                        out->writeInt32(7);
                        out->writeInt32(int32_t(record->message));
                        break;
                    default:
                        break;
                    }
                } catch (...) {
                    MidiSystem::freeSenderMessage(record);
                    throw;
                }
                MidiSystem::freeSenderMessage(record);
            }
            out->flush();
        }
    } catch (const std::exception&) {
    } catch (const base::core::Exception&) {
    }
    // Reached after a failed write as well as after a normal stop, so a waiting shutdown() goes on
    // in both cases.
    clientFinished.release();
}

// Puts the global MIDI state back to its starting point. Ports are deleted and rings cleared
// without any lock, so no thread may be using them.
void resetMidiStateForTest()
{
    for (uint32_t i = 0; i < maxMidiDevices; ++i) {
        if (MidiInput* input = midiInputs[i].exchange(nullptr)) {
            delete input;
        }
        if (MidiOutput* output = midiOutputs[i].exchange(nullptr)) {
            delete output;
        }
        midiInputOpenCounts[i].store(0);
        midiOutputOpenCounts[i].store(0);
        MidiSystem::noteInputRings[i].clear();
        MidiSystem::noteInputImmediateRings[i].clear();
    }
    for (auto& word : tmo::core::noteInputGatherBits) {
        word.store(0);
    }
    computerKeyboardNoteRing.clear();
    onscreenKeyboardNoteRing.clear();
    void* pointer;
    // Records left in the queues are freed one by one, because the queues hold bare pointers.
    while (midiOutQueue().tryPop(pointer)) {
        MidiSystem::freeSenderMessage(static_cast<MidiSenderMessage*>(pointer));
    }
    while (MidiSystem::midiInputEventQueue().tryPop(pointer)) {
        MidiSystem::freeSenderMessage(static_cast<MidiSenderMessage*>(pointer));
    }
    MidiSystem::forwardAllMidiInput.store(false);
    MidiSystem::dummyMidiApi().clearForTest();
    MidiSystem::dummyMidiApi().resetForTest();
    MidiSystem::systemMidiApi().resetForTest();
}
