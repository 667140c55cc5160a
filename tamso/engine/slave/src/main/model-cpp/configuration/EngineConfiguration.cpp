/*
 * Connects the engine configuration to the rest of the process: it copies settings into global
 * atomics, publishes the active configuration, and routes hardware-controller events to the
 * matching controller. start() publishes the object and all stored values, after which each setter
 * updates its own copy. The destructor withdraws the published pointers and closes the audio
 * devices. Other threads reach the configuration through active() or, when they need it to stay
 * alive, activeHeld().
 */
#include "tmo/configuration/EngineConfiguration.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/System.h"
#include "engine/core/Engine.h"
#include "engine/core/IoDevice.h"
#include "midiserver/MidiProvider.h"
#include "plugin/PluginHost.h"
#include "tmo/plugin/PluginManager.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/hardware/DirectMidiInputMapping.h"
#include "tmo/hardware/DirectMidiInputMappings.h"
#include "tmo/configuration/EngineConfigurationRequestBuffer.h"
#include "tmo/configuration/EngineSettings.h"
#include "tmo/hardware/HardwareController.h"
#include "tmo/engine_configuration/RelativeHardwareControl.h"

namespace tmo::engine_configuration {

// Copies of settings that other code can read without holding a configuration. The values here
// apply until start() or a setter stores others.
std::atomic<int32_t> recordingCorrectionOffset{0};
std::atomic<bool> alwaysPlayMetronomeDuringPreRoll{false};
std::atomic<bool> shouldCheckDocumentInvariants{true};
std::atomic<bool> playPartialNotes{false};
std::atomic<bool> shouldTraceInPluginHost{false};
std::atomic<bool> shouldDebugPluginHost{false};
std::atomic<bool> shouldSimulatePhysicalHddPerformance{false};
std::atomic<bool> isEngineMediaManagerLoggingEnabled{false};

namespace {

// Set by start() and cleared by the destructor. The pointer itself holds no reference count.
std::atomic<EngineConfiguration*> activeConfiguration{nullptr};
// Held while `activeHeld` counts the active configuration and while the
// destructor clears it, so the count is read in memory that is still there.
std::mutex activeHolding;

// The MIDI provider's reader hands its hardware-controller events here.
void queueToActiveConfiguration(const core::HardwareControllerEvent& event)
{
    if (EngineConfiguration* configuration = activeConfiguration.load(std::memory_order_acquire)) {
        configuration->queueHardwareControllerEvent(event);
    }
}

} // namespace

EngineConfiguration::EngineConfiguration() : mEvents(std::make_unique<HardwareControllerEventRouter>())
{
    setClassTraits(0);
}

// Withdraws this object from its mappings and from both global pointers before the devices are
// closed and the members go.
EngineConfiguration::~EngineConfiguration()
{
    for (uint64_t i = 0; i < getDirectMidiInputMappingsCount(); ++i) {
        if (DirectMidiInputMappings* mappings = getDirectMidiInputMappingsAt(i)) {
            mappings->leaveConfiguration();
        }
    }
    mDocumentClient = nullptr;
    {
        std::lock_guard<std::mutex> guard(activeHolding);
        EngineConfiguration* self = this;
        // Clears the pointer only if it still names this object, so a configuration started since
        // then stays active. The exchange overwrites its first argument on failure, hence the
        // local `self`.
        activeConfiguration.compare_exchange_strong(self, nullptr);
    }
    core::HardwareControllerEventHost* host = this;
    core::hardwareControllerEventHost.compare_exchange_strong(host, nullptr);
    // A configuration released with its devices open leaves no driver
    // running without an owner.
    if (mReloadedDevice) {
        mReloadedDevice->close();
    }
    if (mCurrentDevice) {
        stopAndClose(mCurrentDevice.get());
        // The device object may have other owners and outlive this configuration, so it must not
        // keep the listener.
        mCurrentDevice->errorListener = nullptr;
    }
}

// Made on first use, so a configuration that handles no controller events has no buffer. The check
// takes no lock, so callers must not race on the first call.
EngineConfigurationRequestBuffer& EngineConfiguration::requestBuffer()
{
    if (!mRequestBuffer) {
        mRequestBuffer = new EngineConfigurationRequestBuffer(this);
    }
    return *mRequestBuffer;
}

// Hands the event to the first controller whose object id, narrowed to 32 bits, matches. An event
// for a controller no longer in the list is dropped.
void EngineConfiguration::processQueuedHardwareControllerEvent(const HardwareControllerEvent& event)
{
    for (uint64_t i = 0; i < getHardwareControllersCount(); ++i) {
        HardwareController* controller = getHardwareControllersAt(i);
        if (controller && int32_t(controller->getObjectId()) == event.controller) {
            controller->processQueuedEvent(event, requestBuffer());
            return;
        }
    }
}

void EngineConfiguration::insertIntoDirectMidiInputMappings(DirectMidiInputMappings* item, uint64_t index)
{
    EngineConfigurationBase::insertIntoDirectMidiInputMappings(item, index);
    // A mapping inserted before start() is joined again there, so joinConfiguration must accept a
    // second call with the same configuration.
    if (item) {
        item->joinConfiguration(this);
    }
}

void EngineConfiguration::removeFromDirectMidiInputMappings(DirectMidiInputMappings* item, uint64_t index,
                                                            bool releasing)
{
    // The mapping leaves before the base class removes it, because the removal may release the
    // item.
    if (item) {
        item->leaveConfiguration();
    }
    EngineConfigurationBase::removeFromDirectMidiInputMappings(item, index, releasing);
}

void EngineConfiguration::clearDirectMidiInputMappings()
{
    // The mappings are told while the list still holds them; after the base call they could not be
    // found here.
    for (uint64_t i = 0; i < getDirectMidiInputMappingsCount(); ++i) {
        if (DirectMidiInputMappings* mappings = getDirectMidiInputMappingsAt(i)) {
            mappings->leaveConfiguration();
        }
    }
    EngineConfigurationBase::clearDirectMidiInputMappings();
}

// Gives a plain pointer that does not keep the configuration alive; activeHeld() is the choice
// when it must outlast the call.
EngineConfiguration* EngineConfiguration::active() noexcept
{
    return activeConfiguration.load(std::memory_order_acquire);
}

base::core::SmartPtr<EngineConfiguration> EngineConfiguration::activeHeld()
{
    std::lock_guard<std::mutex> guard(activeHolding);
    EngineConfiguration* configuration = activeConfiguration.load(std::memory_order_acquire);
    // At 0 the "Object Manager" thread has let go of it: its destructor
    // waits for this lock before the memory goes, and nothing may count it.
    if (configuration == nullptr || !configuration->tryIncrementRefCount()) {
        return nullptr;
    }
    // The smart pointer adds its own count, so the one taken by the try is given back. Starting
    // from 1 the count goes to 2, then 3, then back to 2, and the caller owns one.
    base::core::SmartPtr<EngineConfiguration> held(configuration);
    configuration->decrementRefCount();
    return held;
}

// Publishes this configuration and pushes every mirrored setting out once, since values that were
// stored earlier may not have reached their global copies. A new mirrored setting needs a line
// here as well as in its setter.
void EngineConfiguration::start()
{
    // Stored before the handler is installed: the handler looks the configuration up here and
    // drops events while it is null.
    activeConfiguration.store(this, std::memory_order_release);
    // The MIDI provider's reader queues here; the tick hands each event on.
    ::setHardwareControllerEventHandler(&queueToActiveConfiguration);
    setHardwareControllerEventHandler(
        [this](const HardwareControllerEvent& event) { processQueuedHardwareControllerEvent(event); });
    for (uint64_t i = 0; i < getDirectMidiInputMappingsCount(); ++i) {
        if (DirectMidiInputMappings* mappings = getDirectMidiInputMappingsAt(i)) {
            mappings->joinConfiguration(this);
        }
    }
    core::hardwareControllerEventHost.store(this, std::memory_order_release);
    recordingCorrectionOffset.store(getRecordingCorrectionOffset());
    alwaysPlayMetronomeDuringPreRoll.store(getAlwaysPlayMetronomeDuringPreRoll());
    shouldCheckDocumentInvariants.store(getShouldCheckDocumentInvariants());
    base::core::assertionsEnabled.store(getAreEngineAssertionsEnabled());
    playPartialNotes.store(getPlayPartialNotes());
    shouldTraceInPluginHost.store(getShouldTraceInPluginHost());
    // The plugin host may not exist yet; the atomic above keeps the value in that case.
    if (plugin::PluginHost* host = plugin::PluginHost::getCurrent()) {
        host->setTracing(getShouldTraceInPluginHost());
    }
    shouldDebugPluginHost.store(getShouldDebugPluginHost());
    core::PluginManager::getInstance().setIsComputerKeyboardNoteInputEnabled(getIsComputerKeyboardNoteInputEnabled());
    engine::simulateUnderruns.store(getShouldSimulateUnderruns());
    shouldSimulatePhysicalHddPerformance.store(getShouldSimulatePhysicalHddPerformance());
    engine::audioDeviceNotRespondingTimeoutMs.store(getAudioDeviceNotRespondingTimeout());
    isEngineMediaManagerLoggingEnabled.store(getIsEngineMediaManagerLoggingEnabled());
    try {
        applyActiveDocumentServiceId();
    } catch (const base::core::IOException&) {
        // Logged and reported to the user interface; the login stands.
    }
}

// Closes the document client and then asks the plugin host to quit; either may be absent. The
// audio devices are not touched here but in the destructor.
void EngineConfiguration::shutdown()
{
    if (mDocumentClient) {
        // The local keeps the client alive while close() runs and lets go of it at the end of the
        // block.
        base::core::SmartPtr<core::EngineDocumentClient> client = std::move(mDocumentClient);
        client->close();
    }
    if (plugin::PluginHost* host = plugin::PluginHost::getCurrent()) {
        host->quit();
    }
}

// Like the setters below, stores the value in the base class first and then in the global copy,
// which readers on other threads use.
void EngineConfiguration::setRecordingCorrectionOffset(int32_t value)
{
    EngineConfigurationBase::setRecordingCorrectionOffset(value);
    recordingCorrectionOffset.store(value);
}

void EngineConfiguration::setAlwaysPlayMetronomeDuringPreRoll(bool value)
{
    EngineConfigurationBase::setAlwaysPlayMetronomeDuringPreRoll(value);
    alwaysPlayMetronomeDuringPreRoll.store(value);
}

void EngineConfiguration::setShouldCheckDocumentInvariants(bool value)
{
    EngineConfigurationBase::setShouldCheckDocumentInvariants(value);
    shouldCheckDocumentInvariants.store(value);
}

void EngineConfiguration::setAreEngineAssertionsEnabled(bool value)
{
    EngineConfigurationBase::setAreEngineAssertionsEnabled(value);
    // This switch belongs to the base library, so it acts on assertions in the whole process and
    // not just on this configuration.
    base::core::assertionsEnabled.store(value);
}

void EngineConfiguration::setShouldTraceInPluginHost(bool value)
{
    EngineConfigurationBase::setShouldTraceInPluginHost(value);
    shouldTraceInPluginHost.store(value);
    // A running host doesn't read the atomic through this code, so it is told directly.
    if (plugin::PluginHost* host = plugin::PluginHost::getCurrent()) {
        host->setTracing(value);
    }
}

void EngineConfiguration::setShouldDebugPluginHost(bool value)
{
    EngineConfigurationBase::setShouldDebugPluginHost(value);
    shouldDebugPluginHost.store(value);
}

void EngineConfiguration::setIsComputerKeyboardNoteInputEnabled(bool value)
{
    EngineConfigurationBase::setIsComputerKeyboardNoteInputEnabled(value);
    core::PluginManager::getInstance().setIsComputerKeyboardNoteInputEnabled(value);
}

void EngineConfiguration::setPlayPartialNotes(bool value)
{
    EngineConfigurationBase::setPlayPartialNotes(value);
    playPartialNotes.store(value);
}

void EngineConfiguration::setShouldSimulateUnderruns(bool value)
{
    EngineConfigurationBase::setShouldSimulateUnderruns(value);
    engine::simulateUnderruns.store(value);
}

void EngineConfiguration::setShouldSimulatePhysicalHddPerformance(bool value)
{
    EngineConfigurationBase::setShouldSimulatePhysicalHddPerformance(value);
    shouldSimulatePhysicalHddPerformance.store(value);
}

void EngineConfiguration::setAudioDeviceNotRespondingTimeout(int32_t value)
{
    EngineConfigurationBase::setAudioDeviceNotRespondingTimeout(value);
    engine::audioDeviceNotRespondingTimeoutMs.store(value);
}

void EngineConfiguration::setIsEngineMediaManagerLoggingEnabled(bool value)
{
    EngineConfigurationBase::setIsEngineMediaManagerLoggingEnabled(value);
    isEngineMediaManagerLoggingEnabled.store(value);
}

void EngineConfiguration::crashEngine()
{
    base::core::System::simulateCrash();
}

// Blocks the calling thread for 30 seconds; calls waiting for that thread are held up as long.
void EngineConfiguration::simulateObjectManagerThreadHang()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30000));
}

// Answers at once on the calling thread with the same id, so the sender can match the reply to its
// request and see that the thread still handles calls.
void EngineConfiguration::pingEngineObjectManagerThread(int32_t pingRequestId)
{
    pingReceivedFromEngineObjectManagerThread(pingRequestId);
}

} // namespace tmo::engine_configuration
