/*
 * Turns plug-in host requests into bytes and back, and into trace text. On the receiving side
 * readPluginHostRequest takes the type byte, has createPluginHostRequest make a blank object,
 * reads a request id if an answer is expected, and lets the object read its own payload. A class's
 * read and write must keep the same fields in the same order, since the stream has no names or
 * lengths. Instance requests call the base class first in both. On the sending side, readReply
 * decodes the answer on the request that was sent, which supplies what the wire leaves out.
 */
#include "plugin/PluginHostRequests.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "plugin/WireFormat.h"

using namespace base::core;

namespace plugin {

// The notification handler is an object of the local process, so neither read nor write below
// touches it. A request rebuilt from a stream has only what the factory passed to this
// constructor.
CreatePluginInstanceRequest::CreatePluginInstanceRequest(PluginHostProxyHandler* handler, std::int32_t instanceId,
                                                         std::uint8_t pluginApi, const String& libraryPath,
                                                         const String& pluginId, const String& initialStatePath,
                                                         std::int32_t audioThreadIndex,
                                                         PluginHostProxyHandler* notificationHandler)
    : PluginHostRequest(handler), instanceId(instanceId), pluginApi(pluginApi), libraryPath(libraryPath),
      pluginId(pluginId), initialStatePath(initialStatePath), audioThreadIndex(audioThreadIndex),
      notificationHandler(notificationHandler)
{
}

// Derives from PluginHostRequest directly, since the instance does not exist yet, and so reads the
// instance id itself instead of through PluginInstanceRequest::read.
void CreatePluginInstanceRequest::read(InputStream& in)
{
    instanceId = in.readInt32();
    pluginApi = in.readByte();
    libraryPath = in.readString();
    pluginId = in.readString();
    initialStatePath = in.readString();
    // An index of -1 travels like any other and tells execute to start no audio thread.
    audioThreadIndex = in.readInt32();
}

void CreatePluginInstanceRequest::write(OutputStream& out) const
{
    out.writeInt32(instanceId);
    out.writeByte(pluginApi);
    out.writeString(libraryPath);
    out.writeString(pluginId);
    out.writeString(initialStatePath);
    out.writeInt32(audioThreadIndex);
}

// The creation reply carries its own instance id, so nothing from this request is needed to decode
// it.
SmartPtr<PluginHostReply> CreatePluginInstanceRequest::readReply(InputStream& in)
{
    return CreatePluginInstanceReply::read(in);
}

// A shortened form: the plug-in API and the audio thread index are left out, and the state path
// comes before the plug-in id, unlike on the wire.
String CreatePluginInstanceRequest::toString() const
{
    return TraceText("CreatePluginInstance(").add(instanceId).add(libraryPath).add(initialStatePath).add(pluginId).close();
}

String DestroyPluginInstanceRequest::toString() const
{
    return TraceText("DestroyPluginInstance(").add(getInstanceId()).close();
}

// This answer has no payload. The reply is rebuilt from the id held here and the stream is left
// untouched; reading from it would eat into the next message.
SmartPtr<PluginHostReply> UnloadPluginRequest::readReply(InputStream&)
{
    return SmartPtr<PluginHostReply>(new PluginUnloadedReply(getInstanceId()));
}

String UnloadPluginRequest::toString() const
{
    return TraceText("UnloadPlugin(").add(getInstanceId()).close();
}

// Position and size are optional, each led by a flag. With the position unknown and the size
// known, the stream holds false, true, width, height and then the scaling factor.
void OpenGUIRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    // Back to the defaults first, so that coordinates skipped below do not keep values from an
    // earlier read.
    placement = Placement();
    placement.parentWindow = in.readInt64();
    placement.windowTitle = in.readString();
    placement.positionKnown = in.readBool();
    // The flag just read decides whether two more integers follow. Reading them regardless would
    // take the size flag and the fields behind it for coordinates.
    if (placement.positionKnown) {
        placement.x = in.readInt32();
        placement.y = in.readInt32();
    }
    placement.sizeKnown = in.readBool();
    if (placement.sizeKnown) {
        placement.width = in.readInt32();
        placement.height = in.readInt32();
    }
    placement.scalingFactor = in.readDouble();
    placement.displayX = in.readInt32();
    placement.displayY = in.readInt32();
    placement.displayWidth = in.readInt32();
    placement.displayHeight = in.readInt32();
}

