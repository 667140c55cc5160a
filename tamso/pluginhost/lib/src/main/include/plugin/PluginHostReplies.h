#pragma once

// The answers a plug-in host gives to requests. A reply writes only its body;
// the engine never reads a reply on its own but through the request it
// answers (PluginHostRequest::readReply), which knows the body's layout and
// supplies what the body leaves out (instance id, preset path).

#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginInstanceState.h"

namespace plugin {

class TraceText;

class PluginHostReply : public base::core::Object {
public:
    // Kind 3 is never used; LoadPresetReply and SetRealtimeReply share kind 2.
    enum Kind : std::int32_t {
        CREATE_PLUGIN_INSTANCE = 0,
        SAVE_PRESET = 1,
        LOAD_PRESET = 2,
        SET_REALTIME = 2,
        READY_TO_RESTART_PROCESSING = 4,
        COMPUTE_PARAMETER_TEXT_FROM_NORMALIZED_VALUE = 5,
        COMPUTE_PARAMETER_NORMALIZED_VALUE_FROM_TEXT = 6,
        PLUGIN_UNLOADED = 7,
    };

    virtual Kind getKind() const = 0;
    // The body; empty for the replies the engine rebuilds from their request.
    virtual void write(base::core::OutputStream&) const {}
};

class CreatePluginInstanceReply : public PluginHostReply {
public:
    CreatePluginInstanceReply(std::int32_t instanceId, std::int32_t latency, bool hasEditor,
                              PluginInstanceState* state, PluginIOState* ioState);

    // int32 instance id, int32 latency, bool has editor, the state, the I/O state.
    static base::core::SmartPtr<CreatePluginInstanceReply> read(base::core::InputStream& in);
    void write(base::core::OutputStream& out) const override;
    Kind getKind() const override { return CREATE_PLUGIN_INSTANCE; }
    base::core::String toString() const override { return "CreatePluginInstanceReply"; }

    std::int32_t getInstanceId() const { return instanceId; }
    std::int32_t getLatency() const { return latency; }
    bool hasEditor() const { return editor; }
    PluginInstanceState* getState() const { return state.get(); }
    PluginIOState* getIOState() const { return ioState.get(); }

private:
    bool editor;
    std::int32_t instanceId;
    std::int32_t latency;
    base::core::SmartPtr<PluginInstanceState> state;
    base::core::SmartPtr<PluginIOState> ioState;
};

// The preset replies carry the instance id and the request's path; nothing travels.
class SavePresetReply : public PluginHostReply {
public:
    SavePresetReply(std::int32_t instanceId, const base::core::String& path) : instanceId(instanceId), path(path) {}
    Kind getKind() const override { return SAVE_PRESET; }
    base::core::String toString() const override { return "SavePresetReply"; }
    std::int32_t getInstanceId() const { return instanceId; }
    const base::core::String& getPath() const { return path; }

private:
    std::int32_t instanceId;
    base::core::String path;
};

class LoadPresetReply : public PluginHostReply {
public:
    LoadPresetReply(std::int32_t instanceId, const base::core::String& path) : instanceId(instanceId), path(path) {}
    Kind getKind() const override { return LOAD_PRESET; }
    base::core::String toString() const override { return "LoadPresetReply"; }
    std::int32_t getInstanceId() const { return instanceId; }
    const base::core::String& getPath() const { return path; }

private:
    std::int32_t instanceId;
    base::core::String path;
};

class SetRealtimeReply : public PluginHostReply {
public:
    Kind getKind() const override { return SET_REALTIME; }
    base::core::String toString() const override { return "SetRealtimeReply"; }
};

class ReadyToRestartProcessingReply : public PluginHostReply {
public:
    // state may be null: the parameter list did not change.
    ReadyToRestartProcessingReply(std::int32_t instanceId, PluginInstanceState* state, PluginIOState* ioState);

    // The body after the instance id, which the request supplies: bool has
    // state, the state when present, the I/O state.
    static base::core::SmartPtr<ReadyToRestartProcessingReply> read(std::int32_t instanceId,
                                                                    base::core::InputStream& in);
    void write(base::core::OutputStream& out) const override;
    Kind getKind() const override { return READY_TO_RESTART_PROCESSING; }
    base::core::String toString() const override { return "ReadyToRestartProcessing"; }

