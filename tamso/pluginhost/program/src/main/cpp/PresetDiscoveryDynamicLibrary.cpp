#include "pluginhost/PresetDiscoveryDynamicLibrary.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "base/core/Exception.h"
#include "base/core/System.h"
#include "plugin/PluginText.h"
#include "plugin/WireFormat.h"

using namespace base::core;
using plugin::joinText;

namespace pluginhost {

using Library = PresetDiscoveryDynamicLibrary;

namespace {

// The init or the parse the calling thread is inside of. A library that
// keeps the tables and calls them later, or from a thread of its own, finds
// none and its calls do nothing.
struct CallContext {
    Library* library = nullptr;
    Library::MetadataReceiver* receiver = nullptr;
    std::exception_ptr failure;
};

thread_local CallContext* currentInit = nullptr;
thread_local CallContext* currentParse = nullptr;

// Makes the context current on this thread for one call into the library.
class ContextScope {
public:
    ContextScope(CallContext*& slot, CallContext& context) : slot(slot), previous(slot) { slot = &context; }
    ~ContextScope() { slot = previous; }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    CallContext*& slot;
    CallContext* previous;
};

// Runs body for a callback of the current init or parse; keeps its failure
// instead of letting it into the library's frames. Answers fallback outside a
// call and after the call's first failure.
template <class Result, class Body>
Result guarded(CallContext* context, Result fallback, Body body)
{
    if (context == nullptr || context->failure) {
        return fallback;
    }
    try {
        return body(*context);
    } catch (...) {
        context->failure = std::current_exception();
        return fallback;
    }
}

template <class Body>
void guardedVoid(CallContext* context, Body body)
{
    guarded<int>(context, 0, [&](CallContext& c) {
        body(c);
        return 0;
    });
}

// The text of a host-table argument; invalid UTF-8 raises the host's message.
String hostText(const char* text, const char* argument)
{
    try {
        return String(text);
    } catch (const TextDecodingException& e) {
        throw IOException(joinText("Invalid UTF-8 string for argument ", argument, ": ", e.getMessage()));
    }
}

// ---- the host table ----

void* createPluginIdSet(const char* vendor, const char* name)
{
    return guarded<void*>(currentInit, nullptr, [&](CallContext& c) -> void* {
        const String vendorText = hostText(vendor, "pluginVendor");
        const String nameText = hostText(name, "pluginName");
        return c.library->createPluginIdSet(vendorText, nameText);
    });
}

void addVst2PluginId(void* set, std::int32_t id)
{
    guardedVoid(currentInit, [&](CallContext& c) {
        if (Library::PluginIdSet* s = c.library->findPluginIdSet(set)) {
            s->ids.emplace_back(new Library::VST2PluginId(id));
        }
    });
}

void addVst3PluginId(void* set, const std::uint8_t* id)
{
    guardedVoid(currentInit, [&](CallContext& c) {
        Library::PluginIdSet* s = c.library->findPluginIdSet(set);
        if (s != nullptr && id != nullptr) {
            s->ids.emplace_back(new Library::VST3PluginId(id));
        }
    });
}

void reserved() {}

void setDefaultDeviceType(void* set, std::int32_t deviceType)
{
    guardedVoid(currentInit, [&](CallContext& c) {
        if (Library::PluginIdSet* s = c.library->findPluginIdSet(set)) {
            s->defaultDeviceType = deviceType;
            s->hasDefaultDeviceType = true;
        }
    });
}

void* defineFileType(const char* id, const char* name, const char* extension,
                     preset_discovery_parse_preset_file parse, void* userData)
{
    return guarded<void*>(currentInit, nullptr, [&](CallContext& c) -> void* {
        const String idText = hostText(id, "id");
        const String nameText = hostText(name, "name");
        const String extensionText = hostText(extension, "extension");
        return c.library->defineFileType(idText, nameText, extensionText, parse, userData);
    });
}

void* definePresetLocation(const char* location)
{
    return guarded<void*>(currentInit, nullptr, [&](CallContext& c) -> void* {
        return c.library->definePresetLocation(hostText(location, "location"));
    });
}

void addFileTypeToLocation(void* location, void* fileType)
{
    guardedVoid(currentInit, [&](CallContext& c) {
        Library::PresetLocation* l = c.library->findPresetLocation(location);
        Library::FileType* t = c.library->findFileTypeByHandle(fileType);
        if (l == nullptr || t == nullptr) {
            return;
        }
        for (Library::FileType* linked : l->fileTypes) {
            if (linked == t) {
                return;
            }
        }
        l->fileTypes.push_back(t);
        t->locations.push_back(l);
    });
}

void setLocationUserPresets(void* location, bool userPresets)
{
    guardedVoid(currentInit, [&](CallContext& c) {
        if (Library::PresetLocation* l = c.library->findPresetLocation(location)) {
            l->userPresets = userPresets;
        }
    });
}

void setLocationPluginIdSet(void* location, void* set)
{
    guardedVoid(currentInit, [&](CallContext& c) {
        Library::PresetLocation* l = c.library->findPresetLocation(location);
        Library::PluginIdSet* s = c.library->findPluginIdSet(set);
        if (l != nullptr && s != nullptr) {
            l->pluginIdSet = s;
        }
    });
}

const preset_discovery_host HOST_TABLE = {
    createPluginIdSet,    addVst2PluginId,     addVst3PluginId,       reserved,
    reserved,             setDefaultDeviceType, defineFileType,       definePresetLocation,
    addFileTypeToLocation, setLocationUserPresets, setLocationPluginIdSet,
};

// ---- the receiver table ----

// A text the receiver is given, or an argument it is told is invalid.
bool receiverText(const char* text, const char* argument, Library::MetadataReceiver& receiver, String& out)
{
    try {
        out = String(text);
        return true;
    } catch (const TextDecodingException& e) {
        receiver.invalidArgument(String(argument), e.getMessage());
        return false;
    }
}

// A text whose failure ends the parse: printed, then raised.
String requiredReceiverText(const char* text, const char* argument)
{
    try {
        return String(text);
    } catch (const TextDecodingException& e) {
        const String message = joinText("Invalid UTF-8 string for argument ", argument, ": ", e.getMessage());
        System::err()->println(message);
        throw IOException(message);
    }
}

void reportError(const char* message)
{
    guardedVoid(currentParse, [&](CallContext& c) {
        String text;
        try {
            text = String(message);
        } catch (const TextDecodingException& e) {
            text = joinText("Invalid UTF-8 string for argument error_message: ", e.getMessage());
            System::err()->println(text);
        }
        c.receiver->error(text);
    });
}

void markFileAsBank()
{
    guardedVoid(currentParse, [](CallContext& c) { c.receiver->markAsBank(); });
}

void markFileAsContainer()
{
    guardedVoid(currentParse, [](CallContext& c) { c.receiver->markAsContainer(); });
}

void beginContainedPreset(const char* path, const char* loadId)
{
    guardedVoid(currentParse, [&](CallContext& c) {
        const String pathText = requiredReceiverText(path, "path");
        const String loadIdText = requiredReceiverText(loadId, "presetLoadId");
        c.receiver->beginContainedPreset(pathText, loadIdText);
    });
}

void setDeviceType(std::int32_t deviceType)
{
    guardedVoid(currentParse, [&](CallContext& c) { c.receiver->setDeviceType(deviceType); });
}

void addTag(const char* tag)
{
    guardedVoid(currentParse, [&](CallContext& c) {
        String text;
        if (receiverText(tag, "tag", *c.receiver, text)) {
            c.receiver->addTag(text);
        }
    });
}

void addCreator(const char* creator)
{
    guardedVoid(currentParse, [&](CallContext& c) {
        String text;
        if (receiverText(creator, "creator", *c.receiver, text)) {
            c.receiver->addCreator(text);
        }
    });
}

void setDescription(const char* description)
{
    guardedVoid(currentParse, [&](CallContext& c) {
        String text;
        if (receiverText(description, "description", *c.receiver, text)) {
            c.receiver->setDescription(text);
        }
    });
}

void setPluginIdSet(void* set)
{
    guardedVoid(currentParse, [&](CallContext& c) {
        if (Library::PluginIdSet* s = c.library->findPluginIdSet(set)) {
            c.receiver->setPluginIdSet(*s);
        }
    });
}

const preset_metadata_receiver RECEIVER_TABLE = {
    reportError,   markFileAsBank, markFileAsContainer, beginContainedPreset, setDeviceType,
    addTag,        addCreator,     setDescription,      setPluginIdSet,
};

template <class T>
T* findByHandle(const std::vector<SmartPtr<T>>& list, const void* handle)
{
    for (const SmartPtr<T>& object : list) {
        if (object.get() == handle) {
            return object.get();
        }
    }
    return nullptr;
}

} // namespace

// ---- the library ----

void Library::onLoaded()
{
    auto init = getFunction<preset_discovery_init_function>(PRESET_DISCOVERY_INIT_NAME);
    CallContext context;
    context.library = this;
    {
        ContextScope scope(currentInit, context);
        init(&HOST_TABLE, 1);
    }
    if (context.failure) {
        std::rethrow_exception(context.failure);
    }
}

void Library::attachToLoadedModule(void* module)
{
    attachLoadedModule(module);
}

Library::PluginIdSet* Library::createPluginIdSet(const String& vendor, const String& name)
{
    if (vendor.isEmpty()) {
        throw IOException(String("Plug-in id set vendor name cannot be empty"));
    }
    if (name.isEmpty()) {
        throw IOException(String("Plug-in id set name cannot be empty"));
    }
    pluginIdSets.emplace_back(new PluginIdSet(vendor, name));
    return pluginIdSets.back().get();
}

Library::FileType* Library::defineFileType(const String& id, const String& name, const String& extension,
                                           preset_discovery_parse_preset_file parse, void* userData)
{
    if (id.isEmpty()) {
        throw IOException(String("Preset file type id cannot be empty"));
    }
    if (findFileType(id) != nullptr) {
        throw IOException(joinText("Preset file type id ", id, " already used: The id must be unique"));
    }
    if (extension.isEmpty()) {
        throw IOException(String("Preset file type extension cannot be empty"));
    }
    fileTypes.emplace_back(new FileType(id, name, extension, parse, userData));
    return fileTypes.back().get();
}

Library::PresetLocation* Library::definePresetLocation(const String& path)
{
    if (path.isEmpty()) {
        throw IOException(String("Preset location path cannot be empty"));
    }
    for (const SmartPtr<PresetLocation>& location : presetLocations) {
        if (location->path == path) {
            throw IOException(joinText("Preset location with path ", path, " already defined"));
        }
    }
    presetLocations.emplace_back(new PresetLocation(path));
    return presetLocations.back().get();
}

Library::PluginIdSet* Library::findPluginIdSet(const void* handle) const
{
    return findByHandle(pluginIdSets, handle);
}

Library::FileType* Library::findFileTypeByHandle(const void* handle) const
{
    return findByHandle(fileTypes, handle);
}

Library::PresetLocation* Library::findPresetLocation(const void* handle) const
{
    return findByHandle(presetLocations, handle);
}

Library::FileType* Library::findFileType(const String& id) const
{
    for (const SmartPtr<FileType>& type : fileTypes) {
        if (type->id == id) {
            return type.get();
        }
    }
    return nullptr;
}

void Library::parsePresetFile(FileType& fileType, const String& path, MetadataReceiver& receiver)
{
    if (fileType.parse == nullptr) {
        receiver.error(joinText("Preset file type ", fileType.id, " has no parse function"));
        receiver.endFile();
        return;
    }
    const std::string utf8 = path.toStdString();
    CallContext context;
    context.library = this;
    context.receiver = &receiver;
    {
        ContextScope scope(currentParse, context);
        fileType.parse(utf8.c_str(), &RECEIVER_TABLE, fileType.userData);
    }
    if (context.failure) {
        std::rethrow_exception(context.failure);
    }
    receiver.endFile();
}

// ---- the catalogue ----

std::int32_t Library::ObjectTable::indexOf(const APPDObject* object) const
{
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i] == object) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