// Must test the same two flags as read. Coordinates behind a false flag are not sent, so the
// receiver sees the defaults of Placement and not the values held here.
void OpenGUIRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeInt64(placement.parentWindow);
    out.writeString(placement.windowTitle);
    writeBool(out, placement.positionKnown);
    if (placement.positionKnown) {
        out.writeInt32(placement.x);
        out.writeInt32(placement.y);
    }
    writeBool(out, placement.sizeKnown);
    if (placement.sizeKnown) {
        out.writeInt32(placement.width);
        out.writeInt32(placement.height);
    }
    out.writeDouble(placement.scalingFactor);
    out.writeInt32(placement.displayX);
    out.writeInt32(placement.displayY);
    out.writeInt32(placement.displayWidth);
    out.writeInt32(placement.displayHeight);
}

// Prints all fields, even x, y, width and height when their flags are false; read those numbers
// together with the flag in front of them.
String OpenGUIRequest::toString() const
{
    const Placement& p = placement;
    return TraceText("OpenGUI(")
        .add(getInstanceId())
        .add(p.parentWindow)
        .add(p.windowTitle)
        .add(p.positionKnown)
        .add(p.x)
        .add(p.y)
        .add(p.sizeKnown)
        .add(p.width)
        .add(p.height)
        .add(p.scalingFactor)
        .add(p.displayX)
        .add(p.displayY)
        .add(p.displayWidth)
        .add(p.displayHeight)
        .close();
}

String CloseGUIRequest::toString() const
{
    return TraceText("CloseGUI(").add(getInstanceId()).close();
}

String ShowGUIRequest::toString() const
{
    return TraceText("ShowGUI(").add(getInstanceId()).close();
}

String HideGUIRequest::toString() const
{
    return TraceText("HideGUI(").add(getInstanceId()).close();
}

void LoadPresetRequest::read(InputStream& in)
{
    // The base part comes first here and in the other instance requests, matching write, where it
    // is also put out before the fields of the subclass.
    PluginInstanceRequest::read(in);
    path = in.readString();
}

void LoadPresetRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeString(path);
}

// The host sends no path back over the stream. The reply takes it from this request, which must
// therefore still hold the path it was sent with.
SmartPtr<PluginHostReply> LoadPresetRequest::readReply(InputStream&)
{
    return SmartPtr<PluginHostReply>(new LoadPresetReply(getInstanceId(), path));
}

String LoadPresetRequest::toString() const
{
    return TraceText("LoadPreset(").add(getInstanceId()).add(path).close();
}

void SavePresetRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    path = in.readString();
}

void SavePresetRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeString(path);
}

// Works like the load reply: the instance id and path come from this request, and nothing is read.
SmartPtr<PluginHostReply> SavePresetRequest::readReply(InputStream&)
{
    return SmartPtr<PluginHostReply>(new SavePresetReply(getInstanceId(), path));
}

String SavePresetRequest::toString() const
{
    return TraceText("SavePreset(").add(getInstanceId()).add(path).close();
}

void SetCurrentProgramRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    // Taken as it comes, without a range check; executeOnInstance passes it on to the instance
    // unchanged.
    program = in.readInt32();
}

void SetCurrentProgramRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeInt32(program);
}

String SetCurrentProgramRequest::toString() const
{
    return TraceText("SetCurrentProgram(").add(getInstanceId()).add(program).close();
}

