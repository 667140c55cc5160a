#pragma once

// JackMidiApi: the system MIDI API on Linux, JACK MIDI on the user's JACK
// server (hardware joins it through the server's MIDI bridge).
//
// Ports: every MIDI port of the server except our own; a JACK output port
// (a source) is a MIDI input here, a JACK input port an output. The OS name
// is the full port name. Opening registers a port of our own client and
// connects it; a source or sink gone by name marks the port lost without a
// report. Registrations and a server shutdown mark the list changed.
//
// Threads: the JACK process callback only copies events: incoming ones,
// stamped with the cycle's wall-clock start (JackCycleClock: libjack's
// estimate while it holds, the server's measure where it is off after a
// stall) plus their frame offset, into a
// bounded ring per input, which the "MIDI Input" thread hands to the input
// dispatch; outgoing short messages and sysex go from a ring per output into
// the port buffer of the cycle their time falls in, at the frame it gives
// (late ones at the cycle's start), so the output queue hands them over a few
// cycles ahead. Client and port calls run under the API's client lock on the
// provider's threads; after a server shutdown the "MIDI Input" thread closes
// the client under that lock.
//
// The client is opened (and closed) through the process's JackClientGuard, on
// first need without starting a server; without a server, or while another
// client of the process that saw its server go is still open, it is tried
// again at most once a second. libjack's errors go to the engine's log,
// except its lines of such an open that found no server (a missing server is
// normal here); its other messages are silenced.

#include <atomic>
#include <cstdint>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "base/core/DynamicLibrary.h"
#include "base/core/Mutex.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "midiserver/JackCycleClock.h"
#include "midiserver/MidiSystem.h"


namespace MidiSystem {

// Bytes in flight between the process callback and the other side; one
// producer, one consumer. Records: uint32 length, int64 time, the bytes.
class MidiByteRing {
public:
    static constexpr uint32_t capacity = 1 << 16;

    // Producer. False (nothing written) when there is no room.
    bool write(int64_t time, const uint8_t* data, uint32_t length) noexcept;
    // Consumer. The next record's length, or -1 when empty.
    int64_t peekLength() const noexcept;
    // Consumer. The next record's time; only when peekLength is not -1.
    int64_t peekTime() const noexcept;
    // Consumer. Copies the next record (of peekLength bytes) and removes it.
    void read(int64_t& time, uint8_t* data) noexcept;
    // Consumer. Removes the next record unread.
    void skip() noexcept;
    // Only while neither side runs.
    void clear() noexcept { readPosition.store(0); writePosition.store(0); }

private:
    void copyIn(uint64_t at, const void* data, uint32_t length) noexcept;
    void copyOut(uint64_t at, void* data, uint32_t length) const noexcept;

    uint8_t bytes[capacity];
    std::atomic<uint64_t> readPosition{0};
    std::atomic<uint64_t> writePosition{0};
};

// The MIDI entry points of the JACK client library, loaded at run time (the
// engine runs without it; JACK MIDI is then simply empty).
#define QUONTA_JACK_MIDI_ENTRY_POINTS(X)                                                                         \
    X(jack_client_open)                                                                                         \
    X(jack_client_close)                                                                                        \
    X(jack_activate)                                                                                            \
    X(jack_set_process_callback)                                                                                \
    X(jack_on_info_shutdown)                                                                                    \
    X(jack_set_port_registration_callback)                                                                      \
    X(jack_get_ports)                                                                                           \
    X(jack_free)                                                                                                \
    X(jack_port_register)                                                                                       \
    X(jack_port_unregister)                                                                                     \
    X(jack_port_name)                                                                                           \
    X(jack_port_by_name)                                                                                        \
    X(jack_connect)                                                                                             \
    X(jack_port_connected)                                                                                      \
    X(jack_port_get_buffer)                                                                                     \
    X(jack_midi_get_event_count)                                                                                \
    X(jack_midi_event_get)                                                                                      \
    X(jack_midi_clear_buffer)                                                                                   \
    X(jack_midi_event_reserve)                                                                                  \
    X(jack_get_sample_rate)                                                                                     \
    X(jack_get_time)                                                                                            \
    X(jack_last_frame_time)                                                                                     \
    X(jack_frames_to_time)                                                                                      \
    X(jack_frames_since_cycle_start)                                                                            \
    X(jack_set_error_function)                                                                                  \
    X(jack_set_info_function)

class JackMidiLibrary : public base::core::DynamicLibrary {
public:
    static constexpr const char* defaultFileName = "libjack.so.0";
    // The process's library (loaded on first use by the API).
    static JackMidiLibrary& global();

#define QUONTA_JACK_MIDI_POINTER(name) decltype(&::name) name = nullptr;
    QUONTA_JACK_MIDI_ENTRY_POINTS(QUONTA_JACK_MIDI_POINTER)
#undef QUONTA_JACK_MIDI_POINTER

protected:
    void resolveSymbols() override;
};

class JackMidiInput;
class JackMidiOutput;

class JackMidiApi : public MidiApi {
public:
    static constexpr const char* clientName = "Quonta MIDI";

    JackMidiApi() = default;
    ~JackMidiApi() override;

    MidiInput* createInput(const String& name, uint32_t portIndex) override;
    MidiOutput* createOutput(const String& name, uint32_t portIndex, void* owner) override;
    bool hasPortListChanged() override;
    void enumeratePorts(PortList& inputs, PortList& outputs) override;
    void markPortListChanged() override { changed.store(true); }

    // Closes the client and stops the "MIDI Input" thread (program end,
    // tests). Open inputs and outputs become closed; a later use opens a
    // new client.
    void close();

private:
    friend class JackMidiInput;
    friend class JackMidiOutput;

    // Under clientLock: the client, opened (and after a server shutdown
    // reopened) when needed; null without a server.
    jack_client_t* ensureClient();
    void forgetClient();
    static int processCallback(jack_nframes_t frames, void* self);
    static void shutdownCallback(jack_client_t* client, void* self);
    static void registrationCallback(jack_port_id_t port, int registered, void* self);
    void process(uint32_t frames);
    void runInputThread();
    // Under clientLock, after connecting `own`: waits until the connection
    // carries data (at most five seconds).
    void awaitConnectionTakesEffect(jack_port_t* own);
    // Removes a port from the callback's view and waits until the callback
    // no longer uses it.
    template <class T>
    void detach(std::atomic<T*>& slot);

    base::core::RecursiveMutex clientLock;
    jack_client_t* client = nullptr;
    int64_t lastAttempt = 0;
    bool everAttempted = false;
    std::atomic<bool> changed{true};
    std::atomic<bool> serverGone{false};
    double sampleRate = 48000;

    std::atomic<JackMidiInput*> inputs[512] = {};
    std::atomic<JackMidiOutput*> outputs[512] = {};
    std::atomic<int32_t> inCallback{0};
    std::atomic<int64_t> cycleNanos{0}; // the length of the last cycle
    std::atomic<uint64_t> cycles{0};    // cycles the callback ran
    JackCycleClock cycleClock;          // the process thread's; reset before each activation

    base::core::Mutex inputThreadLock; // held while the thread drains the rings
    SmartPtr<base::core::Thread> inputThread;
    base::core::Semaphore inputWake{0};
    std::atomic<bool> stopInputThread{false};
};

// The process's JACK MIDI API.
JackMidiApi& jackMidiApi();

} // namespace MidiSystem
