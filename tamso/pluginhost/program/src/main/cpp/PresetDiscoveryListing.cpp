/*
 * Loads a preset discovery library, prints the id sets, file types and preset locations it
 * declares, and on request walks those locations and reports on the presets found. The walk
 * recurses through directories and gives each file with a matching extension a printer of its own,
 * which is handed to the library's parser and collects metadata and errors. Metadata is held until
 * a preset is complete, then printed and counted as a success or an error. The counts gather in
 * one PresetScanResults passed by reference through the whole walk, which feeds the closing
 * summary and the return value.
 */
#include "pluginhost/PresetDiscoveryListing.h"

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/PluginText.h"

using namespace base::core;
using plugin::joinText;

namespace pluginhost {

using Library = PresetDiscoveryDynamicLibrary;

namespace {

constexpr const char* QUOTE = "\"";

// A path that cannot be converted becomes an empty string, so one odd name in a directory does not
// end the scan with an IOException.
String nativePathOrEmpty(const String& path)
{
    try {
        return LocalFileSystem::toNativePath(path);
    } catch (const IOException&) {
        return String();
    }
}

// The text after the last "." of the whole path; empty without one.
String extensionOf(const String& path)
{
    // Searching from the end makes the last dot count: "kit.tar.gz" has it at index 7 and yields
    // "gz".
    for (int i = path.length() - 1; i >= 0; --i) {
        if (path[i] == U'.') {
            return path.substring(i + 1);
        }
    }
    return String();
}

void printHeading(OutputStream* out, const char* heading)
{
    out->println();
    out->println();
    out->println(heading);
    out->println();
}

// A section whose list is empty is left out together with its heading.
void printCatalogue(const Library& library)
{
    OutputStream* out = System::out();
    if (!library.getPluginIdSets().empty()) {
        printHeading(out, "Plug-in id sets:");
        for (const SmartPtr<Library::PluginIdSet>& set : library.getPluginIdSets()) {
            StringBuilder line;
            line << "   vendor: " << QUOTE << set->vendor << QUOTE << " name: " << QUOTE << set->name << QUOTE;
            // The default is optional, so its value is read only when the flag says that one was
            // declared.
            if (set->hasDefaultDeviceType) {
                line << " default device type: " << presetDeviceTypeName(set->defaultDeviceType);
            }
            out->println(line);
            for (const SmartPtr<Library::PluginId>& id : set->ids) {
                out->println(joinText("      ", id->toString()));
            }
        }
    }
    if (!library.getFileTypes().empty()) {
        printHeading(out, "File types:");
        for (const SmartPtr<Library::FileType>& type : library.getFileTypes()) {
            StringBuilder line;
            line << "   id: " << QUOTE << type->id << QUOTE << " name: " << QUOTE << type->name << QUOTE
                 << " extensions: [";
            for (const String& extension : type->extensions) {
                line << QUOTE << extension << QUOTE;
            }
            if (type->parse == nullptr) {
                line << " (no parse function)";
            }
            line << "]";
            out->println(line);
        }
    }
    if (!library.getPresetLocations().empty()) {
        printHeading(out, "Preset locations:");
        for (const SmartPtr<Library::PresetLocation>& location : library.getPresetLocations()) {
            StringBuilder line;
            line << "   path: " << QUOTE << location->path << QUOTE;
            if (location->userPresets) {
                line << " (user-presets)";
            }
            out->println(line);
            for (const Library::FileType* type : location->fileTypes) {
                out->println(joinText("      File type: ", type->id));
            }
        }
    }
}

void printSummary(const PresetScanResults& results)
{
    OutputStream* out = System::out();
    const auto errorCount = static_cast<std::uint64_t>(results.errorRecords.size());
    if (errorCount > 0) {
        out->println();
        out->println(joinText(errorCount, " preset files had errors:"));
        for (const PresetScanResults::ErrorRecord& record : results.errorRecords) {
            out->println();
            out->println(record.path);
            for (const String& error : record.errors) {
                out->println(joinText("   ", error));
            }
        }
    }
    out->println();
    out->println(joinText(results.successCount, " preset files succussfully parsed"));
    out->println(joinText(errorCount, " preset files had errors"));
}

} // namespace

// ---- the printer ----

void APPDMetadataPrinter::recordError(const String& message)
{
    // Printed at once, but also kept: a non-empty list is what later makes printPresetMetadata
    // count the preset as an error.
    System::err()->println(joinText(path, ": ", message));
    errors.push_back(message);
}

// Adds the entry to the results itself, because recordError only fills the printer's own list and
// a parse ended by an exception may not get as far as printPresetMetadata.
void APPDMetadataPrinter::recordFailedParse(const String& message)
{
    recordError(message);
    results.errorRecords.push_back({errors, path});
}

void APPDMetadataPrinter::invalidArgument(const String& name, const String& reason)
{
    recordError(joinText("Invalid argument ", name, ": ", reason));
}

void APPDMetadataPrinter::error(const String& message)
{
    recordError(message);
}

// Starts the next preset of a container. Metadata arrives after this call, so a preset is complete
// only once the following one begins, and that is when it is printed.
void APPDMetadataPrinter::beginContainedPreset(const String& presetPath, const String& loadId)
{
    if (inPreset) {
        printPresetMetadata();
        // Must come after the printing above, which still needs these values. Without the reset, a
        // preset that sets no tags or device type would show those of its predecessor.
        hasDeviceType = false;
        creators.clear();
        tags.clear();
        description = String();
        // In a bank the id set belongs to all presets and is set once before the first, so it
        // survives from one to the next; elsewhere each preset has to name its own.
        if (!isBank) {
            pluginIdSet = nullptr;
        }
    }
    System::out()->println(
        joinText("    Begin Preset: path=", QUOTE, presetPath, QUOTE, " loadId=", QUOTE, loadId, QUOTE));
    if (!inPreset && !isContainer) {
        recordError(String("begin_contained_preset should only be called if the file has been marked as a "
                           "container file using set_file_flags"));
    }
    if (isBank && pluginIdSet == nullptr) {
        recordError(String("set_plugin_id_set should be called before defining the presets within a bank"));
    }
    // Set last, since the checks above need to know whether a preset was already open.
    inPreset = true;
}

void APPDMetadataPrinter::checkInPreset()
{
    // Only containers announce their presets; a file holding a single preset may set metadata
    // straight away.
    if (isContainer && !inPreset) {
        recordError(String("Must call begin_contained_preset before setting any preset metadata for a preset"));
    }
}

void APPDMetadataPrinter::setDeviceType(std::int32_t code)
{
    // A call out of order is recorded as an error, yet the value is still stored.
    checkInPreset();
    deviceType = code;
    hasDeviceType = true;
}

void APPDMetadataPrinter::addTag(const String& tag)
{
    checkInPreset();
    // Empty tags are dropped here, so the printed list holds no bare pair of quotes.
    if (!tag.isEmpty()) {
        tags.push_back(tag);
    }
}

void APPDMetadataPrinter::addCreator(const String& creator)
{
    checkInPreset();
    if (!creator.isEmpty()) {
        creators.push_back(creator);
    }
}

void APPDMetadataPrinter::setDescription(const String& text)
{
    checkInPreset();
    description = text;
}

void APPDMetadataPrinter::setPluginIdSet(Library::PluginIdSet& set)
{
    if (isBank) {
        if (inPreset) {
            recordError(String("Cannot set the plug-in id set on a preset within a bank"));
        } else {
            System::out()->println(joinText("      Bank for Plug-in: ", set.vendor, " / ", set.name));
        }
    }
    // Only the address is kept, so the set has to outlive its use by this printer.
    pluginIdSet = &set;
}

void APPDMetadataPrinter::printPresetMetadata()
{
    OutputStream* out = System::out();
    if (pluginIdSet != nullptr) {
        out->println(joinText("      Plug-in: ", pluginIdSet->vendor, " / ", pluginIdSet->name));
    } else {
        recordError(String("No plug-in id set defined"));
    }
    // Without an explicit device type the id set's default steps in; it is an error only if that
    // is missing too.
    if (!hasDeviceType) {
        if (pluginIdSet != nullptr && pluginIdSet->hasDefaultDeviceType) {
            deviceType = pluginIdSet->defaultDeviceType;
            hasDeviceType = true;
        } else {
            recordError(String("device type was not specified"));
        }
    }
    // Decided after the checks above, since they can add errors themselves. Each call adds one
    // success or one error record, so a container with three presets adds three entries.
    if (errors.empty()) {
        ++results.successCount;
    } else {
        results.errorRecords.push_back({errors, path});
    }
    if (hasDeviceType) {
        out->println(joinText("      Device Type: ", presetDeviceTypeName(deviceType)));
    }
    printStringList("Creators", creators);
    printStringList("Tags", tags);
    if (!description.isEmpty()) {
        out->println(joinText("      Description: ", QUOTE, description, QUOTE));
    }
}

void APPDMetadataPrinter::printStringList(const char* label, const std::vector<String>& list)
{
    if (list.empty()) {
        return;
    }
    StringBuilder line;
    line << "      " << label << ": ";
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The separator goes before every entry but the first: two tags A and B print as "A", "B".
        line << (i > 0 ? ", " : "") << QUOTE << list[i] << QUOTE;
    }
    System::out()->println(line);
}

