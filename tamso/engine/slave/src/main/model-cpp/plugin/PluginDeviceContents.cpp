/*
 * Runs the model side of a hosted plug-in device: obtains a host proxy, creates the plug-in
 * instance through it, and carries changes between user interface, host and audio node. Requests
 * leave through the proxy, and answers return through reply handlers that post the work to the
 * object manager's thread. Host notifications come in batches by a similar route, while node
 * reports enter through handleNodeMessage. Load, unload and restart are chains of such steps, tied
 * together by instanceId, instanceToDestroy, unloadPending and pendingIOState. The order within
 * each chain matters, since a later step relies on what an earlier one kept or cleared.
 */
#include "tmo/plugin/PluginDeviceContents.h"

#include <utility>

#include "base/core/Exception.h"
#include "engine/core/Arguments.h"
#include "plugin/ContextMenuInfo.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/master/Transport.h"
#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "plugin/PluginHostRequests.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/plugin/ClapPluginDeviceContents.h"
#include "modrix/gen/Reactions.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"
#include "tmo/plugin/PluginDeviceParameterAtom.h"
#include "tmo/routing/PluginAudioSidechainRoutingComponent.h"
#include "tmo/track/Track.h"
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
    // The holder keeps a reference for the length of the call, so a request that the proxy does
    // not keep is freed on return and callers can pass a bare new.
    SmartPtr<plugin::PluginHostRequest> held(request);
    proxy.send(held.get(), replyHandler);
}

// The text of one channel's 128 key names, each closed by a tab.
String keyNamesOfChannel(const plugin::PluginInstanceState& state, int channel)
{
    // Every key adds its tab even when its name is empty, so the position of a field gives the
    // key. With names A and C for keys 0 and 2 alone, the text starts A, tab, tab, C, tab.
    base::core::StringBuilder text;
    for (int key = 0; key < plugin::PluginInstanceState::KEY_COUNT; ++key) {
        text.append(state.getKeyName(channel, key));
        text.append(U'\t');
    }
    return text.toString();
}

// Multiplies by 33 and adds each character, with unsigned wrap-around for long texts. Empty text
// gives 5381, and the single letter A gives 5381 * 33 + 65 = 177638.
uint64_t keyNamesHash(const String& text)
{
    uint64_t h = 5381;
    for (int i = 0, n = text.length(); i < n; ++i) {
        h = h * 33 + static_cast<uint64_t>(text.charAt(i));
    }
    return h;
}

} // namespace

// Writes the number as signed decimal text, so an id with its top bit set gets a leading minus
// sign.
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

// Ends the handler without calling either callback: the empty work still carries the reference to
// the contents to the manager's thread, where it is dropped. A reply or error that comes later
// finds the contents already moved out.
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
    // Null here means that an outcome was already posted, or that no manager was found for the
    // contents when the handler was made.
    if (!target || !manager) {
        return;
    }
    // The lambda owns target, so the contents stays alive until the work has run. isDetached is
    // asked when the lambda runs and not when it is posted, because the device may leave the
    // document in between; the work is then skipped and only the reference is dropped.
    manager->postLambda([target, work = std::move(work)] {
        if (work && !target->isDetached()) {
            work(*target);
        }
    });
}

// Does no more on the delivery thread than pack the answer for post. Holding the reply in a
// SmartPtr keeps it valid until the callback has used it on the manager's thread.
void PluginDeviceContentsAsyncReplyHandler::handleReply(plugin::PluginHostReply* reply)
{
    if (!onReply) {
        return;
    }
    SmartPtr<plugin::PluginHostReply> held(reply);
    // Request id and callback are copied into locals so that the lambda does not depend on this
    // handler, which may be gone by the time it runs.
    const int32_t id = requestId;
    const ReplyCallback callback = onReply;
    post([held, id, callback](PluginDeviceContents& target) { (target.*callback)(id, held.get()); });
}

// The counterpart of handleReply for failures. The text is captured by value, because the caller's
// reference need not outlast this call.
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
    // Comes first so that a batch still waiting on the manager's thread finds no contents to call
    // into.
    if (notificationsHandler) {
        notificationsHandler->forget();
    }
    // instanceToDestroy can outlive instanceId: detachedFrom clears only the latter, so a device
    // removed from the document still has its instance destroyed here. After a load failure, a
    // host death or a confirmed unload it is -1 and no request is made.
    if (provider && proxy && instanceToDestroy != -1) {
        proxy->destroyPluginInstance(instanceToDestroy);
    }
    // Released last, because the destroy request above still needs the proxy.
    if (provider) {
        provider->releasePluginHostProxy(this);
    }
}

