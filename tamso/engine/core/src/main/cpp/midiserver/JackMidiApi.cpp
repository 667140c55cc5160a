#include "midiserver/JackMidiApi.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "engine/core/ThreadCancellation.h"
#include "engine/jack/JackBufferHandOver.h"
#include "engine/jack/JackClientGuard.h"

namespace MidiSystem {

using base::core::StringBuilder;
using base::core::System;

namespace {

constexpr int64_t retryIntervalNanos = 1'000'000'000;
constexpr uint32_t recordHeader = 12;

// Set while this thread tries to open the client: a missing server is normal
// then, and libjack's lines about it are no news.
thread_local bool quietOpen = false;

// How libjack reports an open that found no server (five lines each second
// while none runs). Anything else it says in such an open still shows: the
// clean-up of clients after a server failure among it.
bool tellsOfNoServer(const char* text)
{
    static constexpr const char* starts[] = {
        "Cannot connect to server socket",
        "Cannot connect to server request channel",
        "jack server is not running or cannot be started",
        "JackShmReadWritePtr::~JackShmReadWritePtr - Init not done",
    };
    for (const char* start : starts) {
        if (std::strncmp(text, start, std::strlen(start)) == 0) {
            return true;
        }
    }
    return false;
}

void silent(const char*) {}

// libjack's error text goes to the engine's log, except for the failed opens
// above. libjack reports on the thread of the call that failed or on its
// notification thread (a server that went: a few lines per client); what it
// might report on one of our process threads is dropped.
void logLibraryError(const char* text)
{
    if ((quietOpen && tellsOfNoServer(text)) || engine::JackClientGuard::onProcessThread()) {
        return;
    }
    System::err()->println(StringBuilder("JACK: ") << text);
}

engine::JackClientCalls clientCalls(const JackMidiLibrary& library)
{
    return {library.jack_client_open, library.jack_client_close, library.jack_on_info_shutdown};
}

} // namespace

// ---- the byte ring

void MidiByteRing::copyIn(uint64_t at, const void* data, uint32_t length) noexcept
{
    const auto* source = static_cast<const uint8_t*>(data);
    const uint32_t start = uint32_t(at & (capacity - 1));
    const uint32_t first = std::min(length, capacity - start);
    std::memcpy(bytes + start, source, first);
    std::memcpy(bytes, source + first, length - first);
}

void MidiByteRing::copyOut(uint64_t at, void* data, uint32_t length) const noexcept
{
    auto* target = static_cast<uint8_t*>(data);
    const uint32_t start = uint32_t(at & (capacity - 1));
    const uint32_t first = std::min(length, capacity - start);
    std::memcpy(target, bytes + start, first);
    std::memcpy(target + first, bytes, length - first);
}

bool MidiByteRing::write(int64_t time, const uint8_t* data, uint32_t length) noexcept
{
    const uint64_t w = writePosition.load(std::memory_order_relaxed);
    const uint64_t r = readPosition.load(std::memory_order_acquire);
    if (length > capacity - recordHeader || capacity - (w - r) < recordHeader + length) {
        return false;
    }
    copyIn(w, &length, 4);
    copyIn(w + 4, &time, 8);
    copyIn(w + recordHeader, data, length);
    writePosition.store(w + recordHeader + length, std::memory_order_release);
    return true;
}

int64_t MidiByteRing::peekLength() const noexcept
{
    const uint64_t r = readPosition.load(std::memory_order_relaxed);
    if (r == writePosition.load(std::memory_order_acquire)) {
        return -1;
    }
    uint32_t length;
    copyOut(r, &length, 4);
    return length;
}

int64_t MidiByteRing::peekTime() const noexcept
{
    int64_t time;
    copyOut(readPosition.load(std::memory_order_relaxed) + 4, &time, 8);
    return time;
}

void MidiByteRing::read(int64_t& time, uint8_t* data) noexcept
{
    const uint64_t r = readPosition.load(std::memory_order_relaxed);
    uint32_t length;
    copyOut(r, &length, 4);
    copyOut(r + 4, &time, 8);
    copyOut(r + recordHeader, data, length);
    readPosition.store(r + recordHeader + length, std::memory_order_release);
}

void MidiByteRing::skip() noexcept
{
    const uint64_t r = readPosition.load(std::memory_order_relaxed);
    uint32_t length;
    copyOut(r, &length, 4);
    readPosition.store(r + recordHeader + length, std::memory_order_release);
}

// ---- the library

JackMidiLibrary& JackMidiLibrary::global()
{
    static JackMidiLibrary* library = [] {
        auto* made = new JackMidiLibrary();
        made->incrementRefCount();
        return made;
    }();
    return *library;
}

void JackMidiLibrary::resolveSymbols()
{
#define QUONTA_JACK_MIDI_RESOLVE(name) name = getFunction<decltype(&::name)>(#name);
    QUONTA_JACK_MIDI_ENTRY_POINTS(QUONTA_JACK_MIDI_RESOLVE)
#undef QUONTA_JACK_MIDI_RESOLVE
}

// ---- inputs and outputs

class JackMidiInput : public MidiInput {
public:
    JackMidiInput(JackMidiApi& jack, const String& name, uint32_t portIndex)
        : MidiInput(jack, name, portIndex), jack(jack)
    {
    }
    ~JackMidiInput() override { close(); }
    bool isOpen() const override { return ownPort.load() != nullptr; }

