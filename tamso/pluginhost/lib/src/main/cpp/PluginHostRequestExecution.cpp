// The work of each request on the plug-in host's main thread, and the way
// requests reach that thread and answer.

#include <cmath>
#include <exception>

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostRequests.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginText.h"

using namespace base::core;

namespace plugin {

namespace {

// Runs one request on the main thread. A request whose execution throws must
// not end the host (nor the engine, in process): the failure is printed and,
// when the engine waits for an answer that has not left, answered as an error.
class RequestAction : public PluginHostAction {
public:
    // Holds its own reference, so the request lives until the main thread has run it.
    explicit RequestAction(PluginHostRequest* request) : request(request) {}

    void run(PluginHost& host) override
    {
        String failure;
        try {
            // Success leaves at once; everything after the handlers deals with a failure only.
            host.runRequest(*request);
            return;
        } catch (const Exception& e) {
            failure = e.getMessage();
        } catch (const std::exception& e) {
            failure = String(e.what());
        } catch (...) {
            failure = String("unknown exception");
        }
        const String message = joinText(request->toString(), ": ", failure);
        System::err()->println(joinText("PluginHost: Exception running request ", message));
        // The send methods set the answered mark before they call the handler, so a throw out of
        // the handler does not produce a second answer. Without a handler there is nobody to
        // answer, and the printed line is all that remains.
        if (request->expectsReply() && !request->isAnswered() && request->getHandler() != nullptr) {
            request->sendErrorReply(host, message);
        }
    }

private:
    SmartPtr<PluginHostRequest> request;
};

// Sets the preset-loading mark for a scope unless it is set already.
class PresetLoadingScope {
public:
    // The old mark is read before the body sets it. In nested scopes the outer one gets setHere
    // true and the inner one false, so the inner destructor leaves the mark on and only the outer
    // one clears it.
    explicit PresetLoadingScope(PluginInstance& instance) : instance(instance), setHere(!instance.isPresetLoading())
    {
        instance.setPresetLoading(true);
    }
    ~PresetLoadingScope()
    {
        if (setHere) {
            instance.setPresetLoading(false);
        }
    }

private:
    PluginInstance& instance;
    bool setHere;
};

// Tests the range before subscripting, then that the slot is filled. With three parameters, 0 to 2
// can pass, while -1 and 3 fail without touching the list.
bool validParameterIndex(PluginInstance& instance, std::int32_t index)
{
    return index >= 0 && index < instance.getParameterCount() && instance.getParameters()[index];
}

String invalidParameterIndex(std::int32_t index)
{
    return joinText("Invalid parameter index ", index);
}

} // namespace

// The default offers no audio context; a handler that has one overrides this.
SmartPtr<PluginAudioContext> PluginHostProxyHandler::createPluginAudioContext(PluginInstance&, const PluginIOState&)
{
    return nullptr;
}

// ---- base ----

void PluginHostRequest::asyncExec(PluginHost& host)
{
    SmartPtr<PluginHostAction> action(new RequestAction(this));
    host.asyncExec(action.get());
}

// Pending changes of the instance go out before the reply, so the engine does not see the answer
// ahead of the changes that led to it. The answered mark is set after that flush but before the
// handler call: a failing flush can still be answered as an error, a failing handler cannot.
void PluginHostRequest::sendReply(PluginHost& host, PluginHostReply& reply)
{
    flushInstanceChanges(host);
    answered = true;
    if (host.isTracing()) {
        System::out()->println(joinText("PluginHost: <<<< ", reply.toString()));
    }
    handler->sendReply(*this, reply);
}

void PluginHostRequest::sendVoidReply(PluginHost& host)
{
    flushInstanceChanges(host);
    answered = true;
    // There is no reply object to print, so the trace shows the request being answered.
    if (host.isTracing()) {
        System::out()->println(joinText("PluginHost: <<<< ", toString()));
    }
    handler->sendVoidReply(*this);
}

// Puts the context in front of the exception's message, as in "Could not load preset: " followed
// by the cause, and leaves the sending to the overload below.
void PluginHostRequest::sendErrorReply(PluginHost& host, const String& context, const Exception& exception)
{
    sendErrorReply(host, joinText(context, ": ", exception.getMessage()));
}

void PluginHostRequest::sendErrorReply(PluginHost& host, const String& message)
{
    flushInstanceChanges(host);
    answered = true;
    handler->sendErrorReply(*this, message);
}

// Wraps the subclass's work in state change processing: changes already pending are handled before
// it, and those it causes are handled after it. Requests that destroy the instance skip both.
void PluginInstanceRequest::execute(PluginHost& host)
{
    // The smart pointer keeps the object valid for the isDestroyed check below, even if the work
    // removes the instance from the host.
    SmartPtr<PluginInstance> instance(host.getInstance(getInstanceId()));
    if (!instance) {
        System::err()->println(joinText("No plugin instance found with id ", getInstanceId()));
        return;
    }
    if (destroysPluginInstance()) {
        executeOnInstance(host, *instance);
        return;
    }
    instance->processStateChanges();
    executeOnInstance(host, *instance);
    // The work may have destroyed the instance, which must then not process further changes.
    if (!instance->isDestroyed()) {
        instance->processStateChanges();
    }
}

// Called by the send methods just before an answer leaves. A destroying request has nothing to
// flush, and an id the host no longer knows is ignored.
void PluginInstanceRequest::flushInstanceChanges(PluginHost& host)
{
    if (destroysPluginInstance()) {
        return;
    }
    PluginInstance* instance = host.getInstance(getInstanceId());
    if (instance == nullptr) {
        return;
    }
    instance->flushNotifications();
    // Notifications are flushed regardless, but state changes are not processed again from inside
    // a running state change. A request can also opt out through flushesStateChangesBeforeReply.
    if (!instance->isInStateChange() && flushesStateChangesBeforeReply()) {
        instance->processStateChanges();
    }
}

// ---- host-wide ----

void CreatePluginInstanceRequest::execute(PluginHost& host)
{
    // An index of -1 means that no audio thread is to be started for this instance.
    if (audioThreadIndex != -1) {
        getHandler()->startAudioThread(audioThreadIndex);
    }
    SmartPtr<PluginInstance> instance;
    try {
        instance = host.createPluginInstance(instanceId, pluginApi, libraryPath, pluginId);
    } catch (const Exception& e) {
        sendErrorReply(host, "Could not create plugin instance", e);
        return;
    }
    // Creation and the initial preset can change many values. The engine gets the resulting state
    // whole in the reply, so single notifications are held back until the handler is attached.
    instance->setNotificationsSuppressed(true);
    instance->onCreated();
    if (!initialStatePath.isEmpty()) {
        System::out()->println(joinText("PluginHost: Loading initial plugin state: ", initialStatePath));
        try {
            PresetLoadingScope loading(*instance);
            instance->loadPreset(initialStatePath);
        } catch (const Exception& e) {
            instance->setNotificationsSuppressed(false);
            sendErrorReply(host, "Could not load initial plugin state", e);
            return;
        }
    }
    SmartPtr<CreatePluginInstanceReply> reply;
    try {
        // The first bus and parameter queries happen here: a plug-in that fails them is not made.
        instance->attachHandler(getHandler());
        instance->setNotificationsSuppressed(false);
        // The temporary pointer from takeInstanceState lives to the end of this full expression,
        // long enough for the reply to take its own reference.
        reply = new CreatePluginInstanceReply(instanceId, instance->getLatency(), instance->hasEditor(),
                                              takeInstanceState(*instance).get(), instance->getIOState());
    } catch (const Exception& e) {
        // The instance was already made, so it is removed before the error is reported; the engine
        // never gets a creation reply for it.
        host.destroyPluginInstance(*instance);
        sendErrorReply(host, "Could not create plugin instance", e);
        return;
    }
    sendReply(host, *reply);
    // Done only after the reply has been handed over, so what this enables cannot come before the
    // answer that introduces the instance.
    instance->enableNotifications();
}

void SetIsComputerKeyboardNoteInputEnabledRequest::execute(PluginHost& host)
{
    host.setComputerKeyboardNoteInputEnabled(enabled);
}

void ShutdownRequest::execute(PluginHost&)
{
    getHandler()->shutdown();
}

// Does no work of its own: since requests execute on the main thread, the answer shows that this
// thread is still getting through its queue.
void PingRequest::execute(PluginHost& host)
{
    sendVoidReply(host);
}

void CheckIsRespondingRequest::execute(PluginHost& host)
{
    sendVoidReply(host);
}

void SetRealtimeRequest::execute(PluginHost& host)
{
    // Applied before the answer, so the engine can take the reply as a sign that the switch has
    // been made.
    host.applyRealtime(realtime);
    sendVoidReply(host);
}

// ---- instance requests ----

void DestroyPluginInstanceRequest::executeOnInstance(PluginHost& host, PluginInstance& instance)
{
    System::out()->println(joinText("PluginHost: Destroying plugin with id ", getInstanceId()));
    host.destroyPluginInstance(instance);
}

void UnloadPluginRequest::executeOnInstance(PluginHost& host, PluginInstance& instance)
{
    System::out()->println(joinText("PluginHost: Destroying plugin with id ", getInstanceId()));
    host.destroyPluginInstance(instance);
    // The confirmation follows the destruction and is built from the request's id alone, without
    // touching the instance.
    SmartPtr<PluginUnloadedReply> reply(new PluginUnloadedReply(getInstanceId()));
    sendReply(host, *reply);
}

// An editor with its own window takes only the parent and title from the placement; position, size
// and display are used just by openGUI. If that window cannot be opened, no flag is changed and
// the editor does not count as open.
void OpenGUIRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    if (instance.usesOwnEditorWindow()) {
        if (!instance.openOwnEditorWindow(placement.parentWindow)) {
            return;
        }
        instance.setOwnEditorWindow(true);
        instance.setOwnEditorWindowTitle(placement.windowTitle);
        instance.showGUI();
        instance.setEditorHidden(false);
        return;
    }
    instance.openGUI(placement);
}

void CloseGUIRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    // The plug-in's editor is closed while its window still exists; the window goes second.
    instance.closeGUI();
    instance.deleteEditorWindow();
}

// Acts only on a hidden editor, so a repeated request does nothing. A host window is shown before
// the plug-in is told to show its content.
void ShowGUIRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    if (instance.getEditorWindow() != nullptr && instance.isEditorHidden()) {
        instance.getEditorWindow()->show();
        instance.setEditorHidden(false);
        instance.showGUI();
    } else if (instance.hasOwnEditorWindow() && instance.isEditorHidden()) {
        // An editor in a window of its own that the user closed without
        // destroying it: only the plug-in can show it again.
        instance.setEditorHidden(false);
        instance.showGUI();
    }
}

// Counterpart of ShowGUIRequest: only a visible editor is hidden, and the hidden flag is set
// before either the window or the plug-in is called.
void HideGUIRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    if (instance.getEditorWindow() != nullptr && !instance.isEditorHidden()) {
        instance.setEditorHidden(true);
        instance.getEditorWindow()->hide();
        instance.hideGUI();
    } else if (instance.hasOwnEditorWindow() && !instance.isEditorHidden()) {
        instance.setEditorHidden(true);
        instance.hideGUI();
    }
}

// Only an IOException gets the preset message here. Other exceptions end the loading scope as
// well, then are answered by RequestAction::run with the request's trace text.
void LoadPresetRequest::executeOnInstance(PluginHost& host, PluginInstance& instance)
{
    try {
        PresetLoadingScope loading(instance);
        instance.loadPreset(path);
        // A preset may change any parameter, so all values are marked as changed, unless
        // notifications are being held back.
        if (!instance.areNotificationsSuppressed()) {
            instance.markParameterValuesChanged();
        }
    } catch (const IOException& e) {
        sendErrorReply(host, "Could not load preset", e);
        return;
    }
    SmartPtr<LoadPresetReply> reply(new LoadPresetReply(getInstanceId(), path));
    sendReply(host, *reply);
}

