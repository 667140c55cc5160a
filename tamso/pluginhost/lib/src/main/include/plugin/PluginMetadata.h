#pragma once

// PluginMetadata: what the plug-in host program's metadata mode tells the
// user interface about one plug-in class of a library, and its serialised
// form (the reader knows the format from the request it made).

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"

namespace plugin {

class PluginApi;

// The kinds of device a plug-in class can be used as.
enum PluginDeviceKind : std::uint32_t {
    AUDIO_EFFECT = 0,
    INSTRUMENT = 1,
    NOTE_EFFECT = 2,
    AUDIO_TO_NOTE_EFFECT = 3,
};

class PluginMetadata : public base::core::Object {
public:
    // An empty kind list stores the single kind AUDIO_EFFECT.
    PluginMetadata(const base::core::String& vendor, const base::core::String& name, const PluginApi& api,
                   const base::core::String& id, const base::core::String& version,
                   const base::core::String& category, std::vector<std::uint32_t> deviceKinds);

    void addFeature(const base::core::String& feature) { features.push_back(feature); }

    // In the stream's byte order: vendor, name, id, version, category (Strings),
    // kind count and kinds (int32), feature count and features.
    virtual void write(base::core::OutputStream& out) const;

    const base::core::String& getVendor() const { return vendor; }
    const base::core::String& getName() const { return name; }
    const PluginApi& getApi() const { return api; }
    const base::core::String& getId() const { return id; }
    const base::core::String& getVersion() const { return version; }
    const base::core::String& getCategory() const { return category; }
    const std::vector<std::uint32_t>& getDeviceKinds() const { return deviceKinds; }
    const std::vector<base::core::String>& getFeatures() const { return features; }

private:
    base::core::String vendor;
    base::core::String name;
    const PluginApi& api;
    base::core::String id;
    base::core::String version;
    base::core::String category;
    std::vector<std::uint32_t> deviceKinds;
    std::vector<base::core::String> features;
};

// A VST 2 class adds its audio pin counts and whether its editor scales.
class Vst2PluginMetadata : public PluginMetadata {
public:
    Vst2PluginMetadata(const base::core::String& vendor, const base::core::String& name, const PluginApi& api,
                       const base::core::String& id, const base::core::String& version,
                       const base::core::String& category, std::vector<std::uint32_t> deviceKinds,
                       std::int32_t audioInputs, std::int32_t audioOutputs, bool supportsViewDpiScaling);

    // The record, then inputs and outputs (int32) and the scaling flag (bool).
    void write(base::core::OutputStream& out) const override;

    std::int32_t getAudioInputCount() const { return audioInputs; }
    std::int32_t getAudioOutputCount() const { return audioOutputs; }
    bool supportsViewDpiScaling() const { return viewDpiScaling; }

private:
    std::int32_t audioInputs;
    std::int32_t audioOutputs;
    bool viewDpiScaling;
};

} // namespace plugin
