/*
 * Describes a plug-in found by the host and writes that description to a stream. The VST2 variant
 * writes the common fields first and then appends its own, so a reader can take the common part
 * the same way for both.
 */
#include "plugin/PluginMetadata.h"

#include "plugin/PluginApi.h"

using namespace base::core;

namespace plugin {

// An empty deviceKinds becomes the single entry AUDIO_EFFECT, so a description starts with at
// least one kind. The features list is not set here and is written with whatever it holds by then.
PluginMetadata::PluginMetadata(const String& vendor, const String& name, const PluginApi& api, const String& id,
                               const String& version, const String& category, std::vector<std::uint32_t> deviceKinds)
    : vendor(vendor), name(name), api(api), id(id), version(version), category(category),
      deviceKinds(deviceKinds.empty() ? std::vector<std::uint32_t>{AUDIO_EFFECT} : std::move(deviceKinds))
{
}

void PluginMetadata::write(OutputStream& out) const
{
    out.writeString(vendor);
    out.writeString(name);
    out.writeString(id);
    out.writeString(version);
    out.writeString(category);
    out.writeInt32(static_cast<std::int32_t>(deviceKinds.size()));
    // Kinds are unsigned but travel as signed 32-bit integers with the same bits; the reader has
    // to cast them back.
    for (std::uint32_t kind : deviceKinds) {
        out.writeInt32(static_cast<std::int32_t>(kind));
    }
    out.writeInt32(static_cast<std::int32_t>(features.size()));
    for (const String& feature : features) {
        out.writeString(feature);
    }
}

Vst2PluginMetadata::Vst2PluginMetadata(const String& vendor, const String& name, const PluginApi& api,
                                       const String& id, const String& version, const String& category,
                                       std::vector<std::uint32_t> deviceKinds, std::int32_t audioInputs,
                                       std::int32_t audioOutputs, bool supportsViewDpiScaling)
    : PluginMetadata(vendor, name, api, id, version, category, std::move(deviceKinds)), audioInputs(audioInputs),
      audioOutputs(audioOutputs), viewDpiScaling(supportsViewDpiScaling)
{
}

void Vst2PluginMetadata::write(OutputStream& out) const
{
    PluginMetadata::write(out);
    out.writeInt32(audioInputs);
    out.writeInt32(audioOutputs);
    out.writeByte(viewDpiScaling ? 1 : 0);
}

} // namespace plugin
