#pragma once

// The "preset-discovery-list" and "preset-discovery-scan" modes: a tool for
// makers of preset-discovery libraries. Both print what a library defined;
// the scan also walks every preset location, parses each file whose
// extension belongs to one of the location's file types, prints each preset's
// metadata and checks that the library called the metadata callbacks in a
// sound order. Normal output goes to System::out, complaints to System::err.
// Main thread only.

#include <cstdint>
#include <vector>

#include "base/core/String.h"
#include "pluginhost/PresetDiscoveryDynamicLibrary.h"

namespace pluginhost {

// The outcome of one scan.
struct PresetScanResults {
    struct ErrorRecord {
        std::vector<base::core::String> errors;
        base::core::String path;
    };
    // Presets printed without complaint.
    std::int32_t successCount = 0;
    std::vector<ErrorRecord> errorRecords;
};

// The receiver of one file's parse: prints each preset and checks the order
// of the calls. The errors list lasts for the whole file, so every preset
// after a file's first complaint is also counted as an error record.
class APPDMetadataPrinter : public PresetDiscoveryDynamicLibrary::MetadataReceiver {
public:
    // set: the location's plug-in id set, may be null.
    APPDMetadataPrinter(const base::core::String& path, PresetScanResults& results,
                        PresetDiscoveryDynamicLibrary::PluginIdSet* set)
        : path(path), results(results), pluginIdSet(set)
    {
    }

    void invalidArgument(const base::core::String& name, const base::core::String& reason) override;
    void error(const base::core::String& message) override;
    void markAsBank() override { isBank = true; }
    void markAsContainer() override { isContainer = true; }
    void beginContainedPreset(const base::core::String& presetPath, const base::core::String& loadId) override;
    void setDeviceType(std::int32_t code) override;
    void addTag(const base::core::String& tag) override;
    void addCreator(const base::core::String& creator) override;
    void setDescription(const base::core::String& text) override;
    void setPluginIdSet(PresetDiscoveryDynamicLibrary::PluginIdSet& set) override;
    void endFile() override { printPresetMetadata(); }

    // Prints path + ": " + message on System::err and keeps the message.
    void recordError(const base::core::String& message);
    // A parse that ended in a failure: one complaint and one error record for the file.
    void recordFailedParse(const base::core::String& message);
    void printPresetMetadata();

private:
    void checkInPreset();
    void printStringList(const char* label, const std::vector<base::core::String>& list);

    base::core::String path;
    PresetScanResults& results;
    std::vector<base::core::String> creators;
    std::vector<base::core::String> tags;
    base::core::String description;
    std::vector<base::core::String> errors;
    std::int32_t deviceType = 0;
    bool hasDeviceType = false;
    PresetDiscoveryDynamicLibrary::PluginIdSet* pluginIdSet;
    bool isContainer = false;
    bool isBank = false;
    bool inPreset = false;
};

// Loads the library at path (unchanged from the command line) and prints its
// catalogue; with scan, walks its locations and prints the summary. Returns 1
// when the library could not be loaded, with scan the number of error
// records, else 0.
std::int32_t runPresetDiscoveryListing(const base::core::String& path, bool scan);

// One step of the walk: path (file-system form) is a file to parse when its
// extension belongs to one of the location's file types, or a folder to walk.
void scanPresetPath(PresetDiscoveryDynamicLibrary& library, PresetDiscoveryDynamicLibrary::PresetLocation& location,
                    const base::core::String& path, PresetScanResults& results);

} // namespace pluginhost