    // The "MIDI Input" thread: the input callback of the device layer.
    void deliver()
    {
        uint8_t data[MidiByteRing::capacity];
        for (int64_t length = ring.peekLength(); length >= 0; length = ring.peekLength()) {
            int64_t time;
            ring.read(time, data);
            if (length == 0) {
                continue;
            }
            const uint8_t first = data[0];
            if (first >= 0xF8) {
                dispatch.handleRealtimeMessage(first, time);
            } else if (first == 0xF0) {
                runningStatus = 0;
                dispatch.queueSysex(data, uint32_t(length), time);
            } else if ((first & 0x80) != 0) {
                if (first < 0xF0) {
                    runningStatus = first;
                }
                uint32_t word = first;
                for (int64_t i = 1; i < length && i < 3; ++i) {
                    word |= uint32_t(data[i]) << (8 * i);
                }
                dispatch.dispatchMessage(word, time);
            } else {
                uint32_t word = runningStatus;
                for (int64_t i = 0; i < length && i < 2; ++i) {
                    word |= uint32_t(data[i]) << (8 * (i + 1));
                }
                dispatch.dispatchMessage(word, time);
            }
        }
    }

    // The client went away with the server.
    void loseDevice()
    {
        if (port) {
            port->markLost();
        }
        markClosed();
    }

    MidiByteRing ring;
    std::atomic<jack_port_t*> ownPort{nullptr};

protected:
    void doOpen(ConnectedMidiPortInfo& port) override;
    void doClose() override;
    void markClosed() override;

private:
    bool fail(const char* text, const char* call);

    JackMidiApi& jack;
    uint8_t runningStatus = 0;
};

class JackMidiOutput : public MidiOutput {
public:
    JackMidiOutput(JackMidiApi& jack, const String& name, uint32_t portIndex, void* owner)
        : MidiOutput(jack, name, owner), jack(jack), portIndex(portIndex)
    {
    }
    ~JackMidiOutput() override { close(); }
    bool isOpen() const override { return ownPort.load() != nullptr; }

    // Two cycles, and time for the queue's thread to wake on a loaded machine.
    int64_t aheadNanos() const noexcept override { return 2 * jack.cycleNanos.load() + 50'000'000; }

    void sendShortMessage(uint32_t message, int64_t time) override
    {
        if (!isOpen()) {
            return;
        }
        const uint8_t status = uint8_t(message);
        uint32_t length = 3;
        if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 || status == 0xF1 || status == 0xF3) {
            length = 2;
        } else if (status >= 0xF4) {
            length = 1;
        }
        const uint8_t bytes[3] = {status, uint8_t(message >> 8), uint8_t(message >> 16)};
        put(bytes, length, time);
    }

    void sendSysex(uint8_t* data, uint32_t length, int64_t time) override
    {
        if (isOpen() && length > 0) {
            put(data, length, time);
        }
    }

    void loseDevice()
    {
        if (SmartPtr<ConnectedMidiPortInfo> current = currentPort()) {
            current->markLost();
        }
        markClosed();
    }

