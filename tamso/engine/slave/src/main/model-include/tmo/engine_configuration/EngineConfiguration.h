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

#include "base/core/SmartPtr.h"
#include "tmo/engine_configuration/EngineConfigurationBase.h"

namespace engine {
class IoDevice;
}

namespace tmo::engine_configuration {

class EngineConfiguration : public EngineConfigurationBase {
public:
    EngineConfiguration();
    ~EngineConfiguration() override;

    // Any thread. The configuration `start` made active, or null.
    static EngineConfiguration* active() noexcept;

    // "Object Manager" thread, once, after the configuration client logged
    // in: becomes the active configuration, copies every setting into its
    // engine-wide copy, then applies the active project id.
    virtual void start();
    // The thread that reports the end of the configuration connection: ends
    // the main thread's loop and, off the main thread, waits until it has
    // ended. The caller then ends the process.
    virtual void shutdown();

    // "Object Manager" thread. The open device the engine runs on, or null.
    engine::IoDevice* getCurrentDevice() const { return mCurrentDevice.get(); }

    // --- Settings: each stores the value, then makes it take effect.
    void setRecordingCorrectionOffset(int32_t value) override;
    void setAlwaysPlayMetronomeDuringPreRoll(bool value) override;
    void setShouldCheckDocumentInvariants(bool value) override;
    void setAreEngineAssertionsEnabled(bool value) override;
    void setShouldTraceInPluginHost(bool value) override;
    void setShouldDebugPluginHost(bool value) override;
    void setPlayPartialNotes(bool value) override;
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

protected:
    // "Object Manager" thread. What `active_document_service_id` asks for:
    // -1 the audio device open without a project, 0 closed, any other value
    // open with that project connected. The device's life cycle does it.
    virtual void applyActiveDocumentServiceId();

    // The open device the engine runs on (strong), or null.
    base::core::SmartPtr<engine::IoDevice> mCurrentDevice;
};

} // namespace tmo::engine_configuration
