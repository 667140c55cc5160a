/*
 * Loads a VST3 module, indexes its audio effect classes and creates instances and metadata from
 * them. Loading runs in a fixed order: open the library, enter the module, get the factory, read
 * the class records. Those records are copied into maps keyed by the class id as hex text, so
 * later lookups need no factory call. Shutdown goes the other way, with unload() releasing the
 * factories and leaving the module before freeLibrary() closes it.
 */
#include "plugin/vst3/Vst3Plugin.h"

#include <sys/stat.h>

#include <cstring>

#include "plugin/PluginInstance.h"
#include "plugin/PluginLibrary.h"
#include "plugin/PluginMetadata.h"
#include "plugin/PluginText.h"
#include "plugin/vst3/Vst3PluginInstance.h"

using namespace base::core;

namespace plugin::vst3 {

namespace {

// A bundle folder "<name>.vst3" holds its library for this architecture
// under Contents/x86_64-linux/<name>.so; any other path is the library.
String moduleLibraryPath(const String& path)
{
    struct stat info {};
    const std::string native = path.toStdString();
    // A path that cannot be read is returned unchanged, so the failure shows up when the library
    // is opened.
    if (::stat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return path;
    }
    std::string folder = native;
    // Trailing slashes would leave an empty name: "/x/Foo.vst3/" must give "Foo.vst3" and in the
    // end "/x/Foo.vst3/Contents/x86_64-linux/Foo.so".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    // Without any slash rfind() gives npos, and adding 1 wraps to 0, so the whole text is the
    // name.
    std::string name = folder.substr(folder.rfind('/') + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0) {
        name.resize(name.size() - 5);
    }
    return String(folder + "/Contents/x86_64-linux/" + name + ".so");
}

// Taking the array by reference keeps its size in N, so the bound passed on always matches the
// field.
template <std::size_t N>
String fieldText(const char (&field)[N])
{
    return decodePluginText(field, N);
}

} // namespace

// Writes the 16 bytes in memory order as 32 upper-case digits. This text is the key of both class
// maps, so a changed format would no longer match ids that callers kept.
String classIdText(const TUID id)
{
    static const char digits[] = "0123456789ABCDEF";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        // Without the unsigned cast, a byte from 0x80 up could be negative and index before the
        // digits.
        const auto byte = static_cast<unsigned char>(id[i]);
        text[2 * i] = digits[byte >> 4];
        text[2 * i + 1] = digits[byte & 15];
    }
    text[32] = 0;
    return String(text);
}

Vst3PluginApi& Vst3PluginApi::get()
{
    // Built on first use; C++ makes this initialization thread-safe.
    static Vst3PluginApi api;
    return api;
}

SmartPtr<Plugin> Vst3PluginApi::loadPlugin(PluginHost& host, const String& path)
{
    // The smart pointer takes hold before load(), so an exception there also disposes of the
    // plug-in object. The plug-in keeps the path it was given, while load() gets the library
    // inside the bundle.
    SmartPtr<Vst3Plugin> plugin(new Vst3Plugin(*this, path, host));
    plugin->load(moduleLibraryPath(path));
    return SmartPtr<Plugin>(plugin.get());
}

Vst3Plugin::Vst3Plugin(PluginApi& api, const String& path, PluginHost& host) : Plugin(api, path), host(host) {}

Vst3Plugin::~Vst3Plugin()
{
    freeLibrary();
}

// Failures leave by exception: NotAPluginException when the library does not open, refuses entry
// or has no factory function, PluginException when that function returns null.
void Vst3Plugin::load(const String& libraryPath)
{
    checkPluginArchitecture(libraryPath, "VST3 plug-in");
    library = openPluginLibrary(libraryPath);
    if (library == nullptr) {
        throw NotAPluginException();
    }
    auto entry = reinterpret_cast<ModuleEntryProc>(findPluginSymbol(library, "ModuleEntry"));
    // A module without ModuleEntry is accepted. One whose entry returns false was never entered,
    // so it is closed without calling ModuleExit.
    if (entry != nullptr && !entry(library)) {
        freeLibrary();
        throw NotAPluginException();
    }
    auto getFactory = reinterpret_cast<GetFactoryProc>(findPluginSymbol(library, "GetPluginFactory"));
    if (getFactory == nullptr) {
        // The module was entered: it leaves before it is freed.
        unload();
        freeLibrary();
        throw NotAPluginException();
    }
    factory = getFactory();
    if (factory == nullptr) {
        unload();
        freeLibrary();
        throw PluginException(String("VST 3 entry function returned a null factory"));
    }
    void* second = nullptr;
    // The second factory interface is optional. Without it factory2 stays null, classInfos2 stays
    // empty and metadata lacks version and subcategories.
    if (factory->queryInterface(IPluginFactory2_iid.bytes, &second) == kResultOk) {
        factory2 = static_cast<IPluginFactory2*>(second);
    }
    for (std::int32_t i = 0; i < factory->countClasses(); ++i) {
        PClassInfo info;
        // Zeroed first, so a getClassInfo() call that fills in nothing leaves an empty category
        // and the class is skipped.
        std::memset(&info, 0, sizeof info);
        factory->getClassInfo(i, &info);
        if (std::strncmp(info.category, kVstAudioEffectClass, sizeof info.category) != 0) {
            continue;
        }
        const String id = classIdText(info.cid);
        classIds.push_back(id);
        classInfos[id] = info;
        if (factory2 != nullptr) {
            PClassInfo2 info2;
            std::memset(&info2, 0, sizeof info2);
            factory2->getClassInfo2(i, &info2);
            classInfos2[id] = info2;
        }
    }
}