    // Stamped messages in time order, and those sent at once (time 0), which
    // leave first: behind a message stamped ahead they would wait for its
    // time. A stamped message handed over late stays in order with the rest.
    MidiByteRing ring;
    MidiByteRing immediateRing;
    std::atomic<jack_port_t*> ownPort{nullptr};
    // Closing: what is in the ring goes out in the next cycle, due or not.
    std::atomic<bool> flushing{false};

protected:
    void doOpen(ConnectedMidiPortInfo& port) override;
    void doClose() override;
    void markClosed() override;

private:
    // A full ring (the server stopped calling us) drops the message.
    void put(const uint8_t* data, uint32_t length, int64_t time)
    {
        MidiByteRing& target = time == 0 ? immediateRing : ring;
        if (!target.write(time, data, length) && !overflowReported.exchange(true)) {
            StringBuilder line;
            line << "MIDI output " << portName << " is not drained by JACK: messages dropped";
            System::err()->println(line);
        }
    }

    JackMidiApi& jack;
    const uint32_t portIndex;
    std::atomic<bool> overflowReported{false};
};

bool JackMidiInput::fail(const char* text, const char* call)
{
    StringBuilder message;
    message << text << ": " << call;
    api.reportError(portName, true, message.toString());
    markClosed();
    return true;
}