// Links the contents to an instance that already has an id, without a load request or handlers.
// Both ids are set, so the destructor also takes on the duty of destroying this instance.
void PluginDeviceContents::attachPluginInstance(PluginHostProxyProvider* hostProvider, plugin::PluginHostProxy* hostProxy,
                                                int32_t id)
{
    provider = hostProvider;
    proxy = hostProxy;
    instanceId = id;
    instanceToDestroy = id;
}

EngineObjectNode* PluginDeviceContents::instantiateNode()
{
    return new PluginDeviceContentsNode(this);
}

// Number of the chosen auto-suspend setting, or 1 when none is set; deviceTypeOrdinal falls back
// to 0 instead.
int32_t PluginDeviceContents::autoSuspendOrdinal() const
{
    return getAutoSuspend() != nullptr ? modrix::gen::enumNumber(getAutoSuspend()) : 1;
}

int32_t PluginDeviceContents::deviceTypeOrdinal() const
{
    return getDeviceType() != nullptr ? modrix::gen::enumNumber(getDeviceType()) : 0;
}

// Climbs the owners and stops at the first Track, so a device inside nested tracks gets the
// innermost one. The result is null when no track is above the device.
EngineObjectNode* PluginDeviceContents::nearestTrackNode() const
{
    for (modrix::core::ModelObject* owner = getParent(); owner != nullptr; owner = owner->getParent()) {
        if (auto* track = dynamic_cast<Track*>(owner)) {
            return track->getNode();
        }
    }
    return nullptr;
}

// Null is a valid argument: detachedFrom uses it to take the track away from the node.
void PluginDeviceContents::sendTrackNode(EngineObjectNode* node)
{
    reactions::Message message(*this, TRACK_NODE_MESSAGE);
    message.addPointer(node);
    message.send();
}

void PluginDeviceContents::attachedUnder(modrix::core::ModelObject& ancestor)
{
    PluginDeviceContentsBase::attachedUnder(ancestor);
    auto* track = dynamic_cast<Track*>(&ancestor);
    if (track != nullptr && getNode() != nullptr) {
        // Only the nearest track counts. With track A inside track B, the call for B finds A first
        // and sends nothing, while the call for A sends A's node.
        for (modrix::core::ModelObject* owner = getParent(); owner != nullptr; owner = owner->getParent()) {
            if (auto* nearest = dynamic_cast<Track*>(owner)) {
                if (nearest == track) {
                    sendTrackNode(track->getNode());
                }
                break;
            }
        }
    }
}

// Has two separate effects: leaving a track clears the node's track pointer, and a releasing
// removal from the document ends the dealings with the plug-in. With release false, or for any
// other ancestor, the instance and its link stay untouched.
void PluginDeviceContents::detachedFrom(modrix::core::ModelObject& ancestor, bool release)
{
    PluginDeviceContentsBase::detachedFrom(ancestor, release);
    if (dynamic_cast<Track*>(&ancestor) != nullptr && getNode() != nullptr) {
        sendTrackNode(nullptr);
    }
    if (!release || dynamic_cast<TamsoDocument*>(&ancestor) == nullptr) {
        return;
    }
    if (notificationsHandler) {
        notificationsHandler->forget();
    }
    // The proxy forgets the id, but instanceToDestroy and the proxy pointer are kept on purpose:
    // the destructor needs both to destroy the instance.
    if (proxy && instanceId != -1) {
        proxy->forgetPluginInstance(instanceId);
    }
    instanceId = -1;
    // From here on the hung check reports nothing for this device, and onPluginHostDied neither
    // announces a crash nor sends a message to the node.
    detached = true;
}

// Any release through the provider has to happen before this call, since the provider pointer is
// lost here. instanceToDestroy is left alone, so the caller has to settle it.
void PluginDeviceContents::dropLink()
{
    proxy = nullptr;
    provider = nullptr;
    instanceId = -1;
}

// The comparison needs the old index, so the host is told before the base setter takes the new
// one. An unchanged value sends nothing to the host.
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
    // Kept for later work that has no request of its own: crash reports, parameter updates from
    // the plug-in and restarts all use this id.
    loadRequestId = requestId;
    PluginManager& manager = PluginManager::getInstance();
    SmartPtr<PluginHostProxyProvider> chosen;
    // The local provider is chosen only if all three conditions hold. As the constant is false, a
    // DPI-aware request goes to a remote provider even when the other two are true.
    if (isNativeHost && canHostInEngineProcess && isDpiAware == IN_PROCESS_HOST_IS_DPI_AWARE) {
        chosen = &manager.getLocalProvider();
    } else {
        chosen = manager.getRemoteProvider(isNativeHost, isDpiAware, sandboxGroupName);
    }
    SmartPtr<plugin::PluginHostProxy> obtained;
    try {
        // Failure can come as an IOException or as a null proxy, and both are reported under the
        // request id. provider and proxy are assigned only after both checks, so a failed attempt
        // leaves them as they were.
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
    // Kept as a member, unlike the reply handler, because detachedFrom and the destructor must be
    // able to call forget on it.
    notificationsHandler = new PluginDeviceContentsNotificationsHandler(this);
    // The id comes back at once, while the outcome arrives later through onPluginLoaded or
    // onPluginLoadFailed. This lets engineLoadingPlugin announce the instance and its host process
    // before the load has finished.
    instanceId = proxy->createPluginInstance(getPluginApiType(), pluginLocation, getPluginDeviceId(),
                                             initialPluginState, handler.get(), notificationsHandler.get());
    instanceToDestroy = instanceId;
    engineLoadingPlugin(requestId, proxy->getHostProcessId(), proxy->isLocal(), instanceId);
}

