// The engine configuration's side of the audio device: loading the selected
// audio system, opening, closing, reloading and switching the device, the
// device's failure reports, the test hooks that act on the device, and the
// tick's periodic work.

#include <cmath>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "engine/core/Engine.h"
#include "modrix/core/ObjectManager.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/configuration/CheckPluginHostIsRespondingReplyHandler.h"
#include "tmo/hardware/ConnectedHardware.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/configuration/PluginHostFinder.h"
#include "tmo/hardware/AudioHostApi.h"
#include "tmo/hardware/AudioHostApiIoDevice.h"
#include "tmo/hardware/AudioIoDevice.h"
#include "tmo/hardware/AudioPreferences.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"
#include "tmo/preferences/Preferences.h"

namespace tmo::engine_configuration {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

void printOut(const StringBuilder& line)
{
    base::core::System::out()->println(line);
}

void printErr(const StringBuilder& line)
{
    base::core::System::err()->println(line);
}

// Rounds to the nearest whole rate instead of cutting off the fraction, so a device running at
// 47999.6 is reported as 48000 and not 47999.
int32_t roundedRate(double rate)
{
    return preferences::saturatingInt32(std::round(rate));
}

} // namespace

// Gives null when the preferences, the audio preferences or the selection itself is absent.
// loadAudioSystem treats all three alike, as nothing being selected.
preferences::AudioHostApi* EngineConfiguration::selectedAudioHostApi() const
{
    preferences::Preferences* preferences = getPreferences();
    preferences::AudioPreferences* audio = preferences ? preferences->getAudioPreferences() : nullptr;
    return audio ? audio->getSelectedAudioHostApi() : nullptr;
}

// Takes the base type so that it serves both real devices and the silent substitute. When open or
// start has failed, openAudioDevice also calls this on a device that never ran, so stop has to
// cope with that.
void EngineConfiguration::stopAndClose(engine::IoDevice* device)
{
    device->stop();
    device->close();
}

// Hands work from other threads, such as the audio thread's failure report or a plug-in host's
// reply, over to the object manager. Without a manager the task is dropped silently, so callers
// can't count on it running.
void EngineConfiguration::postToObjectManager(std::function<void()> task)
{
    modrix::core::ObjectManager* manager = modrix::core::ObjectManager::findObjectManager(this);
    if (!manager) {
        return;
    }
    // Tasks usually capture this object as a raw pointer. The counted reference travels with the
    // lambda and keeps the object alive until the task has run.
    SmartPtr<EngineConfiguration> keep(this);
    manager->postLambda([keep, task = std::move(task)] { task(); });
}

// Brings the loaded host API in line with the selected one. It does nothing when they already
// match, and only unloads when nothing is selected any more. Callers have to let go of the device
// first, because a changed selection unloads the API that created it.
void EngineConfiguration::loadAudioSystem()
{
    SmartPtr<preferences::AudioHostApi> wanted(selectedAudioHostApi());
    if (wanted == mLoadedAudioHostApi) {
        return;
    }
    if (mLoadedAudioHostApi) {
        mLoadedAudioHostApi->unloadApi();
        // Cleared before the new API is tried, so a failed load leaves null here and the next call
        // tries again instead of taking the early return.
        mLoadedAudioHostApi = nullptr;
    }
    if (wanted) {
        try {
            printOut(StringBuilder("Loading audio system..."));
            wanted->loadApi();
            // loadApi can also fail without throwing; this turns that case into the same exception
            // path.
            if (!wanted->isLoaded()) {
                throw IOException(String("Error loading audio system"));
            }
            wanted->publishErrorMessage(String());
            wanted->listSelectableDevices();
        } catch (const IOException& exception) {
            printErr(StringBuilder("Error loading audio system ").append(wanted->getName()));
            wanted->publishErrorMessage(exception.getMessage());
            // Passed on after publishing, so openAudioDevice can report the failure to the
            // engine's clients while closeAudioDevice swallows it.
            throw;
        }
    }
    mLoadedAudioHostApi = wanted;
}

