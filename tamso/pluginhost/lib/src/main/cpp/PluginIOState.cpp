#include "plugin/PluginIOState.h"

#include <stdexcept>

#include "plugin/WireFormat.h"

using namespace base::core;

namespace plugin {

PluginAudioBus::PluginAudioBus(const String& name, std::int32_t firstChannel, std::int32_t channelCount, bool mainBus)
    : mainBus(mainBus), name(name)
{
    if (channelCount < 0) {
        throw std::length_error("negative channel count");
    }
    channelIndices.reserve(static_cast<std::size_t>(channelCount));
    for (std::int32_t i = 0; i < channelCount; ++i) {
        channelIndices.push_back(firstChannel + i);
    }
}

SmartPtr<PluginAudioBus> PluginAudioBus::read(InputStream& in)
{
    SmartPtr<PluginAudioBus> bus(new PluginAudioBus());
    bus->mainBus = in.readBool();
    bus->name = in.readString();
    const std::int32_t count = readWireCount(in);
    for (std::int32_t i = 0; i < count; ++i) {
        bus->channelIndices.push_back(in.readInt32());
    }
    return bus;
}

void PluginAudioBus::write(OutputStream& out) const
{
    writeBool(out, mainBus);
    out.writeString(name);
    out.writeInt32(getChannelCount());
    for (std::int32_t channel : channelIndices) {
        out.writeInt32(channel);
    }
}

PluginIOState::PluginIOState(PluginAudioBusList inputBuses, PluginAudioBusList outputBuses, bool hasNoteInput,
                             bool hasNoteOutput, std::int32_t latency)
    : inputBuses(std::move(inputBuses)), outputBuses(std::move(outputBuses)), noteInput(hasNoteInput),
      noteOutput(hasNoteOutput), latency(latency)
{
}

namespace {

PluginAudioBusList readBuses(InputStream& in)
{
    PluginAudioBusList buses;
    const std::int32_t count = readWireCount(in);
    for (std::int32_t i = 0; i < count; ++i) {
        buses.push_back(PluginAudioBus::read(in));
    }
    return buses;
}

void writeBuses(OutputStream& out, const PluginAudioBusList& buses)
{
    out.writeInt32(static_cast<std::int32_t>(buses.size()));
    for (const auto& bus : buses) {
        bus->write(out);
    }
}

bool sameChannels(const PluginAudioBusList& a, const PluginAudioBusList& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i]->getChannelIndices() != b[i]->getChannelIndices()) {
            return false;
        }
    }
    return true;
}

} // namespace

SmartPtr<PluginIOState> PluginIOState::read(InputStream& in)
{
    PluginAudioBusList inputs = readBuses(in);
    PluginAudioBusList outputs = readBuses(in);
    const bool noteInput = in.readBool();
    const bool noteOutput = in.readBool();
    const std::int32_t latency = in.readInt32();
    return SmartPtr<PluginIOState>(
        new PluginIOState(std::move(inputs), std::move(outputs), noteInput, noteOutput, latency));
}

void PluginIOState::write(OutputStream& out) const
{
    writeBuses(out, inputBuses);
    writeBuses(out, outputBuses);
    writeBool(out, noteInput);
    writeBool(out, noteOutput);
    out.writeInt32(latency);
}

bool PluginIOState::hasSameLayout(const PluginIOState& other) const
{
    return noteInput == other.noteInput && noteOutput == other.noteOutput &&
           sameChannels(inputBuses, other.inputBuses) && sameChannels(outputBuses, other.outputBuses);
}

} // namespace plugin
