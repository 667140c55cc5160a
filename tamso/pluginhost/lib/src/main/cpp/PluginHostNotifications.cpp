#include "plugin/PluginHostNotifications.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "plugin/WireFormat.h"

using namespace base::core;

namespace plugin {

void PluginHostNotification::write(OutputStream& out) const
{
    out.writeByte(getTypeId());
    writeFields(out);
}

void ParameterNotification::writeFields(OutputStream& out) const
{
    out.writeInt32(parameterIndex);
}

void UpdateParameterNotification::writeFields(OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    out.writeDouble(value);
}

String UpdateParameterNotification::toString() const
{
    return TraceText("UpdateParameterNotification(").add(parameterIndex).add(value).close();
}

String UpdateAllParametersNotification::toString() const
{
    return "UpdateAllParameterNotification";
}

void BeginOrEndEditParameterNotification::writeFields(OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    writeBool(out, begin);
}

String BeginOrEndEditParameterNotification::toString() const
{
    return TraceText(begin ? "BeginParameterEditNotification(" : "EndParameterEdit(").add(parameterIndex).close();
}

void ClearParameterReferencesNotification::writeFields(OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    writeBool(out, clearModulations);
    writeBool(out, clearAutomations);
}

String ClearParameterReferencesNotification::toString() const
{
    return TraceText("ClearReferencesParameterNotification(")
        .add(parameterIndex)
        .add(clearModulations)
        .add(clearAutomations)
        .close();
}

void PluginWindowMovedNotification::writeFields(OutputStream& out) const
{
    out.writeInt32(x);
    out.writeInt32(y);
}

String PluginWindowMovedNotification::toString() const
{
    return TraceText("PluginWindowMovedNotification(").add(x).add(y).close();
}

void PluginWindowSizedNotification::writeFields(OutputStream& out) const
{
    out.writeInt32(width);
    out.writeInt32(height);
    writeBool(out, resizedByUser);
}

String PluginWindowSizedNotification::toString() const
{
    return TraceText("PluginWindowSizedNotification(").add(width).add(height).add(resizedByUser).close();
}

String PluginMisbehavingNotification::toString() const
{
    return TraceText("PluginMisbehaving(").add(reason).close();
}

namespace {

void writeRenamedBuses(OutputStream& out, const std::vector<RenamedBus>& buses)
{
    out.writeInt32(static_cast<std::int32_t>(buses.size()));
    for (const RenamedBus& bus : buses) {
        out.writeInt32(bus.busIndex);
        out.writeString(bus.name);
    }
}

std::vector<RenamedBus> readRenamedBuses(InputStream& in)
{
    std::vector<RenamedBus> buses;
    const std::int32_t count = readWireCount(in);
    for (std::int32_t i = 0; i < count; ++i) {
        RenamedBus bus;
        bus.busIndex = in.readInt32();
        bus.name = in.readString();
        buses.push_back(std::move(bus));
    }
    return buses;
}

} // namespace

void BusNamesChangedNotification::writeFields(OutputStream& out) const
{
    writeRenamedBuses(out, inputs);
    writeRenamedBuses(out, outputs);
}

String BusNamesChangedNotification::toString() const
{
    return TraceText("BusNamesChangedNotification(")
        .add(static_cast<std::int32_t>(inputs.size()))
        .add(static_cast<std::int32_t>(outputs.size()))
        .close();
}

void UpdateNotAutomatableParameterValueNotification::writeFields(OutputStream& out) const
{
    out.writeInt32(parameterId);
    out.writeFloat(value);
}

String UpdateNotAutomatableParameterValueNotification::toString() const
{
    return TraceText("UpdateNotAutomatableParameterValueNotification(").add(parameterId).add(value).close();
}

String CreateParameterContextMenuNotification::toString() const
{
    return TraceText("CreateParameterContextMenuNotification(").add(parameterIndex).close();
}

void ShowParameterContextMenuNotification::writeFields(OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    out.writeInt32(x);
    out.writeInt32(y);
}

String ShowParameterContextMenuNotification::toString() const
{
    return TraceText("ShowParameterContextMenuNotification(").add(parameterIndex).add(x).add(y).close();
}

void InvokeParameterMenuItemActionNotification::writeFields(OutputStream& out) const
{
    ParameterNotification::writeFields(out);
    out.writeInt32(actionId);
}

String InvokeParameterMenuItemActionNotification::toString() const
{
    // The one trace text whose fields are separated by "," alone.
    StringBuilder text("InvokeParameterMenuItemActionNotification(");
    text << static_cast<int>(parameterIndex) << "," << static_cast<int>(actionId) << ")";
    return text.toString();
}

void CapsLockStateChangedNotification::writeFields(OutputStream& out) const
{
    writeBool(out, on);
}

String CapsLockStateChangedNotification::toString() const
{
    return TraceText("CapsLockStateChanged(").add(on).close();
}

void PluginVoiceInfoNotification::writeFields(OutputStream& out) const
{
    out.writeInt32(voiceCount);
    out.writeInt32(voiceCapacity);
    writeBool(out, supportsOverlappingNotes);
}

String PluginVoiceInfoNotification::toString() const
{
    return TraceText("PluginVoiceInfoNotification(").add(voiceCount).add(voiceCapacity).add(supportsOverlappingNotes).close();
}

SmartPtr<PluginHostNotification> readPluginHostNotification(InputStream& in)
{
    using N = PluginHostNotification;
    const std::uint8_t type = in.readByte();
    switch (type) {
    case N::UPDATE_PARAMETER: {
        const std::int32_t index = in.readInt32();
        return SmartPtr<N>(new UpdateParameterNotification(index, in.readDouble()));
    }
    case N::UPDATE_ALL_PARAMETERS:
        return SmartPtr<N>(new UpdateAllParametersNotification(PluginInstanceState::read(in).get()));
    case N::BEGIN_OR_END_EDIT_PARAMETER: {
        const std::int32_t index = in.readInt32();
        return SmartPtr<N>(new BeginOrEndEditParameterNotification(index, in.readBool()));
    }
    case N::CLEAR_PARAMETER_REFERENCES: {
        const std::int32_t index = in.readInt32();
        const bool modulations = in.readBool();
        return SmartPtr<N>(new ClearParameterReferencesNotification(index, modulations, in.readBool()));
    }
    case N::PLUGIN_WINDOW_CLOSED:
        return SmartPtr<N>(new PluginWindowClosedNotification());
    case N::PLUGIN_WINDOW_MOVED: {
        const std::int32_t x = in.readInt32();
        return SmartPtr<N>(new PluginWindowMovedNotification(x, in.readInt32()));
    }
    case N::PLUGIN_WINDOW_SIZED: {
        const std::int32_t width = in.readInt32();
        const std::int32_t height = in.readInt32();
        return SmartPtr<N>(new PluginWindowSizedNotification(width, height, in.readBool()));
    }
    case N::PLUGIN_WINDOW_RAISED_BY_USER:
        return SmartPtr<N>(new PluginWindowRaisedByUserNotification());
    case N::PLUGIN_MODIFIED:
        return SmartPtr<N>(new PluginModifiedNotification());
    case N::REQUEST_RESTART_PROCESSING:
        return SmartPtr<N>(new RequestRestartProcessingNotification());
    case N::PLUGIN_MISBEHAVING:
        return SmartPtr<N>(new PluginMisbehavingNotification(in.readString()));
    case N::BUS_NAMES_CHANGED: {
        std::vector<RenamedBus> inputs = readRenamedBuses(in);
        std::vector<RenamedBus> outputs = readRenamedBuses(in);
        return SmartPtr<N>(new BusNamesChangedNotification(std::move(inputs), std::move(outputs)));
    }
    case N::UPDATE_NOT_AUTOMATABLE_PARAMETER_VALUE: {
        const std::int32_t id = in.readInt32();
        return SmartPtr<N>(new UpdateNotAutomatableParameterValueNotification(id, in.readFloat()));
    }
    case N::CREATE_PARAMETER_CONTEXT_MENU:
        return SmartPtr<N>(new CreateParameterContextMenuNotification(in.readInt32()));
    case N::SHOW_PARAMETER_CONTEXT_MENU: {
        const std::int32_t index = in.readInt32();
        const std::int32_t x = in.readInt32();
        return SmartPtr<N>(new ShowParameterContextMenuNotification(index, x, in.readInt32()));
    }
    case N::INVOKE_PARAMETER_MENU_ITEM_ACTION: {
        const std::int32_t index = in.readInt32();
        return SmartPtr<N>(new InvokeParameterMenuItemActionNotification(index, in.readInt32()));
    }
    case N::CAPS_LOCK_STATE_CHANGED:
        return SmartPtr<N>(new CapsLockStateChangedNotification(in.readBool()));
    case N::TRANSPORT_PLAY_REQUEST:
        return SmartPtr<N>(new TransportPlayRequest());
    case N::PLUGIN_PROCESS_REQUEST:
        return SmartPtr<N>(new PluginProcessRequest());
    case N::PLUGIN_VOICE_INFO: {
        const std::int32_t count = in.readInt32();
        const std::int32_t capacity = in.readInt32();
        return SmartPtr<N>(new PluginVoiceInfoNotification(count, capacity, in.readBool()));
    }
    default:
        throw IOException(String("Unknown notification type"));
    }
}

PluginNotifications::PluginNotifications(std::int32_t instanceId, PluginHostNotificationList notifications)
    : instanceId(instanceId), notifications(std::move(notifications))
{
}

SmartPtr<PluginNotifications> PluginNotifications::read(InputStream& in)
{
    const std::int32_t instanceId = in.readInt32();
    const std::int32_t count = readWireCount(in);
    PluginHostNotificationList list;
    for (std::int32_t i = 0; i < count; ++i) {
        list.push_back(readPluginHostNotification(in));
    }
    return SmartPtr<PluginNotifications>(new PluginNotifications(instanceId, std::move(list)));
}

void PluginNotifications::write(OutputStream& out) const
{
    out.writeInt32(instanceId);
    out.writeInt32(static_cast<std::int32_t>(notifications.size()));
    for (const auto& notification : notifications) {
        notification->write(out);
    }
}

String PluginNotifications::toString() const
{
    StringBuilder text;
    for (const auto& notification : notifications) {
        text << notification->toString() << "\n";
    }
    return text.toString();
}

} // namespace plugin