void PluginDeviceContents::onPluginLoaded(int32_t requestId, plugin::PluginHostReply* reply)
{
    // The cast also gives null for a null reply, so a missing or foreign reply ends as a load
    // failure, with the proxy released and the link dropped.
    auto* created = dynamic_cast<plugin::CreatePluginInstanceReply*>(reply);
    if (created == nullptr) {
        onPluginLoadFailed(requestId, String("Unexpected reply to the creation of a plugin instance"));
        return;
    }
    setHasEditor(created->hasEditor());
    setPluginLatency(created->getLatency());
    // The buses and the link to the node go out before the parameters, and engineLoadedPlugin
    // comes last, so the load is reported only after everything that describes the plug-in has
    // been sent.
    if (created->getIOState() != nullptr) {
        applyPluginIOState(created->getIOState());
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
        // Must precede dropLink, which clears provider. Setting instanceToDestroy to -1 afterwards
        // leaves the destructor with nothing to destroy.
        provider->releasePluginHostProxy(this);
    }
    instanceToDestroy = -1;
    dropLink();
}

void PluginDeviceContents::sendBusDefinitions(const plugin::PluginIOState& state)
{
    const auto& inputs = state.getInputBuses();
    const auto& outputs = state.getOutputBuses();
    // The counts open the definition, the buses follow in list order with inputs before outputs,
    // and endDefineIo closes it. The list position is what identifies a bus, as no index is passed
    // along.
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

// Describes parameters, programs, key names and note abilities anew, in that order. initial is
// true only for the state that comes with a load, and restarting only within the restart chain;
// updateAllParameters passes false for both. The two flags are handed on when the parameter
// definition ends.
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
        // The properties share one byte, so each is tested with its own mask and a parameter can
        // have several at once.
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
    // Merged by id into the batch's list; they reach the node when a batch ends.
    if (state.hasNotAutomatableValues()) {
        for (const plugin::NotAutomatableParameterValue& entry : state.getNotAutomatableValues()) {
            updateNotAutomatableParameterValue(entry.parameterId, entry.value);
        }
    }

    const auto& programs = state.getProgramNames();
    beginDefinePrograms(static_cast<int32_t>(programs.size()));
    for (size_t i = 0; i < programs.size(); ++i) {
        setProgramName(static_cast<int32_t>(i), programs[i]);
    }
    endDefinePrograms();

    if (state.hasKeyNames()) {
        // One text is sent when the hashes of all channels agree; otherwise the channel texts are
        // joined in order. As each channel holds 128 fields, key k of channel c is field c * 128 +
        // k of the joined text: key 60 of channel 2 is field 316.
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
        // Sent even when there are no names, so that names from an earlier state do not stay in
        // force.
        setKeyNames(false, String());
    }
    // Each ability goes out by two ways, the publish call and a message for the node. Both are
    // used even when the value is false, so that an earlier true is replaced.
    publishSupportsMpe(state.supportsMpe());
    {
        reactions::Message message(*this, 6);
        message.addBool(state.supportsMpe());
        message.send();
    }
    publishSupportsVst3NoteExpressions(state.supportsNoteExpressions());
    {
        reactions::Message message(*this, NOTE_EXPRESSIONS_MESSAGE);
        message.addBool(state.supportsNoteExpressions());
        message.send();
    }
}

void PluginDeviceContents::askEngineToUnloadPlugin(int32_t requestId)
{
    // The node lets go of the plug-in first and answers with the request id;
    // the host destroys the instance after that.
    audioContext = nullptr;
    // Keeps the provider reachable for the final releasePluginHostProxy, because handleNodeMessage
    // clears provider before the host has answered.
    unloadMarker = provider;
    // Marks the whole span of the unload, during which restart requests and late restart answers
    // are ignored. onPluginUnloaded, onPluginUnloadFailed and onPluginHostDied end it.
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
    // The node learns of the open editor at once, without waiting for the host to answer; the
    // matching false is sent from pluginWindowClosed.
    reactions::Message message(*this, EDITOR_OPEN_MESSAGE);
    message.addBool(true);
    message.send();
}

