#pragma once

// PresetDiscoveryDynamicLibrary: a preset-discovery ("APPD") library of
// another maker, loaded at run time, and the catalogue it describes.
//
// Aims: the library's C callbacks never let an exception pass through its C
// frames. The first failure of an init or a parse is kept, every later
// callback of that call does nothing, and load / attachToLoadedModule /
// parsePresetFile throw the kept failure once the library has returned.
// A callback made outside an init or a parse of its calling thread, or with a
// handle that is none of this library's objects, does nothing and answers null.
// Invariants: the lists are filled only during onLoaded and never change
// afterwards; handles (the objects' addresses) stay valid while the object
// lives; the operating-system library is never unloaded, so parse functions
// stay callable for the life of the process.
// Life cycle: construct -> load (or attachToLoadedModule) -> any number of
// writeFileTypes / findFileType / parsePresetFile -> release.

#include <cstdint>
#include <vector>

#include "base/core/DynamicLibrary.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "pluginhost/PresetDiscoveryApi.h"

namespace pluginhost {

class PresetDiscoveryDynamicLibrary : public base::core::DynamicLibrary {
public:
    class APPDObject;

    // The objects already written to one catalogue, in the order written.
    class ObjectTable {
    public:
        // The object's index, or -1 when it has not been entered.
        std::int32_t indexOf(const APPDObject* object) const;
        void add(const APPDObject* object) { objects.push_back(object); }

    private:
        std::vector<const APPDObject*> objects;
    };

    class APPDObject : public base::core::Object {
    public:
        // 0 plug-in id set, 1 file type, 2 preset location.
        virtual std::int32_t typeCode() const = 0;
        // The object's fields in the catalogue's form.
        virtual void write(base::core::OutputStream& out, ObjectTable& table) const = 0;
    };

    class PluginId : public base::core::Object {
    public:
        // 0 VST 2, 1 VST 3.
        virtual std::int32_t typeCode() const = 0;
        // The id alone, after its type code.
        virtual void write(base::core::OutputStream& out) const = 0;
    };

    class VST2PluginId : public PluginId {
    public:
        explicit VST2PluginId(std::int32_t id) : id(id) {}
        std::int32_t typeCode() const override { return 0; }
        void write(base::core::OutputStream& out) const override;
        std::int32_t getId() const { return id; }

    private:
        std::int32_t id;
    };

    class VST3PluginId : public PluginId {
    public:
        explicit VST3PluginId(const std::uint8_t* bytes);
        std::int32_t typeCode() const override { return 1; }
        void write(base::core::OutputStream& out) const override;
        const std::uint8_t* getBytes() const { return bytes; }

    private:
        std::uint8_t bytes[16];
    };

    class PluginIdSet : public APPDObject {
    public:
        PluginIdSet(const base::core::String& vendor, const base::core::String& name) : vendor(vendor), name(name) {}
        std::int32_t typeCode() const override { return 0; }
        void write(base::core::OutputStream& out, ObjectTable& table) const override;
        // The fields alone: also the data of the metadata event 10.
        void writeFields(base::core::OutputStream& out) const;

        base::core::String vendor;
        base::core::String name;
        std::vector<base::core::SmartPtr<PluginId>> ids;
        bool hasDefaultDeviceType = false;
        std::int32_t defaultDeviceType = 0;
    };

    class PresetLocation;

    class FileType : public APPDObject {
    public:
        FileType(const base::core::String& id, const base::core::String& name, const base::core::String& extension,
                 preset_discovery_parse_preset_file parse, void* userData)
            : id(id), name(name), extensions{extension}, parse(parse), userData(userData)
        {
        }
        std::int32_t typeCode() const override { return 1; }
        void write(base::core::OutputStream& out, ObjectTable& table) const override;

        base::core::String id;
        base::core::String name;
        std::vector<base::core::String> extensions;
        preset_discovery_parse_preset_file parse;
        void* userData;
        std::vector<PresetLocation*> locations;
    };

    class PresetLocation : public APPDObject {
    public:
        explicit PresetLocation(const base::core::String& path) : path(path) {}
        std::int32_t typeCode() const override { return 2; }
        void write(base::core::OutputStream& out, ObjectTable& table) const override;

