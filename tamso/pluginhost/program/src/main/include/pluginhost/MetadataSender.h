#pragma once

// MetadataSender: the receiver of one preset file's parse in the metadata
// service. Each event becomes one code byte and its data on the service's
// connection; only the end of the file flushes, so a parse that ends normally
// always delivers its events followed by code 3.

#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "pluginhost/PresetDiscoveryDynamicLibrary.h"

namespace pluginhost {

class MetadataSender : public PresetDiscoveryDynamicLibrary::MetadataReceiver {
public:
    // Event codes on the stream.
    enum Code : std::uint8_t {
        ERROR = 1,
        END_FILE = 3,
        TAG = 7,
        DEVICE_TYPE = 8,
        CREATOR = 9,
        PLUGIN_ID_SET = 10,
        DESCRIPTION = 11,
        BEGIN_CONTAINED_PRESET = 12,
        BANK = 13,
        CONTAINER = 14,
    };

    // out is not owned and must outlive the sender; the parse's thread is its
    // only writer while the parse runs. Stream failures pass on (IOException).
    MetadataSender(const base::core::String& path, base::core::OutputStream& out) : path(path), out(out) {}

    // Sends nothing: prints path + ": Invalid argument " + name + ": " + reason on System::err.
    void invalidArgument(const base::core::String& name, const base::core::String& reason) override;
    void error(const base::core::String& message) override;
    void markAsBank() override;
    void markAsContainer() override;
    void beginContainedPreset(const base::core::String& presetPath, const base::core::String& loadId) override;
    void setDeviceType(std::int32_t deviceType) override;
    void addTag(const base::core::String& tag) override;
    void addCreator(const base::core::String& creator) override;
    void setDescription(const base::core::String& description) override;
    void setPluginIdSet(PresetDiscoveryDynamicLibrary::PluginIdSet& set) override;
    void endFile() override;

private:
    base::core::String path;
    base::core::OutputStream& out;
};

} // namespace pluginhost