bool Vst3Plugin::listClassIds(std::vector<String>& out)
{
    out.insert(out.end(), classIds.begin(), classIds.end());
    return true;
}

// An empty id stands for the module's only class. With several classes it stays empty, since there
// is no single one to choose.
String Vst3Plugin::resolveClassId(const String& classId) const
{
    return classId.isEmpty() && classIds.size() == 1 ? classIds.front() : classId;
}

SmartPtr<PluginInstance> Vst3Plugin::createInstance(PluginHost& pluginHost, std::int32_t instanceId,
                                                    const String& pluginId)
{
    SmartPtr<Vst3PluginInstance> instance(new Vst3PluginInstance(pluginHost, *this, instanceId, resolveClassId(pluginId)));
    instance->initialize();
    return SmartPtr<PluginInstance>(instance.get());
}

const PClassInfo* Vst3Plugin::getClassInfo(const String& classId) const
{
    auto found = classInfos.find(classId);
    return found == classInfos.end() ? nullptr : &found->second;
}

const PClassInfo2* Vst3Plugin::getClassInfo2(const String& classId) const
{
    auto found = classInfos2.find(classId);
    return found == classInfos2.end() ? nullptr : &found->second;
}

// Builds the description from the stored class records; only the vendor is asked of the factory,
// and it stays empty when the factory is gone. An unknown id gives empty fields, not an error.
SmartPtr<PluginMetadata> Vst3Plugin::getMetadata(const String& requestedId)
{
    const String id = resolveClassId(requestedId);
    String vendor;
    if (factory != nullptr) {
        PFactoryInfo info;
        std::memset(&info, 0, sizeof info);
        factory->getFactoryInfo(&info);
        vendor = fieldText(info.vendor);
    }
    String name;
    if (auto found = classInfos.find(id); found != classInfos.end()) {
        name = fieldText(found->second.name);
    }
    String version;
    String subCategories;
    if (auto found = classInfos2.find(id); found != classInfos2.end()) {
        version = fieldText(found->second.version);
        subCategories = fieldText(found->second.subCategories);
    }
    std::vector<String> pieces;
    {
        const std::string text = subCategories.toStdString();
        std::size_t start = 0;
        // Splits at each bar: "Fx|Dynamics|EQ" gives Fx, Dynamics and EQ. Empty text still gives
        // one empty piece, which is why pieces.front() below is always valid.
        for (;;) {
            const std::size_t bar = text.find('|', start);
            pieces.emplace_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) {
                break;
            }
            start = bar + 1;
        }
    }
    StringBuilder category;
    // Starts at 1 because the first piece decides the kind. The example above becomes "Dynamics /
    // EQ"; a lone "Instrument" leaves nothing here, and the full text is used instead.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (i > 1) {
            category << " / ";
        }
        category << pieces[i];
    }
    String categoryText = category.toString();
    if (categoryText.isEmpty()) {
        categoryText = subCategories;
    }
    std::vector<std::uint32_t> kinds;
    // Only the first piece counts, in any letter case; with another word there the list of kinds
    // stays empty.
    if (pieces.front().compareToIgnoreCase("instrument") == 0) {
        kinds.push_back(INSTRUMENT);
    } else if (pieces.front().compareToIgnoreCase("fx") == 0) {
        kinds.push_back(AUDIO_EFFECT);
    }
    return SmartPtr<PluginMetadata>(new PluginMetadata(vendor, name, getApi(), id, version, categoryText, kinds));
}

// The factories live in the module's code, so they are released before ModuleExit runs. The
// library itself stays open until freeLibrary().
void Vst3Plugin::unload()
{
    if (factory2 != nullptr) {
        factory2->release();
        factory2 = nullptr;
    }
    if (factory != nullptr) {
        factory->release();
        factory = nullptr;
    }
    if (library != nullptr) {
        if (auto exit = reinterpret_cast<ModuleExitProc>(findPluginSymbol(library, "ModuleExit"))) {
            exit();
        }
    }
}

void Vst3Plugin::freeLibrary()
{
    closePluginLibrary(library);
    // Clearing the handle keeps a later unload() from looking up ModuleExit in a closed library.
    library = nullptr;
}

} // namespace plugin::vst3
