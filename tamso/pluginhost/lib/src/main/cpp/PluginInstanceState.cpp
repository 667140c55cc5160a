/*
 * Carries a snapshot of a plug-in instance's state across a stream: parameters, values of
 * parameters that are not automatable, program names, key names and two capability flags. The
 * setters fill the snapshot, write sends it and read rebuilds it on the other side. The stream has
 * no field tags, so read and write must name the same fields in the same order, and a change to
 * one needs the same change in the other. Lists travel as a count and their elements; the two
 * optional sections follow a bool that says whether they are there.
 */
#include "plugin/PluginInstanceState.h"

#include "plugin/WireFormat.h"

using namespace base::core;

namespace plugin {

PluginInstanceState::PluginInstanceState() = default;

void PluginInstanceState::setNotAutomatableValues(std::vector<NotAutomatableParameterValue> values)
{
    // Set for an empty vector too: write then sends the flag and a count of 0 instead of leaving
    // the section out.
    notAutomatablePresent = true;
    notAutomatable = std::move(values);
}

void PluginInstanceState::setKeyName(int channel, int key, const String& name)
{
    // One flat table, row by row: channel 2, key 5 is entry 2 * KEY_COUNT + 5. The caller keeps
    // both indices in range.
    keyNames[channel * KEY_COUNT + key] = name;
    // An empty name is stored but does not switch the section on, and clearing names later does
    // not switch it off.
    if (!name.isEmpty()) {
        keyNamesPresent = true;
    }
}

void PluginInstanceState::setSupport(bool supportsMpe, bool supportsNoteExpressions)
{
    mpe = supportsMpe;
    noteExpressions = supportsNoteExpressions;
}

SmartPtr<PluginInstanceState> PluginInstanceState::read(InputStream& in)
{
    SmartPtr<PluginInstanceState> state(new PluginInstanceState());
    const std::int32_t parameterCount = readWireCount(in);
    for (std::int32_t i = 0; i < parameterCount; ++i) {
        PluginParameterState parameter;
        parameter.value = in.readDouble();
        parameter.text = in.readString();
        parameter.info = PluginParameterInfo::read(in);
        state->parameters.push_back(std::move(parameter));
    }
    state->notAutomatablePresent = in.readBool();
    if (state->notAutomatablePresent) {
        const std::int32_t pairCount = readWireCount(in);
        for (std::int32_t i = 0; i < pairCount; ++i) {
            NotAutomatableParameterValue pair;
            pair.parameterId = in.readInt32();
            pair.value = in.readFloat();
            state->notAutomatable.push_back(pair);
        }
    }
    const std::int32_t programCount = readWireCount(in);
    for (std::int32_t i = 0; i < programCount; ++i) {
        state->programNames.push_back(in.readString());
    }
    state->keyNamesPresent = in.readBool();
    if (state->keyNamesPresent) {
        // No count precedes the key names, so both ends must agree on the table's size.
        for (String& name : state->keyNames) {
            name = in.readString();
        }
    }
    state->mpe = in.readBool();
    state->noteExpressions = in.readBool();
    return state;
}

void PluginInstanceState::write(OutputStream& out) const
{
    out.writeInt32(static_cast<std::int32_t>(parameters.size()));
    for (const PluginParameterState& parameter : parameters) {
        out.writeDouble(parameter.value);
        out.writeString(parameter.text);
        parameter.info->write(out);
    }
    writeBool(out, notAutomatablePresent);
    if (notAutomatablePresent) {
        out.writeInt32(static_cast<std::int32_t>(notAutomatable.size()));
        for (const NotAutomatableParameterValue& pair : notAutomatable) {
            out.writeInt32(pair.parameterId);
            out.writeFloat(pair.value);
        }
    }
    out.writeInt32(static_cast<std::int32_t>(programNames.size()));
    for (const String& name : programNames) {
        out.writeString(name);
    }
    writeBool(out, keyNamesPresent);
    if (keyNamesPresent) {
        for (const String& name : keyNames) {
            out.writeString(name);
        }
    }
    writeBool(out, mpe);
    writeBool(out, noteExpressions);
}

} // namespace plugin