// Only asks the host. The node hears that the editor is gone from pluginWindowClosed, so nothing
// is sent to it here.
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
        // Without an instance there is no host to ask, so the request is answered here and whoever
        // waits for this id is not left waiting.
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

// A failed ping gives the same answer as a good one: the answer says that the exchange is over,
// not that the host replied.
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
    // A reply of another type still counts as success, but with an empty path.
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
    // Follows the same rule as onPresetLoaded: the save is reported as done, and the path is empty
    // if the reply has another type.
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

// Last step of a restart that brought new parameters: onReadyToRestartProcessing has parked the
// I/O state, and it is applied here, once the parameters have been dealt with.
void PluginDeviceContents::askEngineToRestartProcessingAfterParametersUpdated()
{
    System::out()->println(String("Restarting processing after parameters updated"));
    if (pendingIOState && proxy && !isUnloadPending()) {
        applyPluginIOState(pendingIOState.get());
    }
    // Cleared even when it was not applied, so a state skipped during an unload cannot come back
    // in a later restart.
    pendingIOState = nullptr;
}

void PluginDeviceContents::applyPluginIOState(plugin::PluginIOState* state)
{
    // The state in force; its audio reaches the plug-in with the device's node.
    System::out()->println(String("Applying plugin IO state"));
    // The argument may belong only to a reply or to pendingIOState, so a reference is taken before
    // anything else happens. ioState then keeps the state for busNamesChanged.
    SmartPtr<plugin::PluginIOState> held(state);
    ioState = held;
    sendBusDefinitions(*ioState);
    // The main input feeds the first bus when that is the main one, the
    // sidechain the next; a first bus that is not the main one is the sidechain.
    int32_t main[2] = {-1, -1};
    // An entry of -1 means no channel. A main bus {0, 1} and a second bus {2} give main {0, 1} and
    // sidechain {2, -1}; a single bus {0, 1} that is not the main one gives main {-1, -1} and
    // sidechain {0, 1}.
    int32_t sidechain[2] = {-1, -1};
    // Copies at most two channels: a mono bus leaves the second entry at -1, and channels after
    // the second are not passed on.
    auto take = [](const plugin::PluginAudioBus& bus, int32_t (&into)[2]) {
        const auto& channels = bus.getChannelIndices();
        for (size_t i = 0; i < 2 && i < channels.size(); ++i) {
            into[i] = channels[i];
        }
    };
    const auto& inputs = ioState->getInputBuses();
    // Bus 1 is active only while the sidechain routing has a source. This is settled before the
    // audio context for the same instance is created.
    if (inputs.size() >= 2 && hasPluginInstance()) {
        const auto* routing = getAudioSidechainRoutingComponent();
        proxy->setAudioInputBusActiveState(instanceId, 1, routing != nullptr && routing->getHasSource());
    }
    if (proxy) {
        // Each applied state gets a new context. The node receives it together with the proxy in
        // the link message, while audioContext keeps a reference here until an unload, a restart
        // or the death of the host.
        audioContext = proxy->createAudioContext(instanceId, *ioState);
        reactions::Message message(*this, LINK_MESSAGE);
        if (message.deliverable()) {
            message.addObject(proxy.get());
            message.addObject(audioContext.get());
            message.addBool(ioState->hasNoteOutput());
        }
        message.send();
    }
    if (!inputs.empty()) {
        if (inputs[0]->isMainBus()) {
            take(*inputs[0], main);
            if (inputs.size() > 1) {
                take(*inputs[1], sidechain);
            }
        } else {
            take(*inputs[0], sidechain);
        }
    }
    // Both pairs are sent each time, even when they are -1, so that channels of an earlier bus
    // layout do not remain in the node.
    for (const auto& [id, channels] : {std::pair<uint32_t, const int32_t*>{MAIN_INPUT_MESSAGE, main},
                                       std::pair<uint32_t, const int32_t*>{SIDECHAIN_INPUT_MESSAGE, sidechain}}) {
        reactions::Message message(*this, id);
        message.addInt32(channels[0]);
        message.addInt32(channels[1]);
        message.send();
    }
    setPluginLatency(ioState->getLatency());
}

void PluginDeviceContents::onPluginHostDied()
{
    // Cleared before the proxy check: between the two halves of an unload the proxy is already
    // null, and the unload flag would otherwise stay set and keep blocking restarts.
    unloadMarker = nullptr;
    unloadPending = false;
    hung = false;
    // The audio thread may still be leaving the call the dead host never
    // answered; that call is over for the hung check, and no other follows.
    processingStart.store(0, std::memory_order_relaxed);
    if (!proxy) {
        return;
    }
    if (!detached) {
        pluginHostCrashed(loadRequestId);
    }
    // The extra reference keeps the proxy alive past dropLink, since the message below still has
    // to carry it to the node. The instance ended with its host, so instanceToDestroy is cleared
    // as well.
    SmartPtr<plugin::PluginHostProxy> dead = proxy;
    instanceToDestroy = -1;
    dropLink();
    audioContext = nullptr;
    // A device that has left the project takes its node with it: that node
    // may be freed before a message sent now would reach it.
    if (detached) {
        return;
    }
    reactions::Message message(*this, HOST_DIED_MESSAGE);
    if (message.deliverable()) {
        message.addObject(dead.get());
    }
    message.send();
}