void JackMidiInput::doOpen(ConnectedMidiPortInfo& port)
{
    std::lock_guard<base::core::RecursiveMutex> lock(jack.clientLock);
    jack_client_t* client = jack.ensureClient();
    JackMidiLibrary& library = JackMidiLibrary::global();
    if (client == nullptr) {
        fail("Could not open MIDI input", "jack_client_open");
        return;
    }
    const std::string source = port.osName.toStdString();
    if (library.jack_port_by_name(client, source.c_str()) == nullptr) {
        port.markLost();
        markClosed();
        return;
    }
    const std::string ownName = "in_" + std::to_string(dispatch.portIndex);
    jack_port_t* own =
        library.jack_port_register(client, ownName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (own == nullptr) {
        fail("Could not open MIDI input", "jack_port_register");
        return;
    }
    const int result = library.jack_connect(client, source.c_str(), library.jack_port_name(own));
    if (result != 0 && result != EEXIST) {
        library.jack_port_unregister(client, own);
        if (library.jack_port_by_name(client, source.c_str()) == nullptr) {
            port.markLost();
            markClosed();
            return;
        }
        fail("Could not start MIDI input", "jack_connect");
        return;
    }
    runningStatus = 0;
    ring.clear();
    // The callback skips an input without its port: it sees the port only
    // once the slot is filled.
    jack.inputs[dispatch.portIndex].store(this);
    ownPort.store(own);
    jack.awaitConnectionTakesEffect(own);
}

void JackMidiInput::doClose()
{
    std::lock_guard<base::core::RecursiveMutex> lock(jack.clientLock);
    jack.detach(jack.inputs[dispatch.portIndex]);
    jack_port_t* own = ownPort.exchange(nullptr);
    if (own != nullptr && jack.client != nullptr && !jack.serverGone.load()) {
        JackMidiLibrary::global().jack_port_unregister(jack.client, own);
    }
    runningStatus = 0;
}

void JackMidiInput::markClosed()
{
    std::lock_guard<base::core::RecursiveMutex> lock(jack.clientLock);
    jack.detach(jack.inputs[dispatch.portIndex]);
    ownPort.store(nullptr);
}

void JackMidiOutput::doOpen(ConnectedMidiPortInfo& port)
{
    std::lock_guard<base::core::RecursiveMutex> lock(jack.clientLock);
    jack_client_t* client = jack.ensureClient();
    JackMidiLibrary& library = JackMidiLibrary::global();
    auto fail = [&](const char* call) {
        StringBuilder message;
        message << "Could not open MIDI output" << ": " << call;
        api.reportError(portName, false, message.toString());
        markClosed();
    };
    if (client == nullptr) {
        fail("jack_client_open");
        return;
    }
    const std::string sink = port.osName.toStdString();
    if (library.jack_port_by_name(client, sink.c_str()) == nullptr) {
        port.markLost();
        markClosed();
        return;
    }
    const std::string ownName = "out_" + std::to_string(portIndex);
    jack_port_t* own =
        library.jack_port_register(client, ownName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (own == nullptr) {
        fail("jack_port_register");
        return;
    }
    const int result = library.jack_connect(client, library.jack_port_name(own), sink.c_str());
    if (result != 0 && result != EEXIST) {
        library.jack_port_unregister(client, own);
        if (library.jack_port_by_name(client, sink.c_str()) == nullptr) {
            port.markLost();
            markClosed();
            return;
        }
        fail("jack_connect");
        return;
    }
    ring.clear();
    immediateRing.clear();
    overflowReported.store(false);
    flushing.store(false);
    jack.outputs[portIndex].store(this);
    ownPort.store(own);
    // Messages sent at once after the open must not go to a port that is
    // not connected yet.
    jack.awaitConnectionTakesEffect(own);
}

void JackMidiOutput::doClose()
{
    std::lock_guard<base::core::RecursiveMutex> lock(jack.clientLock);
    // What is written stays for one more cycle, then the port goes.
    flushing.store(true);
    if (ownPort.load() != nullptr && jack.client != nullptr && !jack.serverGone.load()) {
        const int64_t deadline = System::currentTimeNanos(false) + 200'000'000;
        while ((ring.peekLength() >= 0 || immediateRing.peekLength() >= 0) &&
               System::currentTimeNanos(false) < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    jack.detach(jack.outputs[portIndex]);
    jack_port_t* own = ownPort.exchange(nullptr);
    if (own != nullptr && jack.client != nullptr && !jack.serverGone.load()) {
        JackMidiLibrary::global().jack_port_unregister(jack.client, own);
    }
}

void JackMidiOutput::markClosed()
{
    std::lock_guard<base::core::RecursiveMutex> lock(jack.clientLock);
    jack.detach(jack.outputs[portIndex]);
    ownPort.store(nullptr);
}

// ---- the API

JackMidiApi::~JackMidiApi()
{
    close();
}

JackMidiApi& jackMidiApi()
{
    // Never destroyed: device threads may still use it while the process ends.
    static JackMidiApi* api = new JackMidiApi();
    return *api;
}

MidiInput* JackMidiApi::createInput(const String& name, uint32_t portIndex)
{
    return new JackMidiInput(*this, name, portIndex);
}

MidiOutput* JackMidiApi::createOutput(const String& name, uint32_t portIndex, void* owner)
{
    return new JackMidiOutput(*this, name, portIndex, owner);
}

template <class T>
void JackMidiApi::detach(std::atomic<T*>& slot)
{
    if (slot.exchange(nullptr) == nullptr) {
        return;
    }
    while (inCallback.load() != 0) {
        std::this_thread::yield();
    }
    // The input thread may be delivering from this input's ring.
    std::lock_guard<base::core::Mutex> lock(inputThreadLock);
}

void JackMidiApi::awaitConnectionTakesEffect(jack_port_t* own)
{
    // The server takes a changed graph when a cycle begins and the last one
    // has finished (later on a loaded machine): the port shows connected
    // then, and the cycle after the one running now uses it. What the sender
    // holds for this port goes out when this returns, so giving up early
    // loses it; the bound only covers a server that never takes the graph.
    // Opens run on the opener's own thread: other ports do not wait for it.
    JackMidiLibrary& library = JackMidiLibrary::global();
    const uint64_t deadline = System::currentTimeNanos(false) + 5'000'000'000;
    const auto waiting = [&] { return !serverGone.load() && System::currentTimeNanos(false) < deadline; };
    while (library.jack_port_connected(own) == 0 && waiting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const uint64_t seen = cycles.load();
    while (cycles.load() < seen + 2 && waiting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

jack_client_t* JackMidiApi::ensureClient()
{
    if (serverGone.load()) {
        forgetClient();
    }
    if (client != nullptr) {
        return client;
    }
    const int64_t now = System::currentTimeNanos(false);
    if (everAttempted && now - lastAttempt < retryIntervalNanos) {
        return nullptr;
    }
    everAttempted = true;
    lastAttempt = now;
    JackMidiLibrary& library = JackMidiLibrary::global();
    try {
        library.load(String(JackMidiLibrary::defaultFileName));
    } catch (const base::core::Exception&) {
        return nullptr;
    }
    library.jack_set_error_function(&logLibraryError);
    library.jack_set_info_function(&silent);
    jack_status_t status{};
    serverGone.store(false);
    quietOpen = true;
    jack_client_t* opened = engine::JackClientGuard::open(clientCalls(library), clientName, JackNoStartServer, &status,
                                                         &JackMidiApi::shutdownCallback, this);
    quietOpen = false;
    if (opened == nullptr) {
        return nullptr;
    }
    library.jack_set_process_callback(opened, &JackMidiApi::processCallback, this);
    library.jack_set_port_registration_callback(opened, &JackMidiApi::registrationCallback, this);
    sampleRate = double(library.jack_get_sample_rate(opened));
    cycleClock.setSampleRate(sampleRate);
    client = opened;
    if (library.jack_activate(opened) != 0) {
        engine::JackClientGuard::close(clientCalls(library), opened);
        client = nullptr;
        serverGone.store(false);
        return nullptr;
    }
    changed.store(true);
    if (!inputThread) {
        stopInputThread.store(false);
        inputThread = new base::core::LambdaThread(String("MIDI Input"), base::core::Thread::ThreadPriority::Highest,
                                                   [this] { runInputThread(); });
        inputThread->start();
    }
    return client;
}

void JackMidiApi::forgetClient()
{
    // Ports of the old client are gone with it: every open port becomes
    // closed and its description lost, so the next update lists it anew.
    for (auto& slot : inputs) {
        if (JackMidiInput* input = slot.load()) {
            input->loseDevice();
        }
    }
    for (auto& slot : outputs) {
        if (JackMidiOutput* output = slot.load()) {
            output->loseDevice();
        }
    }
    if (client != nullptr) {
        engine::JackClientGuard::close(clientCalls(JackMidiLibrary::global()), client);
        client = nullptr;
    }
    serverGone.store(false);
    changed.store(true);
}

bool JackMidiApi::hasPortListChanged()
{
    {
        std::lock_guard<base::core::RecursiveMutex> lock(clientLock);
        ensureClient();
    }
    return changed.exchange(false);
}

void JackMidiApi::enumeratePorts(PortList& inputsOut, PortList& outputsOut)
{
    std::lock_guard<base::core::RecursiveMutex> lock(clientLock);
    jack_client_t* current = ensureClient();
    if (current == nullptr) {
        return;
    }
    JackMidiLibrary& library = JackMidiLibrary::global();
    const std::string own = std::string(clientName) + ":";
    for (const bool isInput : {true, false}) {
        const char** names = library.jack_get_ports(current, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                                    isInput ? JackPortIsOutput : JackPortIsInput);
        if (names == nullptr) {
            continue;
        }
        for (const char** name = names; *name != nullptr; ++name) {
            if (std::strncmp(*name, own.c_str(), own.size()) == 0) {
                continue;
            }
            (isInput ? inputsOut : outputsOut).emplace_back(new ConnectedMidiPortInfo(String(*name), isInput));
        }
        library.jack_free(names);
    }
}

void JackMidiApi::close()
{
    {
        std::lock_guard<base::core::RecursiveMutex> lock(clientLock);
        forgetClient();
        everAttempted = false;
    }
    if (inputThread) {
        stopInputThread.store(true);
        inputWake.release();
        inputThread->join();
        inputThread = nullptr;
    }
}

int JackMidiApi::processCallback(jack_nframes_t frames, void* self)
{
    // A cancellation mid-cycle would leave a ring half read or the callback
    // marked as running, which a port's close would wait on for ever.
    return engine::withCancellationHeldOff([&] {
        static_cast<JackMidiApi*>(self)->process(frames);
        return 0;
    });
}

void JackMidiApi::shutdownCallback(jack_client_t*, void* self)
{
    auto* api = static_cast<JackMidiApi*>(self);
    api->serverGone.store(true);
    api->changed.store(true);
    // The input thread closes the client: no other client of the process
    // opens until it is closed.
    api->inputWake.release();
}

void JackMidiApi::registrationCallback(jack_port_id_t, int, void* self)
{
    static_cast<JackMidiApi*>(self)->changed.store(true);
}

// The JACK process thread: copies only; no lock, no allocation.
void JackMidiApi::process(jack_nframes_t frames)
{
    JackMidiLibrary& library = JackMidiLibrary::global();
    engine::JackClientGuard::markProcessThread();
    inCallback.store(1);
    // JACK's clock and the wall clock read together: a thread preempted
    // between the two readings would misplace every message of the cycle.
    // The server's measure of the cycle's start is read with them, and all
    // of it within one cycle of the server's.
    int64_t wallNow = 0;
    uint64_t jackNow = 0;
    uint32_t sinceStart = 0;
    jack_nframes_t firstFrame = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int64_t before = int64_t(System::currentTimeNanos(true));
        firstFrame = library.jack_last_frame_time(client);
        sinceStart = library.jack_frames_since_cycle_start(client);
        jackNow = library.jack_get_time();
        const bool oneCycle = library.jack_last_frame_time(client) == firstFrame;
        const int64_t after = int64_t(System::currentTimeNanos(true));
        wallNow = before + (after - before) / 2;
        if (after - before <= 5'000 && oneCycle) {
            break;
        }
    }
    // On JACK's clock (microseconds, taken as nanoseconds), then mapped to
    // the wall clock through the pair read above.
    const int64_t jackNowNanos = int64_t(jackNow) * 1000;
    const JackCycleClock::Start start =
        cycleClock.next(firstFrame, frames, int64_t(library.jack_frames_to_time(client, firstFrame)) * 1000,
                        cycleClock.measuredStart(jackNowNanos, sinceStart));
    const int64_t cycleStartWall = wallNow - (jackNowNanos - start.time);
    const double nanosPerFrame = 1e9 / sampleRate;
    cycleNanos.store(int64_t(double(frames) * nanosPerFrame), std::memory_order_relaxed);
    bool received = false;
    for (auto& slot : inputs) {
        JackMidiInput* input = slot.load();
        if (input == nullptr) {
            continue;
        }
        jack_port_t* port = input->ownPort.load();
        if (port == nullptr) {
            continue;
        }
        void* buffer = library.jack_port_get_buffer(port, frames);
        engine::takeJackBuffer(buffer);
        const uint32_t count = library.jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (library.jack_midi_event_get(&event, buffer, i) != 0) {
                continue;
            }
            const int64_t time = cycleStartWall + int64_t(double(event.time) * nanosPerFrame);
            received |= input->ring.write(time, event.buffer, uint32_t(event.size));
        }
        engine::handOnJackBuffer(buffer);
    }
    for (auto& slot : outputs) {
        JackMidiOutput* output = slot.load();
        if (output == nullptr) {
            continue;
        }
        jack_port_t* port = output->ownPort.load();
        if (port == nullptr) {
            continue;
        }
        void* buffer = library.jack_port_get_buffer(port, frames);
        engine::takeJackBuffer(buffer);
        library.jack_midi_clear_buffer(buffer);
        const bool flushing = output->flushing.load();
        bool wroteAny = false;
        bool bufferFull = false;
        // Messages due at once take the cycle's first frame, before any
        // stamped one.
        for (int64_t length = output->immediateRing.peekLength(); length >= 0;
             length = output->immediateRing.peekLength()) {
            jack_midi_data_t* target = library.jack_midi_event_reserve(buffer, 0, size_t(length));
            if (target == nullptr) {
                if (!wroteAny) {
                    // Larger than a whole cycle's buffer: it can never go out.
                    output->immediateRing.skip();
                    continue;
                }
                bufferFull = true;
                break;
            }
            int64_t time;
            output->immediateRing.read(time, target);
            wroteAny = true;
        }
        uint32_t at = 0; // JACK takes a cycle's events in time order
        for (int64_t length = bufferFull ? -1 : output->ring.peekLength(); length >= 0;
             length = output->ring.peekLength()) {
            uint32_t frame = at;
            if (!flushing) {
                const double exact = std::nearbyint(double(output->ring.peekTime() - cycleStartWall) / nanosPerFrame);
                if (exact >= double(frames)) {
                    break; // due in a later cycle
                }
                if (exact > double(at)) {
                    frame = uint32_t(exact);
                }
            }
            jack_midi_data_t* target = library.jack_midi_event_reserve(buffer, frame, size_t(length));
            if (target == nullptr) {
                if (!wroteAny) {
                    // Larger than a whole cycle's buffer: it can never go out.
                    output->ring.skip();
                    continue;
                }
                // The rest waits for the next cycle.
                break;
            }
            int64_t time;
            output->ring.read(time, target);
            wroteAny = true;
            at = frame;
        }
        engine::handOnJackBuffer(buffer);
    }
    inCallback.store(0);
    cycles.fetch_add(1, std::memory_order_release);
    if (received) {
        inputWake.release();
    }
}

void JackMidiApi::runInputThread()
{
    while (!stopInputThread.load()) {
        inputWake.acquireUntil(System::currentTimeNanos(true) + 100'000'000);
        if (serverGone.load()) {
            // Not inside libjack's notice, and before the drain's lock (the
            // ports' detach takes it under the client lock).
            std::lock_guard<base::core::RecursiveMutex> lock(clientLock);
            if (serverGone.load()) {
                forgetClient();
            }
        }
        std::lock_guard<base::core::Mutex> lock(inputThreadLock);
        for (auto& slot : inputs) {
            if (JackMidiInput* input = slot.load()) {
                try {
                    input->deliver();
                } catch (const std::exception&) {
                    // Out of memory for a record: the message is lost.
                }
            }
        }
    }
}

} // namespace MidiSystem