// Opens and starts a device on the selected audio system, or returns at once if one is already
// current, the substitute of a failed reload included. A failure is logged and reported before the
// IOException goes on to the caller, so callers that catch it need not report it again.
void EngineConfiguration::openAudioDevice()
{
    if (mCurrentDevice) {
        return;
    }
    SmartPtr<preferences::AudioHostApiIoDevice> device;
    try {
        loadAudioSystem();
        preferences::AudioHostApi* api = mLoadedAudioHostApi.get();
        // loadAudioSystem succeeds with nothing loaded when nothing is selected, so that case has
        // to be caught here.
        if (!api) {
            throw IOException(String("No audio system selected"));
        }
        printOut(StringBuilder("Opening audio device using ").append(api->getName()).append(" driver model ..."));
        device = api->createIoDevice(getNativeParentWindowHandle());
        if (!device) {
            throw IOException(String("Couldn't open audio device"));
        }
        // Set before open, so that a failure during open or start already has a listener.
        device->errorListener = this;
        device->open();
        if (!device->isOpen) {
            throw IOException(String("Audio device could not be opened"));
        }
        device->start();
        // The device becomes current only once it has started. An IOException from the report that
        // follows then leaves it running, since the handler below spares the current device.
        mCurrentDevice = device;
        engineOpenedAudioDevice(api->getAudioInputDevice(), api->getAudioOutputDevice(),
                                roundedRate(device->getUsedSampleRate()), device->getUsedBlockSize());
    } catch (const IOException& exception) {
        if (device && device != mCurrentDevice) {
            // A device that failed after its open (a driver that cannot start)
            // must not keep its driver resources or its thread.
            device->errorListener = nullptr;
            stopAndClose(device.get());
        }
        printErr(StringBuilder("Error opening audio io device: ").append(exception.getMessage()));
        engineFailedToOpenAudioDevice(exception.getMessage());
        throw;
    }
}

// Closes whatever is open and then loads the selected audio system, so a selection changed while
// the device was open takes effect now. Calling it with nothing open is allowed; in that case no
// closing is reported.
void EngineConfiguration::closeAudioDevice()
{
    // A reloaded device waiting for the switch has been opened but not started, so it is closed
    // without a stop.
    if (mReloadedDevice) {
        mReloadedDevice->close();
        mReloadedDevice = nullptr;
    }
    if (mCurrentDevice) {
        printOut(StringBuilder("Closing audio device ..."));
        // Moved out first, so the member is already empty while the device stops and a tick or
        // test hook finds no device.
        SmartPtr<engine::IoDevice> device = std::move(mCurrentDevice);
        stopAndClose(device.get());
        device->errorListener = nullptr;
        device = nullptr;
        engineClosedAudioDevice();
    }
    try {
        loadAudioSystem();
    } catch (const IOException&) {
        // Already logged and published on the host API.
    }
}

