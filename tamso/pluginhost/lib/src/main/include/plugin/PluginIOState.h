#pragma once

#include <cstdint>
#include <vector>

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginAudioContext.h"

namespace plugin {

// One audio bus of a plug-in: whether it is the main bus of its direction, its
// name and its channels, numbered across all buses of the same direction.
class PluginAudioBus : public base::core::Object {
public:
    // Channels firstChannel .. firstChannel + channelCount - 1. A negative count
    // is a programming error of the caller (std::length_error).
    PluginAudioBus(const base::core::String& name, std::int32_t firstChannel, std::int32_t channelCount,
                   bool mainBus);

    // Throws IOException ("Unexpected value for bool", "Count too large: ") or EOSException.
    static base::core::SmartPtr<PluginAudioBus> read(base::core::InputStream& in);
    void write(base::core::OutputStream& out) const;

    bool isMainBus() const { return mainBus; }
    const base::core::String& getName() const { return name; }
    const std::vector<std::int32_t>& getChannelIndices() const { return channelIndices; }
    std::int32_t getChannelCount() const { return static_cast<std::int32_t>(channelIndices.size()); }

private:
    PluginAudioBus() = default;
    bool mainBus = false;
    base::core::String name;
    std::vector<std::int32_t> channelIndices;
};

using PluginAudioBusList = std::vector<base::core::SmartPtr<PluginAudioBus>>;

// What a plug-in instance looks like from outside: its audio buses, whether it
// takes and produces notes, and its latency. Built on the host from the
// instance, read back by the engine; never changed once sent.
class PluginIOState : public base::core::Object {
public:
    PluginIOState(PluginAudioBusList inputBuses, PluginAudioBusList outputBuses, bool hasNoteInput,
                  bool hasNoteOutput, std::int32_t latency);

    // Engine side; the state read has no audio context. Throws IOException or EOSException.
    static base::core::SmartPtr<PluginIOState> read(base::core::InputStream& in);
    void write(base::core::OutputStream& out) const;

    // Same bus counts, same note flags and the same channel index list bus by
    // bus; names, main-bus marks and latency are not compared.
    bool hasSameLayout(const PluginIOState& other) const;

    const PluginAudioBusList& getInputBuses() const { return inputBuses; }
    const PluginAudioBusList& getOutputBuses() const { return outputBuses; }
    bool hasNoteInput() const { return noteInput; }
    bool hasNoteOutput() const { return noteOutput; }
    std::int32_t getLatency() const { return latency; }
    // Host side: the instance's audio context for this layout; null on the
    // engine side of a remote host and before the host made one.
    PluginAudioContext* getAudioContext() const { return audioContext.get(); }
    void setAudioContext(PluginAudioContext* context) { audioContext = context; }

private:
    base::core::SmartPtr<PluginAudioContext> audioContext;
    PluginAudioBusList inputBuses;
    PluginAudioBusList outputBuses;
    bool noteInput;
    bool noteOutput;
    std::int32_t latency;
};

} // namespace plugin