// The directory and the file have separate try blocks so that the error tells which step failed.
// Missing directories are created first, as the preset may go to a folder that does not exist yet.
void SavePresetRequest::executeOnInstance(PluginHost& host, PluginInstance& instance)
{
    try {
        const String directory = LocalFileSystem::removeLastPathComponent(LocalFileSystem::fromNativePath(path));
        LocalFileSystem::getInstance()->createDirectories(directory);
    } catch (const IOException& e) {
        sendErrorReply(host, joinText("Could not create directory for saving preset ", path), e);
        return;
    }
    try {
        instance.savePreset(path);
    } catch (const IOException& e) {
        sendErrorReply(host, joinText("Could not save preset ", path), e);
        return;
    }
    SmartPtr<SavePresetReply> reply(new SavePresetReply(getInstanceId(), path));
    sendReply(host, *reply);
}

void SetCurrentProgramRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    instance.setCurrentProgram(program);
}

// The requested index is a position in the instance's parameter list. The reply carries the
// parameter's own index, position and id, from which the engine can identify it.
void ComputeParameterTextFromNormalizedValueRequest::executeOnInstance(PluginHost& host, PluginInstance& instance)
{
    if (!validParameterIndex(instance, parameterIndex)) {
        sendErrorReply(host, invalidParameterIndex(parameterIndex));
        return;
    }
    PluginParameterInfo& info = *instance.getParameters()[parameterIndex];
    String text;
    // Either -1 or NaN asks for the text of the parameter as it stands. NaN needs isnan because it
    // equals nothing, not even itself. Any other value, such as 0.5, is converted without changing
    // which parameter is meant.
    if (value == -1.0 || std::isnan(value)) {
        instance.getParameterText(text, info);
    } else {
        instance.computeParameterTextFromNormalizedValue(text, info, value);
    }
    SmartPtr<ComputeParameterTextFromNormalizedValueReply> reply(new ComputeParameterTextFromNormalizedValueReply(
        getInstanceId(), info.getIndex(), info.getPosition(), static_cast<std::int32_t>(info.getId()), text));
    sendReply(host, *reply);
}

