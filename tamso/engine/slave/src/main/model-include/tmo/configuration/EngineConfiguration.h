#pragma once

// EngineConfiguration: the engine's side of the engine-configuration model
// object, the root of the configuration connection. One per engine process
// in normal mode; render mode has none.
//
// Aims: holds the settings the user interface edits and makes each take
// effect at once in its engine-wide copy (EngineSettings.h and the lower
// libraries' switches); answers the user interface's probes; owns the audio
// device the engine runs on; and ends the engine when its connection ends.
//
// Life cycle: made by the class object when the configuration connection
// reads its tree -> `start` once the login completed (becomes the process's
// active configuration, copies every setting, applies the active project
// id) -> setters and operation handlers as the user interface sends them ->
// `shutdown` when the connection ends -> released with the tree.
//
// Threads: everything on the "Object Manager" thread, inside object-manager
// events, except `shutdown`, which runs where the connection's end is
// reported and may wait for the main thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/core/SmartPtr.h"
#include "engine/core/IoDevice.h"
#include "tmo/engine_configuration/EngineConfigurationBase.h"
#include "tmo/hardware/HardwareControllerEvent.h"
#include "tmo/hardware/HardwareControllerEventRouter.h"
#include "tmo/hardware/AudioHostApi.h"
#include "tmo/hardware/AudioSystemOwner.h"

namespace tmo::core {
class EngineDocumentClient;
}

