#pragma once

// JackAudioHostApi: the JACK audio server as an audio system. The engine joins
// the server as one client, "Quonta Studio", reports the server's other
// clients and their audio ports to the user interface, and opens one device
// (JackIoDevice) whose ports the user wires into the server's port graph.
//
// Aims: JACK is optional: without its library or its server the host API
// says so (`is_jack_installed`, `is_connected_to_jack`, the error text) and
// the engine keeps running. The server's own threads never touch the model:
// they post to the object-manager thread, or declare the device's audio
// thread dead.
// Invariants: `client` is the one open connection (null when none); `device`
// names the open device only while it is open and alive, guarded by
// deviceLinkMutex, so the server's buffer-size thread never reaches a freed
// device.
// Life cycle: unloaded -> library loaded (stays loaded) -> connected ->
// unloaded (connection closed); a server shutdown closes the connection on
// the object-manager thread, and a later connect, load or device open
// connects again. Connections open and close through JackClientGuard: a
// connect fails like one without a server while another client of the
// process that saw its server go is still open.
// Threads: the object-manager thread of the configuration connection, except
// the three server callbacks (see the source).

#include <atomic>
#include <cstdint>
#include <mutex>

#include <jack/jack.h>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "tmo/preferences/JackAudioHostApiBase.h"

namespace tmo::preferences {

class JackIoDevice;

class JackAudioHostApi : public JackAudioHostApiBase {
public:
    // The client name the engine joins the server under.
    static constexpr const char* clientName = "Quonta Studio";

    JackAudioHostApi() { setClassTraits(0); }
    ~JackAudioHostApi() override;

    // Connects (may throw base::core::IOException), then reports the clients
    // and ports; loaded while connected.
    void loadApi() override;
    // Clients and ports are reported through update_clients_and_ports.
    void listSelectableDevices() override {}
    // Closes the connection (the library stays in the process).
    void unloadApi() override;
    // A new device for `audio_device`, linked to it, not yet opened.
    base::core::SmartPtr<AudioHostApiIoDevice> createIoDevice(int64_t nativeParentWindowHandle) override;

    // Handler of connect_to_jack: connects and publishes the outcome as
    // `error_message` (empty on success).
    void connectToJack() override;
    // Handler of update_clients_and_ports: the begin/add/end listing of the
    // server's clients other than the engine, then (with a running device)
    // the engine ports connected again. Nothing while not connected.
    void updateClientsAndPorts() override;
    // Stores the wish; a running device takes or releases the timebase at once.
    void setShouldBeTransportSyncMaster(bool value) override;

    // The open connection, connecting first when there is none. Throws
    // base::core::IOException: the library's load failure, or the server's
    // status as text.
    jack_client_t* openClient();
    jack_client_t* getClient() const noexcept { return client; }

    // The text of the first known failure bit of a jack_client_open status.
    static const char* statusText(int status) noexcept;

    // Device side, model thread: `device` was opened on this host API, or is
    // closed or released (null unless it is the linked one).
    void linkDevice(JackIoDevice* device);
    void unlinkDevice(JackIoDevice* device);
    JackIoDevice* getLinkedDevice();

    // The client's process callback reaches the device through these, with
    // this host API as its argument, never through a device pointer the
    // library keeps: a deactivation does not end the client's process thread
    // when the server runs without real-time scheduling, and a thread woken
    // for a cycle before it may still call in once the device is gone.
    // Model thread: `device` is run from now on.
    void startProcessing(JackIoDevice* device) noexcept;
    // Model thread: `device` is run no more; returns once no callback is
    // inside it.
    void stopProcessing(JackIoDevice* device) noexcept;
    // The process thread, lock-free: the device to run, or null; a caller
    // until leaveProcess.
    JackIoDevice* enterProcess() noexcept;
    void leaveProcess() noexcept;

private:
    static int bufferSizeCallback(jack_nframes_t frames, void* arg);
    static void shutdownCallback(jack_client_t* gone, void* arg);
    static void postShutdown(JackAudioHostApi* self, jack_client_t* gone);
    static void portRegistrationCallback(jack_port_id_t port, int registered, void* arg);
    void closeClient();

    jack_client_t* client = nullptr;
    std::mutex deviceLinkMutex;
    JackIoDevice* device = nullptr;
    std::atomic<int32_t> lastBufferSize{0};
    std::atomic<JackIoDevice*> processTarget{nullptr};
    std::atomic<int32_t> processCallers{0};
};

} // namespace tmo::preferences