// ---- the walk ----

void scanPresetPath(Library& library, Library::PresetLocation& location, const String& path,
                    PresetScanResults& results)
{
    LocalFileSystem* files = LocalFileSystem::getInstance();
    if (files->isFile(path)) {
        const String extension = extensionOf(path);
        Library::FileType* match = nullptr;
        // The first declared type with this extension wins. The inner break leaves only the
        // extension loop, hence the second test after it.
        for (Library::FileType* type : location.fileTypes) {
            for (const String& candidate : type->extensions) {
                if (candidate == extension) {
                    match = type;
                    break;
                }
            }
            if (match != nullptr) {
                break;
            }
        }
        // Files of other kinds are passed over silently and appear in neither count.
        if (match == nullptr) {
            return;
        }
        const String nativePath = nativePathOrEmpty(path);
        System::out()->println();
        System::out()->println(joinText("   Found preset file ", QUOTE, nativePath, QUOTE));
        // A fresh printer per file keeps errors and preset state from carrying over to the next
        // one.
        APPDMetadataPrinter printer(nativePath, results, location.pluginIdSet);
        try {
            library.parsePresetFile(*match, nativePath, printer);
        } catch (const Exception& e) {
            // A library that hands over a bad preset path: the file is one
            // complaint, the rest of the scan still runs.
            printer.recordFailedParse(e.getMessage());
        }
        return;
    }
    if (files->isDirectory(path)) {
        for (const String& child : files->listChildPaths(path)) {
            scanPresetPath(library, location, child, results);
        }
        return;
    }
    // Reported on the error stream only: it adds no error record and so leaves the return value
    // alone.
    System::err()->println(joinText(nativePathOrEmpty(path), " is not a file or directory"));
}

// Returns 1 if the library fails to load, the number of error records after a scan, and 0 when
// nothing was scanned. Three failed presets give 3.
std::int32_t runPresetDiscoveryListing(const String& path, bool scan)
{
    SmartPtr<Library> library(new Library());
    try {
        library->load(path);
    } catch (const Exception& e) {
        System::err()->println(joinText("Error loading APPD library ", path, ": ", e.getMessage()));
        return 1;
    }
    OutputStream* out = System::out();
    out->println(joinText("Successfully loaded APPD library ", path));
    printCatalogue(*library);
    PresetScanResults results;
    const bool scanning = scan && !library->getPresetLocations().empty();
    if (scanning) {
        for (const SmartPtr<Library::PresetLocation>& location : library->getPresetLocations()) {
            out->println();
            out->println();
            out->println(joinText("Scanning preset location ", QUOTE, location->path, QUOTE, "..."));
            // Locations carry native paths while the walk uses the framework's own form; each file
            // found is turned back into a native path before parsing.
            scanPresetPath(*library, *location, LocalFileSystem::fromNativePath(location->path), results);
        }
        printSummary(results);
    }
    out->flush();
    return scanning ? static_cast<std::int32_t>(results.errorRecords.size()) : 0;
}

} // namespace pluginhost