// The index is not checked here, because only the instance knows its parameter count. Execution
// answers an invalid one with an error. The value may also be -1 or NaN, which asks for the
// current text.
void ComputeParameterTextFromNormalizedValueRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    parameterIndex = in.readInt32();
    value = in.readDouble();
}

void ComputeParameterTextFromNormalizedValueRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeInt32(parameterIndex);
    out.writeDouble(value);
}

// The reply's stream form starts at the parameter indices, so the instance id has to be passed in
// from this request.
SmartPtr<PluginHostReply> ComputeParameterTextFromNormalizedValueRequest::readReply(InputStream& in)
{
    return ComputeParameterTextFromNormalizedValueReply::read(getInstanceId(), in);
}

String ComputeParameterTextFromNormalizedValueRequest::toString() const
{
    return TraceText("ComputeParameterTextFromNormalizedValue(").add(getInstanceId()).add(parameterIndex).add(value).close();
}

// Any text is accepted at this point; whether it can be parsed shows only when the instance
// converts it.
void ComputeParameterNormalizedValueFromTextRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    parameterIndex = in.readInt32();
    text = in.readString();
}

void ComputeParameterNormalizedValueFromTextRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeInt32(parameterIndex);
    out.writeString(text);
}

// Passes the instance id along, as the text reply does, because the stream does not contain it.
SmartPtr<PluginHostReply> ComputeParameterNormalizedValueFromTextRequest::readReply(InputStream& in)
{
    return ComputeParameterNormalizedValueFromTextReply::read(getInstanceId(), in);
}

String ComputeParameterNormalizedValueFromTextRequest::toString() const
{
    return TraceText("ComputeParameterNormalizedValueFromText(").add(getInstanceId()).add(parameterIndex).add(text).close();
}

// The bus index is also unchecked here, and execution ignores the whole request if the instance
// has no I/O state.
void SetAudioInputBusActiveStateRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    busIndex = in.readInt32();
    active = in.readBool();
}

void SetAudioInputBusActiveStateRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeInt32(busIndex);
    writeBool(out, active);
}

String SetAudioInputBusActiveStateRequest::toString() const
{
    return TraceText("SetAudioInputBusActiveState(").add(getInstanceId()).add(busIndex).add(active).close();
}

// A host-wide setting: the flag is the entire payload, with no instance id in front.
void SetIsComputerKeyboardNoteInputEnabledRequest::read(InputStream& in)
{
    enabled = in.readBool();
}

void SetIsComputerKeyboardNoteInputEnabledRequest::write(OutputStream& out) const
{
    writeBool(out, enabled);
}

String SetIsComputerKeyboardNoteInputEnabledRequest::toString() const
{
    return TraceText("SetIsComputerKeyboardNoteInputEnabledRequest(").add(enabled).close();
}

void SetWindowTitleRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    title = in.readString();
}

void SetWindowTitleRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeString(title);
}

String SetWindowTitleRequest::toString() const
{
    return TraceText("SetWindowTitle(").add(getInstanceId()).add(title).close();
}

// Two strings surround two integers. Swapping color and index in just one of read and write would
// still decode without an error, but would deliver the wrong values.
void UpdateTrackInfoRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    title = in.readString();
    color = in.readInt32();
    index = in.readInt32();
    uuid = in.readString();
}

void UpdateTrackInfoRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeString(title);
    out.writeInt32(color);
    out.writeInt32(index);
    out.writeString(uuid);
}

String UpdateTrackInfoRequest::toString() const
{
    return TraceText("UpdateTrackInfo(").add(getInstanceId()).add(title).add(color).add(index).add(uuid).close();
}

// The reply begins with a flag that tells whether an instance state follows, so its length varies;
// the instance id again comes from here.
SmartPtr<PluginHostReply> ReadyToRestartProcessingRequest::readReply(InputStream& in)
{
    return ReadyToRestartProcessingReply::read(getInstanceId(), in);
}

