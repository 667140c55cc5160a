#pragma once

// MidiProvider: links the MIDI device layer with the user interface's
// controller support over one TCP connection (little-endian both ways).
//
// Three threads:
// - "MIDI Client" (the provider itself): starts the other two, then on every
//   wake writes what goes to the user interface: MIDI received, port-list
//   changes, MIDI errors, expression results.
// - "MIDI Server Reader": reads the user interface's messages and carries
//   them out (MidiProviderMessageReader).
// - "Midi Sender Thread": all output work in order: opening and closing
//   inputs and outputs, sending short messages and byte blocks. Opens and
//   closes run on its helper "MIDI Port Opener" (a device may wait on its
//   server); the sender holds that port's later work until they finish, so
//   the other ports are never kept waiting and each port keeps its order.
// Both the client and the sender run once per wake; the engine releases
// both wakes after every processed chunk (and the configuration tick while
// an engine runs), so output and reports leave in per-chunk batches.
// Posting never wakes a thread.
//
// Process-wide surfaces the engine uses (one provider per process):
// - the input and output tables by index 0-511 (midiInput, midiOutput), the
//   open and close requests, the two send operations;
// - readNoteInputEvents (audio thread) over the note-input rings;
// - the keyboard note rings (computerKeyboardNoteRing,
//   onscreenKeyboardNoteRing), read by their source nodes;
// - the gather bits of note inputs (tmo::core::noteInputGatherBits);
// - the hardware-controller event handler the engine configuration installs.
//
// Life cycle: construct over a connected socket (after the
// "ControlSurfaceService" handshake) -> start -> shutdown (or the last
// release), which stops the three threads in order.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/ConcurrentQueue.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"
#include "base/core/Thread.h"
#include "engine/event/Events.h"
#include "midiserver/MidiInputDispatch.h"
#include "midiserver/MidiSystem.h"
#include "tmo/core/HardwareControllerEventRecord.h"

namespace base::core {
class InputStream;
}
namespace engine {
struct Context;
}

namespace tmo::core {
// One bit per note-input id, set or cleared by the user interface; the
// document root gathers the note-input sources whose bit is set.
extern std::atomic<uint64_t> noteInputGatherBits[8];
} // namespace tmo::core

constexpr uint32_t maxMidiDevices = 512;

// Kinds in midiOutQueue.
enum : uint32_t {
    sendBytesKind = 0,
    sendShortMessageKind = 1,
    openOutputKind = 2,
    closeOutputKind = 3,
    openInputKind = 4,
    closeInputKind = 5,
};

// "MidiOutQueue", 4096 pointers to MidiSenderMessage; consumed by the sender.
base::core::ConcurrentQueue& midiOutQueue();

// The input and output objects by index; null until first opened, then kept
// until the process ends. Any thread.
MidiSystem::MidiInput* midiInput(uint32_t index) noexcept;
MidiSystem::MidiOutput* midiOutput(uint32_t index) noexcept;

// Any thread. Open and close requests; opens and closes pair up per index
// (counted), and only the change from and to 0 posts work.
void openMidiInputPort(const base::core::String& name, uint32_t index);
// An index outside 0-511 stops the process ("MAX_MIDI_DEVICES exceeded for outputs").
void openMidiOutputPort(const base::core::String& name, int32_t index);
void closeMidiInputPort(uint32_t index);
void closeMidiOutputPort(int32_t index);
// Any thread, the audio thread included (no lock; allocates only when the
// pools are empty). `time`: wall-clock ns, 0 = at once.
void sendMidiShortMessage(int32_t index, uint32_t message, int64_t time);
// Copies the bytes.
void sendMidiBytes(int32_t index, const uint8_t* data, uint32_t length, int64_t time);
// Like sendMidiBytes, taking over `data` (allocateSmallObject of length + 1
// bytes, or null for length 0).
void sendMidiBlock(int32_t index, uint8_t* data, uint32_t length, int64_t time);
// The queue around a new output for `name` (dummy API when it lists that
// output, else the system API).
MidiSystem::MidiOutput* createMidiOutput(const base::core::String& name, int32_t index, void* owner);

// Audio thread; no lock, no allocation. Up to `max` entries of note input
// `id` for the block of `context`: immediate events first (offset 0), then
// timed ones while they fall before the block's end. Each entry is
// message << 32 | offset << 8 (offset in frames from the block start).
// The block: device block start `blockTime` (wall clock), `sampleRate`,
// latency `latencyFrames` (subtracted), frame offset -`chunkOffset` (added,
// so offsets count from the chunk), block length `chunkLength`.
int32_t readNoteInputEvents(uint32_t id, uint64_t* out, int32_t max, const engine::Context* context);