bool PluginDeviceContents::checkPluginIsResponding(int64_t nowMillis, int32_t processId, bool inProcess,
                                                   int32_t deviceCount)
{
    if (detached) {
        return false;
    }
    // Zero means that no processing call is under way. Relaxed order is enough, because the number
    // is used by itself and no other data is read on the strength of it.
    const uint64_t started = processingStart.load(std::memory_order_relaxed);
    // The limit is strict: a call begun at 5000 is not hung at 6000 but is at 6001. nowMillis is
    // tested for being positive before the cast, as a negative time would turn into a huge
    // unsigned one.
    if (started != 0 && nowMillis > 0 && static_cast<uint64_t>(nowMillis) > started + 1000) {
        // Reports go out only when the state changes, so repeated checks during one long call give
        // a single report.
        if (!hung) {
            hung = true;
            pluginHungWhileProcessingAudio(processId, inProcess, deviceCount);
        }
    } else if (hung) {
        hung = false;
        pluginNoLongerHungWhileProcessingAudio();
    }
    return hung;
}

// Ends a hung state without looking at processingStart, so a call that is still running can be
// reported again by the next check.
void PluginDeviceContents::clearPluginNotResponding()
{
    if (hung) {
        hung = false;
        pluginNoLongerHungWhileProcessingAudio();
    }
}

// --- notifications ----------------------------------------------------------------

PluginDeviceContentsNotificationsHandler::PluginDeviceContentsNotificationsHandler(PluginDeviceContents* contents)
    : contents(contents), manager(modrix::core::ObjectManager::findObjectManager(contents))
{
}

void PluginDeviceContentsNotificationsHandler::sendNotifications(plugin::PluginNotifications& batch)
{
    // Delivery thread: the batch and a reference to the contents travel to
    // the manager's thread, where the notifications are applied in order.
    PluginDeviceContents* target = contents.load();
    // Drops the batch early if there is nobody left to notify. The pointer is loaded again in the
    // lambda, because it may change before the lambda runs.
    if (target == nullptr || !manager) {
        return;
    }
    SmartPtr<plugin::PluginNotifications> held(&batch);
    // The lambda owns the handler, not the contents, and reads the contents pointer afresh on the
    // manager's thread. A batch posted before forget is therefore dropped instead of reaching a
    // contents that has let go.
    SmartPtr<PluginDeviceContentsNotificationsHandler> self(this);
    manager->postLambda([self, held] {
        PluginDeviceContents* now = self->contents.load();
        if (now == nullptr) {
            return;
        }
        for (const auto& notification : held->getNotifications()) {
            notification->applyTo(*now);
        }
        // Sent once, after the whole batch, so several changes of one parameter travel as its last
        // value.
        now->sendNotAutomatableValues();
    });
}

// Indices come from the host and the node and may not fit the present list, so those out of range
// give null and callers must check. With three parameters, 0 to 2 are valid, while -1 and 3 give
// null.
PluginDeviceParameterAtom* PluginDeviceContents::parameterAt(int32_t index) const
{
    if (index < 0 || static_cast<uint64_t>(index) >= getParametersCount()) {
        return nullptr;
    }
    return getParametersAt(static_cast<uint64_t>(index));
}

void PluginDeviceContents::updateParameter(std::int32_t index, double value)
{
    const float single = static_cast<float>(value);
    // A value of -1 leaves the parameter as it is. The comparison comes after narrowing to float,
    // so a double that rounds to -1.0f is passed over too.
    if (single == -1.0f) {
        return;
    }
    if (PluginDeviceParameterAtom* atom = parameterAt(index)) {
        atom->updateValueFromPlugin(single);
    }
}

// Takes a complete state sent by the plug-in without a request, hence the load's id. The change
// did not come from the user interface, so the modification is marked here.
void PluginDeviceContents::updateAllParameters(plugin::PluginInstanceState& state)
{
    applyPluginInstanceState(loadRequestId, state, false, false);
    markAsModified();
}

void PluginDeviceContents::beginOrEndEditParameter(std::int32_t index, bool begin)
{
    // The atom is flagged before the edit is announced. The announcement does not depend on the
    // atom and goes out even for an index that has none.
    if (PluginDeviceParameterAtom* atom = parameterAt(index)) {
        atom->setPluginEditInProgress(begin);
    }
    if (begin) {
        beginParameterEdit(index);
    } else {
        endParameterEdit(index);
    }
}