// First half of a two-step reload. It puts the engine on a substitute, rebuilds the real device
// and parks it in mReloadedDevice, opened but not started. askEngineToSwitchToReloadedAudioDevice
// then does the second half. Failures are reported through engineFailedToReloadDevice, and an
// IOException from the rebuild does not reach the caller.
void EngineConfiguration::askEngineToReloadAudioDevice()
{
    printOut(StringBuilder("Reloading audio device..."));
    if (mReloadedDevice) {
        printOut(StringBuilder("Closing previous device that was reloaded but not yet switched to"));
        mReloadedDevice->close();
        mReloadedDevice = nullptr;
    }
    if (!mCurrentDevice) {
        printOut(StringBuilder("There is currently no device open so ignoring request to reload the audio device"));
        return;
    }
    // Read before the old device is given up, since both the substitute and the later comparison
    // need them.
    const double sampleRate = mCurrentDevice->getUsedSampleRate();
    const int32_t blockSize = mCurrentDevice->getUsedBlockSize();
    // The old device is being stopped on purpose, so anything it reports from here on must not
    // count as a failure.
    mCurrentDevice->errorListener = nullptr;

    // The engine runs on a silent substitute at the old rate and block size
    // while the real device is rebuilt.
    SmartPtr<preferences::DummyAudioHostApiIoDevice> substitute(
        new preferences::DummyAudioHostApiIoDevice(roundedRate(sampleRate), blockSize, 256, 256));
    substitute->open();
    substitute->start();
    if (engine::Engine* engine = engine::Engine::instance) {
        // The engine moves to the running substitute before the old device is stopped, so it is
        // not left pointing at a stopped one.
        engine->setAudioIoDevice(substitute.get());
    }
    SmartPtr<engine::IoDevice> old = std::move(mCurrentDevice);
    stopAndClose(old.get());
    if (mLoadedAudioHostApi) {
        // Forgotten as well as unloaded, so that loading it again below really loads it.
        mLoadedAudioHostApi->unloadApi();
        mLoadedAudioHostApi = nullptr;
    }
    old = nullptr;
    // Current before anything below can fail: a failed reload keeps the
    // engine on the substitute, which a later close stops.
    mCurrentDevice = substitute;

    // Becomes true only when the device did open but with another format. In the other failures,
    // such as no audio system or a device that does not open, it stays false.
    bool shouldTryToReconnect = false;
    try {
        loadAudioSystem();
        preferences::AudioHostApi* api = mLoadedAudioHostApi.get();
        if (!api) {
            throw IOException(String("No audio system selected"));
        }
        SmartPtr<preferences::AudioHostApiIoDevice> device = api->createIoDevice(getNativeParentWindowHandle());
        if (!device) {
            throw IOException(String("Couldn't open audio device"));
        }
        device->open();
        if (!device->isOpen) {
            throw IOException(String("Audio device could not be opened"));
        }
        // Both values must match exactly, because the engine keeps running with the old ones.
        // Going from 48000 with 256 frames to 48000 with 512 is refused and reported with
        // shouldTryToReconnect set.
        if (device->getUsedBlockSize() == blockSize && device->getUsedSampleRate() == sampleRate) {
            printOut(StringBuilder("Reloaded device has same sample rate and block size"));
            mReloadedDevice = device;
            engineReloadedAudioDevice(api->getAudioInputDevice(), api->getAudioOutputDevice());
        } else {
            device->close();
            shouldTryToReconnect = true;
            throw IOException(String("Reloaded device has different sample rate or block size"));
        }
    } catch (const IOException& exception) {
        printErr(StringBuilder("Error reloading audio device: ").append(exception.getMessage()));
        engineFailedToReloadDevice(exception.getMessage(), shouldTryToReconnect);
    }
}

// Second half of the reload: starts the parked device, points the engine at it and retires the
// substitute. A request that comes after the parked device was closed or replaced by nothing is
// ignored.
void EngineConfiguration::askEngineToSwitchToReloadedAudioDevice()
{
    if (!mReloadedDevice) {
        printOut(StringBuilder("Engine was asked to switch to a reloaded device that is no longer available present"));
        return;
    }
    if (!mCurrentDevice) {
        printErr(StringBuilder("Not switching to reloaded device as device should be closed"));
        return;
    }
    engine::Engine* engine = engine::Engine::instance;
    if (!engine) {
        printOut(StringBuilder("Engine was asked to switch to a reloaded device but there is currently no engine present"));
    }
    // The parked device had no listener until now; it gets one before start so that its first
    // failure is heard.
    mReloadedDevice->errorListener = this;
    mReloadedDevice->start();
    if (engine) {
        engine->setAudioIoDevice(mReloadedDevice.get());
    }
    // Stopped only after the engine has been given the new device, the same order as when the
    // substitute came in.
    SmartPtr<engine::IoDevice> substitute = std::move(mCurrentDevice);
    stopAndClose(substitute.get());
    mCurrentDevice = std::move(mReloadedDevice);
}

// The message and flag are copied into the task, so the caller's string may go away before
// audioThreadDied runs on the object manager's side.
void EngineConfiguration::onAudioThreadDied(const String& message, bool reopen)
{
    postToObjectManager([this, message, reopen] { audioThreadDied(message, reopen); });
}

