/*
 * Turns events inside a plug-in host into small typed objects that cross the pipe and end as one
 * call each on an engine-side listener. The host builds notifications, gathers them in a
 * PluginNotifications batch and writes it; the engine reads the batch back, and each object's
 * applyTo picks the listener operation, so the receiver needs no switch over types. Three things
 * have to stay in step for every type: its number, the field order of its writer and reader, and
 * its listener operation. The instance id travels once, in the batch, so a notification by itself
 * does not tell which instance sent it.
 */
#pragma once

// The notifications a plug-in instance sends to the engine, and the batch that
// carries them. On the pipe a notification is its type byte (0 to 19) and its
// fields; a batch is the instance id, the count and the notifications in the
// order they arose. Notifications are immutable once built or read.

#include <cstdint>
#include <vector>

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginInstanceState.h"

namespace plugin {

// A renamed audio bus: its index and new name.
struct RenamedBus {
    // The entry does not say whether the bus is an input or an output; that follows only from
    // which of the two lists of a BusNamesChangedNotification holds it.
    std::int32_t busIndex = 0;
    base::core::String name;
};

// The engine's receiver of notifications (the plug-in device), one operation
// per notification class; applyTo calls the one for its class.
class PluginHostNotificationListener {
public:
    // Every operation below is pure virtual, so a new notification type forces each listener to
    // handle it before it compiles again.
    virtual ~PluginHostNotificationListener() = default;
    virtual void updateParameter(std::int32_t index, double value) = 0;
    // The state belongs to the notification, so the reference is only sure to hold while that
    // notification lives. It is not const: a change made here shows in the notification too.
    virtual void updateAllParameters(PluginInstanceState& state) = 0;
    virtual void beginOrEndEditParameter(std::int32_t index, bool begin) = 0;
    virtual void clearParameterReferences(std::int32_t index, bool clearModulations, bool clearAutomations) = 0;
    virtual void pluginWindowClosed() = 0;
    virtual void pluginWindowMoved(std::int32_t x, std::int32_t y) = 0;
    virtual void pluginWindowSized(std::int32_t width, std::int32_t height, bool resizedByUser) = 0;
    virtual void pluginWindowRaisedByUser() = 0;
    virtual void pluginModified() = 0;
    // Carries no detail of what changed. The request PluginHostProxy::readyToRestartProcessing is
    // the one whose reply brings an I/O state and, if the parameter list changed, a new instance
    // state.
    virtual void requestRestartProcessing() = 0;
    virtual void pluginMisbehaving(const base::core::String& message) = 0;
    // Both vectors are the notification's own members, passed by reference; copy what has to
    // outlive the call.
    virtual void busNamesChanged(const std::vector<RenamedBus>& inputs, const std::vector<RenamedBus>& outputs) = 0;
    // Takes a parameter id, not the index the other parameter operations take. The two are
    // separate keys of a parameter (see ParameterRelatedReply), so one must not be used to look up
    // the other.
    virtual void updateNotAutomatableParameterValue(std::int32_t parameterId, float value) = 0;
    // Returns nothing, so a menu can reach the host only through a separate request such as
    // PluginHostProxy::createdContextMenu.
    virtual void createParameterContextMenu(std::int32_t index) = 0;
    virtual void showParameterContextMenu(std::int32_t index, std::int32_t x, std::int32_t y) = 0;
    virtual void invokeParameterMenuItemAction(std::int32_t index, std::int32_t actionId) = 0;
    virtual void capsLockStateChanged(bool on) = 0;
    virtual void transportPlayRequested() = 0;
    virtual void pluginProcessRequested() = 0;
    virtual void pluginVoiceInfoChanged(std::int32_t voiceCount, std::int32_t voiceCapacity,
                                        bool supportsOverlappingNotes) = 0;
};

// Base of everything a batch can hold. The public write is not virtual and puts the type byte
// first; subclasses add only their fields through writeFields, so none of them can leave out the
// type or write it in the wrong place.
class PluginHostNotification : public base::core::Object {
public:
    // These numbers are the pipe format, not just labels. Renumbering or reordering them makes an
    // engine and a host built from different sources take one notification for another, and since
    // fields have no length in front, the rest of the stream is then misread as well.
    enum Type : std::uint8_t {
        UPDATE_PARAMETER = 0,
        UPDATE_ALL_PARAMETERS = 1,
        BEGIN_OR_END_EDIT_PARAMETER = 2,
        CLEAR_PARAMETER_REFERENCES = 3,
        PLUGIN_WINDOW_CLOSED = 4,
        PLUGIN_WINDOW_MOVED = 5,
        PLUGIN_WINDOW_SIZED = 6,
        PLUGIN_WINDOW_RAISED_BY_USER = 7,
        PLUGIN_MODIFIED = 8,
        REQUEST_RESTART_PROCESSING = 9,
        PLUGIN_MISBEHAVING = 10,
        BUS_NAMES_CHANGED = 11,
        UPDATE_NOT_AUTOMATABLE_PARAMETER_VALUE = 12,
        CREATE_PARAMETER_CONTEXT_MENU = 13,
        SHOW_PARAMETER_CONTEXT_MENU = 14,
        INVOKE_PARAMETER_MENU_ITEM_ACTION = 15,
        CAPS_LOCK_STATE_CHANGED = 16,
        TRANSPORT_PLAY_REQUEST = 17,
        PLUGIN_PROCESS_REQUEST = 18,
        PLUGIN_VOICE_INFO = 19,
    };
    // One more than the highest type, so 19 is the last valid byte and 20 the first invalid one. A
    // type added at the end needs this count raised with it.
    static constexpr int TYPE_COUNT = 20;