void PluginDeviceContents::clearParameterReferences(std::int32_t index, bool clearModulations, bool clearAutomations)
{
    if (PluginDeviceParameterAtom* atom = parameterAt(index)) {
        if (clearModulations) {
            atom->clearParameterModulations();
        }
        if (clearAutomations) {
            atom->clearParameterAutomations();
        }
    }
}

// Closes what askEngineToOpenPluginWindow began: the node's editor flag returns to false whichever
// side closed the window.
void PluginDeviceContents::pluginWindowClosed()
{
    PluginDeviceContentsBase::pluginWindowClosed();
    reactions::Message message(*this, EDITOR_OPEN_MESSAGE);
    message.addBool(false);
    message.send();
}

void PluginDeviceContents::pluginWindowMoved(std::int32_t x, std::int32_t y)
{
    PluginDeviceContentsBase::pluginWindowMoved(x, y);
}

void PluginDeviceContents::pluginWindowSized(std::int32_t width, std::int32_t height, bool resizedByUser)
{
    PluginDeviceContentsBase::pluginWindowSized(width, height, resizedByUser);
}

void PluginDeviceContents::pluginWindowRaisedByUser()
{
    PluginDeviceContentsBase::pluginWindowRaisedByUser();
}

void PluginDeviceContents::pluginModified()
{
    markAsModified();
}

// Starts the restart chain. The node gets RESTART_MESSAGE and answers with
// READY_TO_RESTART_REPORT, the host is then asked through readyToRestartProcessing, and its reply
// reaches onReadyToRestartProcessing. The new I/O state is applied there or, if parameters came
// with it, in askEngineToRestartProcessingAfterParametersUpdated.
void PluginDeviceContents::requestRestartProcessing()
{
    System::out()->println(String("Requesting restart of processing because IO buses or latency have changed"));
    if (isUnloadPending()) {
        System::out()->println(String("Plugin is being unloaded so request restart processing will be ignored"));
        return;
    }
    // An I/O state parked by an earlier restart is out of date now and must not be applied while
    // this one is under way.
    pendingIOState = nullptr;
    reactions::Message(*this, RESTART_MESSAGE).send();
    // The node holds its own reference until it has faded out.
    audioContext = nullptr;
}

void PluginDeviceContents::pluginMisbehaving(const String& message)
{
    pluginIsMisbehaving(message);
}

void PluginDeviceContents::busNamesChanged(const std::vector<plugin::RenamedBus>& inputs,
                                           const std::vector<plugin::RenamedBus>& outputs)
{
    // Before the first I/O state has been applied there are no buses to rename, and the new names
    // are dropped.
    if (!ioState) {
        return;
    }
    // The I/O state is never changed once made: a renamed copy takes its place.
    auto renamed = [](const plugin::PluginAudioBusList& buses, const std::vector<plugin::RenamedBus>& names) {
        // Copies the list of references, not the buses. A renamed entry is replaced by a new bus
        // object, so whoever still holds the old state sees its old names.
        plugin::PluginAudioBusList out = buses;
        for (const plugin::RenamedBus& r : names) {
            if (r.busIndex < 0 || static_cast<size_t>(r.busIndex) >= out.size()) {
                continue;
            }
            const plugin::PluginAudioBus& bus = *out[static_cast<size_t>(r.busIndex)];
            const auto& channels = bus.getChannelIndices();
            // The bus is made again from its first channel and its channel count: one on channels
            // {2, 3} is rebuilt from 2 and 2. A bus without channels takes 0 as its start.
            out[static_cast<size_t>(r.busIndex)] = new plugin::PluginAudioBus(
                r.name, channels.empty() ? 0 : channels.front(), bus.getChannelCount(), bus.isMainBus());
        }
        return out;
    };
    ioState = new plugin::PluginIOState(renamed(ioState->getInputBuses(), inputs),
                                        renamed(ioState->getOutputBuses(), outputs), ioState->hasNoteInput(),
                                        ioState->hasNoteOutput(), ioState->getLatency());
    // Only the definitions are sent again. The channels are unchanged, so the audio context and
    // the channel messages to the node are not renewed.
    sendBusDefinitions(*ioState);
}

// Keeps at most one entry per id, with the last value winning: 0.2 and then 0.5 for id 7 leave a
// single entry with 0.5.
void PluginDeviceContents::updateNotAutomatableParameterValue(std::int32_t parameterId, float value)
{
    for (plugin::NotAutomatableParameterValue& entry : notAutomatable) {
        if (entry.parameterId == parameterId) {
            entry.value = value;
            return;
        }
    }
    notAutomatable.push_back({parameterId, value});
}