String ReadyToRestartProcessingRequest::toString() const
{
    return TraceText("ReadyToRestartProcessing(").add(getInstanceId()).close();
}

// Left comes before right on both sides. The two have the same type, so a swapped order would go
// unnoticed by the reader.
void UpdateHardwareChannelMappingRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    inputLeft = in.readInt32();
    inputRight = in.readInt32();
}

void UpdateHardwareChannelMappingRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeInt32(inputLeft);
    out.writeInt32(inputRight);
}

String UpdateHardwareChannelMappingRequest::toString() const
{
    return TraceText("UpdateHardwareChannelMapping(").add(getInstanceId()).add(inputLeft).add(inputRight).close();
}

// A null menu is replaced by an empty one, because write and toString use the pointer without a
// check. The factory relies on this when it makes a request from the handler alone.
CreatedContextMenuRequest::CreatedContextMenuRequest(PluginHostProxyHandler* handler, std::int32_t instanceId,
                                                     ContextMenuInfo* menu)
    : PluginInstanceRequest(handler, instanceId), menu(menu ? menu : new ContextMenuInfo())
{
}

void CreatedContextMenuRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    // Replaces the empty menu from the constructor with the one received.
    menu = ContextMenuInfo::read(in);
}

void CreatedContextMenuRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    menu->write(out);
}

// Traces the number of items, not their content, so a menu with 12 entries adds just 12 to the
// line. The cast turns the container's size into the 32-bit integer type the trace uses elsewhere.
String CreatedContextMenuRequest::toString() const
{
    return TraceText("CreatedContextMenu(")
        .add(getInstanceId())
        .add(static_cast<std::int32_t>(menu->getItems().size()))
        .close();
}

void InvokeDebugActionPluginRequest::read(InputStream& in)
{
    PluginInstanceRequest::read(in);
    // The action is free text to this layer and is passed to the instance as it is.
    action = in.readString();
}

void InvokeDebugActionPluginRequest::write(OutputStream& out) const
{
    PluginInstanceRequest::write(out);
    out.writeString(action);
}

String InvokeDebugActionPluginRequest::toString() const
{
    return TraceText("InvokeDebugAction(").add(getInstanceId()).add(action).close();
}

// Applies to the whole host, so like the keyboard setting it is read without an instance id.
void SetRealtimeRequest::read(InputStream& in)
{
    realtime = in.readBool();
}

void SetRealtimeRequest::write(OutputStream& out) const
{
    writeBool(out, realtime);
}

// The answer is a bare confirmation. The reply object is made here, and the stream is not read.
SmartPtr<PluginHostReply> SetRealtimeRequest::readReply(InputStream&)
{
    return SmartPtr<PluginHostReply>(new SetRealtimeReply());
}

String SetRealtimeRequest::toString() const
{
    return TraceText("SetRealtime(").add(realtime).close();
}