// The user interface's keyboards: single producer (the reader), single
// consumer (the keyboard's source node, audio thread).
struct NoteEventRing {
    static constexpr uint32_t capacity = 1024;
    engine::NoteEvent entries[capacity];
    std::atomic<uint64_t> read{0};
    std::atomic<uint64_t> write{0};
    std::atomic<bool> overflowReported{false};
    std::atomic<bool> rangeReported{false};

    // Producer. Waits a bounded time for room (the source node may not
    // exist), then drops with one warning line per ring. An event whose
    // channel or key cannot be a note (it comes from the user interface) is
    // dropped with one warning line per ring.
    bool push(const engine::NoteEvent& event, const char* ringName) noexcept;
    void clear() noexcept;
};
extern NoteEventRing computerKeyboardNoteRing;
extern NoteEventRing onscreenKeyboardNoteRing;

// Where hardware-controller events go (the engine configuration installs it
// when it starts); null drops them. Any thread.
using HardwareControllerEventHandler = void (*)(const tmo::core::HardwareControllerEvent& event);
void setHardwareControllerEventHandler(HardwareControllerEventHandler handler) noexcept;
HardwareControllerEventHandler getHardwareControllerEventHandler() noexcept;

class MidiProvider;

// What the three threads share; owned by the provider.
struct MidiProviderState {
    base::core::SmartPtr<base::core::Socket> connection;
    MidiProvider* provider = nullptr;
    base::core::SmartPtr<base::core::Thread> reader;
    base::core::SmartPtr<base::core::Thread> sender;
    std::atomic<bool> running{true};
    // Reader thread only.
    std::vector<MidiSystem::NoteInput*> noteInputs;

    MidiProviderState() = default;
    MidiProviderState(const MidiProviderState&) = delete;
    MidiProviderState& operator=(const MidiProviderState&) = delete;
    ~MidiProviderState();
    // The note input of `id` (first in creation order), or null.
    MidiSystem::NoteInput* findNoteInput(int32_t id) const noexcept;
};

// The reader's work, one message at a time (the reader thread, and the fuzz
// target without a connection).
class MidiProviderMessageReader {
public:
    // Bounds on what a message may make the reader allocate.
    static constexpr int32_t maxBytesLength = 1 << 20;
    static constexpr int32_t maxFilterCount = 4096;
    static constexpr int32_t maxNameCount = 4096;

    explicit MidiProviderMessageReader(MidiProviderState& state) : state(state) {}

    // Reads the type byte and carries the message out. Throws the stream's
    // exceptions and IOException for a message outside its bounds; an unknown
    // type stops the process.
    void readMessage(base::core::InputStream& in);
    int32_t getLastMessageType() const noexcept { return lastType; }

private:
    void carryOut(uint32_t type, base::core::InputStream& in);
    void readNames(base::core::InputStream& in, std::vector<base::core::String>& names);
    [[noreturn]] void abortUnknown(uint32_t type) const;

    MidiProviderState& state;
    int32_t lastType = -1;
};

class MidiProvider : public base::core::Thread {
public:
    // Keeps a reference to `connection`, clears the tables (deleting objects
    // a previous provider left) and becomes the process's provider.
    explicit MidiProvider(base::core::Socket* connection);
    ~MidiProvider() override;

    // Owner thread, once; also run by the last release. Stops the client
    // thread, shuts the connection down (the reader closes every open input
    // as it ends), joins the threads (the sender closes every open output).
    void shutdown();
    bool onLastReference() override;

    MidiProviderState& getState() noexcept { return state; }

protected:
    void run() override;

private:
    void writePorts(base::core::OutputStream& out, int32_t type, const MidiSystem::PortList& ports);

    base::core::SmartPtr<base::core::Socket> connection;
    MidiProviderState state;
    base::core::Semaphore clientFinished{0};
    bool shutDown = false;
};

// The process's provider, or null.
extern std::atomic<MidiProvider*> midiProvider;

// Tests (and a new provider): closes and deletes every input and output
// object, clears the open counts, rings, queues and the dummy API's names and
// listed ports. Only while no provider runs.
void resetMidiStateForTest();