    std::int32_t getInstanceId() const { return instanceId; }
    PluginInstanceState* getState() const { return state.get(); }
    PluginIOState* getIOState() const { return ioState.get(); }

private:
    std::int32_t instanceId;
    base::core::SmartPtr<PluginInstanceState> state;
    base::core::SmartPtr<PluginIOState> ioState;
};

// A reply about one parameter: the instance id (never written; the request
// supplies it) and the parameter's three keys: its index in the plug-in, its
// place in the instance's list and its id.
class ParameterRelatedReply : public PluginHostReply {
public:
    base::core::String toString() const override;
    void write(base::core::OutputStream& out) const override;

    std::int32_t getInstanceId() const { return instanceId; }
    std::int32_t getPluginIndex() const { return pluginIndex; }
    std::int32_t getListIndex() const { return listIndex; }
    std::int32_t getParameterId() const { return parameterId; }

protected:
    ParameterRelatedReply(std::int32_t instanceId, std::int32_t pluginIndex, std::int32_t listIndex,
                          std::int32_t parameterId)
        : instanceId(instanceId), pluginIndex(pluginIndex), listIndex(listIndex), parameterId(parameterId)
    {
    }
    virtual const char* getTraceName() const = 0;
    virtual void appendFields(TraceText& text) const = 0;
    virtual void writeValue(base::core::OutputStream& out) const = 0;

private:
    std::int32_t instanceId;
    std::int32_t pluginIndex;
    std::int32_t listIndex;
    std::int32_t parameterId;
};

class ComputeParameterTextFromNormalizedValueReply : public ParameterRelatedReply {
public:
    ComputeParameterTextFromNormalizedValueReply(std::int32_t instanceId, std::int32_t pluginIndex,
                                                 std::int32_t listIndex, std::int32_t parameterId,
                                                 const base::core::String& text)
        : ParameterRelatedReply(instanceId, pluginIndex, listIndex, parameterId), text(text)
    {
    }
    static base::core::SmartPtr<ComputeParameterTextFromNormalizedValueReply> read(std::int32_t instanceId,
                                                                                   base::core::InputStream& in);
    Kind getKind() const override { return COMPUTE_PARAMETER_TEXT_FROM_NORMALIZED_VALUE; }
    const base::core::String& getText() const { return text; }

protected:
    const char* getTraceName() const override { return "ComputeParameterTextFromNormalizedValue("; }
    void appendFields(TraceText& trace) const override;
    void writeValue(base::core::OutputStream& out) const override { out.writeString(text); }

private:
    base::core::String text;
};

class ComputeParameterNormalizedValueFromTextReply : public ParameterRelatedReply {
public:
    ComputeParameterNormalizedValueFromTextReply(std::int32_t instanceId, std::int32_t pluginIndex,
                                                 std::int32_t listIndex, std::int32_t parameterId, double value)
        : ParameterRelatedReply(instanceId, pluginIndex, listIndex, parameterId), value(value)
    {
    }
    static base::core::SmartPtr<ComputeParameterNormalizedValueFromTextReply> read(std::int32_t instanceId,
                                                                                   base::core::InputStream& in);
    Kind getKind() const override { return COMPUTE_PARAMETER_NORMALIZED_VALUE_FROM_TEXT; }
    double getValue() const { return value; }

protected:
    const char* getTraceName() const override { return "ComputeParameterNormalizedValueFromText("; }
    void appendFields(TraceText& trace) const override;
    void writeValue(base::core::OutputStream& out) const override { out.writeDouble(value); }

private:
    double value;
};

class PluginUnloadedReply : public PluginHostReply {
public:
    explicit PluginUnloadedReply(std::int32_t instanceId) : instanceId(instanceId) {}
    Kind getKind() const override { return PLUGIN_UNLOADED; }
    base::core::String toString() const override { return "PluginUnloaded"; }
    std::int32_t getInstanceId() const { return instanceId; }

private:
    std::int32_t instanceId;
};

} // namespace plugin