void PluginDeviceContents::sendNotAutomatableValues()
{
    if (notAutomatable.empty()) {
        return;
    }
    // Without a node to take them the values wait for the next batch's end.
    reactions::Message message(*this, NOT_AUTOMATABLE_MESSAGE);
    if (!message.deliverable()) {
        return;
    }
    // The list is allocated here, goes to the node as a bare pointer and is deleted on this side
    // when NOT_AUTOMATABLE_RETURN brings it back, so the node has to return it and not free it.
    message.addPointer(new PluginNotAutomatableList{std::move(notAutomatable)});
    message.send();
    // The content of a moved-from vector is not something to rely on in general, so it is emptied
    // explicitly before the next values are added.
    notAutomatable.clear();
}

void PluginDeviceContents::createParameterContextMenu(std::int32_t index)
{
    if (PluginDeviceParameterAtom* atom = parameterAt(index)) {
        atom->createContextMenu();
    } else if (hasPluginInstance()) {
        // An index without an atom is answered with an empty menu, so that the host's request for
        // a menu does not stay open.
        SmartPtr<plugin::ContextMenuInfo> empty(new plugin::ContextMenuInfo());
        proxy->createdContextMenu(instanceId, empty.get());
    }
}

void PluginDeviceContents::showParameterContextMenu(std::int32_t index, std::int32_t x, std::int32_t y)
{
    if (PluginDeviceParameterAtom* atom = parameterAt(index)) {
        atom->showContextMenu(x, y);
    }
}

void PluginDeviceContents::invokeParameterMenuItemAction(std::int32_t index, std::int32_t actionId)
{
    if (PluginDeviceParameterAtom* atom = parameterAt(index)) {
        atom->invokeContextMenuItemAction(actionId);
    }
}

void PluginDeviceContents::capsLockStateChanged(bool on)
{
    PluginDeviceContentsBase::capsLockStateChanged(on);
}

void PluginDeviceContents::transportPlayRequested()
{
    // Climbs to the document that holds the device. Outside a document, or with a transport of
    // another type, the request has no effect.
    for (modrix::core::ModelObject* owner = getParent(); owner != nullptr; owner = owner->getParent()) {
        if (auto* document = dynamic_cast<TamsoDocument*>(owner)) {
            if (auto* transport = dynamic_cast<Transport*>(document->getTransport())) {
                transport->requestTransportStart();
            }
            return;
        }
    }
}

void PluginDeviceContents::pluginProcessRequested()
{
    reactions::Message(*this, PROCESS_REQUEST_MESSAGE).send();
}

// --- node reports, the unload's second half, restarts ------------------------------

void PluginDeviceContents::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    // A missing argument block counts as zero arguments, so the count checks in the cases below
    // also guard against reading through null.
    const uint32_t count = arguments != nullptr ? arguments->count : 0;
    switch (messageId) {
    case READY_TO_RESTART_REPORT:
        System::out()->println(String("PluginDeviceContents ready to restart processing"));
        if (hasPluginInstance()) {
            // A restart has no request of its own, so the load's id is used. Without an error
            // callback, a failed exchange ends in the handler and changes nothing here.
            SmartPtr<PluginDeviceContentsAsyncReplyHandler> handler(new PluginDeviceContentsAsyncReplyHandler(
                this, loadRequestId, &PluginDeviceContents::onReadyToRestartProcessing, nullptr));
            proxy->readyToRestartProcessing(instanceId, handler.get());
        }
        return;
    case UNLOADED_REPORT:
        if (count < 1) {
            return;
        }
        // Second half of the unload. The link is dropped as soon as the request is out, so nothing
        // more goes to this instance, while instanceToDestroy stays set until a reply settles it.
        // The handler's reference keeps the contents alive in the meantime.
        if (hasPluginInstance()) {
            SmartPtr<PluginDeviceContentsAsyncReplyHandler> handler(new PluginDeviceContentsAsyncReplyHandler(
                this, arguments->getInt(0), &PluginDeviceContents::onPluginUnloaded,
                &PluginDeviceContents::onPluginUnloadFailed));
            proxy->unloadPlugin(instanceId, handler.get());
            proxy = nullptr;
            provider = nullptr;
            instanceId = -1;
        }
        return;
    case NOT_AUTOMATABLE_RETURN:
        if (count >= 1) {
            // The list sent by sendNotAutomatableValues is back and owned here again; without this
            // delete each delivered list would leak.
            delete static_cast<PluginNotAutomatableList*>(arguments->getPointer(0));
        }
        return;
    case VALUE_REPORT:
        if (count >= 2) {
            // Argument 0 is the list index and argument 1 the value. Unlike in updateParameter, -1
            // is not passed over.
            if (PluginDeviceParameterAtom* atom = parameterAt(arguments->getInt(0))) {
                atom->updateValueFromPlugin(arguments->getDouble(1));
            }
        }
        return;
    case GESTURE_REPORT:
        if (count >= 2) {
            if (PluginDeviceParameterAtom* atom = parameterAt(arguments->getInt(0))) {
                atom->setPluginEditInProgress(arguments->getBool(1));
                // True begins the edit and false ends it. Here, in contrast to
                // beginOrEndEditParameter, an index without an atom announces nothing.
                if (arguments->getBool(1)) {
                    beginParameterEdit(arguments->getInt(0));
                } else {
                    endParameterEdit(arguments->getInt(0));
                }
            }
        }
        return;
    default:
        PluginDeviceContentsBase::handleNodeMessage(messageId, arguments);
    }
}