// Unlike a dead thread, a hang is passed on directly on the calling thread, without waiting for
// the object manager.
void EngineConfiguration::onAudioThreadHungWhileProcessingAudio()
{
    audioThreadHungWhileProcessingAudio();
}

void EngineConfiguration::onAudioThreadNoLongerHungWhileProcessingAudio()
{
    audioThreadNoLongerHungWhileProcessingAudio();
}

// Periodic work that must keep being called: it drains the queued events and is where the current
// device checks whether its audio thread has timed out.
void EngineConfiguration::tick()
{
    // While an engine runs, MIDI also moves on this tick (besides each chunk).
    if (engine::Engine* engine = engine::Engine::instance; engine != nullptr && engine->running) {
        engine::midiOutputSemaphore().release();
        engine::midiInputSemaphore().release();
    }
    mEvents->drain(mEventHandler);
    if (mCurrentDevice) {
        mCurrentDevice->checkAudioThreadTimeout();
    }
}

void EngineConfiguration::connectedHardwareChanged()
{
    markConnectedHardwareChanged();
}

// Goes through the device's own audioThreadDied and not straight to the listener, so the test
// covers the device's part as well.
void EngineConfiguration::simulateAudioThreadDying()
{
    if (mCurrentDevice) {
        mCurrentDevice->audioThreadDied(String("Simulated audio thread dying"), false,
                                        engine::IoDevice::CloseMode::normal);
    }
}

// Only raises a flag on the device, which acts on it later; without an open device the request is
// lost.
void EngineConfiguration::simulateAudioThreadHang()
{
    if (mCurrentDevice) {
        mCurrentDevice->simulateHangBeforeProcess = true;
    }
}

void EngineConfiguration::simulateAudioThreadHangWhileProcessingAudio()
{
    if (mCurrentDevice) {
        mCurrentDevice->simulateHangInEngine = true;
    }
}

void EngineConfiguration::simulateAudioHostApiCrash()
{
    if (mLoadedAudioHostApi) {
        mLoadedAudioHostApi->hostApiHook();
    }
}

// An unknown process id is answered at once with an error. Otherwise the outcome comes later
// through the handler, which posts it back to this configuration.
void EngineConfiguration::checkIfPluginHostProcessIsResponding(int32_t processId)
{
    SmartPtr<plugin::PluginHostProxy> proxy = findPluginHostProxy(processId);
    if (!proxy) {
        errorCheckingIfPluginHostProcessIsResponding(processId, String("Could not find plugin host with process id"));
        return;
    }
    SmartPtr<CheckPluginHostIsRespondingReplyHandler> handler(new CheckPluginHostIsRespondingReplyHandler(processId));
    proxy->checkIsResponding(handler.get());
}

// Stores the new id first, because the steps below read it back through the getter. Which step
// follows depends on whether a project is connected, still connecting, being given up or absent.
void EngineConfiguration::setActiveDocumentServiceId(int32_t value)
{
    EngineConfigurationBase::setActiveDocumentServiceId(value);
    printOut(StringBuilder("Set active project to ") << int(value));
    if (mDocumentClient) {
        // Connecting: the login finishes first, then the id is checked.
        if (mDocumentClient->isProjectConnected()) {
            disconnectFromInactiveProject();
        }
    } else if (mDisconnectingProjectId == -1) {
        applyActiveDocumentServiceId();
    }
}

// Acts on the stored id: -1 wants the audio device open without a project, 0 wants it closed, and
// other values name a project to connect. A failed open throws from the -1 case, while
// connectToActiveProject catches its own.
void EngineConfiguration::applyActiveDocumentServiceId()
{
    const int32_t id = getActiveDocumentServiceId();
    if (id == -1) {
        openAudioDevice();
    } else if (id == 0) {
        closeAudioDevice();
    } else {
        connectToActiveProject();
    }
}

} // namespace tmo::engine_configuration