void ComputeParameterNormalizedValueFromTextRequest::executeOnInstance(PluginHost& host, PluginInstance& instance)
{
    if (!validParameterIndex(instance, parameterIndex)) {
        sendErrorReply(host, invalidParameterIndex(parameterIndex));
        return;
    }
    PluginParameterInfo& info = *instance.getParameters()[parameterIndex];
    // The zero is only a starting value; if parsing throws an Exception, an error goes out instead
    // of it.
    double value = 0.0;
    try {
        value = instance.computeParameterNormalizedValueFromText(info, text);
    } catch (const Exception& e) {
        sendErrorReply(host, "Could not parse normalized value from text", e);
        return;
    }
    SmartPtr<ComputeParameterNormalizedValueFromTextReply> reply(new ComputeParameterNormalizedValueFromTextReply(
        getInstanceId(), info.getIndex(), info.getPosition(), static_cast<std::int32_t>(info.getId()), value));
    sendReply(host, *reply);
}

void SetAudioInputBusActiveStateRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    // Without an I/O state there are no buses to switch, and the request is dropped silently.
    if (instance.getIOState() != nullptr) {
        instance.setAudioInputBusActiveState(busIndex, active);
    }
}

void SetWindowTitleRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    // The title applies to a host window only; with none open, nothing is stored for later.
    if (instance.getEditorWindow() != nullptr) {
        instance.getEditorWindow()->setTitle(title);
    }
}

void UpdateTrackInfoRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    instance.updateTrackInfo(title, color, index, uuid);
}

void ReadyToRestartProcessingRequest::executeOnInstance(PluginHost& host, PluginInstance& instance)
{
    // The full instance state is gathered only if the parameters changed. Otherwise the pointer
    // stays null, and the reply writes a false flag in its place.
    const bool parametersChanged = instance.readyToRestartProcessing();
    SmartPtr<PluginInstanceState> state;
    if (parametersChanged) {
        state = takeInstanceState(instance);
    }
    SmartPtr<ReadyToRestartProcessingReply> reply(
        new ReadyToRestartProcessingReply(getInstanceId(), state.get(), instance.getIOState()));
    sendReply(host, *reply);
}

void UpdateHardwareChannelMappingRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    instance.updateHardwareChannelMapping(inputLeft, inputRight);
}

// Empty because asyncExec below is overridden and never queues this request for execution.
void CreatedContextMenuRequest::executeOnInstance(PluginHost&, PluginInstance&)
{
}

// Hands the menu to the host directly on the calling thread, without a RequestAction. It therefore
// does not wait behind queued work, and exceptions are not caught or answered here.
void CreatedContextMenuRequest::asyncExec(PluginHost& host)
{
    host.setCreatedContextMenu(menu.get());
}

void InvokeDebugActionPluginRequest::executeOnInstance(PluginHost&, PluginInstance& instance)
{
    instance.invokeDebugAction(action);
}

} // namespace plugin