void PluginDeviceContents::onPluginUnloaded(int32_t requestId, plugin::PluginHostReply* reply)
{
    auto* unloaded = dynamic_cast<plugin::PluginUnloadedReply*>(reply);
    // Another instance may have taken the place of the unloaded one before the reply came: with
    // instanceToDestroy at 5, a reply for 4 leaves it at 5, and the destructor still destroys that
    // instance. A missing or foreign reply clears it.
    if (unloaded == nullptr || unloaded->getInstanceId() == instanceToDestroy) {
        instanceToDestroy = -1;
    }
    // provider was cleared when the request went out, so the release goes through unloadMarker. It
    // is null if the host died in the meantime.
    if (unloadMarker) {
        unloadMarker->releasePluginHostProxy(this);
    }
    unloadMarker = nullptr;
    unloadPending = false;
    engineUnloadedPlugin(requestId);
}

// Ends the unload as onPluginUnloaded does, so restarts are no longer blocked, but leaves
// instanceToDestroy alone, since nothing has confirmed that the instance is gone.
void PluginDeviceContents::onPluginUnloadFailed(int32_t requestId, const String& message)
{
    if (unloadMarker) {
        unloadMarker->releasePluginHostProxy(this);
    }
    unloadMarker = nullptr;
    unloadPending = false;
    engineFailedToUnloadPlugin(requestId, message);
}

void PluginDeviceContents::onReadyToRestartProcessing(int32_t, plugin::PluginHostReply* reply)
{
    System::out()->println(String("Ready to restart processing"));
    auto* ready = dynamic_cast<plugin::ReadyToRestartProcessingReply*>(reply);
    // An unload begun after the restart was requested takes precedence: the answer is dropped, and
    // no new audio context is made for a plug-in that is about to go.
    if (isUnloadPending() || ready == nullptr) {
        return;
    }
    // Without new parameters there is nothing to wait for, so the I/O state is applied at once.
    if (ready->getState() == nullptr) {
        if (ready->getIOState() != nullptr) {
            applyPluginIOState(ready->getIOState());
        }
        return;
    }
    applyPluginInstanceState(loadRequestId, *ready->getState(), false, true);
    // Parked so that the new buses take effect after the parameters sent just above. The member
    // keeps the state alive after the reply has gone; null is allowed and leaves the later step
    // with nothing to apply.
    pendingIOState = ready->getIOState();
}

void PluginDeviceContents::onParameterTextComputed(int32_t requestId, plugin::PluginHostReply* reply)
{
    auto* text = dynamic_cast<plugin::ComputeParameterTextFromNormalizedValueReply*>(reply);
    if (text == nullptr) {
        return;
    }
    PluginDeviceParameterAtom* atom = parameterAt(text->getListIndex());
    // The parameter list may have been redefined while the host worked, so the slot is accepted
    // only if it still holds the same plug-in parameter. A reply for list index 3 and plug-in
    // index 12 is dropped if slot 3 now holds 15.
    if (atom != nullptr && atom->getPluginParamIndex() == text->getPluginIndex()) {
        atom->engineComputedTextFromNormalizedValue(requestId, text->getText());
    }
}

// The failure is only logged: the atom is not told, and the request id goes unused.
void PluginDeviceContents::onParameterTextComputeFailed(int32_t, const String& message)
{
    base::core::StringBuilder text;
    text << "Could not compute parameter text from normalized value: " << message;
    System::err()->println(text.toString());
}

void PluginDeviceContents::onParameterValueComputed(int32_t requestId, plugin::PluginHostReply* reply)
{
    auto* value = dynamic_cast<plugin::ComputeParameterNormalizedValueFromTextReply*>(reply);
    if (value == nullptr) {
        return;
    }
    PluginDeviceParameterAtom* atom = parameterAt(value->getListIndex());
    // Needs the same check of both indices as the text reply, or a value computed for one
    // parameter could land in another that has since moved into its slot.
    if (atom != nullptr && atom->getPluginParamIndex() == value->getPluginIndex()) {
        atom->engineComputedNormalizedValueFromText(requestId, value->getValue());
    }
}

void PluginDeviceContents::onParameterValueComputeFailed(int32_t, const String& message)
{
    base::core::StringBuilder text;
    text << "Could not compute parameter normalized value from text: " << message;
    System::err()->println(text.toString());
}

} // namespace tmo::core
