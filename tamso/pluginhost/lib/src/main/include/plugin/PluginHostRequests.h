#pragma once

// The 26 requests the engine sends to a plug-in host: type numbers, bodies in
// wire order, whether a reply answers them, and their trace texts. A request
// built by a sender holds the fields it was given; one read on the host
// starts from the defaults below and takes the fields from its body.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginHostRequest.h"

namespace plugin {

// Host-wide: creates an instance under a new id. The engine side also keeps
// the handler that will receive the new instance's notification batches.
class CreatePluginInstanceRequest : public PluginHostRequest {
public:
    explicit CreatePluginInstanceRequest(PluginHostProxyHandler* handler) : PluginHostRequest(handler) {}
    CreatePluginInstanceRequest(PluginHostProxyHandler* handler, std::int32_t instanceId, std::uint8_t pluginApi,
                                const base::core::String& libraryPath, const base::core::String& pluginId,
                                const base::core::String& initialStatePath, std::int32_t audioThreadIndex,
                                PluginHostProxyHandler* notificationHandler);

    Type getTypeId() const override { return CREATE_PLUGIN_INSTANCE; }
    void execute(PluginHost& host) override;
    bool isForPluginInstance(std::int32_t id) const override { return id == instanceId; }
    bool expectsReply() const override { return true; }
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;
    base::core::String toString() const override;

    std::int32_t getInstanceId() const { return instanceId; }
    std::uint8_t getPluginApi() const { return pluginApi; }
    const base::core::String& getLibraryPath() const { return libraryPath; }
    const base::core::String& getPluginId() const { return pluginId; }
    const base::core::String& getInitialStatePath() const { return initialStatePath; }
    std::int32_t getAudioThreadIndex() const { return audioThreadIndex; }
    void setAudioThreadIndex(std::int32_t index) { audioThreadIndex = index; }
    PluginHostProxyHandler* getNotificationHandler() const { return notificationHandler.get(); }

private:
    std::int32_t instanceId = 0;
    std::uint8_t pluginApi = 0;
    base::core::String libraryPath;
    base::core::String pluginId;
    base::core::String initialStatePath;
    std::int32_t audioThreadIndex = -1;
    base::core::SmartPtr<PluginHostProxyHandler> notificationHandler;
};

// The instance requests that destroy their instance.
class AbstractDestroyPluginRequest : public PluginInstanceRequest {
public:
    using PluginInstanceRequest::PluginInstanceRequest;
    bool destroysPluginInstance() const override { return true; }
};

class DestroyPluginInstanceRequest : public AbstractDestroyPluginRequest {
public:
    DestroyPluginInstanceRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0)
        : AbstractDestroyPluginRequest(handler, instanceId)
    {
    }
    Type getTypeId() const override { return DESTROY_PLUGIN_INSTANCE; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    base::core::String toString() const override;
};

class UnloadPluginRequest : public AbstractDestroyPluginRequest {
public:
    UnloadPluginRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0)
        : AbstractDestroyPluginRequest(handler, instanceId)
    {
    }
    Type getTypeId() const override { return UNLOAD_PLUGIN; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    bool expectsReply() const override { return true; }
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;
    base::core::String toString() const override;
};

// Where and how an editor window opens.
struct OpenGUIPlacement {
    std::int64_t parentWindow = 0;
    base::core::String windowTitle;
    bool positionKnown = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool sizeKnown = false;
    std::int32_t width = -1;
    std::int32_t height = -1;
    double scalingFactor = 1.0;
    std::int32_t displayX = 0;
    std::int32_t displayY = 0;
    std::int32_t displayWidth = 0;
    std::int32_t displayHeight = 0;
};

// Opens the instance's editor. Position and size travel only when known; a
// request read without them holds x = y = 0 and width = height = -1.
class OpenGUIRequest : public PluginInstanceRequest {
public:
    using Placement = OpenGUIPlacement;

    OpenGUIRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0, Placement placement = Placement())
        : PluginInstanceRequest(handler, instanceId), placement(std::move(placement))
    {
    }
    Type getTypeId() const override { return OPEN_GUI; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override;
    const Placement& getPlacement() const { return placement; }

private:
    Placement placement;
};

class CloseGUIRequest : public PluginInstanceRequest {
public:
    CloseGUIRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0)
        : PluginInstanceRequest(handler, instanceId)
    {
    }
    Type getTypeId() const override { return CLOSE_GUI; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    base::core::String toString() const override;
};

class ShowGUIRequest : public PluginInstanceRequest {
public:
    ShowGUIRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0)
        : PluginInstanceRequest(handler, instanceId)
    {
    }
    Type getTypeId() const override { return SHOW_GUI; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    base::core::String toString() const override;
};

class HideGUIRequest : public PluginInstanceRequest {
public:
    HideGUIRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0)
        : PluginInstanceRequest(handler, instanceId)
    {
    }
    Type getTypeId() const override { return HIDE_GUI; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    base::core::String toString() const override;
};

class LoadPresetRequest : public PluginInstanceRequest {
public:
    LoadPresetRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                      const base::core::String& path = base::core::String())
        : PluginInstanceRequest(handler, instanceId), path(path)
    {
    }
    Type getTypeId() const override { return LOAD_PRESET; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    bool expectsReply() const override { return true; }
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;
    base::core::String toString() const override;
    const base::core::String& getPath() const { return path; }

private:
    base::core::String path;
};

class SavePresetRequest : public PluginInstanceRequest {
public:
    SavePresetRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                      const base::core::String& path = base::core::String())
        : PluginInstanceRequest(handler, instanceId), path(path)
    {
    }
    Type getTypeId() const override { return SAVE_PRESET; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    bool expectsReply() const override { return true; }
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;
    base::core::String toString() const override;
    const base::core::String& getPath() const { return path; }

private:
    base::core::String path;
};

class SetCurrentProgramRequest : public PluginInstanceRequest {
public:
    SetCurrentProgramRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0, std::int32_t program = 0)
        : PluginInstanceRequest(handler, instanceId), program(program)
    {
    }
    Type getTypeId() const override { return SET_CURRENT_PROGRAM; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override;
    std::int32_t getProgram() const { return program; }

private:
    std::int32_t program;
};

// value -1.0 asks for the text of the parameter's current value.
class ComputeParameterTextFromNormalizedValueRequest : public PluginInstanceRequest {
public:
    ComputeParameterTextFromNormalizedValueRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                                                   std::int32_t parameterIndex = 0, double value = -1.0)
        : PluginInstanceRequest(handler, instanceId), parameterIndex(parameterIndex), value(value)
    {
    }
    Type getTypeId() const override { return COMPUTE_PARAMETER_TEXT_FROM_NORMALIZED_VALUE; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    bool expectsReply() const override { return true; }
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;
    base::core::String toString() const override;
    std::int32_t getParameterIndex() const { return parameterIndex; }
    double getValue() const { return value; }

private:
    std::int32_t parameterIndex;
    double value;
};

class ComputeParameterNormalizedValueFromTextRequest : public PluginInstanceRequest {
public:
    ComputeParameterNormalizedValueFromTextRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                                                   std::int32_t parameterIndex = 0,
                                                   const base::core::String& text = base::core::String())
        : PluginInstanceRequest(handler, instanceId), parameterIndex(parameterIndex), text(text)
    {
    }
    Type getTypeId() const override { return COMPUTE_PARAMETER_NORMALIZED_VALUE_FROM_TEXT; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    bool expectsReply() const override { return true; }
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;
    base::core::String toString() const override;
    std::int32_t getParameterIndex() const { return parameterIndex; }
    const base::core::String& getText() const { return text; }

private:
    std::int32_t parameterIndex;
    base::core::String text;
};

class SetAudioInputBusActiveStateRequest : public PluginInstanceRequest {
public:
    SetAudioInputBusActiveStateRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                                       std::int32_t busIndex = 0, bool active = false)
        : PluginInstanceRequest(handler, instanceId), busIndex(busIndex), active(active)
    {
    }
    Type getTypeId() const override { return SET_AUDIO_INPUT_BUS_ACTIVE_STATE; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override;
    std::int32_t getBusIndex() const { return busIndex; }
    bool isActive() const { return active; }

private:
    std::int32_t busIndex;
    bool active;
};

class ActivateAppGUIRequest : public PluginHostRequest {
public:
    using PluginHostRequest::PluginHostRequest;
    Type getTypeId() const override { return ACTIVATE_APP_GUI; }
    base::core::String toString() const override { return "ActivateAppGUI("; }
};

class DeactivateAppGUIRequest : public PluginHostRequest {
public:
    using PluginHostRequest::PluginHostRequest;
    Type getTypeId() const override { return DEACTIVATE_APP_GUI; }
    base::core::String toString() const override { return "DeactivateAppGUI("; }
};

class SetIsComputerKeyboardNoteInputEnabledRequest : public PluginHostRequest {
public:
    SetIsComputerKeyboardNoteInputEnabledRequest(PluginHostProxyHandler* handler, bool enabled = false)
        : PluginHostRequest(handler), enabled(enabled)
    {
    }
    Type getTypeId() const override { return SET_IS_COMPUTER_KEYBOARD_NOTE_INPUT_ENABLED; }
    void execute(PluginHost& host) override;
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override;
    bool isEnabled() const { return enabled; }

private:
    bool enabled;
};

class ShutdownRequest : public PluginHostRequest {
public:
    using PluginHostRequest::PluginHostRequest;
    Type getTypeId() const override { return SHUTDOWN; }
    void execute(PluginHost& host) override;
    base::core::String toString() const override { return "Shutdown("; }
};

class PingRequest : public PluginHostRequest {
public:
    using PluginHostRequest::PluginHostRequest;
    Type getTypeId() const override { return PING; }
    void execute(PluginHost& host) override;
    bool expectsReply() const override { return true; }
    base::core::String toString() const override { return "Ping"; }
};

class CheckIsRespondingRequest : public PluginHostRequest {
public:
    using PluginHostRequest::PluginHostRequest;
    Type getTypeId() const override { return CHECK_IS_RESPONDING; }
    void execute(PluginHost& host) override;
    bool expectsReply() const override { return true; }
    base::core::String toString() const override { return "CheckIsRespondingRequest"; }
};

class SetWindowTitleRequest : public PluginInstanceRequest {
public:
    SetWindowTitleRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                          const base::core::String& title = base::core::String())
        : PluginInstanceRequest(handler, instanceId), title(title)
    {
    }
    Type getTypeId() const override { return SET_WINDOW_TITLE; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override;
    const base::core::String& getTitle() const { return title; }

private:
    base::core::String title;
};

class UpdateTrackInfoRequest : public PluginInstanceRequest {
public:
    UpdateTrackInfoRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                           const base::core::String& title = base::core::String(), std::int32_t color = 0,
                           std::int32_t index = 0, const base::core::String& uuid = base::core::String())
        : PluginInstanceRequest(handler, instanceId), title(title), color(color), index(index), uuid(uuid)
    {
    }
    Type getTypeId() const override { return UPDATE_TRACK_INFO; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override;
    const base::core::String& getTitle() const { return title; }
    std::int32_t getColor() const { return color; }
    std::int32_t getIndex() const { return index; }
    const base::core::String& getUuid() const { return uuid; }

private:
    base::core::String title;
    std::int32_t color;
    std::int32_t index;
    base::core::String uuid;
};

// Answered without processing the instance's state changes first.
class ReadyToRestartProcessingRequest : public PluginInstanceRequest {
public:
    ReadyToRestartProcessingRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0)
        : PluginInstanceRequest(handler, instanceId)
    {
    }
    Type getTypeId() const override { return READY_TO_RESTART_PROCESSING; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    bool expectsReply() const override { return true; }
    bool flushesStateChangesBeforeReply() const override { return false; }
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;
    base::core::String toString() const override;
};

class UpdateHardwareChannelMappingRequest : public PluginInstanceRequest {
public:
    UpdateHardwareChannelMappingRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                                        std::int32_t inputLeft = 0, std::int32_t inputRight = 0)
        : PluginInstanceRequest(handler, instanceId), inputLeft(inputLeft), inputRight(inputRight)
    {
    }
    Type getTypeId() const override { return UPDATE_HARDWARE_CHANNEL_MAPPING; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override;
    std::int32_t getInputLeft() const { return inputLeft; }
    std::int32_t getInputRight() const { return inputRight; }

private:
    std::int32_t inputLeft;
    std::int32_t inputRight;
};

// The context menu the engine built for a parameter, as a shared item list.
class CreatedContextMenuRequest : public PluginInstanceRequest {
public:
    CreatedContextMenuRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                              ContextMenuInfo* menu = nullptr);
    Type getTypeId() const override { return CREATED_CONTEXT_MENU; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    // Not queued: hands the items to the host's context-menu slot on the reading thread.
    void asyncExec(PluginHost& host) override;
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    // The instance and the number of items.
    base::core::String toString() const override;
    ContextMenuInfo* getMenu() const { return menu.get(); }

private:
    base::core::SmartPtr<ContextMenuInfo> menu;
};

class InvokeDebugActionPluginRequest : public PluginInstanceRequest {
public:
    InvokeDebugActionPluginRequest(PluginHostProxyHandler* handler, std::int32_t instanceId = 0,
                                   const base::core::String& action = base::core::String())
        : PluginInstanceRequest(handler, instanceId), action(action)
    {
    }
    Type getTypeId() const override { return INVOKE_DEBUG_ACTION; }
    void executeOnInstance(PluginHost& host, PluginInstance& instance) override;
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::String toString() const override;
    const base::core::String& getAction() const { return action; }

private:
    base::core::String action;
};

class SetRealtimeRequest : public PluginHostRequest {
public:
    SetRealtimeRequest(PluginHostProxyHandler* handler, bool realtime = false)
        : PluginHostRequest(handler), realtime(realtime)
    {
    }
    Type getTypeId() const override { return SET_REALTIME; }
    void execute(PluginHost& host) override;
    bool expectsReply() const override { return true; }
    void read(base::core::InputStream& in) override;
    void write(base::core::OutputStream& out) const override;
    base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream& in) override;
    base::core::String toString() const override;
    bool isRealtime() const { return realtime; }

private:
    bool realtime;
};

// A new request of that type with default fields, ready to read its body;
// null for a type outside 0 to 25.
base::core::SmartPtr<PluginHostRequest> createPluginHostRequest(std::uint8_t type, PluginHostProxyHandler* handler);

} // namespace plugin
