#include "tmo/plugin/PluginDeviceContents.h"

#include <utility>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "plugin/PluginHostRequests.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/plugin/ClapPluginDeviceContents.h"
#include "tmo/plugin/PluginDeviceParameterAtom.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/plugin/Vst3PluginDeviceContents.h"

namespace tmo::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::System;

namespace {

// The engine's in-process host runs its editors without per-monitor scaling.
constexpr bool IN_PROCESS_HOST_IS_DPI_AWARE = false;

// A request built here and handed to the proxy, which takes it over.
template <class Request>
void sendRequest(plugin::PluginHostProxy& proxy, Request* request,
                 plugin::PluginHostAsyncReplyHandler* replyHandler = nullptr)
{
    SmartPtr<plugin::PluginHostRequest> held(request);
    proxy.send(held.get(), replyHandler);
}

// The text of one channel's 128 key names, each closed by a tab.
String keyNamesOfChannel(const plugin::PluginInstanceState& state, int channel)
{
    base::core::StringBuilder text;
    for (int key = 0; key < plugin::PluginInstanceState::KEY_COUNT; ++key) {
        text.append(state.getKeyName(channel, key));
        text.append(U'\t');
    }
    return text.toString();
}

uint64_t keyNamesHash(const String& text)
{
    uint64_t h = 5381;
    for (int i = 0, n = text.length(); i < n; ++i) {
        h = h * 33 + static_cast<uint64_t>(text.charAt(i));
    }
    return h;
}

} // namespace

String vst2PluginDeviceId(int32_t vstDeviceId)
{
    base::core::StringBuilder text;
    text << static_cast<int>(vstDeviceId);
    return text.toString();
}

// --- reply handler -------------------------------------------------------------

PluginDeviceContentsAsyncReplyHandler::PluginDeviceContentsAsyncReplyHandler(PluginDeviceContents* contents,
                                                                             int32_t requestId, ReplyCallback onReply,
                                                                             ErrorCallback onError)
    : contents(contents), manager(modrix::core::ObjectManager::findObjectManager(contents)), requestId(requestId),
      onReply(onReply), onError(onError)
{
}

void PluginDeviceContentsAsyncReplyHandler::detach()
{
    post(nullptr);
}

void PluginDeviceContentsAsyncReplyHandler::post(std::function<void(PluginDeviceContents&)> work)
{
    // Delivery thread: the handler's reference to the contents travels with
    // the work, so the contents is touched, and let go of, only on the
    // manager's thread. One outcome per handler: later ones find nothing.
    SmartPtr<PluginDeviceContents> target = std::move(contents);
    if (!target || !manager) {
        return;
    }
    manager->postLambda([target, work = std::move(work)] {
        if (work) {
            work(*target);
        }
    });
}

void PluginDeviceContentsAsyncReplyHandler::handleReply(plugin::PluginHostReply* reply)
{
    if (!onReply) {
        return;
    }
    SmartPtr<plugin::PluginHostReply> held(reply);
    const int32_t id = requestId;
    const ReplyCallback callback = onReply;
    post([held, id, callback](PluginDeviceContents& target) { (target.*callback)(id, held.get()); });
}

void PluginDeviceContentsAsyncReplyHandler::handleError(const String& message)
{
    if (!onError) {
        return;
    }
    const int32_t id = requestId;
    const ErrorCallback callback = onError;
    post([message, id, callback](PluginDeviceContents& target) { (target.*callback)(id, message); });
}

// --- contents --------------------------------------------------------------------

PluginDeviceContents::~PluginDeviceContents()
{
    if (provider && proxy && instanceId != -1) {
        proxy->destroyPluginInstance(instanceId);
    }
    if (provider) {
        provider->releasePluginHostProxy(this);
    }
}

void PluginDeviceContents::attachPluginInstance(PluginHostProxyProvider* hostProvider, plugin::PluginHostProxy* hostProxy,
                                                int32_t id)
{
    provider = hostProvider;
    proxy = hostProxy;
    instanceId = id;
}

void PluginDeviceContents::dropLink()
{
    proxy = nullptr;
    provider = nullptr;
    instanceId = -1;
}

void PluginDeviceContents::setSelectedProgramIndex(int32_t value)
{
    if (hasPluginInstance() && value != getSelectedProgramIndex()) {
        proxy->setCurrentProgram(instanceId, value);
    }
    PluginDeviceContentsBase::setSelectedProgramIndex(value);
}

