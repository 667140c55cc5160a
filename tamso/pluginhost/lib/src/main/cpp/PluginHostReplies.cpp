/*
 * Carries the answers to plug-in host requests over a stream and into trace text. For each reply
 * with both halves here, read takes fields in exactly the order write puts them, as the stream
 * holds no names or lengths to recover from a mismatch. Replies to instance requests leave the
 * instance id off the wire; the request that was sent hands it to read. The creation reply is the
 * exception and carries its own id.
 */
#include "plugin/PluginHostReplies.h"

#include "plugin/WireFormat.h"

using namespace base::core;

namespace plugin {

CreatePluginInstanceReply::CreatePluginInstanceReply(std::int32_t instanceId, std::int32_t latency, bool hasEditor,
                                                     PluginInstanceState* state, PluginIOState* ioState)
    : editor(hasEditor), instanceId(instanceId), latency(latency), state(state), ioState(ioState)
{
}

SmartPtr<CreatePluginInstanceReply> CreatePluginInstanceReply::read(InputStream& in)
{
    // Each field is read into a local first, because C++ leaves the evaluation order of
    // constructor arguments unspecified and the stream must be consumed in order.
    const std::int32_t instanceId = in.readInt32();
    const std::int32_t latency = in.readInt32();
    const bool hasEditor = in.readBool();
    SmartPtr<PluginInstanceState> state = PluginInstanceState::read(in);
    SmartPtr<PluginIOState> ioState = PluginIOState::read(in);
    return SmartPtr<CreatePluginInstanceReply>(
        new CreatePluginInstanceReply(instanceId, latency, hasEditor, state.get(), ioState.get()));
}

void CreatePluginInstanceReply::write(OutputStream& out) const
{
    out.writeInt32(instanceId);
    out.writeInt32(latency);
    writeBool(out, editor);
    // Neither part has a presence flag, so both must be set before the reply is written.
    state->write(out);
    ioState->write(out);
}

ReadyToRestartProcessingReply::ReadyToRestartProcessingReply(std::int32_t instanceId, PluginInstanceState* state,
                                                             PluginIOState* ioState)
    : instanceId(instanceId), state(state), ioState(ioState)
{
}

SmartPtr<ReadyToRestartProcessingReply> ReadyToRestartProcessingReply::read(std::int32_t instanceId, InputStream& in)
{
    // Stays null when the flag is false, meaning no new instance state was sent; the I/O state
    // follows in either case.
    SmartPtr<PluginInstanceState> state;
    if (in.readBool()) {
        state = PluginInstanceState::read(in);
    }
    SmartPtr<PluginIOState> ioState = PluginIOState::read(in);
    return SmartPtr<ReadyToRestartProcessingReply>(
        new ReadyToRestartProcessingReply(instanceId, state.get(), ioState.get()));
}

void ReadyToRestartProcessingReply::write(OutputStream& out) const
{
    writeBool(out, state != nullptr);
    if (state) {
        state->write(out);
    }
    ioState->write(out);
}

// Subclasses supply the opening text and their last field through getTraceName and appendFields.
// The instance id appears here although write omits it.
String ParameterRelatedReply::toString() const
{
    TraceText text(getTraceName());
    text.add(instanceId).add(pluginIndex).add(listIndex).add(parameterId);
    appendFields(text);
    return text.close();
}

// Writes the three indices shared by parameter replies, then the subclass's value. The static read
// functions below repeat this layout, so a field added here must be added to both.
void ParameterRelatedReply::write(OutputStream& out) const
{
    out.writeInt32(pluginIndex);
    out.writeInt32(listIndex);
    out.writeInt32(parameterId);
    writeValue(out);
}

SmartPtr<ComputeParameterTextFromNormalizedValueReply>
ComputeParameterTextFromNormalizedValueReply::read(std::int32_t instanceId, InputStream& in)
{
    const std::int32_t pluginIndex = in.readInt32();
    const std::int32_t listIndex = in.readInt32();
    const std::int32_t parameterId = in.readInt32();
    const String text = in.readString();
    return SmartPtr<ComputeParameterTextFromNormalizedValueReply>(
        new ComputeParameterTextFromNormalizedValueReply(instanceId, pluginIndex, listIndex, parameterId, text));
}

void ComputeParameterTextFromNormalizedValueReply::appendFields(TraceText& trace) const
{
    trace.add(text);
}

SmartPtr<ComputeParameterNormalizedValueFromTextReply>
ComputeParameterNormalizedValueFromTextReply::read(std::int32_t instanceId, InputStream& in)
{
    const std::int32_t pluginIndex = in.readInt32();
    const std::int32_t listIndex = in.readInt32();
    const std::int32_t parameterId = in.readInt32();
    const double value = in.readDouble();
    return SmartPtr<ComputeParameterNormalizedValueFromTextReply>(
        new ComputeParameterNormalizedValueFromTextReply(instanceId, pluginIndex, listIndex, parameterId, value));
}

void ComputeParameterNormalizedValueFromTextReply::appendFields(TraceText& trace) const
{
    trace.add(value);
}

} // namespace plugin