    // Gives the byte that write sends, so it has to name the same type under which
    // readPluginHostNotification builds this class.
    virtual Type getTypeId() const = 0;
    // The type byte, then the fields.
    void write(base::core::OutputStream& out) const;
    // Engine side, on the thread the batch was handed to.
    virtual void applyTo(PluginHostNotificationListener& listener) = 0;

protected:
    // The fields after the type byte; nothing for the classes without fields.
    virtual void writeFields(base::core::OutputStream&) const {}
};

// Reads the type byte and the notification of that type. A type outside 0 to
// 19 throws IOException "Unknown notification type" (it comes from the
// process that runs other makers' code: the engine treats it as the loss of
// that process, never as its own fault). Also IOException for a bad bool or
// count, EOSException at the end of the stream.
base::core::SmartPtr<PluginHostNotification> readPluginHostNotification(base::core::InputStream& in);

// The common base of the notifications whose first field is a parameter index.
class ParameterNotification : public PluginHostNotification {
public:
    std::int32_t getParameterIndex() const { return parameterIndex; }

protected:
    // Protected, since an index alone is no complete notification: a subclass has to supply the
    // type and the listener call.
    explicit ParameterNotification(std::int32_t parameterIndex) : parameterIndex(parameterIndex) {}
    void writeFields(base::core::OutputStream& out) const override;
    // Protected rather than private so that each subclass's applyTo can pass it on directly. Treat
    // it as fixed after construction, as notifications are immutable.
    std::int32_t parameterIndex;
};

// Adds a double to the index. Its writeFields replaces the inherited one, so the index has to be
// written there too, ahead of the value, or the reader takes the first bytes of the value for the
// index.
class UpdateParameterNotification : public ParameterNotification {
public:
    UpdateParameterNotification(std::int32_t index, double value) : ParameterNotification(index), value(value) {}
    Type getTypeId() const override { return UPDATE_PARAMETER; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.updateParameter(parameterIndex, value); }
    double getValue() const { return value; }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    double value;
};

// Carries a whole instance state instead of single values. The state must not be null: both
// applyTo and writeFields dereference it without a test.
class UpdateAllParametersNotification : public PluginHostNotification {
public:
    explicit UpdateAllParametersNotification(PluginInstanceState* state) : state(state) {}
    Type getTypeId() const override { return UPDATE_ALL_PARAMETERS; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.updateAllParameters(*state); }
    // Lends the pointer; the notification keeps its hold on the state.
    PluginInstanceState* getState() const { return state.get(); }

protected:
    // The state defines its own layout and nothing is written around it, so the reading side has
    // to consume exactly what PluginInstanceState::write produces for the next notification in the
    // batch to start at the right byte.
    void writeFields(base::core::OutputStream& out) const override { state->write(out); }

private:
    base::core::SmartPtr<PluginInstanceState> state;
};

// One class serves both ends of an edit, told apart by the flag. A knob drag can go out as begin
// true, some UpdateParameterNotifications, then begin false; the batch's order is what keeps the
// updates between the two.
class BeginOrEndEditParameterNotification : public ParameterNotification {
public:
    BeginOrEndEditParameterNotification(std::int32_t index, bool begin) : ParameterNotification(index), begin(begin) {}
    Type getTypeId() const override { return BEGIN_OR_END_EDIT_PARAMETER; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.beginOrEndEditParameter(parameterIndex, begin); }
    bool isBegin() const { return begin; }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    bool begin;
};

// The flags are independent, so one kind of reference can be cleared without the other. Both are
// bool, so the compiler accepts them swapped: the order is modulations first, then automations, in
// the constructor and the listener call alike.
class ClearParameterReferencesNotification : public ParameterNotification {
public:
    ClearParameterReferencesNotification(std::int32_t index, bool clearModulations, bool clearAutomations)
        : ParameterNotification(index), clearModulations(clearModulations), clearAutomations(clearAutomations)
    {
    }
    Type getTypeId() const override { return CLEAR_PARAMETER_REFERENCES; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override
    {
        l.clearParameterReferences(parameterIndex, clearModulations, clearAutomations);
    }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    bool clearModulations;
    bool clearAutomations;
};

// Has no fields, so the inherited empty writeFields applies and the whole notification is the
// single byte 4.
class PluginWindowClosedNotification : public PluginHostNotification {
public:
    Type getTypeId() const override { return PLUGIN_WINDOW_CLOSED; }
    base::core::String toString() const override { return "PluginWindowClosedNotification"; }
    void applyTo(PluginHostNotificationListener& l) override { l.pluginWindowClosed(); }
};

// The coordinates are signed and passed on as given. With several monitors a position such as x =
// -1200 can be real, so a negative value is no sign of an error.
class PluginWindowMovedNotification : public PluginHostNotification {
public:
    PluginWindowMovedNotification(std::int32_t x, std::int32_t y) : x(x), y(y) {}
    Type getTypeId() const override { return PLUGIN_WINDOW_MOVED; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.pluginWindowMoved(x, y); }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t x;
    std::int32_t y;
};

// Width and height reach the listener as given: the limits of 10 to 16000 that
// PluginHostProxy::openGUI puts on a known size are not applied here. The flag lets the listener
// tell a resize by the user from any other.
class PluginWindowSizedNotification : public PluginHostNotification {
public:
    PluginWindowSizedNotification(std::int32_t width, std::int32_t height, bool resizedByUser)
        : width(width), height(height), resizedByUser(resizedByUser)
    {
    }
    Type getTypeId() const override { return PLUGIN_WINDOW_SIZED; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.pluginWindowSized(width, height, resizedByUser); }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t width;
    std::int32_t height;
    bool resizedByUser;
};

class PluginWindowRaisedByUserNotification : public PluginHostNotification {
public:
    Type getTypeId() const override { return PLUGIN_WINDOW_RAISED_BY_USER; }
    base::core::String toString() const override { return "PluginWindowRaisedByUserNotification"; }
    void applyTo(PluginHostNotificationListener& l) override { l.pluginWindowRaisedByUser(); }
};

class PluginModifiedNotification : public PluginHostNotification {
public:
    Type getTypeId() const override { return PLUGIN_MODIFIED; }
    base::core::String toString() const override { return "PluginModifiedNotification"; }
    void applyTo(PluginHostNotificationListener& l) override { l.pluginModified(); }
};

class RequestRestartProcessingNotification : public PluginHostNotification {
public:
    Type getTypeId() const override { return REQUEST_RESTART_PROCESSING; }
    base::core::String toString() const override { return "RequestRestartProcessingNotification"; }
    void applyTo(PluginHostNotificationListener& l) override { l.requestRestartProcessing(); }
};

// The reason is the only field. It is text from the host process, handed to the listener
// unchanged.
class PluginMisbehavingNotification : public PluginHostNotification {
public:
    explicit PluginMisbehavingNotification(const base::core::String& reason) : reason(reason) {}
    Type getTypeId() const override { return PLUGIN_MISBEHAVING; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.pluginMisbehaving(reason); }
    const base::core::String& getReason() const { return reason; }

protected:
    void writeFields(base::core::OutputStream& out) const override { out.writeString(reason); }

private:
    base::core::String reason;
};

// Reports input and output buses together in two separate lists, where the same index can appear
// once in each and mean different buses.
class BusNamesChangedNotification : public PluginHostNotification {
public:
    // Takes the vectors by value and moves them into place, so a caller that passes temporaries or
    // moved vectors pays for no copy of the names.
    BusNamesChangedNotification(std::vector<RenamedBus> inputs, std::vector<RenamedBus> outputs)
        : inputs(std::move(inputs)), outputs(std::move(outputs))
    {
    }
    Type getTypeId() const override { return BUS_NAMES_CHANGED; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.busNamesChanged(inputs, outputs); }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::vector<RenamedBus> inputs;
    std::vector<RenamedBus> outputs;
};

// Not a ParameterNotification, because its key is a parameter id: code that asks for a
// ParameterNotification's index does not meet this class. The value is a float, while
// UpdateParameterNotification carries a double.
class UpdateNotAutomatableParameterValueNotification : public PluginHostNotification {
public:
    UpdateNotAutomatableParameterValueNotification(std::int32_t parameterId, float value)
        : parameterId(parameterId), value(value)
    {
    }
    Type getTypeId() const override { return UPDATE_NOT_AUTOMATABLE_PARAMETER_VALUE; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.updateNotAutomatableParameterValue(parameterId, value); }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t parameterId;
    float value;
};

// Adds no field, so it does not override writeFields: the inherited one sends the index right
// after type byte 13.
class CreateParameterContextMenuNotification : public ParameterNotification {
public:
    explicit CreateParameterContextMenuNotification(std::int32_t index) : ParameterNotification(index) {}
    Type getTypeId() const override { return CREATE_PARAMETER_CONTEXT_MENU; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.createParameterContextMenu(parameterIndex); }
};

// Index, x and y share one type, so a swapped argument compiles silently; the index comes first in
// the constructor and in the listener call.
class ShowParameterContextMenuNotification : public ParameterNotification {
public:
    ShowParameterContextMenuNotification(std::int32_t index, std::int32_t x, std::int32_t y)
        : ParameterNotification(index), x(x), y(y)
    {
    }
    Type getTypeId() const override { return SHOW_PARAMETER_CONTEXT_MENU; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.showParameterContextMenu(parameterIndex, x, y); }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t x;
    std::int32_t y;
};

// The parameter index goes with the action id, so the listener knows which parameter's menu the
// action was chosen from.
class InvokeParameterMenuItemActionNotification : public ParameterNotification {
public:
    InvokeParameterMenuItemActionNotification(std::int32_t index, std::int32_t actionId)
        : ParameterNotification(index), actionId(actionId)
    {
    }
    Type getTypeId() const override { return INVOKE_PARAMETER_MENU_ITEM_ACTION; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.invokeParameterMenuItemAction(parameterIndex, actionId); }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t actionId;
};

// Carries the resulting state, not a toggle, so applying the same notification twice hands the
// listener the same value both times.
class CapsLockStateChangedNotification : public PluginHostNotification {
public:
    explicit CapsLockStateChangedNotification(bool on) : on(on) {}
    Type getTypeId() const override { return CAPS_LOCK_STATE_CHANGED; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override { l.capsLockStateChanged(on); }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    bool on;
};

// A plug-in's request that the engine start its transport; travels as a notification.
class TransportPlayRequest : public PluginHostNotification {
public:
    // Despite the class name this is no PluginHostRequest: no request id goes with it and the
    // plug-in gets no reply through it.
    Type getTypeId() const override { return TRANSPORT_PLAY_REQUEST; }
    base::core::String toString() const override { return "TransportPlayRequest()"; }
    void applyTo(PluginHostNotificationListener& l) override { l.transportPlayRequested(); }
};

// A plug-in's request to be processed; travels as a notification.
class PluginProcessRequest : public PluginHostNotification {
public:
    Type getTypeId() const override { return PLUGIN_PROCESS_REQUEST; }
    base::core::String toString() const override { return "PluginProcessRequest()"; }
    void applyTo(PluginHostNotificationListener& l) override { l.pluginProcessRequested(); }
};

// Both numbers are passed on unchecked, so a listener that sizes anything by them has to test the
// range itself. They share one type; the count comes before the capacity.
class PluginVoiceInfoNotification : public PluginHostNotification {
public:
    PluginVoiceInfoNotification(std::int32_t voiceCount, std::int32_t voiceCapacity, bool supportsOverlappingNotes)
        : voiceCount(voiceCount), voiceCapacity(voiceCapacity), supportsOverlappingNotes(supportsOverlappingNotes)
    {
    }
    Type getTypeId() const override { return PLUGIN_VOICE_INFO; }
    base::core::String toString() const override;
    void applyTo(PluginHostNotificationListener& l) override
    {
        l.pluginVoiceInfoChanged(voiceCount, voiceCapacity, supportsOverlappingNotes);
    }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t voiceCount;
    std::int32_t voiceCapacity;
    bool supportsOverlappingNotes;
};

using PluginHostNotificationList = std::vector<base::core::SmartPtr<PluginHostNotification>>;

// A batch: one instance's notifications in the order they arose.
class PluginNotifications : public base::core::Object {
public:
    PluginNotifications(std::int32_t instanceId, PluginHostNotificationList notifications);

    // int32 instance id, int32 count, the notifications. Throws as
    // readPluginHostNotification, and "Count too large: " for the count.
    static base::core::SmartPtr<PluginNotifications> read(base::core::InputStream& in);
    // Has to mirror read. For instance 7 with a closed window and a modified plug-in it gives
    // int32 7, int32 2, then the type bytes 4 and 8: 10 bytes in all. The int32 0 that marks a
    // notification message on the pipe is not part of it; that envelope belongs to
    // writeNotificationsMessage.
    void write(base::core::OutputStream& out) const;
    // Each notification's text followed by a line feed.
    base::core::String toString() const override;

    // Tells which instance's listener the notifications are for; read it before applying them, as
    // they do not carry it themselves.
    std::int32_t getInstanceId() const { return instanceId; }
    const PluginHostNotificationList& getNotifications() const { return notifications; }

private:
    std::int32_t instanceId;
    // Holds the notifications through smart pointers, so they live at least as long as the batch.
    // Apply them from front to back: a later value for a parameter replaces an earlier one.
    PluginHostNotificationList notifications;
};

} // namespace plugin