void PluginDeviceContents::setPluginWindowTitle(const String& value)
{
    PluginDeviceContentsBase::setPluginWindowTitle(value);
    if (hasPluginInstance()) {
        proxy->setWindowTitle(instanceId, value);
    }
}

void PluginDeviceContents::askEngineToLoadPlugin(int32_t requestId, const String& pluginLocation, bool isNativeHost,
                                                 bool isDpiAware, const String& initialPluginState,
                                                 const String& sandboxGroupName, bool canHostInEngineProcess)
{
    loadRequestId = requestId;
    PluginManager& manager = PluginManager::getInstance();
    SmartPtr<PluginHostProxyProvider> chosen;
    if (isNativeHost && canHostInEngineProcess && isDpiAware == IN_PROCESS_HOST_IS_DPI_AWARE) {
        chosen = &manager.getLocalProvider();
    } else {
        chosen = manager.getRemoteProvider(isNativeHost, isDpiAware, sandboxGroupName);
    }
    SmartPtr<plugin::PluginHostProxy> obtained;
    try {
        obtained = chosen->getPluginHostProxy(this);
    } catch (const base::core::IOException& e) {
        base::core::StringBuilder text;
        text << "Error obtaining plugin host proxy: " << e.getMessage();
        const String reason = text.toString();
        System::err()->println(reason);
        engineFailedToLoadPlugin(requestId, reason);
        return;
    }
    if (!obtained) {
        engineFailedToLoadPlugin(requestId, String("Host provider did not create a plugin host proxy"));
        return;
    }
    provider = chosen;
    proxy = obtained;
    SmartPtr<PluginDeviceContentsAsyncReplyHandler> handler(new PluginDeviceContentsAsyncReplyHandler(
        this, requestId, &PluginDeviceContents::onPluginLoaded, &PluginDeviceContents::onPluginLoadFailed));
    instanceId = proxy->createPluginInstance(getPluginApiType(), pluginLocation, getPluginDeviceId(),
                                             initialPluginState, handler.get(), nullptr);
    engineLoadingPlugin(requestId, proxy->getHostProcessId(), proxy->isLocal(), instanceId);
}

void PluginDeviceContents::onPluginLoaded(int32_t requestId, plugin::PluginHostReply* reply)
{
    auto* created = dynamic_cast<plugin::CreatePluginInstanceReply*>(reply);
    if (created == nullptr) {
        onPluginLoadFailed(requestId, String("Unexpected reply to the creation of a plugin instance"));
        return;
    }
    setHasEditor(created->hasEditor());
    setPluginLatency(created->getLatency());
    if (created->getIOState() != nullptr) {
        System::out()->println(String("Applying plugin IO state"));
        ioState = created->getIOState();
        sendBusDefinitions(*ioState);
        setPluginLatency(ioState->getLatency());
    }
    if (created->getState() != nullptr) {
        applyPluginInstanceState(requestId, *created->getState(), true, false);
    }
    engineLoadedPlugin(requestId);
}

void PluginDeviceContents::onPluginLoadFailed(int32_t requestId, const String& message)
{
    engineFailedToLoadPlugin(requestId, message);
    if (provider) {
        provider->releasePluginHostProxy(this);
    }
    dropLink();
}

void PluginDeviceContents::sendBusDefinitions(const plugin::PluginIOState& state)
{
    const auto& inputs = state.getInputBuses();
    const auto& outputs = state.getOutputBuses();
    beginDefineIo(static_cast<int32_t>(inputs.size()), static_cast<int32_t>(outputs.size()),
                  state.hasNoteInput() ? 1 : 0, state.hasNoteOutput() ? 1 : 0);
    for (const auto& bus : inputs) {
        defineAudioInputBus(bus->getName(), bus->getChannelIndices(), bus->isMainBus());
    }
    for (const auto& bus : outputs) {
        defineAudioOutputBus(bus->getName(), bus->getChannelIndices(), bus->isMainBus());
    }
    endDefineIo();
}