// Maps a type byte to a blank request that holds just its handler; the caller still has to fill in
// the fields with read. A new request type needs a case here, or the receiver rejects it. For an
// unknown type the result is null, and nothing is thrown.
SmartPtr<PluginHostRequest> createPluginHostRequest(std::uint8_t type, PluginHostProxyHandler* handler)
{
    using R = PluginHostRequest;
    switch (type) {
    case R::CREATE_PLUGIN_INSTANCE: return SmartPtr<R>(new CreatePluginInstanceRequest(handler));
    case R::DESTROY_PLUGIN_INSTANCE: return SmartPtr<R>(new DestroyPluginInstanceRequest(handler));
    case R::OPEN_GUI: return SmartPtr<R>(new OpenGUIRequest(handler));
    case R::CLOSE_GUI: return SmartPtr<R>(new CloseGUIRequest(handler));
    case R::SHOW_GUI: return SmartPtr<R>(new ShowGUIRequest(handler));
    case R::HIDE_GUI: return SmartPtr<R>(new HideGUIRequest(handler));
    case R::LOAD_PRESET: return SmartPtr<R>(new LoadPresetRequest(handler));
    case R::SAVE_PRESET: return SmartPtr<R>(new SavePresetRequest(handler));
    case R::SET_CURRENT_PROGRAM: return SmartPtr<R>(new SetCurrentProgramRequest(handler));
    case R::COMPUTE_PARAMETER_TEXT_FROM_NORMALIZED_VALUE:
        return SmartPtr<R>(new ComputeParameterTextFromNormalizedValueRequest(handler));
    case R::COMPUTE_PARAMETER_NORMALIZED_VALUE_FROM_TEXT:
        return SmartPtr<R>(new ComputeParameterNormalizedValueFromTextRequest(handler));
    case R::SET_AUDIO_INPUT_BUS_ACTIVE_STATE: return SmartPtr<R>(new SetAudioInputBusActiveStateRequest(handler));
    case R::ACTIVATE_APP_GUI: return SmartPtr<R>(new ActivateAppGUIRequest(handler));
    case R::DEACTIVATE_APP_GUI: return SmartPtr<R>(new DeactivateAppGUIRequest(handler));
    case R::SET_IS_COMPUTER_KEYBOARD_NOTE_INPUT_ENABLED:
        return SmartPtr<R>(new SetIsComputerKeyboardNoteInputEnabledRequest(handler));
    case R::SHUTDOWN: return SmartPtr<R>(new ShutdownRequest(handler));
    case R::PING: return SmartPtr<R>(new PingRequest(handler));
    case R::CHECK_IS_RESPONDING: return SmartPtr<R>(new CheckIsRespondingRequest(handler));
    case R::SET_WINDOW_TITLE: return SmartPtr<R>(new SetWindowTitleRequest(handler));
    case R::UPDATE_TRACK_INFO: return SmartPtr<R>(new UpdateTrackInfoRequest(handler));
    case R::READY_TO_RESTART_PROCESSING: return SmartPtr<R>(new ReadyToRestartProcessingRequest(handler));
    case R::UNLOAD_PLUGIN: return SmartPtr<R>(new UnloadPluginRequest(handler));
    case R::UPDATE_HARDWARE_CHANNEL_MAPPING: return SmartPtr<R>(new UpdateHardwareChannelMappingRequest(handler));
    case R::CREATED_CONTEXT_MENU: return SmartPtr<R>(new CreatedContextMenuRequest(handler));
    case R::INVOKE_DEBUG_ACTION: return SmartPtr<R>(new InvokeDebugActionPluginRequest(handler));
    case R::SET_REALTIME: return SmartPtr<R>(new SetRealtimeRequest(handler));
    default: return nullptr;
    }
}

// Reads one whole request: the type byte, then a request id for types that expect an answer, then
// the payload. The handler given here is the one the request later answers through.
SmartPtr<PluginHostRequest> readPluginHostRequest(PluginHostProxyHandler* handler, InputStream& in)
{
    const std::uint8_t type = in.readByte();
    SmartPtr<PluginHostRequest> request = createPluginHostRequest(type, handler);
    // Must come before anything else is read. With an unknown type neither the presence of an id
    // nor the payload's length can be told, so the next request could not be found in the stream.
    if (!request) {
        StringBuilder message("Unknown request type ");
        // The cast makes the builder receive a number, since an 8-bit type could be taken for a
        // character; an unmapped 200 then reads "Unknown request type 200".
        message << static_cast<int>(type);
        throw IOException(message.toString());
    }
    // The sender must write the id under the same condition. It is tested before the payload is
    // read, so expectsReply can depend only on the request's type, not on fields that read fills
    // in.
    if (request->expectsReply()) {
        request->setRequestId(in.readInt32());
    }
    request->read(in);
    return request;
}

} // namespace plugin