void writeObjectReference(const Library::APPDObject& object, OutputStream& out, Library::ObjectTable& table)
{
    const std::int32_t index = table.indexOf(&object);
    if (index >= 0) {
        out.writeInt32(-1);
        out.writeInt32(index);
        return;
    }
    table.add(&object);
    out.writeInt32(object.typeCode());
    object.write(out, table);
}

void Library::writeFileTypes(OutputStream& out) const
{
    ObjectTable table;
    out.writeInt32(static_cast<std::int32_t>(fileTypes.size()));
    for (const SmartPtr<FileType>& type : fileTypes) {
        writeObjectReference(*type, out, table);
    }
}

Library::VST3PluginId::VST3PluginId(const std::uint8_t* source)
{
    std::memcpy(bytes, source, sizeof bytes);
}

void Library::VST2PluginId::write(OutputStream& out) const
{
    out.writeInt32(id);
}

void Library::VST3PluginId::write(OutputStream& out) const
{
    out.write(bytes, sizeof bytes);
}

void Library::PluginIdSet::write(OutputStream& out, ObjectTable&) const
{
    writeFields(out);
}

void Library::PluginIdSet::writeFields(OutputStream& out) const
{
    out.writeString(vendor);
    out.writeString(name);
    plugin::writeBool(out, hasDefaultDeviceType);
    if (hasDefaultDeviceType) {
        out.writeInt32(defaultDeviceType);
    }
    out.writeInt32(static_cast<std::int32_t>(ids.size()));
    for (const SmartPtr<PluginId>& id : ids) {
        out.writeInt32(id->typeCode());
        id->write(out);
    }
}

void Library::FileType::write(OutputStream& out, ObjectTable& table) const
{
    out.writeString(id);
    out.writeString(name);
    out.writeInt32(static_cast<std::int32_t>(extensions.size()));
    for (const String& extension : extensions) {
        out.writeString(extension);
    }
    plugin::writeBool(out, parse != nullptr);
    out.writeInt32(static_cast<std::int32_t>(locations.size()));
    for (const PresetLocation* location : locations) {
        writeObjectReference(*location, out, table);
    }
}

void Library::PresetLocation::write(OutputStream& out, ObjectTable& table) const
{
    out.writeString(path);
    plugin::writeBool(out, userPresets);
    plugin::writeBool(out, pluginIdSet != nullptr);
    if (pluginIdSet != nullptr) {
        writeObjectReference(*pluginIdSet, out, table);
    }
}

const char* presetDeviceTypeName(std::int32_t deviceType)
{
    switch (deviceType) {
    case 0:
        return "Instrument";
    case 1:
        return "Audio Effect";
    case 2:
        return "Note Effect";
    case 3:
        return "Note Detector";
    default:
        return "unknown";
    }
}

} // namespace pluginhost
