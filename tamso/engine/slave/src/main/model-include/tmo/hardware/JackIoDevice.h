#pragma once

// JackIoDevice: the engine-side device of the JACK host API. One JACK port per
// engine audio port the user defined (indexed by the port's `port_index`),
// connected to the server port the user chose; the engine runs from JACK's
// process callback.
//
// Aims: adding, removing or renaming a port while the server runs never
// stalls the audio thread: every server round trip (register, unregister)
// happens outside the spin lock the audio thread takes; under the lock only
// the table slot changes. Every registered output port is cleared before
// each engine call, so an output the engine leaves unwritten is silent, not
// the previous cycle replayed. Nothing reads, writes or clears more samples
// than the server's current cycle holds.
// Invariants: the port tables and the silence list change only under their
// direction's spin lock; a table slot is non-null exactly while its JACK port
// is registered. The host API's link to this device is cleared when the
// device closes, is forgotten, or is destroyed.
// Life cycle: created by JackAudioHostApi::createIoDevice -> open (ports
// registered, process callback set) -> start (client active, ports
// connected) -> stop (client inactive) -> close (ports unregistered); a
// server shutdown forgets the client instead.
// Threads: open, start, stop, close and the port hooks on the object-manager
// thread; readInput, writeOutput, silenceOutput and beforeEngineProcess on
// JACK's process thread (or the replacement thread after the device died).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <jack/jack.h>

#include "base/core/SmartPtr.h"
#include "tmo/hardware/AudioHostApiIoDevice.h"

namespace tmo::preferences {

class ConnectableAudioIoDevice;
class JackAudioHostApi;

class JackIoDevice : public AudioHostApiIoDevice {
public:
    static constexpr int32_t portSlots = 256;

    JackIoDevice(JackAudioHostApi* api, bool transportMaster);
    ~JackIoDevice() override;

    bool isRealtime() override { return true; }
    IoDeviceType getIoDeviceType() override { return IoDeviceType::jack; }
    base::core::String getPrimaryDeviceId() override;
    base::core::String getSecondaryDeviceId() override;
    int32_t getInputLatency(int32_t, int32_t, int32_t) override { return inputLatency.load(std::memory_order_relaxed); }
    int32_t getOutputLatency() override { return outputLatency.load(std::memory_order_relaxed); }
    // Connects (IOException on failure), reads the server's rate and buffer
    // size, registers a port for every engine port and sets the process
    // callback.
    void doOpen() override;
    // Unregisters every port and forgets the client.
    void doClose() override;
    // Activates the client (IOException "jack_activate returned: <code>") and
    // connects the engine ports.
    void doStart() override;
    void doStop() override;
    // Forgets the client without calling the server (it may be gone).
    void forceClose() override;
    // Clears every registered output port for the current cycle.
    void silenceOutput() override;
    int32_t getInputChannelCount() override { return portSlots; }
    int32_t getOutputChannelCount() override { return portSlots; }
    double getSampleRate() override { return sampleRate; }
    int32_t getBlockSize() override { return int32_t(blockSize); }
    void readInput(engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                   uint32_t offset) override;
    void writeOutput(const engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                     uint32_t offset) override;
    // Under the device mutex before each engine call: clears the outputs,
    // then follows the server's transport (start, stop) on the transport node.
    void beforeEngineProcess() override;
    // Under the device mutex: the transport link lives while an engine is attached.
    void onEngineAttached(engine::Engine* engine) override;
    void onEngineDetached(engine::Engine* engine) override;
    void setTimebaseNode(TimebaseNodeHooks* node) override;

    // Audio thread: the node is ready, so the server's start may proceed.
    void startTransport(TransportNodeHooks& node) override;
    // Model thread: asks the server's transport to start (all its clients follow).
    void requestTransportStart(TransportModelHooks& transport) override;
    // Audio thread: stops the server's transport; the node stops when the
    // server reports it stopped.
    void stopTransport(TransportNodeHooks& node) override;
    // Model thread: takes or releases the server's timebase now when active,
    // else at the next start.
    void changeTransportMaster(bool value);

    // The engine's transport node, found through the engine on first use (the
    // transport installs the finder; without one the device follows nothing).
    using TransportNodeFinder = TransportNodeHooks* (*)(engine::Engine* engine);
    static std::atomic<TransportNodeFinder> transportNodeFinder;

    void engineAudioPortAdded(EngineAudioPort* port) override;
    void engineAudioPortRemoved(EngineAudioPort* port) override;
    void engineAudioPortNameChanged(EngineAudioPort* port) override;
    void engineAudioPortConnectionChanged(EngineAudioPort* port, const base::core::String& previousTarget) override;

    // Model thread: connects every engine port that has a target (while active).
    void connectAllEnginePorts();
    // Model thread, after the server shut the client down: no more server calls.
    void forgetClient();
    bool isActive() const noexcept { return active; }
    bool isTransportMaster() const noexcept { return transportMaster; }
    jack_client_t* getClient() const noexcept { return client; }

private:
    class SpinLock;
    struct Direction {
        std::atomic<bool> lock{false};
        std::array<jack_port_t*, portSlots> ports{};
    };

    struct TransportLink {
        engine::Engine* engine = nullptr;
        TimebaseNodeHooks* timebaseNode = nullptr;
        TransportNodeHooks* transportNode = nullptr;
        int32_t lastJackState = 0;
        bool startAnnounced = false;
        std::atomic<bool> startConfirmed{false};
    };

    static int processCallback(jack_nframes_t frames, void* arg);
    static int syncCallback(jack_transport_state_t state, jack_position_t* position, void* arg);
    static void timebaseCallback(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* position,
                                 int newPosition, void* arg);
    // The callbacks' bodies, under the device mutex.
    int answerSync(jack_transport_state_t state);
    void fillPosition(jack_position_t* position);
    TransportNodeHooks* linkedTransportNode();
    void takeTimebase();
    // Before a failed activation: the timebase and sync callback let go again.
    void dropTransportCallbacks();
    // Model thread: false when the process thread ran no cycle since the start
    // within a generous bound.
    bool waitForProcessThread();
    void followJackTransport();
    ConnectableAudioIoDevice* model() const;
    void registerEnginePort(EngineAudioPort* port);
    void unregisterEnginePort(EngineAudioPort* port);
    void connectEnginePort(EngineAudioPort* port);
    jack_port_t* registeredPort(EngineAudioPort* port);
    void clearSilenceListPorts(uint32_t frames);

    base::core::SmartPtr<JackAudioHostApi> api;
    jack_client_t* client = nullptr;
    double sampleRate = 0;
    uint32_t blockSize = 0;
    // Raised on the model thread while the audio thread reads them for each block.
    std::atomic<int32_t> inputLatency{0};
    std::atomic<int32_t> outputLatency{0};
    Direction inputs;
    Direction outputs;
    // Output slots to clear before each engine call, kept with the output table.
    std::array<int32_t, portSlots> silenceList{};
    int32_t silenceCount = 0;
    // The frame count of JACK's current cycle.
    std::atomic<uint32_t> cycleFrames{0};
    static constexpr size_t maxCycleFrames = 8192;
    std::vector<float> silence;
    std::vector<float> discard;
    // The engine's buffers hold 1, 2, 4 or 8 channels.
    static constexpr uint32_t maxBufferChannels = 8;
    std::atomic<bool> transportMaster{false};
    std::unique_ptr<TransportLink> transportLink; // changed under the device mutex
    std::atomic<bool> active{false};
    // Set by the process thread's first cycle after a start.
    std::atomic<bool> processThreadRunning{false};
};

} // namespace tmo::preferences
