#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginParameterInfo.h"

namespace plugin {

// The value, display text and description of one parameter in a snapshot.
struct PluginParameterState {
    double value = 0.0;
    base::core::String text;
    base::core::SmartPtr<PluginParameterInfo> info;
};

// The value of one parameter that cannot be automated.
struct NotAutomatableParameterValue {
    std::int32_t parameterId = 0;
    float value = 0.0f;
};

// A snapshot of one plug-in instance: every parameter with value, text and
// description, the not-automatable values, the program names, the names of
// the keys on the 16 MIDI channels and two capability flags. Built on the
// host, read back by the engine; never changed once sent.
class PluginInstanceState : public base::core::Object {
public:
    static constexpr int CHANNEL_COUNT = 16;
    static constexpr int KEY_COUNT = 128;
    static constexpr int KEY_NAME_COUNT = CHANNEL_COUNT * KEY_COUNT;

    PluginInstanceState();

    // Engine side. Throws IOException ("Unexpected value for bool", "Count too
    // large: ") or EOSException; the partly read snapshot is released.
    static base::core::SmartPtr<PluginInstanceState> read(base::core::InputStream& in);
    // The key-name table goes on the wire only when one name is set.
    void write(base::core::OutputStream& out) const;

    std::vector<PluginParameterState>& getParameters() { return parameters; }
    const std::vector<PluginParameterState>& getParameters() const { return parameters; }
    // Present or not: hasNotAutomatableValues tells.
    bool hasNotAutomatableValues() const { return notAutomatablePresent; }
    const std::vector<NotAutomatableParameterValue>& getNotAutomatableValues() const { return notAutomatable; }
    void setNotAutomatableValues(std::vector<NotAutomatableParameterValue> values);
    std::vector<base::core::String>& getProgramNames() { return programNames; }
    const std::vector<base::core::String>& getProgramNames() const { return programNames; }
    // channel 0..15, key 0..127; empty when not set.
    const base::core::String& getKeyName(int channel, int key) const { return keyNames[channel * KEY_COUNT + key]; }
    // Sets a name; an empty name leaves the has-key-names flag as it is.
    void setKeyName(int channel, int key, const base::core::String& name);
    bool hasKeyNames() const { return keyNamesPresent; }
    bool supportsMpe() const { return mpe; }
    bool supportsNoteExpressions() const { return noteExpressions; }
    void setSupport(bool supportsMpe, bool supportsNoteExpressions);

private:
    std::vector<PluginParameterState> parameters;
    bool notAutomatablePresent = false;
    std::vector<NotAutomatableParameterValue> notAutomatable;
    std::vector<base::core::String> programNames;
    std::array<base::core::String, KEY_NAME_COUNT> keyNames;
    bool keyNamesPresent = false;
    bool mpe = false;
    bool noteExpressions = false;
};

} // namespace plugin