void PluginDeviceContents::applyPluginInstanceState(int32_t requestId, const plugin::PluginInstanceState& state,
                                                    bool initial, bool restarting)
{
    System::out()->println(String("Applying plugin instance state"));
    const auto& parameters = state.getParameters();
    beginDefineParameters(requestId, static_cast<int32_t>(parameters.size()));
    for (const auto& parameter : parameters) {
        const plugin::PluginParameterInfo* info = parameter.info.get();
        if (info == nullptr) {
            continue;
        }
        const uint8_t flags = info->getFlags();
        defineParameter(static_cast<int32_t>(info->getId()), info->getIndex(), info->getName(), parameter.value,
                        parameter.text, info->getUnits(), (flags & plugin::PluginParameterInfo::AUTOMATABLE) != 0,
                        info->getGroup(), info->getShortName(), (flags & plugin::PluginParameterInfo::TOGGLE) != 0,
                        (flags & plugin::PluginParameterInfo::STEPPED) != 0, info->getMinimum(), info->getMaximum(),
                        info->getDefaultValue(), (flags & plugin::PluginParameterInfo::HIDDEN) != 0,
                        (flags & plugin::PluginParameterInfo::MODULATABLE) != 0,
                        (flags & plugin::PluginParameterInfo::MODULATABLE_PER_VOICE) != 0);
    }
    endDefineParameters(requestId, initial, restarting);

    const auto& programs = state.getProgramNames();
    beginDefinePrograms(static_cast<int32_t>(programs.size()));
    for (size_t i = 0; i < programs.size(); ++i) {
        setProgramName(static_cast<int32_t>(i), programs[i]);
    }
    endDefinePrograms();

    if (state.hasKeyNames()) {
        String channels[plugin::PluginInstanceState::CHANNEL_COUNT];
        bool allSame = true;
        for (int c = 0; c < plugin::PluginInstanceState::CHANNEL_COUNT; ++c) {
            channels[c] = keyNamesOfChannel(state, c);
            allSame = allSame && keyNamesHash(channels[c]) == keyNamesHash(channels[0]);
        }
        if (allSame) {
            setKeyNames(true, channels[0]);
        } else {
            base::core::StringBuilder all;
            for (const String& text : channels) {
                all.append(text);
            }
            setKeyNames(true, all.toString());
        }
    } else {
        setKeyNames(false, String());
    }
    publishSupportsMpe(state.supportsMpe());
    publishSupportsVst3NoteExpressions(state.supportsNoteExpressions());
}

void PluginDeviceContents::askEngineToUnloadPlugin(int32_t requestId)
{
    // The node lets go of the plug-in first and answers with the request id;
    // the host destroys the instance after that.
    unloadMarker = provider;
    unloadPending = true;
    reactions::Message message(*this, UNLOAD_MESSAGE);
    message.addInt32(requestId);
    message.send();
}

void PluginDeviceContents::askEngineToOpenPluginWindow(int64_t parentWindowHandle, const String& windowTitle,
                                                       bool isPositionKnown, int32_t x, int32_t y, bool isSizeKnown,
                                                       int32_t width, int32_t height, double displayScalingFactor,
                                                       int32_t displayX, int32_t displayY, int32_t displayWidth,
                                                       int32_t displayHeight)
{
    if (!hasPluginInstance()) {
        return;
    }
    // Passed as the user interface gave it: the host decides what unknown
    // position and size mean.
    plugin::OpenGUIRequest::Placement placement;
    placement.parentWindow = parentWindowHandle;
    placement.windowTitle = windowTitle;
    placement.positionKnown = isPositionKnown;
    placement.x = x;
    placement.y = y;
    placement.sizeKnown = isSizeKnown;
    placement.width = width;
    placement.height = height;
    placement.scalingFactor = displayScalingFactor;
    placement.displayX = displayX;
    placement.displayY = displayY;
    placement.displayWidth = displayWidth;
    placement.displayHeight = displayHeight;
    sendRequest(*proxy, new plugin::OpenGUIRequest(proxy->getHandler(), instanceId, placement));
    reactions::Message message(*this, EDITOR_OPEN_MESSAGE);
    message.addBool(true);
    message.send();
}

void PluginDeviceContents::askEngineToClosePluginWindow()
{
    if (hasPluginInstance()) {
        proxy->closeGUI(instanceId);
    }
}

void PluginDeviceContents::askEngineToShowPluginWindow()
{
    if (hasPluginInstance()) {
        proxy->showGUI(instanceId);
    }
}

void PluginDeviceContents::askEngineToHidePluginWindow()
{
    if (hasPluginInstance()) {
        proxy->hideGUI(instanceId);
    }
}