namespace tmo::engine_configuration {

class EngineConfigurationRequestBuffer;

// The audio device's states (current device, reloaded device):
//   Closed     none, none                         construction; closeAudioDevice
//   Open       real device (started), none        openAudioDevice; switch
//   Substitute substitute (started), none         failed reload
//   Reloaded   substitute (started), real (open)  successful reload
// Opening acts only from Closed; closing goes to Closed from anywhere; a
// reload from Open, Substitute or Reloaded goes to Reloaded or Substitute
// (ignored when Closed); a switch goes from Reloaded to Open. A reload never
// leaves the engine without a device: the silent substitute runs at the old
// rate and block size until the switch. An audio thread's death changes no
// state: the dead device stays current until the user interface acts.
class EngineConfiguration : public EngineConfigurationBase,
                            public engine::IoDeviceErrorListener,
                            public preferences::AudioSystemOwner,
                            public core::HardwareControllerEventHost {
public:
    EngineConfiguration();
    ~EngineConfiguration() override;

    // Any thread. The configuration `start` made active, or null.
    static EngineConfiguration* active() noexcept;
    // Any thread. The active configuration with a reference taken, or null:
    // none is active, or its last reference has gone and it is being
    // destroyed. For threads that keep it beyond the call (posted work).
    static base::core::SmartPtr<EngineConfiguration> activeHeld();

    // "Object Manager" thread, once, after the configuration client logged
    // in: becomes the active configuration, copies every setting into its
    // engine-wide copy, then applies the active project id.
    virtual void start();
    // The thread that reports the end of the configuration connection: ends
    // the in-process plug-in host's loop on the main thread and, off that
    // thread, waits until it has ended. The caller then ends the process.
    virtual void shutdown();

    // "Object Manager" thread. The open device the engine runs on, or null.
    engine::IoDevice* getCurrentDevice() const { return mCurrentDevice.get(); }
    // "Object Manager" thread. A device opened by a reload and not yet switched to, or null.
    engine::IoDevice* getReloadedDevice() const { return mReloadedDevice.get(); }
    // "Object Manager" thread. The host API whose system is loaded, or null.
    preferences::AudioHostApi* getLoadedAudioHostApi() const { return mLoadedAudioHostApi.get(); }

    // --- The audio device ("Object Manager" thread). Failures are
    // base::core::IOExceptions, logged and reported to the user interface
    // before they are thrown.
    // Unloads the loaded host API when the selection changed and loads the
    // selected one (publishing its error_message, empty on success, and
    // listing its devices).
    void loadAudioSystem() override;
    bool hasOpenAudioDevice() const override { return static_cast<bool>(mCurrentDevice); }
    // Loads the audio system, creates, opens and starts the device and reports
    // engine_opened_audio_device; nothing when a device is open. A device that
    // fails after its open is stopped and closed before the failure is
    // reported (engine_failed_to_open_audio_device) and thrown.
    void openAudioDevice();
    // Closes the reloaded and the current device (reporting
    // engine_closed_audio_device when one was current), then reloads the
    // audio system; never fails.
    void closeAudioDevice();

    // --- Hardware-controller events
    // The MIDI provider's reader thread. Queues the event for the tick
    // (unless it is for the document only) and for the attached document
    // (see HardwareControllerEventRouter).
    void queueHardwareControllerEvent(const HardwareControllerEvent& event) noexcept override { mEvents->queue(event); }
    // The document's queue, attached by the project's root node and detached
    // by the document (core::HardwareControllerEventHost); `start` makes this
    // configuration the process's host.
    void attachDocumentQueue(HardwareControllerEventQueue* queue) override { mEvents->attachDocumentQueue(queue); }
    void detachDocumentQueue(HardwareControllerEventQueue* queue) override { mEvents->detachDocumentQueue(queue); }
    // The rendering queue's thread: while set, events are dropped.
    void setEventsBlocked(bool blocked) noexcept override { mEvents->setEventsBlocked(blocked); }
    HardwareControllerEventRouter& hardwareControllerEvents() noexcept { return *mEvents; }
    // "Object Manager" thread. Where the tick hands queued events (the
    // hardware-controller handling); without one they are dropped.
    void setHardwareControllerEventHandler(std::function<void(const HardwareControllerEvent&)> handler)
    {
        mEventHandler = std::move(handler);
    }
    // "Object Manager" thread. One queued event to the controller whose
    // object id it names (none: nothing), which hands it to the user
    // interface; relative amounts gather in the request buffer until the
    // client's next flush. `start` makes this the tick's handler.
    void processQueuedHardwareControllerEvent(const HardwareControllerEvent& event);
    // "Object Manager" thread. The relative movements not yet flushed; made
    // on first use.
    EngineConfigurationRequestBuffer& requestBuffer();

    // Direct MIDI input mappings join the configuration (and register with
    // their inputs) when inserted, and leave it when removed or cleared.
    void insertIntoDirectMidiInputMappings(DirectMidiInputMappings* item, uint64_t index) override;
    void removeFromDirectMidiInputMappings(DirectMidiInputMappings* item, uint64_t index, bool releasing) override;
    void clearDirectMidiInputMappings() override;

    // Any thread. Runs `task` in a later event of this object's object
    // manager, keeping this object alive until then; nothing when it has none.
    void postToObjectManager(std::function<void()> task);

    // "Object Manager" thread, on the connection's 15 ms tick: hands the
    // queued hardware-controller events on, then runs the open device's
    // audio-thread watchdog.
    void tick();

    // --- The open device's reports (engine::IoDeviceErrorListener)
    // The device's "Dummy Audio Thread": posts audio_thread_died to the
    // "Object Manager" thread.
    void onAudioThreadDied(const base::core::String& message, bool reopen) override;
    // The watchdog (this connection's tick): reported at once.
    void onAudioThreadHungWhileProcessingAudio() override;
    void onAudioThreadNoLongerHungWhileProcessingAudio() override;

    // --- Settings: each stores the value, then makes it take effect.
    // Stores and logs the id, then acts on it unless a project connection or
    // disconnection is under way (which acts on it when it ends).
    void setActiveDocumentServiceId(int32_t value) override;
    void setRecordingCorrectionOffset(int32_t value) override;
    void setAlwaysPlayMetronomeDuringPreRoll(bool value) override;
    void setShouldCheckDocumentInvariants(bool value) override;
    void setAreEngineAssertionsEnabled(bool value) override;
    void setShouldTraceInPluginHost(bool value) override;
    void setShouldDebugPluginHost(bool value) override;
    void setPlayPartialNotes(bool value) override;
    // Also handed to the plug-in manager, which tells every host.
    void setIsComputerKeyboardNoteInputEnabled(bool value) override;
    void setShouldSimulateUnderruns(bool value) override;
    void setShouldSimulatePhysicalHddPerformance(bool value) override;
    void setAudioDeviceNotRespondingTimeout(int32_t value) override;
    void setIsEngineMediaManagerLoggingEnabled(bool value) override;

    // --- Operations from the user interface
    // Stops the process at once with "Illegal state: simulate crash".
    void crashEngine() override;
    void connectedHardwareChanged() override;
    void simulateAudioThreadDying() override;
    // Sleeps 30 s on the "Object Manager" thread.
    void simulateObjectManagerThreadHang() override;
    void simulateAudioThreadHang() override;
    void simulateAudioThreadHangWhileProcessingAudio() override;
    void simulateAudioHostApiCrash() override;
    // Answers at once: the answer leaving proves the thread is alive.
    void pingEngineObjectManagerThread(int32_t pingRequestId) override;
    void checkIfPluginHostProcessIsResponding(int32_t processId) override;
    void askEngineToReloadAudioDevice() override;
    void askEngineToSwitchToReloadedAudioDevice() override;

    // "Object Manager" thread. What `active_document_service_id` asks for:
    // -1 the audio device open without a project, 0 closed, any other value
    // open with that project connected. Open and load failures are thrown
    // (already reported).
    virtual void applyActiveDocumentServiceId();

    // --- The active project ("Object Manager" thread). Its connection goes
    // None -> Connecting (connectToActiveProject) -> Connected (login) ->
    // Disconnecting (the active id changed) -> None (the old document was
    // deleted; then the current id is acted on). While Connecting or
    // Disconnecting a new id is only stored.
    // The document client logged in over the open device.
    void onProjectConnected(core::EngineDocumentClient* client);
    // The document client's login was refused: it is dropped and the current id acted on.
    void onProjectLoginRefused(core::EngineDocumentClient* client);
    // Gives up the connected project when its id is no longer the active one.
    void disconnectFromInactiveProject();
    // The old project's document has been deleted: the current id is acted on.
    void onOldDocumentDeleted();
    core::EngineDocumentClient* getDocumentClient() const { return mDocumentClient.get(); }
    int32_t getDisconnectingProjectId() const { return mDisconnectingProjectId; }

protected:
    // Opens the device, then connects the project served under the active id.
    virtual void connectToActiveProject();

private:
    preferences::AudioHostApi* selectedAudioHostApi() const;
    // Stops and closes `device` by its close mode.
    static void stopAndClose(engine::IoDevice* device);

    // The host API whose system is loaded (none at start).
    base::core::SmartPtr<preferences::AudioHostApi> mLoadedAudioHostApi;

protected:
    // The open device the engine runs on (strong), or null.
    base::core::SmartPtr<engine::IoDevice> mCurrentDevice;

private:
    // A device opened by a reload and not yet switched to, or null.
    base::core::SmartPtr<engine::IoDevice> mReloadedDevice;
    // The project connection (Connecting or Connected), or null.
    base::core::SmartPtr<core::EngineDocumentClient> mDocumentClient;
    // The project whose document is being given up, -1 when none.
    int32_t mDisconnectingProjectId = -1;
    // The hardware-controller event queue with its spin lock and blocked flag.
    std::unique_ptr<HardwareControllerEventRouter> mEvents;
    std::function<void(const HardwareControllerEvent&)> mEventHandler;
    base::core::SmartPtr<EngineConfigurationRequestBuffer> mRequestBuffer;
};

} // namespace tmo::engine_configuration
