#include "plugin/PluginHostProxy.h"

#include "base/core/Exception.h"

using namespace base::core;

namespace plugin {

namespace {

template <class Request>
void sendNew(PluginHostProxy& proxy, Request* request, PluginHostAsyncReplyHandler* replyHandler = nullptr)
{
    SmartPtr<PluginHostRequest> keep(request);
    proxy.send(request, replyHandler);
}

bool isWindowExtent(std::int32_t value)
{
    return value >= 10 && value <= 16000;
}

} // namespace

std::int32_t PluginHostProxy::createPluginInstance(std::uint8_t pluginApi, const String& libraryPath,
                                                   const String& pluginId, const String& initialStatePath,
                                                   PluginHostAsyncReplyHandler* replyHandler,
                                                   PluginHostProxyHandler* notificationHandler)
{
    const std::int32_t instanceId = nextInstanceId++;
    sendNew(*this,
            new CreatePluginInstanceRequest(getHandler(), instanceId, pluginApi, libraryPath, pluginId,
                                            initialStatePath, -1, notificationHandler),
            replyHandler);
    return instanceId;
}

void PluginHostProxy::destroyPluginInstance(std::int32_t instanceId)
{
    forgetPluginInstance(instanceId);
    sendNew(*this, new DestroyPluginInstanceRequest(getHandler(), instanceId));
}

void PluginHostProxy::unloadPlugin(std::int32_t instanceId, PluginHostAsyncReplyHandler* replyHandler)
{
    sendNew(*this, new UnloadPluginRequest(getHandler(), instanceId), replyHandler);
}

void PluginHostProxy::setRealtime(bool realtime, PluginHostAsyncReplyHandler* replyHandler)
{
    sendNew(*this, new SetRealtimeRequest(getHandler(), realtime), replyHandler);
}

void PluginHostProxy::openGUI(std::int32_t instanceId, const OpenGUIRequest::Placement& placement)
{
    OpenGUIRequest::Placement sent = placement;
    if (!(sent.sizeKnown && isWindowExtent(sent.width) && isWindowExtent(sent.height))) {
        sent.sizeKnown = false;
        sent.width = -1;
        sent.height = -1;
    }
    sendNew(*this, new OpenGUIRequest(getHandler(), instanceId, sent));
}

void PluginHostProxy::showGUI(std::int32_t instanceId)
{
    sendNew(*this, new ShowGUIRequest(getHandler(), instanceId));
}

void PluginHostProxy::hideGUI(std::int32_t instanceId)
{
    sendNew(*this, new HideGUIRequest(getHandler(), instanceId));
}

void PluginHostProxy::setWindowTitle(std::int32_t instanceId, const String& title)
{
    sendNew(*this, new SetWindowTitleRequest(getHandler(), instanceId, title));
}

void PluginHostProxy::closeGUI(std::int32_t instanceId)
{
    sendNew(*this, new CloseGUIRequest(getHandler(), instanceId));
}

void PluginHostProxy::setAudioInputBusActiveState(std::int32_t instanceId, std::int32_t busIndex, bool active)
{
    sendNew(*this, new SetAudioInputBusActiveStateRequest(getHandler(), instanceId, busIndex, active));
}

void PluginHostProxy::activateAppGUI()
{
    sendNew(*this, new ActivateAppGUIRequest(getHandler()));
}

void PluginHostProxy::deactivateAppGUI()
{
    sendNew(*this, new DeactivateAppGUIRequest(getHandler()));
}

void PluginHostProxy::loadPreset(std::int32_t instanceId, const String& path, PluginHostAsyncReplyHandler* replyHandler)
{
    sendNew(*this, new LoadPresetRequest(getHandler(), instanceId, path), replyHandler);
}

void PluginHostProxy::savePreset(std::int32_t instanceId, const String& path, PluginHostAsyncReplyHandler* replyHandler)
{
    sendNew(*this, new SavePresetRequest(getHandler(), instanceId, path), replyHandler);
}

void PluginHostProxy::setCurrentProgram(std::int32_t instanceId, std::int32_t program)
{
    sendNew(*this, new SetCurrentProgramRequest(getHandler(), instanceId, program));
}

void PluginHostProxy::computeParameterTextFromNormalizedValue(std::int32_t instanceId, std::int32_t parameterIndex,
                                                              double value, PluginHostAsyncReplyHandler* replyHandler)
{
    sendNew(*this, new ComputeParameterTextFromNormalizedValueRequest(getHandler(), instanceId, parameterIndex, value),
            replyHandler);
}

void PluginHostProxy::computeParameterNormalizedValueFromText(std::int32_t instanceId, std::int32_t parameterIndex,
                                                              const String& text,
                                                              PluginHostAsyncReplyHandler* replyHandler)
{
    sendNew(*this, new ComputeParameterNormalizedValueFromTextRequest(getHandler(), instanceId, parameterIndex, text),
            replyHandler);
}

void PluginHostProxy::shutdown()
{
    try {
        sendNew(*this, new ShutdownRequest(getHandler()));
    } catch (const IOException&) {
        // The host is going away either way.
    }
}

void PluginHostProxy::readyToRestartProcessing(std::int32_t instanceId, PluginHostAsyncReplyHandler* replyHandler)
{
    sendNew(*this, new ReadyToRestartProcessingRequest(getHandler(), instanceId), replyHandler);
}

void PluginHostProxy::ping(PluginHostAsyncReplyHandler* replyHandler)
{
    sendNew(*this, new PingRequest(getHandler()), replyHandler);
}

void PluginHostProxy::checkIsResponding(PluginHostAsyncReplyHandler* replyHandler)
{
    sendNew(*this, new CheckIsRespondingRequest(getHandler()), replyHandler);
}

void PluginHostProxy::updateTrackInfo(std::int32_t instanceId, const String& title, std::int32_t color,
                                      std::int32_t index, const String& uuid)
{
    sendNew(*this, new UpdateTrackInfoRequest(getHandler(), instanceId, title, color, index, uuid));
}

void PluginHostProxy::updateHardwareChannelMapping(std::int32_t instanceId, std::int32_t inputLeft,
                                                   std::int32_t inputRight)
{
    sendNew(*this, new UpdateHardwareChannelMappingRequest(getHandler(), instanceId, inputLeft, inputRight));
}

void PluginHostProxy::createdContextMenu(std::int32_t instanceId, ContextMenuInfo* menu)
{
    sendNew(*this, new CreatedContextMenuRequest(getHandler(), instanceId, menu));
}

void PluginHostProxy::invokeDebugAction(std::int32_t instanceId, const String& action)
{
    sendNew(*this, new InvokeDebugActionPluginRequest(getHandler(), instanceId, action));
}

void PluginHostProxy::setIsComputerKeyboardNoteInputEnabled(bool enabled)
{
    sendNew(*this, new SetIsComputerKeyboardNoteInputEnabledRequest(getHandler(), enabled));
}

} // namespace plugin