void PluginDeviceContents::askEngineToPingPluginHost(int32_t requestId)
{
    if (!hasPluginInstance()) {
        enginePingedPluginHost(requestId);
        return;
    }
    SmartPtr<PluginDeviceContentsAsyncReplyHandler> handler(new PluginDeviceContentsAsyncReplyHandler(
        this, requestId, &PluginDeviceContents::onPinged, &PluginDeviceContents::onPingFailed));
    proxy->ping(handler.get());
}

void PluginDeviceContents::onPinged(int32_t requestId, plugin::PluginHostReply*)
{
    enginePingedPluginHost(requestId);
}

void PluginDeviceContents::onPingFailed(int32_t requestId, const String&)
{
    enginePingedPluginHost(requestId);
}

void PluginDeviceContents::askEngineToLoadPluginPreset(int32_t requestId, const String& presetPath)
{
    if (!hasPluginInstance()) {
        return;
    }
    SmartPtr<PluginDeviceContentsAsyncReplyHandler> handler(new PluginDeviceContentsAsyncReplyHandler(
        this, requestId, &PluginDeviceContents::onPresetLoaded, &PluginDeviceContents::onPresetLoadFailed));
    proxy->loadPreset(instanceId, presetPath, handler.get());
}

void PluginDeviceContents::onPresetLoaded(int32_t requestId, plugin::PluginHostReply* reply)
{
    auto* loaded = dynamic_cast<plugin::LoadPresetReply*>(reply);
    engineLoadedPreset(requestId, loaded ? loaded->getPath() : String());
}

void PluginDeviceContents::onPresetLoadFailed(int32_t requestId, const String& message)
{
    engineFailedToLoadPreset(requestId, message);
}

void PluginDeviceContents::askEngineToSavePluginState(int32_t requestId, const String& presetFilename)
{
    if (!hasPluginInstance()) {
        return;
    }
    SmartPtr<PluginDeviceContentsAsyncReplyHandler> handler(new PluginDeviceContentsAsyncReplyHandler(
        this, requestId, &PluginDeviceContents::onStateSaved, &PluginDeviceContents::onStateSaveFailed));
    proxy->savePreset(instanceId, presetFilename, handler.get());
}

void PluginDeviceContents::onStateSaved(int32_t requestId, plugin::PluginHostReply* reply)
{
    auto* saved = dynamic_cast<plugin::SavePresetReply*>(reply);
    engineSavedPluginState(requestId, saved ? saved->getPath() : String());
}

void PluginDeviceContents::onStateSaveFailed(int32_t requestId, const String& message)
{
    engineFailedToSavePluginState(requestId, message);
}

void PluginDeviceContents::askEngineToUpdateTrackInfo(const String& trackTitle, int32_t trackColor, int32_t trackIndex,
                                                      const String& trackUuid)
{
    if (hasPluginInstance()) {
        proxy->updateTrackInfo(instanceId, trackTitle, trackColor, trackIndex, trackUuid);
    }
}

void PluginDeviceContents::askEngineToUpdateHardwareChannelMapping(int32_t inputLeft, int32_t inputRight)
{
    if (hasPluginInstance()) {
        proxy->updateHardwareChannelMapping(instanceId, inputLeft, inputRight);
    }
}

void PluginDeviceContents::askEngineToInvokeDebugAction(const String& name)
{
    if (hasPluginInstance()) {
        proxy->invokeDebugAction(instanceId, name);
    }
}

void PluginDeviceContents::askEngineToRestartProcessingAfterParametersUpdated()
{
    System::out()->println(String("Restarting processing after parameters updated"));
    if (pendingIOState && proxy && !isUnloadPending()) {
        // The new I/O state becomes the one in force; its audio reaches the
        // node with the device's node.
        ioState = pendingIOState;
        sendBusDefinitions(*ioState);
        setPluginLatency(ioState->getLatency());
    }
    pendingIOState = nullptr;
}

void PluginDeviceContents::onPluginHostDied()
{
    unloadMarker = nullptr;
    unloadPending = false;
    hung = false;
    if (proxy) {
        pluginHostCrashed(loadRequestId);
    }
    dropLink();
}

bool PluginDeviceContents::checkPluginIsResponding(int64_t, int32_t, bool, int32_t)
{
    // The processing-start time comes with the device's node.
    return hung;
}

void PluginDeviceContents::clearPluginNotResponding()
{
    if (hung) {
        hung = false;
        pluginNoLongerHungWhileProcessingAudio();
    }
}

} // namespace tmo::core