        base::core::String path;
        PluginIdSet* pluginIdSet = nullptr;
        bool userPresets = false;
        std::vector<FileType*> fileTypes;
    };

    // The host-side sink of one parse.
    class MetadataReceiver {
    public:
        virtual ~MetadataReceiver() = default;
        // An argument of a metadata callback was not valid UTF-8.
        virtual void invalidArgument(const base::core::String& name, const base::core::String& reason) = 0;
        virtual void error(const base::core::String& message) = 0;
        virtual void markAsBank() = 0;
        virtual void markAsContainer() = 0;
        virtual void beginContainedPreset(const base::core::String& path, const base::core::String& loadId) = 0;
        virtual void setDeviceType(std::int32_t deviceType) = 0;
        virtual void addTag(const base::core::String& tag) = 0;
        virtual void addCreator(const base::core::String& creator) = 0;
        virtual void setDescription(const base::core::String& description) = 0;
        virtual void setPluginIdSet(PluginIdSet& set) = 0;
        virtual void endFile() = 0;
    };

    PresetDiscoveryDynamicLibrary() = default;

    // Runs the library's "preset_discovery_init" with the host table and 1 on
    // the calling thread. Throws the IOException of a missing export, or the
    // first failure of a host-table call once the init has returned.
    void onLoaded();

    // For a plug-in library that is already loaded and may export
    // "preset_discovery_init" itself: takes its module (never loading or
    // unloading it) and runs onLoaded. When that throws the module is
    // forgotten again and the exception passes on: the caller takes it as a
    // library without preset discovery.
    void attachToLoadedModule(void* module);

    // The catalogue: the file types, each with its locations and their
    // plug-in id sets, objects met again written as -1 and their index.
    void writeFileTypes(base::core::OutputStream& out) const;

    // The first file type whose id is exactly that text, or null.
    FileType* findFileType(const base::core::String& id) const;

    // Runs the file type's parse function on path (native form) with receiver
    // as the current receiver of the calling thread, then receiver.endFile().
    // A file type without parse function reports the error "Preset file type "
    // + id + " has no parse function" and ends the file. Throws the first
    // failure of the parse (no endFile then), and what the receiver throws.
    void parsePresetFile(FileType& fileType, const base::core::String& path, MetadataReceiver& receiver);

    const std::vector<base::core::SmartPtr<PluginIdSet>>& getPluginIdSets() const { return pluginIdSets; }
    const std::vector<base::core::SmartPtr<FileType>>& getFileTypes() const { return fileTypes; }
    const std::vector<base::core::SmartPtr<PresetLocation>>& getPresetLocations() const { return presetLocations; }

    // Host-table work on this library's lists (the C callbacks' bodies).
    // Throw IOException with the host's messages.
    PluginIdSet* createPluginIdSet(const base::core::String& vendor, const base::core::String& name);
    FileType* defineFileType(const base::core::String& id, const base::core::String& name,
                             const base::core::String& extension, preset_discovery_parse_preset_file parse,
                             void* userData);
    PresetLocation* definePresetLocation(const base::core::String& path);
    // The object a handle stands for, or null when it is none of this library's.
    PluginIdSet* findPluginIdSet(const void* handle) const;
    FileType* findFileTypeByHandle(const void* handle) const;
    PresetLocation* findPresetLocation(const void* handle) const;

protected:
    void resolveSymbols() override { onLoaded(); }

private:
    std::vector<base::core::SmartPtr<PluginIdSet>> pluginIdSets;
    std::vector<base::core::SmartPtr<FileType>> fileTypes;
    std::vector<base::core::SmartPtr<PresetLocation>> presetLocations;
};

// Writes the object's reference: -1 and its index when the table holds it,
// else its type code and fields (entered before its fields are written).
void writeObjectReference(const PresetDiscoveryDynamicLibrary::APPDObject& object, base::core::OutputStream& out,
                          PresetDiscoveryDynamicLibrary::ObjectTable& table);

// The name of a device type code: "Instrument", "Audio Effect", "Note
// Effect", "Note Detector", else "unknown".
const char* presetDeviceTypeName(std::int32_t deviceType);

} // namespace pluginhost
